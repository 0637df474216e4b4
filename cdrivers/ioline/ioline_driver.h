// The Barix I/O driver: host set and get commands become the device's
// "setio," and "getio," lines, the device's state and statechange lines
// become "B" reports, and a quiet device is pinged with "version".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/ioline/barix_ping.h"
#include "cdrivers/ioline/barix_receiver.h"

extern const DriverProfile kBarixProfile;

class cBarixDriver : public iCDriver {
 public:
  // How long a ping waits for its answer.
  static constexpr std::chrono::milliseconds kPingAnswerWait{2010};

  void Initialise() override;
  void Start(int argc, char** argv) override;
  timeval SelectTimeout() override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  // The answer to a host command for an I/O: the bytes written to the
  // device, 0 when nothing was written, 0xFF when the write failed.
  int BariXsend(const HostPacket& packet);
  // Sends "version" and waits for the answer; true when it came. Other
  // lines that arrive meanwhile are handled as usual.
  bool PingController();

  void SetPingAnswerWait(std::chrono::milliseconds wait) { pingAnswerWait_ = wait; }
  // Tests shorten the quiet second the ping countdown counts.
  void SetQuietSecond(std::chrono::milliseconds second) { quietSecond_ = second; }
  const cPingCountdown& Countdown() const { return countdown_; }

 private:
  void InputService(const std::uint8_t* bytes, std::size_t count);
  void InputService(std::string_view bytes);

  cBarixReceiver receiver_;
  cPingCountdown countdown_;
  std::chrono::milliseconds pingAnswerWait_ = kPingAnswerWait;
  std::chrono::milliseconds quietSecond_ = std::chrono::seconds(1);
};
