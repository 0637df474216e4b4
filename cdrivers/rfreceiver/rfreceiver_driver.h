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
#include "cdrivers/rfreceiver/mode_answers.h"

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
  // A quiet second also ends the wait for a mode command's answer: the
  // receiver answers within what it had to send first, or not at all.
  void ResetFraming() override {
    framer_.Reset();
    modeAnswers_.Forget();
    cutFrame_ = false;
  }
  void SimulateInput(std::span<const std::uint8_t> bytes) override { RFXInputService(bytes); }
  bool HandleDriverCCM(HostPacket& packet) override;

 private:
  enum class Outcome { kGoOn, kDropRest, kProtocolBreak };

  // Writes a mode command; the receiver's one-byte answer to it is awaited.
  // A frame under way is cut by it: its rest is dropped as it comes.
  void SendModeCommand(std::span<const std::uint8_t, 2> command);
  // A byte where a frame would begin that answers an awaited mode command
  // is taken out of the stream (true), between whichever frames and in
  // whichever read it comes.
  bool TakeModeAnswer(std::uint8_t byte);
  // RFXInputService; over the receiver's own bytes (`fromReceiver`) the
  // answer to a mode command is taken out of them too.
  bool FrameBytes(std::span<const std::uint8_t> bytes, bool fromReceiver);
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
  cModeAnswers modeAnswers_;
  // The frame under way was begun before a mode command.
  bool cutFrame_ = false;
};
