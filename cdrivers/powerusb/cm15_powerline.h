// Powerline traffic that other controllers sent, as the CM15 uploads it:
// X10 addresses collect in a list until a function arrives, the function
// applies to every listed address, and each becomes one report to the
// host. A function's operands come before it in the upload: the dim byte
// before DIM and BRIGHT, the command, data and unit bytes before an
// extended code.
#pragma once

#include <cstddef>
#include <cstdint>

class cPowerlineDecoder {
 public:
  // At most this many addresses wait for their function.
  static constexpr std::size_t kMaxAddresses = 25;

  // One upload: 0x5A, count byte, function mask, data bytes.
  void DecodeUpload(const std::uint8_t* report, std::size_t count);

  // One report to the host for an address byte (house code high nibble,
  // unit code low nibble), a function byte, the level and extra bytes.
  static void parseCM15Msg(std::uint8_t address, std::uint8_t function, std::uint8_t level,
                           std::uint8_t extra, bool shared);

  std::size_t AddressCount() const { return addrCount_; }

 private:
  void Address(std::uint8_t address);
  void StartList(std::uint8_t address);
  void ReportAll(std::uint8_t function, std::uint8_t level, std::uint8_t extra);

  std::uint16_t addrList_[kMaxAddresses] = {};
  std::size_t addrCount_ = 0;
  // House nibble of the list.
  std::uint8_t listHouse_ = 0;
  bool funcSeen_ = false;
};
