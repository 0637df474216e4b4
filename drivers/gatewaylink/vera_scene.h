// One scene of the controller, shown to the host as the unit "S" + number.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/command_done.h"

class cQuillardCommand;

class cVeraScene : public std::enable_shared_from_this<cVeraScene> {
 public:
  std::string name;
  int id = 0;
  int room = 0;
  int active = 0;  // 0: not active
  int state = 0;
  std::string comment;

  // The unit address and registry key: "S" + id.
  std::string Address() const;

  // First load: reads the scene, registers it in the controller object (the
  // caller must hold it in a shared_ptr) and announces it.
  void LoadFromJSON(const nlohmann::json& json);
  // A later poll: a new name is announced again; "active" is reported as
  // "ON" or "OFF" on every poll that carries it.
  void UpdateFromJSON(const nlohmann::json& json);
  // Announces the scene ("NewVeraScene").
  void SendNewSceneCommand();
  // Runs the scene ("ON") or switches it off ("OFF") on the controller;
  // `done` runs once the request has its reply (at once for an unknown
  // command).
  void handleQuillardCommand(const cQuillardCommand& cmd, vera::CommandDone done);
};
