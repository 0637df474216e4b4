// The host's end of a C driver's host link, as a socket pair: the test
// writes what the host sends and the code under test reads the driver's
// side.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "runtime/unique_fd.h"

class HostStream {
 public:
  HostStream() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    driverSide_.reset(ends[0]);
    hostSide_.reset(ends[1]);
  }
  int DriverSide() const { return driverSide_.get(); }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(hostSide_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The host lets go of the link.
  void Close() { hostSide_.reset(); }

 private:
  rt::UniqueFd driverSide_;
  rt::UniqueFd hostSide_;
};
