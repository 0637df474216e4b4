// End-to-end runs of a USB driver program: the real binary against the
// fake host, with its interface on the emulated USB bus. Every USB
// driver's end-to-end fixture takes it as a base beside its interface's
// fake, and calls Quit from its own destructor, before that fake goes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/usb/answering_usb_device.h"

namespace testsupport {

// A report of the driver (flag 0x80), as opposed to the echo of a host
// packet, a log or an error packet.
bool IsUsbDriverReport(const CPacket& p);

class UsbEndToEnd {
 public:
  UsbEndToEnd() = default;
  virtual ~UsbEndToEnd() { Quit(); }
  UsbEndToEnd(const UsbEndToEnd&) = delete;
  UsbEndToEnd& operator=(const UsbEndToEnd&) = delete;

  // Starts `program` with the USB drivers' command line for the fake host
  // and interface `name`, takes its connection and checks its greeting
  // ("Hello from " and the tag and the name).
  void StartProgram(const std::string& program, const std::string& tag, const std::string& name);
  // Plugs the interface in, starts the program and waits for its
  // "Ready !".
  void PlugAndStart(AnsweringUsbDevice& device, const std::string& program, const std::string& tag,
                    const std::string& name);
  // Asks a running program to quit and waits for it.
  void Quit();

  // Sends a host packet and waits for its echo; answers byte 7 of it.
  int SendAndEcho(const std::string& packet, std::chrono::milliseconds timeout = std::chrono::seconds(40));
  std::optional<CPacket> NextReport(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 protected:
  FakeHost host_;
  CPacketStream stream_{host_};
  std::unique_ptr<DriverProcess> driver_;
};

}  // namespace testsupport
