// A device's update from one poll: the outcome of a pending action, a rename
// made on the controller, the status packet, the device JSON and the pseudo
// sub-unit readings, in that order.
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/pin_codes.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/json.h"
#include "runtime/text.h"

namespace {

using vera::Has;
using vera::Member;

// Job states the controller reports for the last action.
constexpr int kJobDone = 4;
constexpr int kJobFailed = 2;
constexpr int kJobAborted = 3;

}  // namespace

void cVeraDevice::updateFromJSON(const nlohmann::json& json, bool force) {
  const std::string address = Address();
  int commentLevel = 2;
  bool failedJob = false;

  // 1. The outcome of the last action sent for this device.
  if (pendingCommand) {
    if (rt::EventLoop::Instance().Now() - *pendingCommand > kPendingCommandTimeout) {
      Globals::writelog("pending command timeout waiting for success or failure from Vera with unit " + name, 4);
      pendingCommand.reset();
    } else if (Has(json, "state")) {
      const int jobState = vera::Int32(Member(json, "state"));
      if (jobState == kJobDone) {
        pendingCommand.reset();
        force = true;
      } else if (jobState == kJobFailed || jobState == kJobAborted) {
        vera::SendKeys({{"mcmd", "InterfaceError"}, {"addr", address}});
        commentLevel = 4;
        pendingCommand.reset();
        WaitingQuery = true;
        force = true;
        failedJob = true;
      } else if (Has(json, "comment") && Has(json, "locked") &&
                 rt::InStr(vera::Text(Member(json, "comment")), "SUCCESS") > 0) {
        pendingCommand.reset();
        force = true;
      }
    }
  }

  // 2. A rename made on the controller.
  FollowRename(json);

  // 3. The status packet.
  cQuillardCommand packet;
  packet.SetMulti("addr", address);
  bool send = false;
  bool ruleReported = false;

  if (Has(json, "comment")) {
    const std::string text = vera::Text(Member(json, "comment"));
    if (!text.empty()) Globals::writelog(text, commentLevel);
  }

  // Every present value counts as changed while a report is owed to the
  // host: after a query or a failed job, for the first report after the
  // load, and once the outcome of an action is known when a change seen
  // meanwhile went out only as "NoOp".
  const bool reportAnyway = WaitingQuery || firstReportDue_ || (reportOwed_ && !pendingCommand);
  const auto report = [&](const std::string& mcmd) {
    packet.SetMulti("mcmd", mcmd);
    send = true;
    ruleReported = true;
  };

  if (category == kDoorLock) {
    if (Has(json, "locked")) {
      const bool now = vera::Boolean(Member(json, "locked"));
      const bool changed = now != locked;
      if (changed || reportAnyway) {
        // A lock whose state changed (at load: from the unlocked state a
        // record starts with) is asked again a little later, unless a
        // report was owed anyway.
        if (changed && !WaitingQuery) ArmDoorLockCheckup();
        locked = now;
        report(locked ? "OFF" : "ON");
      }
    }
    ManagePinCodes(json);
  } else if (category == kSecuritySensor) {
    if (Has(json, "tripped")) {
      const bool now = vera::Boolean(Member(json, "tripped"));
      if (now != tripped || reportAnyway) {
        tripped = now;
        report(tripped ? "ON" : "OFF");
      }
    }
  } else if (category == kSwitch || category < 0) {
    if (Has(json, "status")) {
      const int now = vera::Int32(Member(json, "status"));
      if (now != status || reportAnyway) {
        status = now;
        report(status == 0 ? "OFF" : "ON");
      }
    }
  } else if (category == kTemperatureSensor) {
    if (Has(json, "temperature")) {
      const double now = rt::Val(vera::Text(Member(json, "temperature")));
      if (now != LastTemperature || reportAnyway) {
        LastTemperature = now;
        report("SetValue");
        packet.SetMulti("Valu", rt::Str(LastTemperature));
      }
    }
  } else if (category == kLightSensor) {
    if (Has(json, "light")) {
      const double now = vera::Int32(Member(json, "light"));
      if (now != light || reportAnyway) {
        light = now;
        report("SetValue");
        packet.SetMulti("Valu", rt::Str(light));
      }
    }
  } else if (category == kDimmer) {
    if (Has(json, "level")) {
      const double now = vera::Int32(Member(json, "level"));
      if (now != level || reportAnyway) {
        level = now;
        report("SetValue");
        packet.SetMulti("Valu", rt::Str(level));
      }
    }
  } else if (category == kThermostat) {
    if (Has(json, "temperature")) {
      const double now = vera::Int32(Member(json, "temperature"));
      if (now != level || reportAnyway) {
        level = now;
        report("SetValue");
        packet.SetMulti("Valu", rt::Str(level));
      }
    }
    ReportThermostatSubUnits(json);
  }

  if (Has(json, "batterylevel")) {
    BatteryLevel = vera::Int32(Member(json, "batterylevel"));
    if (!packet.HasKey("mcmd")) packet.SetMulti("mcmd", "NoOp");
    packet.SetMulti("Batt", std::to_string(BatteryLevel));
    send = true;
  }
  if (force) packet.SetMulti("UpDt", "true");
  if (failedJob) packet.SetMulti("NScp", "true");

  if (send || WaitingQuery) {
    WaitingQuery = false;
    if (pendingCommand) {
      // The action's outcome is still awaited: the host hears of the
      // value only once that outcome is known.
      if (ruleReported) reportOwed_ = true;
      packet.SetMulti("mcmd", "NoOp");
    } else if (ruleReported) {
      reportOwed_ = false;
    }
    vera::SendToHost(packet);
  }
  firstReportDue_ = false;

  // 4. The device JSON, with its door-lock codes blanked.
  vera::SendKeys({{"addr", address}, {"mcmd", "JSON"}, {"JSdt", rt::JsonText(vera::WithPinCodesBlanked(json))}});

  // 5. Readings of the pseudo sub-units.
  ReportPseudoSubUnits(json);
}

void cVeraDevice::FollowRename(const nlohmann::json& json) {
  if (!Has(json, "name")) return;
  // The host's rename has not reached the controller yet: the name the
  // poll carries is the one it replaces.
  if (hostRenamesUnderway > 0) return;
  const std::string newName = vera::Text(Member(json, "name"));
  if (rt::EqualsNoCase(newName, name)) return;
  name = newName;
  vera::SendKeys({{"mcmd", "NewVera"}, {"Name", name}, {"addr", Address()}});
  if (category == kThermostat && altid != 0) RenameThermostatSubUnits(name, HasHumidity);
}

void cVeraDevice::ReportPseudoSubUnits(const nlohmann::json& json) {
  const std::string address = Address();
  const auto sendValue = [&](const std::string& suffix, const std::string& value) {
    vera::SendKeys({{"mcmd", "SetValue"}, {"addr", address + suffix}, {"Valu", value}});
  };

  if (Has(json, "kwh")) {
    const double now = vera::Real(Member(json, "kwh"));
    if (now != LastKWH) {
      sendValue(".kwh", rt::Str(now));
      LastKWH = now;
    }
  }
  if (Has(json, "watts")) sendValue(".watts", vera::Text(Member(json, "watts")));
  if (Has(json, "temperature") && category != kTemperatureSensor) {
    const double now = vera::Real(Member(json, "temperature"));
    if (now != LastTemperature) {
      LastTemperature = now;
      sendValue(".temp", rt::Str(LastTemperature));
    }
  }
  if (Has(json, "humidity") && category != kHumiditySensor) {
    const double now = vera::Real(Member(json, "humidity"));
    if (now != LastHumidity) {
      LastHumidity = now;
      sendValue(".hum", rt::Str(LastHumidity));
    }
  }
  if (Has(json, "light") && category != kLightSensor) {
    const double now = vera::Real(Member(json, "light"));
    if (now != light) {
      light = now;
      vera::SendKeys(
          {{"mcmd", "SetValue"}, {"addr", address + ".light"}, {"Valu", rt::Str(light)}, {"Name", name + " light"}});
    }
  }
}
