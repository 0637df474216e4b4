/*
 * Shortens a controller body for the log at whichever limit comes first.
 */
#include "drivers/gatewaylink/log_text.h"

#include <algorithm>

#include "runtime/text.h"

namespace vera {

std::string BodyForLog(std::string_view body) {
  size_t keep = std::min(body.size(), kMaxLoggedBodyBytes);
  // InStr counts from 1: a match at 11 keeps the 10 bytes before it.
  if (const int at = rt::InStr(body, "pincodes"); at > 0) keep = std::min(keep, static_cast<size_t>(at - 1));
  if (keep == body.size()) return std::string(body);
  return std::string(body.substr(0, keep)) + " ... (" + std::to_string(body.size()) + " bytes)";
}

}  // namespace vera
