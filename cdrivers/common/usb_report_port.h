// A USB report interface as its driver's send routines see it: reports go
// to the OUT endpoint, an acknowledgement is awaited on the report pipe,
// and pauses still act on a departure when it comes. Reports that arrive
// during a wait or a pause are served as they come (they go to the host at
// once); a wait holds only the interface's acknowledgements.
//
// An acknowledgement carries nothing that tells which write it answers,
// and a busy interface answers late. So at most one write awaits its
// acknowledgement at any time, its late window included: a write goes out
// only once the write before it has its acknowledgement or has been given
// up for good (kLateAckWindow after its wait ended, or after it went out
// when nothing waits for it). Each acknowledgement then answers the one
// write outstanding, if it arrived after that write went out: one that was
// already queued (behind reports not served yet, or an answer the interface
// repeated) answers nothing. One that comes when no write awaits one is
// dropped with a debug line. The rule is the port's: every write the
// interface acknowledges (UsbAckRules::acknowledges) awaits its answer,
// raw data and a report's answer as much as a command's attempts. A send
// routine groups its attempts at one thing (one address, one function) into
// an exchange; an acknowledgement of any attempt acknowledges the exchange,
// and only an attempt's acknowledgement does: a write made while a report
// is served during the exchange's wait (the clock answer) goes out at once
// and is the one awaiting the next acknowledgement, so the attempt it
// interrupted goes unanswered and is made again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "cdrivers/common/usb_report_link.h"

// How a wait for an acknowledgement ended.
enum class UsbAck {
  kReceived,     // the interface acknowledged the exchange
  kTimeout,      // no acknowledgement of the exchange came in time
  kNoPipe,       // there is no pipe to wait on
  kEnded,        // the pipe ended: no acknowledgement can come any more
  kNoDevice,     // no device is attached yet
};

// One line in the driver's own words: an error line, or one written only
// in debug mode.
struct UsbPortLine {
  const char* text = "";
  bool onlyInDebug = false;
};

// An interface's acknowledgement and the driver's line for each way a
// wait ends without it.
struct UsbAckRules {
  // First byte of the acknowledgement report; none for an interface that
  // acknowledges nothing.
  std::optional<std::uint8_t> ackByte;
  // Which writes the interface answers with that acknowledgement (by their
  // bytes). Each of them awaits it, whatever path wrote it; a write the
  // interface answers otherwise (a report) or not at all awaits nothing.
  // Empty: every write awaits one.
  std::function<bool(std::span<const std::uint8_t> written)> acknowledges;
  // Another report came during a wait (it is served, the wait goes on).
  UsbPortLine otherReport;
  UsbPortLine timeout;
  UsbPortLine noPipe;
  UsbPortLine ended;
};

class cUsbReportPort {
 public:
  using Clock = iUsbReportLink::Clock;
  using ReportHandler = std::function<void(std::span<const std::uint8_t>)>;
  using EventHandler = std::function<void(const UsbMessage&)>;
  using Pauser = std::function<void(int seconds)>;

  // How long after its wait ended a write may still get its
  // acknowledgement; after that it is taken as never answered, and the
  // next write may go out.
  static constexpr std::chrono::seconds kLateAckWindow{3};

  // `onReport` gets every report met during a wait or a pause that is not
  // an acknowledgement, `onEvent` a departure or read failure; `pause`
  // defaults to taking what comes for the whole time.
  cUsbReportPort(const UsbAckRules& rules, ReportHandler onReport, EventHandler onEvent, Pauser pause = {});

  // The interface written to and waited on; until then writes fail and
  // waits end at once.
  void Attach(iUsbReportLink* link) { link_ = link; }

  // 0, or kUsbWriteFailed. Waits first until no write awaits its
  // acknowledgement any more (SettleAwaitedWrite), except for a write made
  // by a report's service during a wait, which goes out at once: one wait
  // is never nested in another.
  int Write(std::span<const std::uint8_t> bytes);
  // The writes awaited from now on are attempts at one thing.
  void BeginExchange();
  // The last write is an attempt of the current exchange and awaits its
  // acknowledgement: waits at most `seconds` until the exchange is
  // acknowledged. Every way it ends but kReceived and kNoDevice writes the
  // rules' line.
  UsbAck WaitForAck(int seconds);
  // Waits until the write awaiting its acknowledgement has it or its late
  // window has closed: true when the current exchange is acknowledged, so
  // an attempt answered late is not made again.
  bool SettleAwaitedWrite();
  void Pause(int seconds);

  // A report the main loop read: an acknowledgement is paired with the
  // write awaiting it or dropped with a debug line (true: it was taken
  // here); any other report is left to the caller. The loop reads only
  // between waits, and a wait takes everything queued before it ends, so
  // what the loop reads arrived after the write awaiting an answer.
  bool TakeAcknowledgement(std::span<const std::uint8_t> report);

 private:
  // The one write whose acknowledgement may still come.
  struct AwaitedWrite {
    // The exchange it is an attempt of; none for a write that nothing
    // waits on (raw data, a report's answer).
    std::optional<std::uint64_t> exchange;
    Clock::time_point forgetAt;
    // Messages that had arrived when it went out: none of them answers it.
    std::uint64_t arrivedBefore = 0;
  };
  enum class Taken { kMessage, kNothing, kEnd, kNoPipe };

  // Takes one message by `deadline`: an acknowledgement is paired, another
  // report served, a departure or read failure handed on.
  Taken TakeOne(Clock::time_point deadline);
  // As the public form, for a report whose place among arrivals is known.
  bool TakeAcknowledgement(std::span<const std::uint8_t> report, std::uint64_t arrival);
  // Lets go of the awaited write once its window has closed.
  void ForgetExpired();
  bool AwaitsAcknowledgement(std::span<const std::uint8_t> written) const;
  // Runs a report's or event's handler, marked as handing on for the
  // writes it makes.
  void HandOn(const std::function<void()>& handler);

  const UsbAckRules rules_;
  ReportHandler onReport_;
  EventHandler onEvent_;
  Pauser pause_;
  iUsbReportLink* link_ = nullptr;
  std::optional<AwaitedWrite> awaited_;
  std::uint64_t exchange_ = 0;
  bool acknowledged_ = false;
  bool lastWriteWentOut_ = false;
  // Messages that had arrived when the last write went out.
  std::uint64_t arrivedBeforeLastWrite_ = 0;
  // A report or event met during a wait is being handed on.
  bool handingOn_ = false;
};
