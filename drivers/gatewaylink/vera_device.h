// One device of the controller as the driver knows it: identity and
// category as the controller reports them, the last values reported to the
// host, thermostat and door-lock state, and the host units that stand for it.
//
// Host unit addresses: the device number in decimal for the master unit;
// number + "." + sub-unit name for thermostat sub-units (mode, state,
// fanmode, heat, cool, setpoint, hum) and pseudo sub-units (kwh, watts,
// temp, hum, light); number + "P" + slot for a door-lock PIN slot.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/command_done.h"
#include "runtime/event_loop.h"
#include "runtime/timer.h"

class cVeraDevice : public std::enable_shared_from_this<cVeraDevice> {
 public:
  // Values never reported to the host, so the first reading always counts
  // as a change.
  static constexpr int kNeverReported = -12345;
  static constexpr double kNeverReportedReal = -12345.0;
  // How long an action waits for the controller's job outcome.
  static constexpr auto kPendingCommandTimeout = std::chrono::seconds(300);
  // Delay of the door-lock check-up query after a reported lock change.
  static constexpr int kDoorLockCheckupMs = 30000;

  // Category numbers that carry behaviour of their own.
  static constexpr int kDimmer = 2;
  static constexpr int kSwitch = 3;
  static constexpr int kSecuritySensor = 4;
  static constexpr int kThermostat = 5;
  static constexpr int kDoorLock = 7;
  static constexpr int kWindowCovering = 8;
  static constexpr int kHumiditySensor = 16;
  static constexpr int kTemperatureSensor = 17;
  static constexpr int kLightSensor = 18;
  static constexpr int kPowerReading = 21;

  // The description LoadFromJSON was given.
  nlohmann::json MyJSON;
  std::string name;
  int id = 0;
  int category = 0;
  int room = 0;
  int parent = 0;
  int subcategory = 0;  // -1 when the description has none
  double level = kNeverReportedReal;
  int status = 0;
  int state = 0;
  std::string comment;
  int altid = 0;
  std::string CategoryName;
  bool locked = false;
  int BatteryLevel = 0;
  // Make the announcement carry the battery level / the lock state. Nothing
  // sets them yet.
  bool HasBatteryLevel = false;
  bool HasLocked = false;
  bool tripped = false;
  double LastTemperature = kNeverReportedReal;
  double light = kNeverReportedReal;
  // Door-lock PIN code per slot number (slot text as the controller wrote it).
  std::map<std::string, std::string> PinNumberIndex;
  double HVACTemperature = kNeverReportedReal;
  int HVACMode = kNeverReported;
  int HVACState = kNeverReported;
  int HVACFanMode = kNeverReported;
  double HVACHeatSP = kNeverReportedReal;
  double HVACCoolSP = kNeverReportedReal;
  double HVACHumidity = kNeverReportedReal;
  bool HasHumidity = false;
  // A report to the host is owed: the next update reports every present
  // value as changed.
  bool WaitingQuery = false;
  // The JSON keys that carried the set points in the latest update:
  // "heatsp"/"heat" and "coolsp"/"cool", or "unknown".
  std::string HeatSetpointName;
  std::string coolSetpointName;
  double HVACSetpoint = kNeverReportedReal;
  bool hasSetpoint = false;
  double LastKWH = kNeverReportedReal;
  double LastHumidity = kNeverReportedReal;
  // When an action request (or a door-lock check-up) was sent whose outcome
  // the poll has not brought yet; on the event loop's clock.
  std::optional<rt::TimePoint> pendingCommand;
  std::unique_ptr<rt::Timer> checkupViaPollTimer;
  // The door lock's single-shot check-up timer; none until first armed.
  std::unique_ptr<rt::Timer> doorLockChekcbackTimer;

  cVeraDevice() = default;
  cVeraDevice(const cVeraDevice&) = delete;
  cVeraDevice& operator=(const cVeraDevice&) = delete;

  // The master unit's address: the device number in decimal.
  std::string Address() const;

  // First load from the controller's description: registers the device in
  // the controller object (the caller must hold it in a shared_ptr),
  // announces its units and reports its state. Errors are logged, not
  // passed on.
  void LoadFromJSON(const nlohmann::json& json);
  // Announces the master unit ("NewVera").
  void SendNewUnitCommand();
  // Brings the record up to date with one poll's description and tells the
  // host what changed; `force` marks the reports as fresh ("UpDt").
  void updateFromJSON(const nlohmann::json& json, bool force);
  // Door-lock PIN slots: a changed code sends "ON" to the slot's address.
  void ManagePinCodes(const nlohmann::json& json);
  // Announces a thermostat's sub-units.
  void LoadHVACFromJSON(const nlohmann::json& json);

  // The controller's thermostat texts as the sub-units' codes.
  static int ModeTextToInteger(const std::string& text);
  static int HVACStateToInteger(const std::string& text);
  // Unknown texts are logged and give 1 (on).
  static int HVACFanModeToInteger(const std::string& text);

  // The door-lock check-up timer's shot.
  void doorLockTimerCallback();

 private:
  void AnnouncePseudoSubUnits(const nlohmann::json& json);
  void FollowRename(const nlohmann::json& json);
  // After a rename the controller refused or left unanswered: asks the
  // controller for its state and reports the device's name from there.
  void TakeBackControllersName();
  void ReportThermostatSubUnits(const nlohmann::json& json);
  // Sends the thermostat sub-units' names built from `baseName` (" Heat"
  // and " Cool", not the set-point names of the load); the humidity
  // sub-unit's too when asked.
  void RenameThermostatSubUnits(const std::string& baseName, bool withHumidity);
  void ReportPseudoSubUnits(const nlohmann::json& json);
  void ArmDoorLockCheckup();

  // Set for the update that follows the load: the host has not heard the
  // device's state yet, so every present value is reported.
  bool firstReportDue_ = false;
  // A change was reported as "NoOp" while an action was pending; the value
  // is reported again once the action's outcome is known.
  bool reportOwed_ = false;

 public:
  // Runs once a host command's work is done (its log lines written).
  using CommandDone = vera::CommandDone;

  // Host commands, each one request to the controller that goes out in the
  // device's turn; `done` runs after its reply. `unit` is the sub-unit name
  // of the address ("none" for the master unit).
  void turnON(const std::string& unit, CommandDone done);
  void turnOFF(const std::string& unit, CommandDone done);
  void setValue(int value, const std::string& unit, CommandDone done);
  void query(const std::string& unit, CommandDone done);
  void Stop(CommandDone done);
  // Renames the device on the controller; the driver stands still while
  // the request waits for its reply.
  void RenameFromQuillard(const std::string& newName, CommandDone done);
  // Host renames taken whose requests have no reply yet: meanwhile a poll
  // does not report the controller's name back to the host.
  int hostRenamesUnderway = 0;
};
