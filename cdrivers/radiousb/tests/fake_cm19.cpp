#include "cdrivers/radiousb/tests/fake_cm19.h"

using testsupport::Bytes;

FakeCm19::FakeCm19()
    : AnsweringUsbDevice(0x0BC7, 0x0002, [](const Bytes& written) -> std::vector<Bytes> {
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
      }) {}
