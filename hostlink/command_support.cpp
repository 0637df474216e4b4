#include "hostlink/command_support.h"

#include <memory>
#include <utility>

#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace CommandSupportModule {

std::string cr;

namespace {

UnitHandler unit_handler;
std::function<void()> quit_action;
DeviceSender device_sender;

using hostlink::DeviceDebugLine;

void Log(const std::string& text, int level) { QuillardSupport::LogHostLinkLine(text, level); }

void SendAcknowledgementWire(std::string_view wire, bool clipped) {
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendWire(std::string(wire), clipped);
}
void SendAcknowledgement(std::string_view wire) { SendAcknowledgementWire(wire, false); }
void SendClippedAcknowledgement(std::string_view wire) { SendAcknowledgementWire(wire, true); }

void Quit(const std::string& line) {
  Log(line, 2);
  Globals::DoQuit = true;
  if (quit_action) quit_action();
}

// Debug lines queued for the device and not yet taken or refused, and the
// debug state once they all are taken (meaningful while any waits). Plain
// values: the last of them may be let go while the process ends.
int debug_lines_waiting = 0;
bool debug_after_waiting = false;

// Runs `onSent` once the line is taken, `onDropped` when the line is
// refused (its action then is let go unrun).
class LineOutcome {
 public:
  LineOutcome(std::function<void()> onSent, std::function<void()> onDropped)
      : on_sent_(std::move(onSent)), on_dropped_(std::move(onDropped)) {}
  ~LineOutcome() {
    if (!sent_) on_dropped_();
  }
  LineOutcome(const LineOutcome&) = delete;
  LineOutcome& operator=(const LineOutcome&) = delete;
  void Sent() {
    sent_ = true;
    on_sent_();
  }

 private:
  std::function<void()> on_sent_;
  std::function<void()> on_dropped_;
  bool sent_ = false;
};

// Where the row tells the device of the switch, the flag follows the
// device: it changes once the device's line is taken, never for a line
// that is refused, at once or later; a switch while lines wait goes from
// the state they lead to.
void ToggleDebug() {
  const auto& profile = hostlink::ActiveProfile();
  bool& flag = Globals::DebugMode;
  const bool tellsDevice = profile.deviceDebugLine != DeviceDebugLine::None && device_sender;
  const bool wanted = !(debug_lines_waiting > 0 ? debug_after_waiting : flag);
  const std::string device_line = wanted ? "debug=on\r" : "debug=off\r";
  const auto send = [&] {
    ++debug_lines_waiting;
    debug_after_waiting = wanted;
    const auto settled = [] { --debug_lines_waiting; };
    auto outcome = std::make_shared<LineOutcome>(
        [wanted, settled] {
          Globals::DebugMode = wanted;
          settled();
        },
        settled);
    device_sender(device_line, [outcome] { outcome->Sent(); });
  };
  if (!tellsDevice) flag = wanted;
  if (tellsDevice && profile.deviceDebugLine == DeviceDebugLine::BeforeLog) send();
  if (profile.logsDebugToggle) Log(wanted ? profile.debugOnLine : profile.debugOffLine, profile.debugToggleLevel);
  if (tellsDevice && profile.deviceDebugLine == DeviceDebugLine::AfterLog) send();
}

void HandleRawData(const cQuillardCommand& command) {
  const std::string data = command.GetSendRawData();
  const auto& on_raw_data = hostlink::ActiveProfile().onRawData;
  if (on_raw_data) {
    on_raw_data(data);
  } else {
    LogRawDataLine(data);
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
    case UnitResult::Handled:
      Acknowledge(command);
      break;
    case UnitResult::Pending:
      break;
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

void Acknowledge(const cQuillardCommand& command) {
  cQuillardCommand ack = command.MakeAck();
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(ack);
}

rt::PendingAction AcknowledgeLater(const cQuillardCommand& command) {
  // Only the acknowledgement's wire form is kept: a line waiting for the
  // device holds its bytes (the host's PkID among them), not a packet
  // object; whether it was clipped picks the function.
  cQuillardCommand ack = command.MakeAck();
  return {ack.Clipped ? SendClippedAcknowledgement : SendAcknowledgement, ack.GetRawCommand()};
}

bool EndsTheDriver(const cQuillardCommand& command) {
  if (!command.fCCM) return false;
  const std::string letter = rt::Upper(command.Command);
  return IsQuit(letter) || IsPing(letter);
}

void SetUnitHandler(UnitHandler handler) { unit_handler = std::move(handler); }

void SetQuitAction(std::function<void()> action) { quit_action = std::move(action); }

void SetDeviceSender(DeviceSender sender) { device_sender = std::move(sender); }

void SendToDevice(const std::string& bytes) {
  if (device_sender) device_sender(bytes, {});
}

std::string RawDataLine(const std::string& data) { return "send raw data (" + rt::Hexify(data) + ")"; }

void LogRawDataLine(const std::string& data) {
  if (Globals::DebugMode) Log(RawDataLine(data), 2);
}

void HandleIncomingCommand(cQuillardCommand& command) {
  const auto& on_every_command = hostlink::ActiveProfile().onEveryCommand;
  if (on_every_command) on_every_command(command);
  if (command.fCCM) {
    HandleDriverCommand(command);
  } else {
    HandleUnitCommand(command);
  }
}

}  // namespace CommandSupportModule
