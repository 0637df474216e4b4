// The transceiver driver: cuts the transceiver's length-prefixed packets,
// reports lighting packets as X10-style codes, security packets by the
// security repeat rule, temperature and rain packets as raw reports, and
// logs every other type as unhandled. At start the transceiver is reset and
// started (transceiver_startup.h); the driver is ready once it reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cdrivers/common/rf/rf_driver.h"
#include "cdrivers/rftransceiver/packet_reader.h"
#include "cdrivers/rftransceiver/transceiver_startup.h"

extern const DriverProfile kRFXnProfile;

class cRfxTransceiver : public cRfDriver {
 public:
  static constexpr unsigned kBaud = 38400;

  explicit cRfxTransceiver(cRepeatWindow::Now now = cRepeatWindow::Clock::now)
      : cRfDriver(kBaud, now), startup_(now) {}

  // Writes the reset; the rest of the start-up follows the pause.
  void StartDevice() override;
  // While the pause runs the loop wakes when it ends.
  timeval SelectTimeout() override;
  // Asks the transceiver for its status and starts it once the pause is over.
  void BeforeWait() override;
  // Dropped while the transceiver restarts.
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  void RFXInputService(std::span<const std::uint8_t> bytes);

 protected:
  void ResetFraming() override { reader_.Reset(); }
  void SimulateInput(std::span<const std::uint8_t> bytes) override { RFXInputService(bytes); }

 private:
  void HandlePacket(const TransceiverPacket& packet);
  void LogAnswer(const TransceiverPacket& packet);
  void ParseLighting1(const TransceiverPacket& packet);
  void ParseLighting2(const TransceiverPacket& packet);
  void parseSecurity1(const TransceiverPacket& packet);
  void ParseTemps(const TransceiverPacket& packet);
  void ParseRain(const TransceiverPacket& packet);
  // The raw repeat rule, then the "O" report when it goes out; answers
  // whether it went out.
  bool ReportRaw(const TransceiverPacket& packet);

  cPacketReader reader_;
  cTransceiverStartup startup_;
};
