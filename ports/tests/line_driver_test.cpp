// Where a line driver finds its device on the command line.
#include "ports/line_driver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace linedriver {
namespace {

// The serial name is the first argument after the program name. For "IP", in any letter case, the
// address is third from the end and the port second from the end, so the arguments before them may
// vary in number.
TEST(DeviceFromArguments, SerialNameOrAddressAndPortCountedFromTheEnd) {
  struct Case {
    std::vector<std::string> args;
    bool overTcp;
    std::string portName;
    std::string address;
    int port;
  };
  const Case cases[] = {
      {{"thermoline", "ttyUSB0", "127.0.0.1", "20300", "7"}, false, "ttyUSB0", "", 0},
      {{"thermoline", "/dev/pts/3", "127.0.0.1", "20300", "7", "127.0.0.9", "99"}, false, "/dev/pts/3", "", 0},
      {{"thermoline", "IP", "127.0.0.1", "20300", "7", "127.0.0.5", "4001", "x"}, true, "", "127.0.0.5", 4001},
      {{"thermoline", "ip", "127.0.0.1", "20300", "7", "127.0.0.5", "4001", "x"}, true, "", "127.0.0.5", 4001},
      {{"thermoline", "Ip", "127.0.0.1", "20300", "7", "127.0.0.5", "4001", "x", "y"}, true, "", "4001", 0},
      // Six arguments: the connection id stands where the address would.
      {{"thermoline", "IP", "127.0.0.1", "20300", "127.0.0.6", "4002", "x"}, true, "", "127.0.0.6", 4002},
      {{"thermoline", "IP", "127.0.0.1", "20300", "7", "127.0.0.5", "port", "x"}, true, "", "127.0.0.5", 0},
  };
  for (const auto& c : cases) {
    const DeviceAddress device = DeviceFromArguments(c.args);
    const std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(device.overTcp, c.overTcp) << line;
    EXPECT_EQ(device.portName, c.portName) << line;
    EXPECT_EQ(device.address, c.address) << line;
    EXPECT_EQ(device.port, c.port) << line;
  }
}

TEST(DeviceFromArguments, MissingPositionsAreAnError) {
  // The first call lacks even the serial name or "IP". The second selects TCP but has too few
  // entries to hold an address and port.
  EXPECT_THROW(DeviceFromArguments({"thermoline"}), std::out_of_range);
  EXPECT_THROW(DeviceFromArguments({"thermoline", "IP", "127.0.0.1"}), std::out_of_range);
}

}  // namespace
}  // namespace linedriver
