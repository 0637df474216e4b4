// The Vizia Z-Wave interface driver: host commands for a node become one
// command line each, confirmed by the interface with two reply lines; status
// lines from the interface become level reports; a silent link is polled.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/meshascii/level_report.h"
#include "cdrivers/meshascii/polling.h"
#include "cdrivers/meshascii/vizia_lines.h"
#include "runtime/line_reader.h"

extern const DriverProfile kViziaProfile;

// The two replies the interface gives to every command line: the command was
// taken, then it was sent.
inline constexpr std::string_view CmdAck = "<E000";
inline constexpr std::string_view TxAck = "<X000";

// Results of a command (byte 7 of its echo).
inline constexpr int kResultDone = 0;
inline constexpr int kResultRefused = 3;
inline constexpr int kResultWaitFailed = 5;
inline constexpr int kResultNoReply = 6;
inline constexpr int kResultBadReply = 7;
inline constexpr int kResultWriteFailed = -1;

class cViziaDriver : public iCDriver {
 public:
  static constexpr std::chrono::milliseconds kReplyWait{10000};
  static constexpr std::chrono::milliseconds kFlushWait{3000};

  void Initialise() override;
  void Start(int argc, char** argv) override;
  timeval SelectTimeout() override;
  void BeforeWait() override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  // One host command as a command line; the result goes into byte 7 of the
  // echo.
  int ZWsend(const HostPacket& packet);
  // Waits for one reply line ("<E..." or "<X...") and compares its first
  // `n` characters with `text`. Other lines that come meanwhile (status
  // lines, noise) are handled as outside the wait and the wait goes on; the
  // whole wait is bounded by the reply wait.
  int WaitForAck(std::string_view text, std::size_t n);
  // Takes bytes from the interface and acts on every complete line; 7 when
  // an oversized line was dropped, else 0.
  int ZWInputService(const std::uint8_t* bytes, std::size_t count);
  // Acts on one received line; 7 when it is not a usable status line.
  int parseZWMsg(std::string_view line);
  // The silence poll: a status request without a node, and its replies.
  int PingController();
  void ClearController();
  // Drops what the interface sends right after it was opened.
  void ZWInit();

  const PollingPeriod& Polling() const { return polling_; }
  // How long a reply line may take (tests shorten it).
  void SetReplyWait(std::chrono::milliseconds wait) { replyWait_ = wait; }

 private:
  enum class ReplyRead { kLine, kTimedOut, kWaitFailed, kClosed, kReadFailed };

  void SetPolling(const PollingPeriod& polling);
  // Writes a command line and waits for both replies; the first reply that
  // is not the expected one ends the wait.
  int SendAndConfirm(std::span<const std::uint8_t> line);
  int AwaitReplies();
  ReplyRead NextReplyLine(std::chrono::steady_clock::time_point deadline);
  void SendRaw(const HostPacket& packet);
  void SimulateInput(const HostPacket& packet);
  void ChangePolling(const HostPacket& packet);
  void ServePending();

  rt::LineReader reader_{kViziaLines};
  // Bytes read while waiting for a reply that come after the reply line;
  // they are served by the loop's next turn.
  std::deque<std::uint8_t> pending_;
  cNodeLevels curvals_;
  std::uint8_t gTransId_ = 0;
  PollingPeriod polling_;
  std::chrono::milliseconds replyWait_ = kReplyWait;
};
