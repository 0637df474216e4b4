/*
 * Checks by form alone, with no name lookup, whether a command-line setting may go into a request
 * URL. An address passes either as dot-separated labels or as a bracketed IPv6 literal; a user
 * name needs only its characters checked.
 */
#include "drivers/lampbridge/bridge_address.h"

#include <arpa/inet.h>

#include "runtime/text.h"

namespace HueBridge {
namespace {

constexpr size_t kLongestHostName = 253;
constexpr size_t kLongestLabel = 63;

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHostLabel(std::string_view label) {
  // The empty test must come first, since front() and back() are undefined on an empty label.
  if (label.empty() || label.size() > kLongestLabel) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (const char c : label) {
    if (!IsLetterOrDigit(c) && c != '-') return false;
  }
  return true;
}

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > kLongestHostName) return false;
  for (const auto& label : rt::Split(text, ".")) {
    if (!IsHostLabel(label)) return false;
  }
  return true;
}

bool IsBracketedIPv6(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const std::string inner(text.substr(1, text.size() - 2));
  // inet_pton stops at the first NUL, so whatever followed one would go unchecked.
  if (inner.find('\0') != std::string::npos) return false;
  in6_addr address{};
  return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1;
}

}  // namespace

bool IsBridgeAddress(std::string_view text) { return IsHostName(text) || IsBracketedIPv6(text); }

bool IsBridgeUserName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsLetterOrDigit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

std::string BridgePortText(std::string_view argument) { return std::to_string(rt::IntVal(argument)); }

}  // namespace HueBridge
