// The home controller of the gatewaylink soak: the simulated home of the
// tests (tests/support/fake_home.h) behind a hostile HTTP peer.
//
// Long polls get, at random: a good reply (held until the home changes or
// for up to 1.5 s, as the real controller holds it up to its time-out),
// the same after a slow start, JSON that is not an object, an error
// status, or a connection closed without an answer. Action requests get
// the home's own answer (the action done), a refusal, an error status, a
// slow answer or none. Once asked to, it answers one long poll with JSON
// cut short.
//
// What the soak checks against is recorded as it is sent: the thermostat
// temperatures that good poll replies carried, and the dimmer levels that
// set-value requests asked for, in arrival order.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "soak/hostile_peer.h"
#include "tests/support/fake_home.h"

namespace soak {

class HostileController : public HostilePeer {
 public:
  // The device whose readings carry the changes' sequence numbers, and the
  // one the host's commands set; neither is touched by the other.
  static constexpr int kChangedDevice = testsupport::FakeHome::kThermostat;
  static constexpr int kCommandedDevice = testsupport::FakeHome::kLivingDimmer;

  explicit HostileController(unsigned seed);
  ~HostileController() override;

  // The thermostat reads this temperature from now on; a held long poll
  // reports it at once.
  void ChangeTemperature(long value);
  // The next long poll is answered 200 with a body whose JSON is cut short.
  void CutShortNextPoll();

  struct News {
    // Temperatures carried by good poll replies, each one different from
    // the one served before it.
    std::vector<long> served;
    // Levels of the commanded dimmer's set-value requests, in arrival order.
    std::vector<long> levels;
    long polls = 0;
    // Long polls that came after the reply cut short.
    long pollsAfterCutShort = 0;
    long hostileReplies = 0;
  };
  // What happened since the last call.
  News Take();

 private:
  testsupport::HttpTestReply Handle(const testsupport::HttpTestRequest& request,
                                    std::unique_lock<std::mutex>& lock) override;
  testsupport::HttpTestReply LongPoll(const testsupport::HttpTestRequest& request, std::unique_lock<std::mutex>& lock);
  testsupport::HttpTestReply Action(const testsupport::HttpTestRequest& request, std::unique_lock<std::mutex>& lock);
  // The home's reply to a poll with these cursors; notes the temperature.
  testsupport::HttpTestReply GoodPoll(const std::string& loadTime, const std::string& dataVersion);
  testsupport::HttpTestReply Hostile(testsupport::HttpTestReply reply);

  testsupport::FakeHome home_ = testsupport::FakeHome::Standard();
  News news_;
  long lastServed_ = LONG_MIN;
  bool cutShortNext_ = false;
  bool cutShortSent_ = false;
};

}  // namespace soak
