// The radio side of the X10 USB interfaces: X10 radio codes, X10 security
// sensors and camera-mount commands received on the air, their repeat
// suppression and the reports they give the host.
//
// A remote sends every code several times. An X10 radio code is reported
// on its second copy and, while the button is held, once per window after
// that; a security or camera-mount code is reported at once and its copies
// inside the window are dropped. The three kinds share one remembered code
// and one window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/rf/repeat_window.h"

// Kinds of radio frame (the byte before the frame).
inline constexpr std::uint8_t kRadioFrameX10 = 0x20;
inline constexpr std::uint8_t kRadioFrameSecurity = 0x29;
inline constexpr std::uint8_t kRadioFrameCamera = 0x14;

// Result of the security and camera-mount parsers when their report could
// not be written to the host.
inline constexpr int kRadioReportNotWritten = 7;

class cRadioReceiver {
 public:
  // `dumpX10Reports`: X10 radio reports are hex-dumped before they go out.
  explicit cRadioReceiver(bool dumpX10Reports = true, cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  // One radio frame: its kind and the bytes after the kind. 0, or
  // kRadioReportNotWritten. Short and malformed frames are logged and
  // dropped.
  int ServeRadioFrame(std::uint8_t kind, const std::uint8_t* bytes, std::size_t count);

  // X10 radio code: address byte and command byte (check bytes passed).
  void parseMR26Msg(std::uint8_t a, std::uint8_t c);
  // Security sensor: id byte and event byte.
  int parseSecurity(std::uint8_t id, std::uint8_t event);
  // Camera mount: the three frame bytes.
  int parseNinja(std::uint8_t b2, std::uint8_t b3, std::uint8_t b4);

  int ProtocolBreaks() const { return protocolBreaks_; }
  int HostWriteFailures() const { return hostWriteFailures_; }

 private:
  bool SameAsLast(std::uint8_t house, std::uint8_t unit, std::uint8_t command) const;
  void Remember(std::uint8_t house, std::uint8_t unit, std::uint8_t command);
  // The keyed repeat rule of security and camera-mount codes.
  int ReportOnce(const std::uint8_t* report, std::uint8_t house, std::uint8_t unit, std::uint8_t command);

  bool dumpX10Reports_;
  cRepeatWindow window_;
  std::uint8_t lastHouse_ = 0;
  std::uint8_t lastUnit_ = 0;
  std::uint8_t lastCommand_ = 0;
  bool rfSent_ = false;
  int protocolBreaks_ = 0;
  int hostWriteFailures_ = 0;
};
