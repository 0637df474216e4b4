// The receiver driver: cuts the receiver's stream into radio frames, decodes
// X10 codes, security sensors, RFXcom sensors, KaKu remotes and any other
// frame, and reports each press once to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cdrivers/common/rf/rf_driver.h"
#include "cdrivers/rfreceiver/bit_framer.h"

extern const DriverProfile kRFXProfile;

class cRfxReceiver : public cRfDriver {
 public:
  static constexpr unsigned kBaud = 4800;

  explicit cRfxReceiver(cRepeatWindow::Now now = cRepeatWindow::Clock::now) : cRfDriver(kBaud, std::move(now)) {}

  // The receiver is put into its variable-length mode.
  void StartDevice() override;

  // A frame that breaks the protocol drops the rest of the read, forgets the
  // last code and starts the repeat window.
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;

  // Frames the bytes and handles every frame completed; answers true when a
  // frame broke the protocol (the bytes after it are then dropped).
  bool RFXInputService(std::span<const std::uint8_t> bytes);

 protected:
  void ResetFraming() override { framer_.Reset(); }
  void SimulateInput(std::span<const std::uint8_t> bytes) override { RFXInputService(bytes); }
  bool HandleDriverCCM(HostPacket& packet) override;

 private:
  enum class Outcome { kGoOn, kDropRest, kProtocolBreak };

  Outcome HandleFrame(const RadioFrame& frame);
  Outcome parseW800Msg(const RadioFrame& frame);
  void parseSecurity(const RadioFrame& frame);
  void parseRFXcom(const RadioFrame& frame);
  void parseKaKuAC(const RadioFrame& frame);
  void parseRFXotic(const RadioFrame& frame);
  // The keyed repeat rule, then the report when it goes out.
  void ReportKeyed(const RfKey& key, std::span<const std::uint8_t> report);
  // The raw repeat rule, then the report (dumped first) when it goes out.
  void ReportRaw(const RadioFrame& frame, std::span<const std::uint8_t> report);

  cBitFramer framer_;
};
