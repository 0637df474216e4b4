// Checks of the bridge settings that come from the command line. Both go
// into every request URL, so neither may carry anything that would change
// the request's host or path.
#pragma once

#include <string>
#include <string_view>

namespace HueBridge {

// A host name (letters, digits and '-' in dot-separated labels of 1 to 63
// characters, not beginning or ending with '-'; 253 characters at most), a
// dotted IPv4 address, or an IPv6 address in brackets. Nothing else: no
// port, user, path or query.
bool IsBridgeAddress(std::string_view text);

// One or more letters, digits, '-' and '_'.
bool IsBridgeUserName(std::string_view text);

// The port argument as the decimal text of its number: "0080" gives "80",
// text that is not a number gives "0".
std::string BridgePortText(std::string_view argument);

}  // namespace HueBridge
