// A fake line device behind one of the transports a line driver can use: a
// pseudo-terminal (the driver opens it as its serial port) or a loopback TCP
// listener (the driver connects to it after "IP"). An end-to-end body takes
// the transport from a table and never asks which one it has.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// Pty: a pseudo-terminal; Tcp: the device listens and the driver connects;
// TcpClient: the driver listens and the device connects to it.
enum class Transport { Pty, Tcp, TcpClient };

// Every transport, for INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(kLineTransports)).
inline constexpr Transport kLineTransports[] = {Transport::Pty, Transport::Tcp};
// The transports of a driver that listens for its device instead of
// connecting to it.
inline constexpr Transport kListeningDriverTransports[] = {Transport::Pty, Transport::TcpClient};

// "Pty", "Tcp" or "TcpClient", for test names.
const char* NameOf(Transport transport);
inline void PrintTo(Transport transport, std::ostream* os) { *os << NameOf(transport); }

// Where "IP" finds the device's address and port, counted from the end of
// the command line (as the driver states it).
enum class DeviceAt {
  ThirdAndSecondLast,  // address, port, then one position the driver does not read
  LastTwo,             // address and port close the line
};

class LineDevice {
 public:
  virtual ~LineDevice() = default;

  // False when the fake could not be set up (no pseudo-terminal, no port).
  virtual bool IsReady() const = 0;
  // Position 1 of the driver's command line: the serial port or "IP".
  virtual std::string FirstArgument() const = 0;
  // What follows the driver's other positions: nothing for a serial port,
  // the loopback address and port (and a filler) for TCP.
  virtual std::vector<std::string> LastArguments(DeviceAt at) const = 0;
  // Waits until the driver has the device open (Pty: the driver has set
  // the line up; TCP: accepts its connection; TcpClient: connects to the
  // driver's port).
  virtual bool AwaitDriver(std::chrono::milliseconds timeout = 5s) = 0;

  // Bytes to the driver.
  virtual bool Write(std::string_view bytes) = 0;
  // Bytes the driver sent, in order.
  virtual std::string Received() = 0;
  virtual bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds timeout = 5s) = 0;
  // The device goes away (hang-up, or the connection closed).
  virtual void GoAway() = 0;
  // The device stops reading what the driver sends, and reads again (from
  // where it stopped). Once the link's buffers are full, the driver's
  // writes make no progress.
  virtual void StopReading() = 0;
  virtual bool ResumeReading() = 0;
  // Bytes the driver sent that wait unread at the device (while it does
  // not read).
  virtual size_t WaitingBytes() = 0;
  // Reads what has come once every `pace` from now on (0: as it comes).
  virtual void ReadEvery(std::chrono::milliseconds pace) = 0;

  // The driver's command line: program, FirstArgument(), `middle` (host
  // address, port, connection id and the driver's own positions), then
  // LastArguments(at).
  std::vector<std::string> CommandLine(const std::string& program_path, const std::vector<std::string>& middle,
                                       DeviceAt at) const;
};

// The device for `transport`. Over TCP (both ways), a `receiveBufferBytes` above 0 is
// the device's receive buffer (a small one makes the driver's writes stall
// soon after StopReading); 0 leaves the system's.
std::unique_ptr<LineDevice> MakeLineDevice(Transport transport, int receiveBufferBytes = 0);

}  // namespace testsupport
