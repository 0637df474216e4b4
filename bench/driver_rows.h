// The table of line-device programs the benchmark and the soak drive. A
// row says how to start the program, how it reaches its device, one valid
// host command and the device bytes it must produce (and the host packet
// that acknowledges it), one valid device report and the host packet it
// must produce, each carrying a sequence number; and the junk its peers may
// throw at it. Adding a driver is adding a row in the file of its kind:
// rows_framework.cpp (framework line drivers), rows_radio.cpp (radio
// receivers that only report) or driver_rows.cpp (the others, and the list
// LineRows() that gathers them all).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/endpoints.h"

namespace bench {

using Rng = std::mt19937;

// A device that answers the driver by itself (a handshake byte, an echo, a
// controller's acknowledgement and callback). It sees every byte the driver
// sends, in order, and answers the bytes the device writes back.
class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  virtual std::string OnBytes(std::string_view fromDriver) = 0;
};

// A host command with sequence number n.
struct Command {
  std::string fromHost;
  // What the device must receive, in order among whatever else arrives.
  std::string atDevice;
  // Device bytes that finish the command (the model sends them); the relay
  // waits for them before it acknowledges. Empty: acknowledged at once.
  std::string completion;
  // The host packet that acknowledges it; empty when none comes.
  std::string ackAtHost;
  // What the relay writes to the device in place of atDevice, when atDevice is only
  // the part of the device bytes that does not vary (a frame whose callback
  // id and checksum the driver chooses); empty: atDevice.
  std::string relayAtDevice{};
  // The host packet that answers it instead when device bytes crossed it on
  // the line (a controller's own frame where its acknowledgement was due):
  // the device did not take it and the host sends it again. Empty: every
  // command is taken.
  std::string notTakenAtHost{};
};

// A device report with sequence number n.
struct Report {
  std::string fromDevice;
  std::string atHost;
};

struct DriverRow {
  // Name in the tables: program and transport.
  std::string name;
  std::string program;
  Link link = Link::Pty;
  HostFormat format = HostFormat::C;
  // The command line for this program path, host port and device.
  std::function<std::vector<std::string>(const std::string& path, int hostPort, const DeviceEnd& device)> commandLine;
  // The driver is in its main loop once the host stream holds this text...
  std::string readyAtHost;
  // ...or the device has received these bytes.
  std::string readyAtDevice;
  // Bytes the device sends every 200 ms until the host stream holds
  // readyAtHost: for a driver that says nothing it is ready for (it answers
  // a device report), or one that drops what the device held from before
  // the connection.
  std::string readyProbe;
  // Bytes the device sends once the driver is ready (before any count).
  std::string deviceHello;
  // Host commands that put the driver into the mode the row's traffic
  // needs, sent in order once it is ready (before any count). Each is done
  // when the host stream holds its text (a log line of the driver).
  struct SetUpStep {
    std::string fromHost;
    std::string doneAtHost;
  };
  std::vector<SetUpStep> setUp;
  std::function<std::unique_ptr<DeviceModel>()> model;
  // Sequence numbers run modulo this: the fields that carry them are small.
  int sequenceModulo = 1000;
  std::function<Command(int n)> command;
  std::function<Report(int n)> report;
  // Byte positions of a report the driver fills in by itself (its own
  // transaction counter); they are not compared.
  std::vector<size_t> reportFreeBytes;

  // The least time the program spends on one command by design (a pause
  // the device needs after each): the soak waits that much longer for every
  // command still pending, and keeps no more in flight than it can drain in
  // a few seconds. Zero: commands take only the time they take.
  std::chrono::milliseconds commandTime{0};

  // Hostile traffic. Junk from the device: well-framed nonsense the driver
  // must log and get past without losing the next valid report.
  std::function<std::string(Rng&)> deviceJunk;
  // The driver drops the rest of a read that broke its protocol: junk
  // goes alone, with a pause after it.
  bool junkDropsItsRead = false;
  // A device report that reaches the host while a command waits for its
  // answer lets that command go: it may never be answered. Each report
  // lets one command go at most.
  bool reportLetsCommandGo = false;
  // TCP only: the device may drop the connection and the driver comes
  // back by itself.
  bool reconnects = false;
  // False while the soak finds something open with this row (its reason
  // beside the row): the default soak and the gate leave it out, and it
  // runs when named on the soak's command line.
  bool soaked = true;
  // How the host asks the program to end.
  std::string quit;
};

// Every line-device program on main.
const std::vector<DriverRow>& LineRows();
const DriverRow* FindRow(std::string_view name);

// Helpers rows are built from, shared with the relay and the soak.
std::string CHostCommand(std::uint8_t transaction, std::uint8_t command, std::uint8_t house, std::uint8_t unit,
                         std::uint8_t level = 0, char interfaceType = 'L');
// The C driver's echo of a host packet: the result code in byte 7.
std::string CEcho(std::string packet, int result);
// A report with its free bytes blanked, for comparing.
std::string MaskFree(std::string canonical, const std::vector<size_t>& freeBytes);

}  // namespace bench
