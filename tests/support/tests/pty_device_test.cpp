/*
 * Checks the pseudo-terminal device by playing the driver on its slave end. Bytes written on one
 * end are awaited on the other, and the termios settings made on the slave are read back through
 * the device. The last test hangs up and checks what each end sees afterwards.
 */
#include "tests/support/pty_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/background_reader.h"
#include "tests/support/fd_io.h"

namespace testsupport {
namespace {

// The driver's end of the line, opened the way a serial driver opens it.
UniqueFd OpenSlave(const PtyDevice& device) {
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  return UniqueFd(::open(device.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

TEST(PtyDeviceTest, CarriesBytesBothWays) {
  PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  UniqueFd slave = OpenSlave(device);
  ASSERT_TRUE(slave.valid());

  ASSERT_TRUE(WriteAll(slave.get(), "hello\r", 5s));
  EXPECT_TRUE(device.WaitForReceived([](const std::string& got) { return got == "hello\r"; }));

  BackgroundReader driver_side;
  ASSERT_TRUE(driver_side.Start(slave.get()));
  // The carriage return must arrive as it was sent; a terminal with ICRNL set would hand the
  // driver a newline instead.
  ASSERT_TRUE(device.Write("R123\r"));
  EXPECT_TRUE(driver_side.WaitFor([](const std::string& got) { return got == "R123\r"; }, 5s));

  device.Clear();
  EXPECT_EQ(device.Received(), "");
}

TEST(PtyDeviceTest, DrainsADriverThatWritesMoreThanTheLineHolds) {
  PtyDevice device;
  UniqueFd slave = OpenSlave(device);
  ASSERT_TRUE(slave.valid());
  // These 262144 bytes are more than the line buffers, so the write below can finish only if the
  // device keeps reading meanwhile.
  const std::string block(256 * 1024, 'x');
  ASSERT_TRUE(WriteAll(slave.get(), block, 10s));
  EXPECT_TRUE(device.WaitForReceived([&](const std::string& got) { return got.size() == block.size(); }));
}

TEST(PtyDeviceTest, SettingsShowWhatTheDriverSet) {
  PtyDevice device;
  UniqueFd slave = OpenSlave(device);
  ASSERT_TRUE(slave.valid());
  const termios before = device.Settings();
  // The line is out of canonical mode before the driver has set anything.
  EXPECT_FALSE(before.c_lflag & ICANON);

  // Linux pseudo-terminals always keep 8 data bits without parity, so the
  // check uses settings that they do keep.
  termios wanted = before;
  ::cfsetispeed(&wanted, B9600);
  ::cfsetospeed(&wanted, B9600);
  wanted.c_cflag |= CSTOPB | CLOCAL;
  wanted.c_cc[VMIN] = 5;
  ASSERT_EQ(::tcsetattr(slave.get(), TCSANOW, &wanted), 0);

  const termios seen = device.Settings();
  EXPECT_EQ(::cfgetospeed(&seen), static_cast<speed_t>(B9600));
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_TRUE(seen.c_cflag & CLOCAL);
  EXPECT_EQ(seen.c_cc[VMIN], 5);
}

TEST(PtyDeviceTest, HangupEndsTheDriversStreamAndKeepsWhatCame) {
  PtyDevice device;
  UniqueFd slave = OpenSlave(device);
  ASSERT_TRUE(slave.valid());
  ASSERT_TRUE(WriteAll(slave.get(), "last words", 5s));
  // Waiting here puts the bytes in the device's record before the hangup, so the last check does
  // not depend on timing.
  ASSERT_TRUE(device.WaitForReceived([](const std::string& got) { return got == "last words"; }));

  BackgroundReader driver_side;
  ASSERT_TRUE(driver_side.Start(slave.get()));
  device.Hangup();
  EXPECT_TRUE(driver_side.WaitForEndOfStream(5s));
  EXPECT_EQ(device.Received(), "last words");
  EXPECT_FALSE(device.Write("x"));
}

}  // namespace
}  // namespace testsupport
