/*
 * Answers a written report that begins 0x20 0x08 with one status report built from the current
 * line state, and any other with no report.
 */
#include "cdrivers/linkusb/tests/fake_powerlinc.h"

using testsupport::Bytes;

FakePowerlinc::FakePowerlinc(std::uint16_t productId)
    : AnsweringUsbDevice(0x10BF, productId, [this](const Bytes& written) -> std::vector<Bytes> {
        if (written.size() >= 2 && written[0] == 0x20 && written[1] == 0x08) return {StatusReport(lineUp_)};
        return {};
      }) {}

Bytes FakePowerlinc::StatusReport(bool lineUp) {
  return {0x80, static_cast<std::uint8_t>(lineUp ? 0x01 : 0x00), 0, 0, 0, 0, 0, 0};
}
