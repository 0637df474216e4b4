// Where a framework driver finds its device on the command line, by the
// positions its options state.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/common/framework_driver.h"

namespace framework {
namespace {

// With the defaults a missing position throws and "IP" stays a TCP device even when its port reads
// as 0; only the options that bear on finding the device are set.
StartupOptions At(DeviceAddressAt at, bool ipFallback = false,
                  MissingArguments missing = MissingArguments::RunTimeError) {
  StartupOptions options;
  options.deviceAddressAt = at;
  options.ipWithoutAddressOpensSerialPort = ipFallback;
  options.missingArguments = missing;
  return options;
}

TEST(DeviceFromArguments, SerialNameOrAddressAndPortCountedFromTheEnd) {
  struct Case {
    std::vector<std::string> args;
    StartupOptions options;
    bool overTcp;
    std::string portName;
    std::string address;
    int port;
  };
  // The same tail of a command line means different things under the two layouts, so each row
  // below names the options it is read with.
  const auto third = At(DeviceAddressAt::ThirdAndSecondLast);
  const auto last = At(DeviceAddressAt::LastTwo);
  const auto meter = At(DeviceAddressAt::ThirdAndSecondLast, true);
  const Case cases[] = {
      {{"thermoline", "ttyUSB0", "127.0.0.1", "20300", "7"}, third, false, "ttyUSB0", "", 0},
      {{"thermoline", "/dev/pts/3", "127.0.0.1", "20300", "7", "127.0.0.9", "99"}, third, false, "/dev/pts/3", "", 0},
      {{"thermoline", "IP", "127.0.0.1", "20300", "7", "127.0.0.5", "4001", "x"}, third, true, "", "127.0.0.5", 4001},
      {{"thermoline", "ip", "127.0.0.1", "20300", "7", "127.0.0.5", "4001", "x"}, third, true, "", "127.0.0.5", 4001},
      {{"thermoline", "Ip", "127.0.0.1", "20300", "7", "127.0.0.5", "4001", "x", "y"}, third, true, "", "4001", 0},
      // Six arguments: the connection id stands where the address would.
      {{"thermoline", "IP", "127.0.0.1", "20300", "127.0.0.6", "4002", "x"}, third, true, "", "127.0.0.6", 4002},
      {{"thermoline", "IP", "127.0.0.1", "20300", "7", "127.0.0.5", "port", "x"}, third, true, "", "127.0.0.5", 0},
      // The last two positions.
      {{"shadeline", "IP", "127.0.0.1", "20300", "7", "127.0.0.5", "4001"}, last, true, "", "127.0.0.5", 4001},
      {{"shadeline", "IP", "127.0.0.1", "20300", "7", "x", "127.0.0.5", "4001"}, last, true, "", "127.0.0.5", 4001},
      {{"shadeline", "COM1", "127.0.0.1", "20300", "7", "127.0.0.5", "4001"}, last, false, "COM1", "", 0},
      // The meter: "IP" without a usable address or port names a serial port.
      {{"meterline", "IP", "127.0.0.1", "20300", "7", "0.5", "127.0.0.5", "4001", "x"}, meter, true, "", "127.0.0.5",
       4001},
      {{"meterline", "IP", "127.0.0.1", "20300", "7", "0.5", "127.0.0.5", "0", "x"}, meter, false, "IP", "", 0},
      {{"meterline", "ip", "127.0.0.1", "20300", "7", "0.5", "", "4001", "x"}, meter, false, "ip", "", 0},
  };
  for (const auto& c : cases) {
    const DeviceAddress device = DeviceFromArguments(c.args, c.options);
    // A failed expectation does not stop the loop, so the printed command line is what tells the
    // failing row from the others.
    const std::string line = testing::PrintToString(c.args);
    // All four fields are compared in each row: a serial device must leave address and port empty
    // even where the line holds usable values for them, and a TCP device must leave the port name
    // empty.
    EXPECT_EQ(device.overTcp, c.overTcp) << line;
    EXPECT_EQ(device.portName, c.portName) << line;
    EXPECT_EQ(device.address, c.address) << line;
    EXPECT_EQ(device.port, c.port) << line;
  }
}

TEST(DeviceFromArguments, MissingPositionsAreAnErrorUnlessTheyReadAsEmpty) {
  const auto third = At(DeviceAddressAt::ThirdAndSecondLast);
  EXPECT_THROW(DeviceFromArguments({"thermoline"}, third), std::out_of_range);
  // N is 2 here, which puts the address at position 0. That is the program's own name, and it must
  // raise the error instead of being taken for an address.
  EXPECT_THROW(DeviceFromArguments({"thermoline", "IP", "127.0.0.1"}, third), std::out_of_range);
  EXPECT_THROW(DeviceFromArguments({"shadeline", "IP"}, At(DeviceAddressAt::LastTwo)), std::out_of_range);

  const auto lenient = At(DeviceAddressAt::ThirdAndSecondLast, false, MissingArguments::ReadAsEmpty);
  // Position 1 reads as empty text, which is not "IP", so the answer is a serial device without a
  // name.
  const DeviceAddress none = DeviceFromArguments({"lampbridge"}, lenient);
  EXPECT_FALSE(none.overTcp);
  EXPECT_EQ(none.portName, "");
}

}  // namespace
}  // namespace framework
