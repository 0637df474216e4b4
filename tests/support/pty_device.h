// A fake serial device on a pseudo-terminal. The driver opens SlavePath();
// the test reads and writes the master side. A background reader drains the
// master all the time, so a driver's writes never stall, unless the test
// stops it to play a device that stopped reading.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/background_reader.h"
#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // False when no pseudo-terminal could be made; SlavePath() is then "".
  bool IsOpen() const { return master_.valid(); }
  const std::string& SlavePath() const { return slave_path_; }

  // Bytes to the driver.
  bool Write(std::string_view bytes);
  // Bytes the driver sent, in order (copy taken under the lock).
  std::string Received();
  void Clear();
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = 5s);
  // The terminal settings as the driver left them (read on the slave side).
  // Linux pseudo-terminals force 8 data bits and no parity whatever the
  // driver asks; speed, stop bits, flow control and local modes are kept.
  termios Settings();
  // Waits until a driver has opened the port and set its line up: until
  // then the line keeps a speed no driver asks for. The driver reads what
  // is written from then on, and what it writes is the device's to read.
  bool WaitUntilOpened(std::chrono::milliseconds timeout = 5s);
  // Closes the master side: the driver sees the device going away. What was
  // received stays readable.
  void Hangup();
  // The device stops reading: once the terminal's buffer is full, the
  // driver's writes make no progress. What was received stays readable.
  void StopReading();
  // The device reads again, from where it stopped.
  bool ResumeReading();
  // Reads what has come once every `pace` from now on (0: as it comes).
  void ReadEvery(std::chrono::milliseconds pace) { reader_.SetPace(pace); }
  // Bytes the driver sent that wait unread (while the device does not read).
  size_t WaitingBytes();

 private:
  static constexpr speed_t kUnopenedSpeed = B50;

  UniqueFd master_;
  // Keeps the slave open, so that the master does not report a hang-up
  // while the driver has the port closed, and so Settings() can read it.
  UniqueFd slave_keepalive_;
  std::string slave_path_;
  BackgroundReader reader_;
};

}  // namespace testsupport
