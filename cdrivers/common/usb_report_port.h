// A USB report interface as its driver's send routines see it: reports go
// to the OUT endpoint, an acknowledgement is awaited on the report pipe,
// and pauses still act on a departure when it comes. Reports that arrive
// while an acknowledgement is awaited are held for the receive side
// instead of being lost, and the wait goes on past them.
//
// The interface answers each write it takes with one acknowledgement, in
// the order of the writes, but some come after the wait for them ended (a
// busy interface answers late). So acknowledgements are paired with the
// awaited writes in order: a late one belongs to the write it answers,
// never to the write awaited when it comes. A send routine groups its
// attempts at one thing (one address, one function) into an exchange; an
// acknowledgement of any attempt acknowledges the exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "cdrivers/common/usb_pipe_device.h"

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
  // First byte of the acknowledgement report.
  std::uint8_t ackByte = 0;
  // Another report came during a wait (it is held, the wait goes on).
  UsbPortLine otherReport;
  UsbPortLine timeout;
  UsbPortLine noPipe;
  UsbPortLine ended;
};

class cUsbReportPort {
 public:
  using EventHandler = std::function<void(const UsbMessage&)>;
  using Pauser = std::function<void(int seconds)>;

  // Reports held at most, as many as the report pipe queues; more are
  // dropped with a line.
  static constexpr std::size_t kMostHeldReports = UsbReportPipe::kDefaultMostReports;
  // How long after its wait ended an acknowledgement is still owed to a
  // write; after that the write is taken as never answered, so that one
  // the interface dropped does not take the answers of later writes.
  static constexpr std::chrono::seconds kLateAckWindow{3};

  // `onEvent` gets a departure or read failure that arrives during a wait
  // or a pause; `pause` defaults to waiting for such news the whole time.
  cUsbReportPort(const UsbAckRules& rules, EventHandler onEvent, Pauser pause = {});

  // The device written to and waited on; until then writes fail and waits
  // end at once.
  void Attach(UsbPipeDevice* device) { device_ = device; }
  UsbPipeDevice* Device() const { return device_; }

  // 0, or kUsbWriteFailed.
  int Write(std::span<const std::uint8_t> bytes);
  // The writes awaited from now on are attempts at one thing. What an
  // earlier exchange that never got its acknowledgement is still owed is
  // forgotten: it was given up, and its answers would only be taken for
  // the new one's.
  void BeginExchange();
  // The last write is an attempt of the current exchange: waits at most
  // `seconds` until the exchange is acknowledged (by this attempt's
  // acknowledgement or a late one of an earlier attempt). Every way it
  // ends but kReceived and kNoDevice writes the rules' line.
  UsbAck WaitForAck(int seconds);
  // Takes what already came, without waiting: true once the current
  // exchange is acknowledged, so an attempt answered after its wait is not
  // made again.
  bool Acknowledged();
  void Pause(int seconds);

  bool HasHeldReports() const { return !held_.empty(); }
  std::vector<std::uint8_t> TakeHeldReport();

 private:
  using Clock = std::chrono::steady_clock;
  // An awaited write whose acknowledgement has not come yet.
  struct OwedAck {
    std::uint64_t exchange = 0;
    Clock::time_point forgetAt;
  };
  enum class Taken { kReport, kNothing, kEnd, kNoPipe };

  // Takes one message within `timeoutMs`: an acknowledgement is paired,
  // another report held, a departure or read failure handed on.
  Taken TakeOne(int timeoutMs);
  // Takes what came, up to and including the first departure or failed
  // read.
  void TakeUpToEvent();
  // Pairs an acknowledgement with the oldest write still owed one; false
  // when none is.
  bool PairAck();
  void Hold(std::span<const std::uint8_t> report);

  const UsbAckRules rules_;
  EventHandler onEvent_;
  Pauser pause_;
  UsbPipeDevice* device_ = nullptr;
  std::deque<std::vector<std::uint8_t>> held_;
  std::deque<OwedAck> owed_;
  std::uint64_t exchange_ = 0;
  bool acknowledged_ = false;
  // TakeOne handed on a departure or failed read.
  bool tookEvent_ = false;
};
