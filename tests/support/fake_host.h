// A stand-in for the home-automation host in end-to-end tests: a loopback
// TCP listener that accepts one driver, reads its greeting line and records
// everything the driver sends. Decoding of the byte stream into packets is
// done by the decoders in host_packets.h; this class only moves bytes.
//
// Every wait takes a deadline and returns false when it passes, so a test
// never hangs and never depends on a sleep being long enough.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

class FakeHost {
 public:
  // Listens on 127.0.0.1. Port 0 picks an ephemeral port; a fixed port that
  // is busy leaves IsListening() false.
  explicit FakeHost(int port = 0);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }

  // Accepts the driver's connection. A second Accept replaces the first
  // connection and starts a fresh Received().
  bool Accept(std::chrono::milliseconds timeout = 5s);
  bool IsConnected() const { return client_.valid(); }

  // Waits until the first carriage return arrives and returns the bytes
  // before it (the greeting), or "" on time-out. The greeting is removed
  // from the received stream.
  std::string ReadGreeting(std::chrono::milliseconds timeout = 5s);

  // Sends raw bytes to the driver.
  bool Send(std::string_view bytes);
  // Closes the connection to the driver (the driver sees the host going away).
  void CloseClient();

  // Pumps incoming bytes until `done()` holds or the timeout passes; answers
  // done(). `done` is also checked once before any waiting.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
  // Reads whatever is pending without blocking.
  void Pump();

  // Everything received after the greeting and not yet taken, in order.
  const std::string& Received() const { return received_; }
  // Removes the first `count` bytes of Received().
  void Consume(size_t count);
  // True once the driver closed its end.
  bool PeerClosed() const { return peer_closed_; }
  // Pumps until the driver closes its end; false at the time-out.
  bool WaitForPeerClosed(std::chrono::milliseconds timeout) {
    return WaitUntil([this] { return peer_closed_; }, timeout);
  }

 private:
  void ReadAvailable(int timeout_ms);

  UniqueFd listener_;
  UniqueFd client_;
  int port_ = 0;
  std::string received_;
  bool peer_closed_ = false;
};

}  // namespace testsupport
