// Puts a socket pair in place of the host link, so a test can read what the
// skeleton writes to the host, and takes it away again afterwards.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/port_control.h"
#include "tests/support/fd_io.h"

class HostCapture {
 public:
  explicit HostCapture(const DriverProfile& profile) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      PCT.hostFd.reset(ends[0]);
      hostSide_.reset(ends[1]);
      fcntl(hostSide_.get(), F_SETFL, O_NONBLOCK);
    }
    UseDriverProfile(profile);
    // Packets held by an earlier test's waits are not this test's.
    ResetHostInbox();
    PCT.debugMode = 0;
  }
  ~HostCapture() {
    PCT.hostFd.reset();
    PCT.debugMode = 0;
    ForgetDriverProfile();
  }
  HostCapture(const HostCapture&) = delete;
  HostCapture& operator=(const HostCapture&) = delete;

  // Everything written to the host so far (and not yet taken).
  std::string Take() {
    std::string bytes;
    testsupport::ReadAvailable(hostSide_.get(), bytes);
    return bytes;
  }

  // The log packets written so far as (level, text after the level byte);
  // other packets are skipped by their length byte.
  std::vector<std::pair<int, std::string>> Logs() {
    const std::string bytes = Take();
    std::vector<std::pair<int, std::string>> logs;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
      const size_t length = static_cast<unsigned char>(bytes[at + 1]);
      if (length < 2 || at + length > bytes.size()) break;
      if (bytes[at] == 'L' && length >= 3) {
        logs.emplace_back(static_cast<unsigned char>(bytes[at + 2]), bytes.substr(at + 3, length - 3));
      }
      at += length;
    }
    return logs;
  }

  // The texts of the log packets written so far, in order.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (auto& [level, text] : Logs()) texts.push_back(std::move(text));
    return texts;
  }

  int HostSide() const { return hostSide_.get(); }

 private:
  rt::UniqueFd hostSide_;
};
