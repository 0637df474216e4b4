// The small script language of pnx-host-console: what the fake host does
// after the driver's greeting. Steps are separated by ';':
//   wait MS               read and print for MS milliseconds
//   ccm LETTER            a command for the driver itself
//   raw HEXBYTES          a raw-data command ("01 ab 7F" or "01ab7f")
//   kv key=value,...      a key/value packet
//   waitlog TEXT          wait for a log line containing TEXT
//   close                 close the link to the driver
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ConsoleStep {
  enum class Action { kWait, kSend, kWaitLog, kClose };
  Action action = Action::kWait;
  std::chrono::milliseconds wait{0};
  // kSend: the packet's bytes and a line for people ("CCM Q").
  std::string packet;
  std::string label;
  // kWaitLog: the text to look for.
  std::string text;
};

struct ConsoleScript {
  std::vector<ConsoleStep> steps;
  // Set, naming the step, when the script cannot be run; `steps` is then empty.
  std::string error;
};

ConsoleScript ParseConsoleScript(std::string_view script);

}  // namespace testsupport
