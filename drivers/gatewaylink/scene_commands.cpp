// The host's commands for a scene: "ON" runs it, "OFF" switches it off.
// The request goes out in the scene's turn, after its earlier ones have
// their replies; the scene's new state reaches the host through the next
// poll.
#include <string>
#include <utility>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/handling_time.h"
#include "drivers/gatewaylink/vera_scene.h"
#include "hostlink/quillard_command.h"
#include "runtime/text.h"

namespace {

// The same words for every command a scene is given.
void LogSceneDebugLines(const vera::HandlingClock& clock, const std::string& reply) {
  if (Globals::DebugMode) vera::LogDebugLines(clock, "ON command handling began at: ", reply);
}

}  // namespace

void cVeraScene::handleQuillardCommand(const cQuillardCommand& cmd, vera::CommandDone done) {
  const vera::HandlingClock clock;

  const std::string mcmd = cmd.GetMulti("mcmd");
  std::string request;
  if (rt::EqualsNoCase(mcmd, "ON")) {
    request = vera::RunSceneRequest(id);
  } else if (rt::EqualsNoCase(mcmd, "OFF")) {
    request = vera::SceneOffRequest(id);
  }

  if (request.empty()) {
    Globals::writelog("unknown command to a scene. No action taken. Scenes may be controlled on or off", 4);
    LogSceneDebugLines(clock, {});
    done();
    return;
  }
  // A scene may toggle or step things: run twice, it would not be the same.
  const size_t kept = done.KeptBytes();
  vera::SendForCommand({request, Address(), vera::Repeat::kMustNot, false, kept},
                       [self = shared_from_this(), clock, done = std::move(done)](const std::string& reply) {
                         if (rt::InStr(reply, "OK") == 0) vera::LogUnexpectedReply(reply);
                         LogSceneDebugLines(clock, reply);
                         done();
                       });
}
