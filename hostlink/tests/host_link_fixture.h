// The driver's side of the host link, run on the test's own event loop and
// connected over loopback to a fake host, with the row a test hands it; used
// by the socket and dispatcher tests and by the drivers' checks of their own
// rows.
//
// Everything runs on one thread: the driver reacts only while the test pumps
// rt::DoEvents, so every wait below pumps the driver's loop and the fake host
// in turn until a condition holds or a deadline passes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_command.h"
#include "hostlink/quillard_support.h"
#include "hostlink/tests/test_row.h"
#include "runtime/event_loop.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace hostlink_test {

using namespace std::chrono_literals;
using testsupport::HostPacket;

inline constexpr int kWaitSliceMs = 5;

// Every process-wide flag, hook and object of the host link back to its
// state at process start, with a plain test row installed.
inline void ResetHostLinkState() {
  QuillardSupport::QuillardSocket.reset();
  Globals::DoQuit = false;
  Globals::DebugMode = false;
  CommandSupportModule::SetDeviceSender(nullptr);
  CommandSupportModule::SetUnitHandler(nullptr);
  CommandSupportModule::SetQuitAction(nullptr);
  hostlink::InstallProfile(TestRow());
}

// Prefix of the log line by which the recording device shows, in the host's
// stream, where a write to the device fell among the driver's own lines.
inline const std::string kDeviceEcho = "[device] ";

// One host packet as a short line: "L4 DEBUG MODE ON" for a log packet,
// "WrtL2 text" for a key/value log line, "device <bytes>" for a device write
// echoed by the recording device, "ACK <PkID>" for an acknowledgement; other
// packets in the fake host's own description.
inline std::string Event(const HostPacket& packet) {
  if (packet.kind == 'L') {
    if (packet.text.rfind(kDeviceEcho, 0) == 0) return "device " + packet.text.substr(kDeviceEcho.size());
    return "L" + std::to_string(packet.level) + " " + packet.text;
  }
  if (packet.IsKeyValue() && packet.Key("mcmd") == "WrtL")
    return "WrtL" + packet.Key("Valu") + " " + packet.Key("DATA");
  if (packet.IsKeyValue() && packet.Key("mcmd") == "ACK") return "ACK " + packet.Key("PkID");
  return testsupport::Describe(packet);
}

inline std::vector<std::string> Events(const std::vector<HostPacket>& packets) {
  std::vector<std::string> events;
  for (const auto& packet : packets) events.push_back(Event(packet));
  return events;
}

// A unit command as a common packet (not for the driver itself).
inline std::string UnitPacket(char command) {
  testsupport::CommonFields fields;
  fields.command = command;
  fields.address1 = "0";
  fields.address2 = "4";
  return testsupport::EncodeCommon(fields);
}

// A packet read the way the framing reads it.
inline cQuillardCommand FromWire(const std::string& bytes) {
  cQuillardCommand command;
  if (!bytes.empty() && (bytes[0] == 'J' || bytes[0] == 'j')) {
    command.initFromMultiPacket(bytes);
  } else {
    command.InitFromCommonMessage(bytes);
  }
  return command;
}

// Reads the bytes as the framing would and hands the packet to the dispatcher.
inline void Dispatch(const std::string& bytes) {
  cQuillardCommand command = FromWire(bytes);
  CommandSupportModule::HandleIncomingCommand(command);
}

// The lines without the device writes, for a driver whose port is not open.
inline std::vector<std::string> WithoutDevice(std::vector<std::string> events) {
  std::erase_if(events, [](const std::string& event) { return event.rfind("device ", 0) == 0; });
  return events;
}

// A key/value packet of exactly `total` bytes (at least 18): "mcmd" = "ON"
// and "DATA" filled up with letters. The head, the two keys with their
// lengths and "ON" take 18 bytes.
inline std::string KeyValueOfLength(size_t total, int flags = testsupport::kKeyValueLittleEndian) {
  return testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"DATA", std::string(total - 18, 'd')}}, flags);
}

// The same packet with its length field written most significant byte first.
inline std::string WithBigEndianLength(std::string packet) {
  std::swap(packet[1], packet[2]);
  return packet;
}

inline std::vector<std::string> RawOf(const std::vector<cQuillardCommand>& commands) {
  std::vector<std::string> raw;
  for (const auto& command : commands) raw.push_back(command.RawCommonCommand);
  return raw;
}

// A text of `size` letters that shows where it was cut.
inline std::string Letters(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHostLinkState(); }
  void TearDown() override { ResetHostLinkState(); }

  // Starts the host link afresh with `row`: resets all state, installs the
  // row, connects to a new fake host and reads the greeting. Unit commands
  // are recorded in handed_ and answered Silent.
  ::testing::AssertionResult Connect(const hostlink::HostLinkProfile& row, const std::string& address = "127.0.0.1",
                                     const std::string& connection_id = "id") {
    ResetHostLinkState();
    stream_.reset();
    host_ = std::make_unique<testsupport::FakeHost>();
    stream_ = std::make_unique<testsupport::HostPacketStream>(*host_);
    next_packet_ = 0;
    handed_.clear();
    device_.clear();
    greeting_.clear();
    if (!host_->IsListening()) return ::testing::AssertionFailure() << "fake host cannot listen";

    hostlink::InstallProfile(row);
    AnswerUnitCommands(CommandSupportModule::UnitResult::Silent);
    QuillardSupport::OpenQuillardConnection(address, host_->Port(), connection_id);
    if (!host_->Accept(5s)) return ::testing::AssertionFailure() << "driver did not connect";
    if (!QuillardSupport::WaitForQuillardConnection(5)) return ::testing::AssertionFailure() << "link not up";
    greeting_ = host_->ReadGreeting(5s);
    if (greeting_.empty()) return ::testing::AssertionFailure() << "no greeting";
    return ::testing::AssertionSuccess();
  }

  // The driver object: records every unit command and gives `answer`.
  void AnswerUnitCommands(CommandSupportModule::UnitResult answer) {
    CommandSupportModule::SetUnitHandler([this, answer](cQuillardCommand& command) {
      handed_.push_back(command);
      return answer;
    });
  }

  // Hands the dispatcher a device that keeps what it is sent in device_ and
  // echoes each write to the host as a log line, so that the order of device
  // writes and log lines can be read off the one ordered byte stream the
  // host receives.
  void InstallRecordingDevice() {
    CommandSupportModule::SetDeviceSender([this](const std::string& bytes, const rt::PendingAction& onSent) {
      device_.push_back(bytes);
      if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendLog(kDeviceEcho + bytes, 0);
      if (onSent) onSent();
    });
  }

  cQuillardDeviceSocket& Socket() { return *QuillardSupport::QuillardSocket; }

  bool Send(const std::string& bytes) { return host_->Send(bytes); }

  // Runs the driver's loop and reads the host's side until `done` holds.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const testsupport::Deadline deadline(timeout);
    for (;;) {
      stream_->Pump();
      if (done()) return true;
      if (deadline.Passed()) return false;
      rt::DoEvents(kWaitSliceMs);
    }
  }

  // Waits until the host has at least `count` packets it was not yet given.
  bool AwaitPackets(size_t count) {
    return PumpUntil([&] { return stream_->Packets().size() >= next_packet_ + count; });
  }

  // Everything the driver has written to the host since the last call, as
  // Event() lines. A marker line written now goes behind all of it on the
  // same connection, so once the marker has arrived nothing is missing.
  std::vector<std::string> TakeOutput() { return Events(TakePackets()); }

  std::vector<HostPacket> TakePackets() {
    const std::string marker = "end of output " + std::to_string(++markers_);
    Socket().SendLog(marker, 1);
    size_t marker_at = 0;
    const bool arrived = PumpUntil([&] {
      const auto& packets = stream_->Packets();
      for (size_t i = next_packet_; i < packets.size(); ++i) {
        if (packets[i].kind == 'L' && packets[i].text == marker) {
          marker_at = i;
          return true;
        }
      }
      return false;
    });
    if (!arrived) {
      ADD_FAILURE() << "the output marker never reached the host" << (stream_->Error().empty() ? "" : ": ")
                    << stream_->Error();
      return {};
    }
    const auto& packets = stream_->Packets();
    std::vector<HostPacket> taken(packets.begin() + static_cast<long>(next_packet_),
                                  packets.begin() + static_cast<long>(marker_at));
    next_packet_ = marker_at + 1;
    return taken;
  }

  std::unique_ptr<testsupport::FakeHost> host_;
  std::unique_ptr<testsupport::HostPacketStream> stream_;
  std::string greeting_;
  std::vector<cQuillardCommand> handed_;
  std::vector<std::string> device_;

 private:
  size_t next_packet_ = 0;
  int markers_ = 0;
};

}  // namespace hostlink_test
