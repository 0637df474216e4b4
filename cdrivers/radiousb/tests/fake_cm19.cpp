#include "cdrivers/radiousb/tests/fake_cm19.h"

using testsupport::Bytes;
using testsupport::FakeUsbDevice;

namespace {

FakeUsbDevice::Layout Cm19Layout() {
  FakeUsbDevice::Layout layout;
  layout.vendorId = 0x0BC7;
  layout.productId = 0x0002;
  return layout;
}

}  // namespace

FakeCm19::FakeCm19() : device_(Cm19Layout()) {
  device_.SetResponder([this](const Bytes& written) -> std::vector<Bytes> {
    if (written.empty() || !answering_) return {};
    switch (written[0]) {
      case 0x20:  // X10 radio, and the first initialisation frame
      case 0x80:  // the second initialisation frame
      case 0x14:  // camera mount
        return {{0xFF}};
      case 0x8B:  // ping
        return {{0x00}};
      default:
        return {};
    }
  });
}
