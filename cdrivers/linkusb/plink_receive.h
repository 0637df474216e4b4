// Everything the PowerLinc interface reports: the start-up handshake, X10
// addresses and commands heard on the power line, extended codes in two
// halves, and the power line's status.
//
// Addresses of one house collect in a list until a command arrives; ON,
// OFF, DIM and BRIGHT apply to every listed address, and each becomes one
// report to the host. The power line is reported down only when two status
// reports in a row say so, and up again at the first that says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cdrivers/linkusb/plink_port.h"

// Error codes sent to the host when the power line fails and comes back.
inline constexpr std::uint8_t kPlinkPowerFailed = 0x38;
inline constexpr std::uint8_t kPlinkPowerRestored = 0x39;

class cPlinkReceiver {
 public:
  // At most this many addresses wait for their command.
  static constexpr std::size_t kMaxAddresses = 16;
  // Seconds between pings while the power line is up, while a failure is
  // being confirmed, and while it is down.
  static constexpr int kPingSecondsLineUp = 60;
  static constexpr int kPingSecondsSecondLook = 5;
  static constexpr int kPingSecondsLineDown = 10;

  explicit cPlinkReceiver(iPlinkPort& port) : port_(port) {}

  // One 8-byte report as read from the interface.
  void PlinkInputService(const PlinkReport& report);

  std::size_t AddressCount() const { return addrCount_; }

 private:
  void Handshake();
  void X10Receive(const PlinkReport& report);
  void Address(char house, char unit, std::uint8_t signal);
  void Command(char houseLetter, char letter, std::uint8_t signal);
  void UnitCommand(char function, char house);
  void PresetDim(char function, char levelLetter);
  void OtherCommand(char function, char house, std::uint8_t signal);
  void ExtendedHalf(const PlinkReport& report);
  void ExtendedEnd();
  void DropExtended();
  void LineStatus(const PlinkReport& report);

  iPlinkPort& port_;
  // Host address (house character × 256 + unit character) of each listed
  // address.
  std::uint16_t addrList_[kMaxAddresses] = {};
  std::size_t addrCount_ = 0;
  // House character × 256 of the list.
  std::uint16_t listHouse_ = 0;
  // A command was decoded: the next address starts a new list.
  bool funcSeen_ = false;
  bool lineUp_ = true;
  // Signal byte of the last address or extended code.
  std::uint8_t signal_ = 0;
  // Transaction byte of the ON, OFF, DIM and BRIGHT reports.
  std::uint8_t transId_ = 0;
  // The two halves of an extended code being received.
  std::optional<PlinkReport> ecHalf0_;
  std::optional<PlinkReport> ecHalf1_;
};
