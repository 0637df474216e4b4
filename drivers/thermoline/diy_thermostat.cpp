/*
 * Carries text both ways between the thermostat and the host. Bytes from the port are cut into
 * lines, queued, split into name and value, and matched against a table whose receivers build host
 * reports; names outside the table become log lines. In the other direction a host packet is
 * matched by its command and address and turned into one line, whose acknowledgement travels along
 * as the callback for the finished write. Text holding a line end is refused before it reaches the
 * port.
 */
#include "drivers/thermoline/diy_thermostat.h"

#include <ctime>
#include <utility>

#include "drivers/thermoline/globals.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_support.h"
#include "ports/device_port.h"
#include "ports/host_log.h"
#include "ports/line_end.h"
#include "runtime/text.h"

namespace {

using Receiver = void (cDIYThermostat::*)(const std::string&);

// The names the device reports, in the order they are tested.
struct ReceivedName {
  const char* name;
  Receiver receiver;
};
// Names are compared whole and without regard to case. "state" and "status" share one receiver, so
// the host sees both under "status".
constexpr ReceivedName kReceivedNames[] = {
    {"temp", &cDIYThermostat::ReceivedTemperature},  {"humi", &cDIYThermostat::ReceivedHumidity},
    {"heat", &cDIYThermostat::ReceivedHeatSetpoint}, {"cool", &cDIYThermostat::ReceivedCoolSetpoint},
    {"mode", &cDIYThermostat::ReceivedMode},         {"state", &cDIYThermostat::ReceivedStatus},
    {"status", &cDIYThermostat::ReceivedStatus},     {"fanmode", &cDIYThermostat::ReceivedFanMode},
    {"memory", &cDIYThermostat::ReceivedMemory},     {"interval", &cDIYThermostat::ReceivedInterval},
};

// Host units whose command sends the device "<name>=" and the packet's value.
struct ValueUnit {
  const char* addr;
  const char* name;
};
constexpr ValueUnit kValueUnits[] = {
    {"HEAT", "heat"}, {"COOL", "cool"}, {"MODE", "mode"}, {"BACKLIGHT", "backlight"}, {"INTERVAL", "interval"},
};

// Without a host socket the report is dropped, not kept for later.
void SendReport(cQuillardCommand& report) {
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(report);
}

}  // namespace

// A chunk may end in the middle of a line; the framer holds that part until its carriage return
// comes. Whole lines are queued first and handled afterwards, oldest first.
void cDIYThermostat::PortDataAvailable(const std::string& data) {
  for (auto& line : framer_.Add(data)) lines_.push_back(std::move(line));
  if (framer_.Dropped() > 0) {
    const std::string dropped = std::to_string(framer_.Dropped());
    QuillardSupport::LogToHost("qTherm: dropped " + dropped + " bytes of device text without a line end", 4);
  }
  while (auto line = PopCommandFromBuffer()) ProcessThermostatCommand(*line);
}

void cDIYThermostat::PortError(const std::string& message, int code) { ports::EndOnPortError("qTherm", message, code); }

// The line leaves the queue before it is handled, so a nested call that runs during the handling
// goes on with the next line and does not repeat this one.
std::optional<std::string> cDIYThermostat::PopCommandFromBuffer() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void cDIYThermostat::ProcessThermostatCommand(const std::string& line) {
  const auto [name, value] = thermoline::SplitNameValue(line);
  // A line without a value never reaches a receiver: "temp=" is logged as "temp" at level 4, and
  // no empty reading is reported.
  if (value.empty()) {
    QuillardSupport::LogToHost(name, 4);
    return;
  }
  for (const auto& received : kReceivedNames) {
    if (rt::EqualsNoCase(name, received.name)) {
      (this->*received.receiver)(value);
      return;
    }
  }
  if (rt::EqualsNoCase(name, "log")) {
    QuillardSupport::LogToHost("qTherm: " + value, 2);
    return;
  }
  // A name nobody knows is still shown to the host, with brackets that make stray blanks visible:
  // "temp = 20" gives name=(temp ) value=( 20).
  QuillardSupport::LogToHost("name=(" + name + ") value=(" + value + ")", 2);
}

void cDIYThermostat::DoPing() {
  SendLine("ping=");
  QuillardSupport::LogToHost("ping sent", 2);
}

void cDIYThermostat::SendClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SendLine(thermoline::ClockLine(local.tm_hour, local.tm_min));
}

void cDIYThermostat::SendHostMessage(const std::string& text, iAbstractPort::SentAction onSent) {
  SendLine("mesg=" + text, std::move(onSent));
  // The message is written to the log in hex, so control characters in it cannot disturb the log
  // line. This happens whether or not the port took the line.
  if (Globals::DebugMode) Globals::writelog("host message: (" + Globals::Hexify(text) + ")", 2);
}

// The order of the tests matters: "MESS" is looked at before the address, so a message that also
// carries the address HEAT goes out as text and sets nothing. False means that no line was handed
// to the port, and the caller then reports the command as refused.
bool cDIYThermostat::HandleQuillardCommand(cQuillardCommand& cmd) {
  const std::string addr = cmd.GetMulti("addr");
  const std::string mcmd = cmd.GetMulti("mcmd");
  // The acknowledgement waits until the device's link has taken the line
  // whole; a line the port refuses gets none.
  if (rt::EqualsNoCase(mcmd, "MESS")) {
    const std::string text = cmd.GetMulti("DATA");
    if (RefusedForLineEnd(mcmd, "text", text)) return false;
    SendHostMessage(text, CommandSupportModule::AcknowledgeLater(cmd));
    return true;
  }
  if (rt::EqualsNoCase(addr, "FAN")) {
    // Anything but "ON", a missing command included, puts the fan on automatic.
    SendLine(rt::EqualsNoCase(mcmd, "ON") ? "fanmode=on" : "fanmode=auto", CommandSupportModule::AcknowledgeLater(cmd));
    return true;
  }
  for (const auto& unit : kValueUnits) {
    if (!rt::EqualsNoCase(addr, unit.addr)) continue;
    // A packet without "Valu" is not refused; the device then gets the bare name, such as "heat=".
    const std::string value = cmd.GetMulti("Valu");
    if (RefusedForLineEnd(mcmd, "value", value)) return false;
    SendLine(std::string(unit.name) + "=" + value, CommandSupportModule::AcknowledgeLater(cmd));
    return true;
  }
  return false;
}

bool cDIYThermostat::RefusedForLineEnd(const std::string& mcmd, const std::string& what, const std::string& text) {
  if (!ports::HoldsLineEnd(text)) return false;
  // The device would take the rest as a line of its own.
  QuillardSupport::LogToHost(
      "qTherm: refused " + mcmd + ": a line end in its " + what + " (" + Globals::Hexify(text) + ")", 4);
  return true;
}

void cDIYThermostat::ReceivedTemperature(const std::string& value) { ReportValue("temp", value); }
void cDIYThermostat::ReceivedHumidity(const std::string& value) { ReportValue("humi", value); }
void cDIYThermostat::ReceivedHeatSetpoint(const std::string& value) { ReportValue("heat", value); }
void cDIYThermostat::ReceivedCoolSetpoint(const std::string& value) { ReportValue("cool", value); }
void cDIYThermostat::ReceivedMode(const std::string& value) { ReportValue("mode", value); }
void cDIYThermostat::ReceivedStatus(const std::string& value) { ReportValue("status", value); }
void cDIYThermostat::ReceivedMemory(const std::string& value) { ReportValue("memory", value); }
void cDIYThermostat::ReceivedInterval(const std::string& value) { ReportValue("interval", value); }

// Only "auto" becomes OFF; "on", "circulate" or any other value becomes ON. The state is carried
// by "mcmd" itself, so the report has no "Valu".
void cDIYThermostat::ReceivedFanMode(const std::string& value) {
  // The host shows the fan as a switch: running on its own is "off".
  cQuillardCommand report;
  report.SetMulti("mcmd", rt::EqualsNoCase(value, "auto") ? "OFF" : "ON");
  report.SetMulti("UpDt", "True");
  report.SetMulti("addr", "fan");
  SendReport(report);
}

void cDIYThermostat::ReportValue(const std::string& addr, const std::string& value) {
  cQuillardCommand report;
  report.SetMulti("mcmd", "SetValue");
  report.SetMulti("Valu", value);
  report.SetMulti("UpDt", "True");
  report.SetMulti("addr", addr);
  SendReport(report);
}

// The one place where the carriage return is added, so callers pass the line without it.
void cDIYThermostat::SendLine(const std::string& line, iAbstractPort::SentAction onSent) {
  Globals::SendToDevicePortThen(line + "\r", std::move(onSent));
}
