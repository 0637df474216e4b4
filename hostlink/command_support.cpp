#include "hostlink/command_support.h"

#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace CommandSupportModule {

std::string cr;
bool DebugMode = false;

namespace {

UnitHandler unit_handler;
std::function<void()> quit_action;

using hostlink::DeviceDebugLine;
using hostlink::RawDataHandling;

void Log(const std::string& text, int level) { QuillardSupport::LogHostLinkLine(text, level); }

void SendToPort(const std::string& bytes) {
  // Before the port exists nothing can reach the device.
  if (Globals::gAbstractedPort) Globals::gAbstractedPort->PortSendData(bytes);
}

bool& DebugFlag() {
  return hostlink::ActiveProfile().debugFlagInCommandSupport ? CommandSupportModule::DebugMode : Globals::DebugMode;
}

void Quit(const std::string& line) {
  Log(line, 2);
  Globals::DoQuit = true;
  if (quit_action) quit_action();
}

void ToggleDebug() {
  const auto& profile = hostlink::ActiveProfile();
  bool& flag = DebugFlag();
  flag = !flag;
  const std::string device_line = flag ? "debug=on\r" : "debug=off\r";
  if (profile.deviceDebugLine == DeviceDebugLine::BeforeLog) SendToPort(device_line);
  if (profile.logsDebugToggle) Log(flag ? profile.debugOnLine : profile.debugOffLine, profile.debugToggleLevel);
  if (profile.deviceDebugLine == DeviceDebugLine::AfterLog) SendToPort(device_line);
}

void HandleRawData(const cQuillardCommand& command) {
  const std::string data = command.GetSendRawData();
  auto debug_line = [&] {
    if (!DebugFlag()) return;
    const std::string line = "send raw data (" + rt::Hexify(data) + ")";
    if (hostlink::ActiveProfile().rawDataLineThroughWritelog) {
      QuillardSupport::Writelog(line, 2);
    } else {
      Log(line, 2);
    }
  };
  switch (hostlink::ActiveProfile().rawData) {
    case RawDataHandling::DebugLineOnly:
      debug_line();
      break;
    case RawDataHandling::Ignore:
      break;
    case RawDataHandling::PortThenDebugLine:
      SendToPort(data);
      debug_line();
      break;
    case RawDataHandling::DebugLineThenPort:
      debug_line();
      SendToPort(data);
      break;
    case RawDataHandling::PortOnly:
      SendToPort(data);
      break;
    case RawDataHandling::RefuseOneWayMeter:
      Log("raw data is (" + rt::Trim(data) + ")", 2);
      Log("len raw data: " + std::to_string(data.size()), 2);
      Log("the meter is one way, no data can be sent to it", 2);
      break;
  }
}

bool IsQuit(const std::string& letter) { return letter == "Q"; }
bool IsPing(const std::string& letter) { return letter == "P"; }

void HandleDriverCommand(cQuillardCommand& command) {
  const auto& profile = hostlink::ActiveProfile();
  const std::string letter = rt::Upper(command.Command);
  if (IsQuit(letter)) {
    Quit(profile.quitLineQ);
  } else if (IsPing(letter)) {
    Quit(profile.quitLineP);
  } else if (letter == "D") {
    ToggleDebug();
  } else if (letter == "X") {
    HandleRawData(command);
  }
  // Any other letter is not for this driver: ignored without a line.
}

void HandleUnitCommand(cQuillardCommand& command) {
  const UnitResult result = unit_handler ? unit_handler(command) : UnitResult::Refused;
  switch (result) {
    case UnitResult::Handled: {
      cQuillardCommand ack = command.MakeAck();
      if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(ack);
      break;
    }
    case UnitResult::Refused:
      if (hostlink::ActiveProfile().refusalLine == hostlink::RefusalLine::WithCommandName) {
        Log("error handling command (" + command.GetMulti("mcmd") + ")", 4);
      } else {
        Log("error handling command", 4);
      }
      break;
    case UnitResult::Silent:
      break;
  }
}

}  // namespace

bool EndsTheDriver(const cQuillardCommand& command) {
  if (!command.fCCM) return false;
  const std::string letter = rt::Upper(command.Command);
  return IsQuit(letter) || IsPing(letter);
}

void SetUnitHandler(UnitHandler handler) { unit_handler = std::move(handler); }

void SetQuitAction(std::function<void()> action) { quit_action = std::move(action); }

void HandleIncomingCommand(cQuillardCommand& command) {
  if (hostlink::ActiveProfile().logsEveryCommandInDebug && Globals::DebugMode) {
    Log("received command from Quillard: " + command.Command, 2);
  }
  if (command.fCCM) {
    HandleDriverCommand(command);
  } else {
    HandleUnitCommand(command);
  }
}

}  // namespace CommandSupportModule
