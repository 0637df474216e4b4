#include "cdrivers/linkusb/tests/fake_powerlinc.h"

using testsupport::Bytes;
using testsupport::FakeUsbDevice;

namespace {

FakeUsbDevice::Layout PowerlincLayout(std::uint16_t productId) {
  FakeUsbDevice::Layout layout;
  layout.vendorId = 0x10BF;
  layout.productId = productId;
  return layout;
}

}  // namespace

FakePowerlinc::FakePowerlinc(std::uint16_t productId) : device_(PowerlincLayout(productId)) {
  device_.SetResponder([this](const Bytes& written) -> std::vector<Bytes> {
    if (written.size() >= 2 && written[0] == 0x20 && written[1] == 0x08) return {StatusReport(lineUp_)};
    return {};
  });
}

Bytes FakePowerlinc::StatusReport(bool lineUp) {
  return {0x80, static_cast<std::uint8_t>(lineUp ? 0x01 : 0x00), 0, 0, 0, 0, 0, 0};
}
