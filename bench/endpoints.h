// The benchmark's stand-ins for the host and for the thermostat. Both are
// read on the calling thread with poll(2), so a wait ends the moment the
// awaited bytes arrive and no thread hand-off adds to what is measured.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/host_packets.h"
#include "tests/support/unique_fd.h"

namespace bench {

using namespace std::chrono_literals;

// The host: a loopback listener that takes one driver connection.
class HostEnd {
 public:
  HostEnd();
  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }

  // Accepts the driver and reads its greeting line.
  bool Accept(std::chrono::milliseconds timeout = 5s);
  bool Send(std::string_view bytes);
  // Waits for a packet that `match` accepts; packets before it are dropped.
  bool WaitForPacket(const std::function<bool(const testsupport::HostPacket&)>& match,
                     std::chrono::milliseconds timeout = 5s);
  // Reads and drops what has arrived, waiting up to `timeout` for it.
  void Discard(std::chrono::milliseconds timeout);
  // Closes the link: the driver sees the host going away.
  void Close() { link_.reset(); }

 private:
  // Reads what is there, waiting up to `timeout_ms`; false once the link ended.
  bool Read(int timeout_ms);

  testsupport::UniqueFd listener_;
  testsupport::UniqueFd link_;
  int port_ = 0;
  std::string received_;
};

// The thermostat: the master side of a raw pseudo-terminal whose slave the
// driver opens as its serial port.
class PtyEnd {
 public:
  PtyEnd();
  bool IsOpen() const { return master_.valid(); }
  const std::string& SlavePath() const { return slave_path_; }

  bool Write(std::string_view bytes);
  // Waits until `bytes` has arrived; everything up to its end is dropped.
  bool WaitFor(std::string_view bytes, std::chrono::milliseconds timeout = 5s);
  // Reads and drops what has arrived, waiting up to `timeout` for it.
  void Discard(std::chrono::milliseconds timeout);

 private:
  bool Read(int timeout_ms);

  testsupport::UniqueFd master_;
  // Held open so the master never sees a hang-up between the driver's opens.
  testsupport::UniqueFd slave_;
  std::string slave_path_;
  std::string received_;
};

}  // namespace bench
