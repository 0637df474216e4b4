#include "cdrivers/powerusb/tests/fake_cm15.h"

using testsupport::Bytes;
using testsupport::FakeUsbDevice;

namespace {

FakeUsbDevice::Layout Cm15Layout() {
  FakeUsbDevice::Layout layout;
  layout.vendorId = 0x0BC7;
  layout.productId = 0x0001;
  return layout;
}

}  // namespace

FakeCm15::FakeCm15(char firmware) : device_(Cm15Layout()), firmware_(firmware) {
  device_.SetResponder([this](const Bytes& written) -> std::vector<Bytes> {
    if (written.empty() || !answering_) return {};
    switch (written[0]) {
      case 0x04:  // address
      case 0x06:  // function
      case 0x07:  // extended code
        return {{0x55}};
      case 0xEB:  // radio: acknowledged; camera-mount frames are not
        return written.size() > 1 && written[1] == 0x20 ? std::vector<Bytes>{{0x55}} : std::vector<Bytes>{};
      case 0x8B:
        return {StatusReport(firmware_)};
      default:
        return {};
    }
  });
}

Bytes FakeCm15::StatusReport(char firmware) {
  return {0x8B, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(firmware == 'a' ? 0x01 : 0x02)};
}
