// One program of the table at work: the host and device ends it talks to,
// the device's own answers (the row's model) and the waits the benchmark
// and the soak are made of. Single-threaded: every wait polls both ends,
// so the model answers the driver while the caller waits for something
// else.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/driver_rows.h"
#include "bench/endpoints.h"
#include "tests/support/deadline.h"

namespace bench {

class Session {
 public:
  explicit Session(const DriverRow& row);
  const DriverRow& Row() const { return row_; }
  HostEnd& Host() { return host_; }
  DeviceEnd& Device() { return device_; }
  bool IsReady() const { return host_.IsListening() && device_.IsReady(); }

  // After the program was started: accepts it on both ends, waits until
  // it is in its main loop and takes it through the row's set-up commands.
  // "" or what went wrong.
  std::string Connect(std::chrono::milliseconds timeout = 10s);

  // Polls both ends once, up to `timeout_ms`; the model answers what the
  // driver sent. False once an end closed.
  bool Pump(int timeout_ms);
  // Waits until the device has received `bytes`; everything up to their
  // end is dropped.
  bool WaitAtDevice(const std::string& bytes, std::chrono::milliseconds timeout = 5s);
  // Waits for a host packet equal to `expected` (compared with the row's
  // free report bytes masked when `isReport`); packets before it are
  // dropped.
  bool WaitAtHost(const std::string& expected, bool isReport, std::chrono::milliseconds timeout = 5s);

  // The device ends its connection and takes the driver's next one.
  bool DeviceGoesAway();

  // The next device bytes that finish a command (Command::completion): the
  // time the model writes them is kept, until the next call.
  void ExpectCompletion(std::string bytes);
  // When the model wrote the awaited completion; nullopt while it has not.
  std::optional<std::chrono::steady_clock::time_point> CompletedAt() const { return completedAt_; }

 private:
  // Hands the model the bytes the device just read; false when its
  // answer could not be written.
  bool Answer(std::string_view fresh);
  // Pumps until a host packet holds `text`, writing `probe` (when given) to
  // the driver every 200 ms meanwhile; false when the deadline passed or an
  // end closed.
  bool WaitForText(const std::string& text, const testsupport::Deadline& deadline, const std::string& probe = "");

  const DriverRow& row_;
  HostEnd host_;
  DeviceEnd device_;
  std::unique_ptr<DeviceModel> model_;
  std::string completion_;
  std::optional<std::chrono::steady_clock::time_point> completedAt_;
  std::string maskedExpected_;
};

}  // namespace bench
