/*
 * Emulates a CM15 by choosing a canned reply from the first byte of each write, so code under test
 * gets its acknowledgements without hardware.
 */
#include "cdrivers/powerusb/tests/fake_cm15.h"

using testsupport::Bytes;

FakeCm15::FakeCm15(char firmware)
    : AnsweringUsbDevice(0x0BC7, 0x0001, [firmware](const Bytes& written) -> std::vector<Bytes> {
        switch (written[0]) {
          case 0x04:  // address
          case 0x06:  // function
          case 0x07:  // extended code
            return {{0x55}};
          case 0xEB:  // radio: acknowledged; camera-mount frames are not
            // EB 20 gets 0x55, while EB 14 or a lone EB gets no reply at all.
            return written.size() > 1 && written[1] == 0x20 ? std::vector<Bytes>{{0x55}} : std::vector<Bytes>{};
          case 0x8B:
            return {StatusReport(firmware)};
          default:
            return {};
        }
      }) {}

Bytes FakeCm15::StatusReport(char firmware) {
  // Any letter other than 'a' reports 0x02.
  return {0x8B, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(firmware == 'a' ? 0x01 : 0x02)};
}
