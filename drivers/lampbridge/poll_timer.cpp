/*
 * Polls one light per timer tick, in turn, and hands the parsed reply to BuildFromJSON. A tick
 * first lets the host link handle its packets and stops if the driver is quitting. A failed fetch
 * or parse ends that poll and leaves the light as it was.
 */
#include "drivers/lampbridge/poll_timer.h"

#include <iterator>

#include "drivers/lampbridge/bridge_reply.h"
#include "runtime/memory_release.h"
#include "drivers/lampbridge/bridge_request.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/json_members.h"
#include "hostlink/quillard_support.h"

cPollTimer::cPollTimer() {
  SetAction([this] { Event_Action(); });
  SetPeriod(kPeriodMs);
  SetMode(Mode::Multiple);
}

void cPollTimer::Event_Action() {
  // Host packets wait while a request blocks; a quit among them is taken
  // before another request starts.
  QuillardSupport::PollHost();
  if (Globals::DoQuit) return;

  auto& lights = HueBridge::gLights;
  LastKeyIndex += 1;
  // The cast comes before the subtraction, so an empty table gives -1 and not a huge unsigned
  // number. With three lights, 2 steps to 3 and wraps to 0.
  if (LastKeyIndex > static_cast<int>(lights.size()) - 1) LastKeyIndex = 0;
  if (lights.empty()) return;
  std::next(lights.begin(), LastKeyIndex)->second.poll();
}

void cHueLight::poll() {
  // Declared first, so it is destroyed last, after the reply and the parsed JSON.
  rt::ReleaseAfterReply release;
  const auto reply = HueBridge::BridgeGet("/lights/" + std::to_string(Address));
  if (!reply) return;
  release.Note(reply->size());
  const auto json = HueBridge::ParseBridgeReply(*reply, [](const auto& path) { return HueBridge::ReadOfALight(path); });
  if (!json) return;
  try {
    BuildFromJSON(*json);
  } catch (const HueBridge::BadReplyData& error) {
    Globals::writelog("error loading hue light at index " + std::to_string(Address) + ": " + error.what(), 4);
  }
}
