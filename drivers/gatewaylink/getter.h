// The socket of one synchronous command request to the controller: make
// one per request, set YieldToEventLoop as the caller needs, call SendSync.
#pragma once

#include <string>

#include "runtime/http_client.h"

class cGetter : public rt::HttpClient {
 protected:
  bool Event_AuthenticationRequired(const std::string& realm, const rt::HttpHeaders& headers, std::string& name,
                                    std::string& password) override;
};
