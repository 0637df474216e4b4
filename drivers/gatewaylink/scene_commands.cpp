// The host's commands for a scene: "ON" runs it, "OFF" switches it off.
// The request lets the event loop run while it waits; the scene's new state
// reaches the host through the next poll.
#include <stdexcept>

#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/handling_time.h"
#include "drivers/gatewaylink/log_text.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_scene.h"
#include "hostlink/quillard_command.h"
#include "runtime/text.h"

namespace {

constexpr int kSceneIdleTimeoutSeconds = 30;

}  // namespace

void cVeraScene::handleQuillardCommand(const cQuillardCommand& cmd) {
  if (!Globals::gVera) throw std::runtime_error("no controller object to send a scene command to");
  cGetter getter;
  getter.YieldToEventLoop = true;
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
    reply = getter.SendSync(vera::ControllerUrl(Globals::gVera->VeraAddress, Globals::gVera->VeraPort, request),
                            kSceneIdleTimeoutSeconds);
    if (rt::InStr(reply, "OK") == 0) Globals::writelog("result=" + vera::BodyForLog(rt::Trim(reply)), 4);
  }

  if (Globals::DebugMode) {
    // The same words for every command a scene is given.
    Globals::writelog(clock.TookLine("ON command handling began at: "), 4);
    Globals::writelog("vera job reply was: " + vera::BodyForLog(reply), 4);
  }
}
