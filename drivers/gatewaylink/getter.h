// The socket of one synchronous command request to the controller, and the
// one way the device actions, scene commands and renames send theirs.
#pragma once

#include <string>

#include "drivers/gatewaylink/handling_time.h"
#include "runtime/http_client.h"

class cGetter : public rt::HttpClient {
 protected:
  bool Event_AuthenticationRequired(const std::string& realm, const rt::HttpHeaders& headers, std::string& name,
                                    std::string& password) override;
  // Once the driver is ending a request is not sent, and one that waits
  // ends at once with an empty reply.
  bool GiveUp() const override;
};

namespace vera {

// Whether the controller may carry a request out twice. libcurl sends a
// request once more, on a new connection, when the controller closed the
// kept connection it went out on before answering a byte; a request that
// must not run twice (a scene run) goes out on a connection of its own.
enum class Repeat { kHarmless, kMustNot };

// Sends `request` (the path and parameters after the controller's address)
// through a cGetter of its own, answering the controller's demand for a
// password, and returns the reply body; empty when nothing arrived or the
// request is empty (then nothing is sent) or the driver is ending. With
// `yieldToEventLoop` the event loop runs while it waits; without, the driver
// stands still. A reply too large to keep is logged at level 4 and gives
// empty text. Throws std::runtime_error when there is no controller object.
//
// Requests of one `lane` (a device, a scene) reach the controller in the
// order their commands came from the host. A command may begin while an
// earlier one still waits for its reply, its handler lying beneath in a
// nested dispatch; when the earlier one is of the same lane, this request
// is held back, and the host's packets with it, until the earlier reply has
// come or has kept the controller silent for as long as a request may.
// Requests of different lanes, and those of no lane, may be out together.
std::string SendToController(const std::string& request, bool yieldToEventLoop, Repeat repeat = Repeat::kHarmless,
                             const std::string& lane = {});

// The level-4 line for a controller reply that passed the size limit.
void LogReplyTooLarge();

// A controller that took an action answers with the job's number.
bool TookTheJob(const std::string& reply);

// Logs a reply that is not the answer hoped for: "result=" and the trimmed
// body as a log line may show it, at level 4.
void LogUnexpectedReply(const std::string& reply);

// The debug lines of a handled command: how long it took (`what` heads the
// line) and the controller's reply, both at level 4.
void LogDebugLines(const HandlingClock& clock, const std::string& what, const std::string& reply);

}  // namespace vera
