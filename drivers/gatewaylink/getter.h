// The socket of one command request to the controller: it answers the
// controller's demand for a password and gives up once the driver ends.
// The helpers that read and log the replies of host commands.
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

// Whether the controller may get a request more than once. When the
// controller closes the kept connection a request went out on before
// answering a byte, libcurl sends the request again, on the next kept
// connection it holds, up to six times in all. A request that must reach
// the controller at most once (a device action, a scene run) goes out on a
// connection of its own, which libcurl never sends it again on; a query or
// a rename may go out again without harm.
enum class Repeat { kHarmless, kMustNot };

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
