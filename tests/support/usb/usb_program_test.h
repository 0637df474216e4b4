// What every USB program does, as one test over the programs: each
// program's end-to-end test instantiates UsbProgramTest with its own row.
//
//   INSTANTIATE_TEST_SUITE_P(Powerusb, UsbProgramTest, testing::Values(PowerusbRow()),
//                            testsupport::ProgramNameOf);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/support/usb/answering_usb_device.h"
#include "tests/support/usb/usb_end_to_end.h"

namespace testsupport {

void PrintTo(const UsbProgramRow& row, std::ostream* out);
std::string ProgramNameOf(const testing::TestParamInfo<UsbProgramRow>& info);

class UsbProgramTest : public testing::TestWithParam<UsbProgramRow>, protected UsbEndToEnd {
 protected:
  UsbProgramTest() : device_(GetParam().makeDevice()) {}
  ~UsbProgramTest() override { Quit(); }

  std::unique_ptr<AnsweringUsbDevice> device_;
};

}  // namespace testsupport
