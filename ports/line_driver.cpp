/*
 * Takes a line-device driver from its command line to its closed port. The argument vector feeds
 * ConnectToHost and OpenDevicePort, and the opened port passes to RunMainLoop through
 * Globals::gAbstractedPort. A failed open is not reported by a return value; it shows in
 * Globals::DoQuit, which sends the main loop straight to the close.
 */
#include "ports/line_driver.h"

#include <stdexcept>

#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "ports/device_port.h"
#include "ports/host_log.h"
#include "runtime/application.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace linedriver {
namespace {

constexpr int kHostWaitSeconds = 15;
constexpr int kMainSliceMs = 200;

void DebugLogNow(const std::string& text) {
  if (Globals::DebugMode) ports::LogToHostNow(text, 4);
}

}  // namespace

DeviceAddress DeviceFromArguments(const std::vector<std::string>& args) {
  DeviceAddress device;
  const std::string& first = args.at(1);
  if (!ports::SelectsNetwork(first)) {
    device.portName = first;
    return device;
  }
  // N arguments follow the program: the address is at N - 2, the port at
  // N - 1; too short a line reaches before position 1 and throws.
  const size_t n = args.size() - 1;
  // Keeps the unsigned n - 2 from wrapping at n = 1, and at n = 2 keeps the program's own name
  // from passing for the address. With seven arguments after the program, n is 7, so the address
  // is read at 5 and the port at 6.
  if (n < 3) throw std::out_of_range("the command line names no device address and port");
  device.overTcp = true;
  device.address = args.at(n - 2);
  device.port = rt::IntVal(args.at(n - 1));
  return device;
}

void PrintBanner(const std::vector<std::string>& lines) {
  for (const auto& line : lines) rt::Print(line + "\r");
}

bool ConnectToHost(const std::string& driverName, const std::vector<std::string>& args) {
  const auto start = rt::Ticks();
  QuillardSupport::OpenQuillardConnection(args.at(2), rt::IntVal(args.at(3)), args.at(4));
  // DoQuit is not set here on a time-out, so the caller has to act on the false answer.
  if (!QuillardSupport::WaitForQuillardConnection(kHostWaitSeconds)) {
    rt::Print(driverName + ": Timeout waiting for answer from Quillard\r");
    return false;
  }
  // A debug command can arrive while the driver waits for the link.
  DebugLogNow("Quillard connection successful after: " + std::to_string(rt::Ticks() - start) + " ticks.");
  return true;
}

void OpenDevicePort(const std::string& driverName, const std::vector<std::string>& args) {
  ports::LogToHostNow(driverName + " Opening device....", 1);
  const DeviceAddress device = DeviceFromArguments(args);
  if (device.overTcp) {
    DebugLogNow(driverName + " making IP connection to (" + device.address + ") port (" + std::to_string(device.port) +
                ")");
  } else {
    DebugLogNow(driverName + " making local serial connection to port named (" + device.portName + ")");
  }
  Globals::gAbstractedPort = ports::OpenDevicePort(args.at(1), device.address, device.port);
}

void RunMainLoop() {
  while (!Globals::DoQuit) {
    rt::DoEvents(kMainSliceMs);
    // Handlers run inside DoEvents, so the pointer is tested anew after each slice; a quit raised
    // there still gets one last poll.
    if (Globals::gAbstractedPort) Globals::gAbstractedPort->PortPoll();
  }
  if (Globals::gAbstractedPort) Globals::gAbstractedPort->PortClose();
}

}  // namespace linedriver
