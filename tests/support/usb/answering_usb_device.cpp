/*
 * Wraps a fake USB device with a responder that applies the given rules to what is written.
 */
#include "tests/support/usb/answering_usb_device.h"

#include <utility>

namespace testsupport {

AnsweringUsbDevice::AnsweringUsbDevice(std::uint16_t vendorId, std::uint16_t productId,
                                       FakeUsbDevice::Responder answers)
    : device_({.vendorId = vendorId, .productId = productId}) {
  // The flag is read for each report, so SetAnswering takes effect from the next write.
  device_.SetResponder([this, answers = std::move(answers)](const Bytes& written) -> std::vector<Bytes> {
    if (written.empty() || !answering_) return {};
    return answers(written);
  });
}

}  // namespace testsupport
