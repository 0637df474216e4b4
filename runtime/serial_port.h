// A serial port driven by the event loop: termios raw mode, non-blocking
// reads delivered as events, and a blocking write that returns once the
// bytes are on the line.
//
// Only terminal devices are ever opened. A name is looked up first (a plain
// name is the device of that name under /dev, an absolute path is taken as
// it is) and anything that is not a character device is refused before it
// is opened; a character device that turns out not to be a terminal is
// closed again untouched. A name can therefore never make the driver open,
// create or write an ordinary file.
//
// Event_Error comes once when the device goes away (hang-up, I/O error);
// the port is closed before it, so its descriptor is no longer watched. An
// object may close or destroy itself inside its own event.
#pragma once

#include <termios.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/event_loop.h"
#include "runtime/serial_line.h"
#include "runtime/unique_fd.h"

namespace rt {

// The line settings of a serial port. The defaults are the ones a port has
// when a driver sets nothing: 9600 baud, 8 data bits, no parity, 1 stop bit.
struct SerialLine {
  int baud = 9600;
  int dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2
};

// Makes `settings` raw (no echo, no line editing, no character translation,
// no flow control), with the receiver on, modem status lines ignored, reads
// that wait for at least one byte, and the size, parity and stop bits of
// `line`. The speed is set here when termios has a constant for it;
// SerialPort::Open sets the other rates through the kernel's own call.
// Answers false, leaving `settings` alone, for a line that cannot be: a
// speed not above 0, a data-bit count outside 5 to 8, stop bits other than
// 1 or 2.
bool BuildRawSettings(const SerialLine& line, termios& settings);

class SerialPort {
 public:
  // Error code handed to Event_Error for a device that hung up without an
  // errno of its own; other codes are the errno of the failed call.
  static constexpr int kDeviceGone = EIO;
  // Bytes read at most per readiness before the data event is delivered and
  // the event loop goes on: a device that sends without pause cannot hold
  // the loop or grow the input without bound. What the host waits for
  // behind a flood is the handling of about one such helping, so it is
  // kept to some 0.7 s of the fastest line (230400 baud): a driver given
  // little of a loaded machine still answers its host within a second.
  static constexpr size_t kReadChunkBytes = 16 * 1024;
  // Bytes DiscardInput takes in at most: a device that sends without pause
  // would otherwise keep it discarding for ever.
  static constexpr size_t kDiscardLimitBytes = 1024 * 1024;

  enum class Lookup {
    Found,
    NotFound,          // empty, relative with a directory, or nothing there
    NotASerialDevice,  // exists, but is no character device
  };
  struct LookupResult {
    Lookup status = Lookup::NotFound;
    std::string path;  // the device path when Found
  };
  // Finds the device for a port name without opening anything.
  static LookupResult Find(const std::string& name);

  enum class OpenResult {
    Opened,
    NotATerminal,  // a character device, but no terminal: closed again
    Failed,        // could not be opened or set up; see LastErrorCode()
  };

  SerialPort();
  virtual ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Applied by Open.
  SerialLine Line;
  // Raise the data-terminal-ready line after opening. Pseudo-terminals have
  // no modem lines and refuse; that is not an error. When false the line is
  // left as opening the device left it.
  bool AssertDTR = false;

  // Opens the terminal at `path` (as Find gave it), applies Line and starts
  // watching it. A port that is already open is closed first.
  OpenResult Open(const std::string& path);
  // Closes without an error event; input not yet taken is dropped.
  void Close();

  bool IsOpen() const { return fd_.valid(); }
  // The port's descriptor, for a writer that waits on it in the event loop;
  // -1 when the port is closed.
  int Descriptor() const { return fd_.valid() ? fd_.get() : -1; }
  int LastErrorCode() const { return last_error_; }

  // Received bytes not yet taken.
  size_t BytesAvailable() const { return input_.size(); }
  std::string ReadAll();

  // Waits until everything written has been transmitted.
  void XmitWait();

  // Reads what the device has sent by now and delivers the data event.
  void Poll();
  // Takes in what the device has sent by now and discards it together with
  // the bytes not yet taken, without a data event; answers the discarded
  // bytes.
  std::string DiscardInput();

 protected:
  virtual void Event_DataAvailable() {}
  virtual void Event_Error(int code) {}

 private:
  void OnReady(short revents);
  // Reads what is waiting into input_, `limit` bytes at most; answers 0 or
  // the error code of a device that went away.
  int TakeIn(size_t limit);
  void Fail(int code);

  UniqueFd fd_;
  EventLoop::WatchId watch_ = 0;
  std::string input_;
  int last_error_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace rt
