#include "cdrivers/powerusb/cm15_powerline.h"

#include <algorithm>
#include <array>

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "cdrivers/common/x10/x10_report.h"
#include "cdrivers/powerusb/cm15_commands.h"

namespace {

// Bytes of an upload before its data: 0x5A, count, function mask.
constexpr std::size_t kUploadHeader = 3;
constexpr std::uint8_t kMaxCount = 10;

bool AppliesToWholeHouse(std::uint8_t code) {
  switch (code) {
    case 0x0:  // All Units Off
    case 0x1:  // All Lights On
    case 0x6:  // All Lights Off
    case 0x8:  // Hail Request
    case 0x9:  // Hail Acknowledge
    case 0xD:  // Status On
    case 0xE:  // Status Off
      return true;
    default:
      return false;
  }
}

// Bytes the interface uploads before a function byte that belong to it:
// the dim byte before DIM and BRIGHT; the command, data and unit bytes (in
// that order) before an extended code.
std::size_t OperandsOf(std::uint8_t code) {
  switch (code) {
    case 4:
    case 5:
      return 1;
    case 7:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

void cPowerlineDecoder::StartList(std::uint8_t address) {
  addrList_[0] = address;
  addrCount_ = 1;
  listHouse_ = address & 0xF0;
  funcSeen_ = false;
}

void cPowerlineDecoder::Address(std::uint8_t address) {
  if (funcSeen_ || addrCount_ == 0 || (address & 0xF0) != listHouse_) {
    StartList(address);
    return;
  }
  if (addrCount_ == kMaxAddresses) {
    LogMessage("Too many addresses before a function, address dropped", kLogError);
    return;
  }
  addrList_[addrCount_++] = address;
}

void cPowerlineDecoder::ReportAll(std::uint8_t function, std::uint8_t level, std::uint8_t extra) {
  const bool shared = addrCount_ > 1;
  for (std::size_t i = 0; i < addrCount_; ++i) {
    parseCM15Msg(static_cast<std::uint8_t>(addrList_[i]), function, level, extra, shared);
  }
  funcSeen_ = true;
}

void cPowerlineDecoder::DecodeUpload(const std::uint8_t* report, std::size_t count) {
  if (count < 2) {
    LogMessage("Powerline upload without its count, dropped", kLogError);
    return;
  }
  const std::uint8_t byteCount = report[1];
  if (byteCount > kMaxCount) {
    LogDebug("Byte count illegal in received packet.");
    return;
  }
  // The count names the mask and the data bytes; only those received are
  // decoded, so a short upload never reads past what arrived.
  const std::size_t announced = byteCount == 0 ? 0 : byteCount - 1u;
  const std::size_t received = count > kUploadHeader ? count - kUploadHeader : 0;
  const std::size_t dataCount = std::min(announced, received);
  if (dataCount < announced) LogMessage("Powerline upload shorter than its count", kLogError);
  const std::uint8_t mask = count > 2 ? report[2] : 0;
  const std::uint8_t* data = report + kUploadHeader;

  // The mask marks a function's operands as addresses, and they come
  // before the function: a byte so marked is only known for an address
  // once the next function has taken what it needs.
  std::size_t waitingFrom = 0;
  for (std::size_t i = 0; i < dataCount; ++i) {
    // Only eight mask bits exist: a ninth data byte is an address.
    const bool isFunction = i < 8 && (mask & (1u << i)) != 0;
    if (!isFunction) continue;
    const std::uint8_t byte = data[i];
    const std::uint8_t code = byte & 0x0F;
    const std::size_t operands = OperandsOf(code);
    if (i - waitingFrom < operands) {
      LogMessage(code == 7 ? "Extended code without its three bytes, dropped"
                           : "DIM or BRIGHT without its dim byte, dropped",
                 kLogError);
      waitingFrom = i + 1;
      continue;
    }
    for (std::size_t j = waitingFrom; j < i - operands; ++j) Address(data[j]);
    const std::uint8_t* operand = data + (i - operands);
    waitingFrom = i + 1;
    std::uint8_t function = byte;
    std::uint8_t level = 0;
    std::uint8_t extra = 0;
    if (AppliesToWholeHouse(code)) {
      StartList(byte & 0xF0);
    } else if (code == 4 || code == 5) {
      level = operand[0];
      if ((byte & 0xF0) != listHouse_) addrCount_ = 0;
    } else if (code == 0xA || code == 0xB) {
      level = static_cast<std::uint8_t>((byte >> 4) + (code == 0xB ? 16 : 0));
      function = code;
      if (addrCount_ > 1) {
        addrList_[0] = addrList_[addrCount_ - 1];
        addrCount_ = 1;
      }
    } else if (code == 7) {
      extra = operand[0];
      level = operand[1];
      StartList(static_cast<std::uint8_t>((byte & 0xF0) | (operand[2] & 0x0F)));
    }
    ReportAll(function, level, extra);
  }
  for (std::size_t j = waitingFrom; j < dataCount; ++j) Address(data[j]);
}

void cPowerlineDecoder::parseCM15Msg(std::uint8_t address, std::uint8_t function, std::uint8_t level,
                                     std::uint8_t extra, bool shared) {
  const std::uint16_t hostAddress = x10::ReverseAddress(address);
  const char functionChar = x10::ReverseCommand(function);
  std::uint8_t levelByte = level;
  if (functionChar == 'A' || functionChar == 'B') {
    levelByte = x10::code2level[level & 0x0F];
  } else if (functionChar == '4' || functionChar == '5') {
    // Byte 12 keeps the amount as uploaded.
    levelByte = ReceivedDimSteps(level);
  }
  X10ReportFields f;
  f.flags = static_cast<std::uint8_t>(kReportFlagAlways | (shared ? kReportFlagShared : 0));
  f.function = static_cast<std::uint8_t>(functionChar);
  f.house = static_cast<std::uint8_t>(hostAddress >> 8);
  f.unit = static_cast<std::uint8_t>(hostAddress & 0xFF);
  f.level = levelByte;
  f.param1 = level;
  f.param2 = extra;
  const auto report = BuildX10Report(f);
  HexDump(report.data(), report.size());
  WriteToHost(report.data(), report.size());
}
