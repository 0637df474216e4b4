// End-to-end runs of a USB driver program: the real binary against the
// fake host, with its interface on the emulated USB bus. A program is
// described by its row; a USB driver's end-to-end fixture is a
// UsbProgramFixture, or takes UsbEndToEnd as a base beside its interface's
// fake and calls Quit from its own destructor, before that fake goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/usb/answering_usb_device.h"

namespace testsupport {

// A host command and what it becomes: the OUT reports written, in order,
// and the result echoed.
struct UsbCommandCase {
  const char* name;
  char header;
  CHostFields fields;
  std::vector<Bytes> writes;
  int status;
};

struct UsbProgramRow {
  const char* program;
  const char* tag;
  // The interface name on its command line.
  const char* name;
  // Its interface, not plugged in yet.
  std::function<std::unique_ptr<AnsweringUsbDevice>()> makeDevice;
  // Its lines (without the tag) when the interface is not there.
  std::vector<std::string> notFoundLines;
  // Its lines after "Ready !" while the interface is brought up, and the
  // OUT reports of the whole start.
  std::vector<std::string> startLines;
  std::vector<Bytes> startWrites;
  std::vector<UsbCommandCase> commands;
  // The line of an acknowledgement wait that runs out ("" for none): no
  // command of the table may cause it.
  std::string unansweredLine;
  // A command that keeps the driver waiting on its interface while the
  // interface is silent (only its header and fields count), sent
  // `waitingRepeats` times at once: at most `waitingAnsweredAtMost` of
  // them are carried out before a quit that follows them ends the driver.
  UsbCommandCase waitingCommand;
  int waitingRepeats = 1;
  int waitingAnsweredAtMost = 0;
  // A report the interface hears during that wait and the host report it
  // becomes; empty for a program whose waits meet no reports.
  Bytes heardDuringWait;
  std::string heardAtHost;
};

// A report of the driver (flag 0x80), as opposed to the echo of a host
// packet, a log or an error packet.
bool IsUsbDriverReport(const CPacket& p);

class UsbEndToEnd {
 public:
  UsbEndToEnd() = default;
  virtual ~UsbEndToEnd() { Quit(); }
  UsbEndToEnd(const UsbEndToEnd&) = delete;
  UsbEndToEnd& operator=(const UsbEndToEnd&) = delete;

  // Starts the program with the USB drivers' command line for the fake
  // host, takes its connection and checks its greeting ("Hello from ", the
  // tag and the interface name).
  void StartProgram(const UsbProgramRow& row);
  // Plugs the interface in, starts the program and waits until it has
  // brought the interface up: "Ready !", the start lines and the start's
  // OUT reports, which are then cleared.
  void PlugAndStart(AnsweringUsbDevice& device, const UsbProgramRow& row);
  // Asks a running program to quit and waits for it.
  void Quit();

  // Makes the interface silent, sends the row's waiting command its
  // number of times and waits until its first report is written.
  void StartWaitingCommands(AnsweringUsbDevice& device, const UsbProgramRow& row);
  // Echoes of host packets (not logs, errors or driver reports) received
  // so far.
  int EchoesReceived();

  // Sends a host packet and waits for its echo; answers byte 7 of it.
  int SendAndEcho(const std::string& packet, std::chrono::milliseconds timeout = std::chrono::seconds(40));
  std::optional<CPacket> NextReport(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 protected:
  FakeHost host_;
  CPacketStream stream_{host_};
  std::unique_ptr<DriverProcess> driver_;
};

// The fixture of one USB program's own end-to-end tests: its interface's
// fake, started with its row.
template <class Device, UsbProgramRow (*kRow)()>
class UsbProgramFixture : public testing::Test, protected UsbEndToEnd {
 protected:
  ~UsbProgramFixture() override { Quit(); }

  // Plugged in, started, and the interface brought up (see PlugAndStart).
  void StartReady() { ASSERT_NO_FATAL_FAILURE(PlugAndStart(device_, kRow())); }

  Device device_;
};

}  // namespace testsupport
