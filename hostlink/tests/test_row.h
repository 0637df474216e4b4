// Host-link rows of the shared tests' own, so that the host link is tested
// setting by setting without any driver's row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"

namespace hostlink_test {

// Hooks of the tests' own, with texts of their own, so that the shared code
// is seen to call whatever hook a row gives it.

// The host link's own lines as key/value log lines.
inline void KeyValueLogLine(const std::string& text, int level) { QuillardSupport::SendKeyValueLogLine(text, level); }

// Announces every packet in debug mode: "test: command <letter>".
inline const std::string kTestAnnounced = "test: command ";
inline void AnnounceCommand(const cQuillardCommand& command) {
  if (Globals::DebugMode) QuillardSupport::LogHostLinkLine(kTestAnnounced + command.Command, 2);
}

// Announces every whole key/value head.
inline const std::string kTestKeyValueHead = "test: key/value head";
inline void AnnounceKeyValueHead() { QuillardSupport::LogHostLinkLine(kTestKeyValueHead, 1); }

// Reads every key/value length big-endian.
inline size_t BigEndianLength(std::string_view head) {
  return static_cast<size_t>(static_cast<unsigned char>(head[1]) << 8 | static_cast<unsigned char>(head[2]));
}

// Every log text as one packet of at most 200 characters.
inline std::vector<std::string> FirstTwoHundredCharacters(const std::string& text) { return {text.substr(0, 200)}; }

// Raw-data hooks composed of the dispatcher's pieces.
inline void IgnoreRawData(const std::string&) {}
inline void DeviceThenLine(const std::string& data) {
  CommandSupportModule::SendToDevice(data);
  CommandSupportModule::LogRawDataLine(data);
}
inline void LineThenDevice(const std::string& data) {
  CommandSupportModule::LogRawDataLine(data);
  CommandSupportModule::SendToDevice(data);
}
// The debug line whole through the host socket, then the device.
inline void WholeLineThenDevice(const std::string& data) {
  if (Globals::DebugMode) QuillardSupport::LogToHostNow(CommandSupportModule::RawDataLine(data), 2);
  CommandSupportModule::SendToDevice(data);
}
// Lines of its own that show the data, and nothing to the device.
inline void RefuseRawData(const std::string& data) {
  QuillardSupport::LogHostLinkLine("test refuses (" + data + ")", 2);
  QuillardSupport::LogHostLinkLine("test refuses " + std::to_string(data.size()) + " bytes", 2);
}

// The bounds on waiting packets of a row that states none: far above what
// any test sends unless it sets its own.
inline constexpr size_t kTestMostWaitingPackets = 100'000;
inline constexpr size_t kTestMostWaitingBytes = size_t{64} << 20;

// `row` with every text and bound the host link requires filled in where it
// is empty; every choice stays as given (the defaults unless the caller set
// it).
inline hostlink::HostLinkProfile TestRow(hostlink::HostLinkProfile row = {}) {
  auto fill = [](std::string& text, const char* value) {
    if (text.empty()) text = value;
  };
  fill(row.program, "testlink");
  fill(row.greetingTag, "test:");
  fill(row.malformedLine, "test: malformed packet");
  fill(row.unreadableKeyValueLine, "test: unreadable key/value packet");
  fill(row.quitLineQ, "test asked to quit (Q)");
  fill(row.quitLineP, "test asked to quit (P)");
  fill(row.tooManyWaitingLine, "test: too many commands wait; this one is not carried out");
  if (row.mostWaitingPackets == 0) row.mostWaitingPackets = kTestMostWaitingPackets;
  if (row.mostWaitingBytes == 0) row.mostWaitingBytes = kTestMostWaitingBytes;
  return row;
}

}  // namespace hostlink_test
