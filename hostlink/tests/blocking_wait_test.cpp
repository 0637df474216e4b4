// A blocking device request watches the host link: a quit, a ping or the
// host's loss ends it within 2 s wherever the ending stands (in the same
// read as the command that started the wait, behind other commands, or
// arriving during it), and no command behind it is carried out.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hostlink/tests/host_link_fixture.h"
#include "runtime/blocking_transfer.h"
#include "runtime/curl_handles.h"
#include "runtime/event_loop.h"
#include "tests/support/unaccepting_listener.h"

namespace hostlink_test {
namespace {

// Far longer than a wait may last once the host has ended it.
constexpr long kRequestTimeoutSeconds = 8;
constexpr auto kEndsWithin = 2s;

std::string NumberedCommand(int n) {
  return testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", std::to_string(n)}});
}

enum class Ending { kQuit, kPing, kHostLost };
enum class Position { kSameRead, kBehindABacklog, kDuringTheWait };

struct Case {
  const char* name;
  Ending ending;
  Position position;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlockingWaitTest : public HostLinkTest, public testing::WithParamInterface<Case> {
 protected:
  // The bytes of the ending and of command 9 behind it (none for a lost
  // host: nothing comes behind that).
  static std::string EndingAndBehind(Ending ending) {
    switch (ending) {
      case Ending::kQuit:
        return testsupport::EncodeCcm('Q') + NumberedCommand(9);
      case Ending::kPing:
        return testsupport::EncodeCcm('P') + NumberedCommand(9);
      case Ending::kHostLost:
        return {};
    }
    return {};
  }

  void End(Ending ending, const std::string& before) {
    EXPECT_TRUE(Send(before + EndingAndBehind(ending)));
    if (ending == Ending::kHostLost) host_->CloseClient();
  }
};

TEST_P(BlockingWaitTest, TheHostEndsAWaitWhereverItsEndingStands) {
  const Case& c = GetParam();
  testsupport::UnacceptingListener peer;  // the request's connection hangs
  ASSERT_TRUE(peer.IsFull());
  ASSERT_TRUE(Connect(TestRow()));
  rt::EnsureCurlInitialized();
  const rt::CurlEasyHandle easy(curl_easy_init());
  ASSERT_TRUE(easy);
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);

  std::vector<int> dispatched;
  std::optional<CURLcode> result;
  rt::Clock::duration waited{};
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
    dispatched.push_back(std::stoi(command.GetMulti("PkID")));
    if (dispatched.back() != 0) return CommandSupportModule::UnitResult::Silent;
    // Sent now, it is still in the socket when the wait begins.
    if (c.position == Position::kDuringTheWait) End(c.ending, "");
    const auto start = rt::Clock::now();
    result = rt::PerformBlocking(easy.get(), QuillardSupport::HostWatchWhileBlocked());
    waited = rt::Clock::now() - start;
    return CommandSupportModule::UnitResult::Silent;
  });

  switch (c.position) {
    case Position::kSameRead:
      End(c.ending, NumberedCommand(0));
      break;
    case Position::kBehindABacklog:
      End(c.ending, NumberedCommand(0) + NumberedCommand(1) + NumberedCommand(2));
      break;
    case Position::kDuringTheWait:
      ASSERT_TRUE(Send(NumberedCommand(0)));
      break;
  }
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 2 * kEndsWithin + 1s)) << "the wait never ended";
  EXPECT_EQ(*result, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(waited, kEndsWithin);
  EXPECT_TRUE(Globals::DoQuit);
  PumpUntil([&] { return dispatched.size() > 1; }, 100ms);
  EXPECT_EQ(dispatched, std::vector<int>{0}) << "a command was dispatched after the host ended the driver";
}

INSTANTIATE_TEST_SUITE_P(Endings, BlockingWaitTest,
                         testing::Values(Case{"QuitInTheSameRead", Ending::kQuit, Position::kSameRead},
                                         Case{"QuitBehindABacklog", Ending::kQuit, Position::kBehindABacklog},
                                         Case{"QuitDuringTheWait", Ending::kQuit, Position::kDuringTheWait},
                                         Case{"PingInTheSameRead", Ending::kPing, Position::kSameRead},
                                         Case{"PingBehindABacklog", Ending::kPing, Position::kBehindABacklog},
                                         Case{"PingDuringTheWait", Ending::kPing, Position::kDuringTheWait},
                                         Case{"HostLostInTheSameRead", Ending::kHostLost, Position::kSameRead},
                                         Case{"HostLostBehindABacklog", Ending::kHostLost, Position::kBehindABacklog},
                                         Case{"HostLostDuringTheWait", Ending::kHostLost, Position::kDuringTheWait}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostlink_test
