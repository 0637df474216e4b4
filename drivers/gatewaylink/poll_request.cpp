/*
 * Turns a reply's cursor values into plain digit strings and builds the next long-poll URL from
 * two of them. LongPollUrl joins its arguments as given, with no escaping, so it relies on callers
 * passing what PollCursor returns.
 */
#include "drivers/gatewaylink/poll_request.h"

#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/text.h"

namespace vera {
namespace {

bool AllDigits(const std::string& text) {
  // Text stays empty for null, boolean, array or object values, so they end as "0". Twenty digits
  // still hold the largest unsigned 64-bit number, 18446744073709551615.
  if (text.empty() || text.size() > kMaxPollCursorDigits) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string PollCursor(const nlohmann::json& reply, const std::string& key) {
  if (!Has(reply, key)) return "0";
  const nlohmann::json& value = Member(reply, key);
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number_unsigned()) {
    text = std::to_string(value.get<unsigned long long>());
  } else if (value.is_number_integer()) {
    // A negative number keeps its minus sign here, fails the digit check and becomes "0".
    text = std::to_string(value.get<long long>());
  } else if (value.is_number_float()) {
    text = rt::Str(value.get<double>());
  }
  return AllDigits(text) ? text : "0";
}

std::string LongPollUrl(const std::string& address, int port, const std::string& loadTime,
                        const std::string& dataVersion) {
  return ControllerUrl(address, port,
                       "/data_request?id=sdata&output_format=json&loadtime=" + loadTime + "&dataversion=" + dataVersion +
                           "&timeout=60");
}

}  // namespace vera
