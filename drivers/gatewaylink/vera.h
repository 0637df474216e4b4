// The controller object: the one Vera controller this driver polls, with its
// address and credentials, the long poll, and the registries of categories,
// devices and scenes that the poll replies fill. The registries only grow.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/device_poller.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_command.h"

class cVeraDevice;
class cVeraScene;

// Orders scene keys ignoring letter case, as unit addresses compare.
struct SceneKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class cVera {
 public:
  // `encodedUserData` is Base64 of "user:password" (may be empty).
  explicit cVera(const std::string& encodedUserData);
  ~cVera();
  cVera(const cVera&) = delete;
  cVera& operator=(const cVera&) = delete;

  std::string VeraAddress;
  int VeraPort = 0;
  // The long poll; made once by StartPollingTimers.
  std::unique_ptr<cDevicePoller> RunningPoll;
  // No reply has been processed to its end yet.
  bool firstPoll = true;

  // Category number to the controller's name for it.
  std::map<int, std::string> CategoriesByID;
  // Device number to device; devices register themselves when they load.
  std::map<int, std::shared_ptr<cVeraDevice>> VeraDevicesByID;
  // "S" + scene number to scene; scenes register themselves when they load.
  std::map<std::string, std::shared_ptr<cVeraScene>, SceneKeyLess> VeraScenesByID;

  // Credentials for the controller's HTTP authentication. They reach the
  // controller only as the answer to its demand and are never logged.
  std::string UserID;
  std::string Password;
  bool UsePassword = false;

  // Read and cleared by the host's unit dump; nothing sets it.
  bool WaitingForUnits = false;

  // Starts the long poll of the controller.
  void PollDevices();
  // Makes the poll socket and sends the first request; nothing when the
  // poll already runs.
  void StartPollingTimers();

  // One reply of the long poll: categories are learned, known devices and
  // scenes updated, new ones made, loaded and announced. An entry whose
  // handling fails is logged and skipped; the rest of the reply is still
  // handled, since the next request asks only for changes.
  void ReceivedPollingJSON(const nlohmann::json& reply);

  // A host command for one of the controller's units. A command that needs
  // the controller is Pending: it is acknowledged once its request has its
  // reply.
  CommandSupportModule::UnitResult HandleQuillardCommand(cQuillardCommand& command);

 private:
  void LearnCategories(const nlohmann::json& categories);
  void TakeDevices(const nlohmann::json& devices);
  void TakeScenes(const nlohmann::json& scenes);
  void TakeDevice(const nlohmann::json& element);
  // Updates the registered device the record's "id" names, or makes, loads
  // and announces a new one; a record without "id" throws.
  void UpdateOrLoadDevice(const nlohmann::json& record);
  void TakeScene(const nlohmann::json& element);

 public:
  // The device the command's "addr" names, and in `subUnit` its sub-unit
  // name ("none" for a master unit); null, with the lookup logged, when none.
  std::shared_ptr<cVeraDevice> GetDeviceFromCommand(const cQuillardCommand& command, std::string& subUnit);
  // The host's unit dump; only logged.
  void gotQuillardUnits(const cQuillardCommand& command);

  // The host commands' requests to the controller. Declared last, so that
  // it goes first: requests still out are dropped before the devices and
  // scenes their handlers hold.
  std::unique_ptr<vera::ControllerQueue> Requests = std::make_unique<vera::ControllerQueue>();
};
