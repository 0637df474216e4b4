// main() of test programs that use the emulated USB bus: they run under
// umockdev's preload, started again under it when needed.
#include <gtest/gtest.h>

#include "tests/support/usb/usb_testbed.h"

int main(int argc, char** argv) {
  testsupport::EnsureUmockdevPreload(argc, argv);
  // The bus exists before any code under test starts libusb, which looks
  // for it (and for its uevents) only once.
  testsupport::UsbTestbed::Instance();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
