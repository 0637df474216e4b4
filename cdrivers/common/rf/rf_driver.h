// The frame both radio drivers are built on: they only listen, so host
// packets for units are ignored and only commands for the driver itself are
// taken; the port opens at the driver's speed and the driver then starts its
// device its own way; a second without input makes every code new again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/rf/repeat_filter.h"
#include "cdrivers/common/serial_port.h"
#include "cdrivers/common/skeleton.h"

// The words, limits and ends both radio drivers share; `tag` is the driver's.
DriverProfile MakeRfProfile(const char* tag);

// 8 data bits at `baud`, RTS held asserted for input (see the .cpp).
SerialSettings RfSerialSettings(unsigned baud);

class cRfDriver : public iCDriver {
 public:
  cRfDriver(unsigned baud, cRepeatWindow::Now now) : baud_(baud), filter_(std::move(now)) {}

  // Opens the port, then StartDevice.
  void Start(int argc, char** argv) override;
  // Puts the open device into reporting and logs "Ready !" once it reports
  // (AnnounceReady), at once or later from the loop.
  virtual void StartDevice() = 0;
  // The loop wakes every second: a quiet second resets the repeat state.
  timeval SelectTimeout() override { return timeval{1, 0}; }
  void Idle() override;
  // Unit commands mean nothing to a receiver: no echo, nothing counted.
  HostAnswer Send(HostPacket&) override { return HostAnswer::None(); }
  bool HandleCCM(HostPacket& packet) override;

  cRepeatFilter& Filter() { return filter_; }
  // Reports the host link did not take.
  int PipeErrors() const { return pipeErrors_; }

 protected:
  // The framing of the device stream starts over.
  virtual void ResetFraming() = 0;
  // Bytes from the host's "x" command, taken as if the device had sent them.
  virtual void SimulateInput(std::span<const std::uint8_t> bytes) = 0;
  // Letters of one driver only; answers whether the letter was taken.
  virtual bool HandleDriverCCM(HostPacket& packet) { return false; }

  void AnnounceReady();
  void NoteGoodSignals() { goodSignals_ = true; }
  // Writes a report to the host; a failed write keeps its error number in
  // debugVal and is counted. Answers whether it was written.
  bool WriteReport(std::span<const std::uint8_t> report);
  void WriteToDevice(std::span<const std::uint8_t> bytes);

 private:
  void SetRepeatWindow(const HostPacket& packet);
  void ReportGoodSignals();
  void SendRaw(const HostPacket& packet);
  void SimulateRaw(const HostPacket& packet);

  unsigned baud_;
  cRepeatFilter filter_;
  bool goodSignals_ = false;
  int pipeErrors_ = 0;
};
