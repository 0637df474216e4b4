// The host's commands for a scene: "ON" runs it, "OFF" switches it off.
// The request lets the event loop run while it waits, and goes out after
// the scene's earlier ones have their replies; the scene's new state
// reaches the host through the next poll.
#include <string>

#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/handling_time.h"
#include "drivers/gatewaylink/vera_scene.h"
#include "hostlink/quillard_command.h"
#include "runtime/text.h"

void cVeraScene::handleQuillardCommand(const cQuillardCommand& cmd) {
  const vera::HandlingClock clock;

  // Everything the request needs is taken before it waits.
  const std::string mcmd = cmd.GetMulti("mcmd");
  std::string request;
  if (rt::EqualsNoCase(mcmd, "ON")) {
    request = vera::RunSceneRequest(id);
  } else if (rt::EqualsNoCase(mcmd, "OFF")) {
    request = vera::SceneOffRequest(id);
  }

  std::string reply;
  if (request.empty()) {
    Globals::writelog("unknown command to a scene. No action taken. Scenes may be controlled on or off", 4);
  } else {
    // A scene may toggle or step things: run twice, it would not be the same.
    reply = vera::SendToController(request, true, vera::Repeat::kMustNot, "scene " + std::to_string(id));
    if (rt::InStr(reply, "OK") == 0) vera::LogUnexpectedReply(reply);
  }

  // The same words for every command a scene is given.
  if (Globals::DebugMode) vera::LogDebugLines(clock, "ON command handling began at: ", reply);
}
