// The generic line driver: any serial or TCP device of the user's own
// making. It cuts the device's bytes into frames (cLineFramer) and hands
// each frame to the host in a "D" packet; the host writes raw bytes to the
// device and changes the framing and the DTR line with CCM commands.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/lineio/line_framer.h"

extern const DriverProfile kLineioProfile;

// Byte 7 of the echo that answers an "X" command the device did not take
// whole. A raw write that went out whole is not answered.
inline constexpr std::uint8_t kRawWriteFailed = 0xFF;

// Transaction byte of every data packet; this driver never advances it.
extern std::uint8_t gTransId;

class cLineioDriver : public iCDriver {
 public:
  // A partial frame is dropped after the line has been quiet this long
  // (unless quiet mode makes the quiet time end frames).
  static constexpr std::chrono::seconds kPartialFrameTimeout{7};

  // Tests shorten the partial frame's time-out.
  void SetPartialFrameTimeout(std::chrono::milliseconds timeout) { partialFrameTimeout_ = timeout; }

  void Initialise() override;
  void Start(int argc, char** argv) override;
  timeval SelectTimeout() override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  // Frames the bytes as if they came from the device.
  void DIYInputService(const std::uint8_t* bytes, std::size_t count);
  // The quiet-time step: sends or drops the bytes waiting.
  void QuietTimeStep();
  // Sends the current frame to the host and starts a new one.
  void SendFrameToHost();
  // The answer to a host command for a unit.
  int DIYsend(const HostPacket& packet);

 private:
  void WriteRawData(HostPacket& packet);
  void SetDtr(const HostPacket& packet);
  void SetFraming(const HostPacket& packet);
  void SimulateInput(const HostPacket& packet);

  cLineFramer framer_;
  std::chrono::milliseconds partialFrameTimeout_ = kPartialFrameTimeout;
};
