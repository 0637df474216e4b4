// The benchmark's and the soak's stand-ins for the host and for a line
// device. Both are read on the calling thread with poll(2), so a wait ends
// the moment the awaited bytes arrive and no thread hand-off adds to what is
// measured.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/unique_fd.h"

namespace bench {

using namespace std::chrono_literals;

// How a program frames what it sends the host: key/value ("J") packets of
// the framework drivers, or the C drivers' packets with a length byte.
enum class HostFormat { KeyValue, C };

// One packet from the driver: its bytes, and the form it is compared in
// (key/value packets by their sorted entries, C packets by their bytes).
struct HostPacket {
  std::string raw;
  std::string canonical;
};

// The canonical form of a packet in this format; "" when `raw` is not one
// whole packet.
std::string Canonical(HostFormat format, std::string_view raw);

// The host: a loopback listener that takes one driver connection.
class HostEnd {
 public:
  explicit HostEnd(HostFormat format);
  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }
  HostFormat Format() const { return format_; }
  int Fd() const { return link_.get(); }
  bool Connected() const { return link_.valid(); }

  // Accepts the driver and reads its greeting line (kept in Greeting()).
  bool Accept(std::chrono::milliseconds timeout = 5s);
  const std::string& Greeting() const { return greeting_; }
  bool Send(std::string_view bytes);
  // Reads what can be read now and cuts whole packets into Packets(); false
  // once the link has ended or the stream cannot be cut.
  bool ReadNow();
  std::vector<HostPacket>& Packets() { return packets_; }
  // Closes the link: the driver sees the host going away.
  void Close() { link_.reset(); }

 private:
  // Moves whole packets from the received bytes to Packets().
  bool CutPackets();

  HostFormat format_;
  testsupport::UniqueFd listener_;
  testsupport::UniqueFd link_;
  int port_ = 0;
  std::string greeting_;
  std::string received_;
  std::vector<HostPacket> packets_;
};

// Tcp: the driver connects to the device. TcpToDriver: the driver listens
// and the device connects to it (an access point on the network).
enum class Link { Pty, Tcp, TcpToDriver };

// The device: the master side of a raw pseudo-terminal whose slave the
// driver opens as its serial port, a loopback listener the driver connects
// to, or a client that connects to the port the driver listens on.
class DeviceEnd {
 public:
  explicit DeviceEnd(Link link);
  Link GetLink() const { return link_; }
  bool IsReady() const;
  // The serial port to name on the command line ("" for TCP).
  const std::string& SlavePath() const { return slave_path_; }
  // The device's listening port, or (TcpToDriver) the free port the driver
  // is to listen on; 0 for a pseudo-terminal.
  int Port() const { return port_; }
  bool OverTcp() const { return link_ != Link::Pty; }

  // TCP: accepts the driver's connection (again after GoAway), or connects
  // to the driver's port once it listens. A pseudo-terminal is open from
  // the start.
  bool AwaitDriver(std::chrono::milliseconds timeout = 5s);
  // The descriptor to poll; -1 while no driver is connected.
  int Fd() const;
  bool Write(std::string_view bytes);
  // Reads what can be read now into Received(); false once the stream ended.
  bool ReadNow();
  // What the driver sent and the reader has not dropped yet.
  std::string& Received() { return received_; }
  // TCP: the connection closes (the driver may come back). A
  // pseudo-terminal cannot go away and come back, so nothing happens.
  void GoAway();

 private:
  Link link_;
  testsupport::UniqueFd master_;
  // Held open so the master never sees a hang-up between the driver's opens.
  testsupport::UniqueFd slave_;
  std::string slave_path_;
  testsupport::UniqueFd listener_;
  testsupport::UniqueFd client_;
  int port_ = 0;
  std::string received_;
};

}  // namespace bench
