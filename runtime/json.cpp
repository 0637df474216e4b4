#include "runtime/json.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "runtime/text.h"

namespace rt {
namespace {

// Far beyond any reply the drivers read, and far below what would exhaust
// the stack: copying, comparing and writing a JSON value recurse per level.
constexpr int kMaxNesting = 512;

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The deepest nesting of arrays and objects in `text`, outside strings.
int NestingDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

long long ClampToLongLong(double value) {
  if (!std::isfinite(value)) return 0;
  const double whole = std::trunc(value);
  // 2^63 is exactly representable; every double below it converts safely.
  if (whole >= 9223372036854775808.0) return LLONG_MAX;
  if (whole <= -9223372036854775808.0) return LLONG_MIN;
  return static_cast<long long>(whole);
}

}  // namespace

namespace {

// At `i`, a byte at or above 0x80: how many bytes of a valid UTF-8 sequence
// start there (`length` set to the full length when they make a whole
// one), or 1 for a byte that begins none. Overlong forms, surrogates and
// code points above U+10FFFF are not valid.
size_t ValidPrefix(const std::string& text, size_t i, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  size_t taken = 1;
  while (length != 0 && taken < length && i + taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i + taken]);
    const bool fits = taken == 1 ? (byte >= low && byte <= high) : IsContinuation(byte);
    if (!fits) break;
    ++taken;
  }
  return taken;
}

bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    const size_t taken = ValidPrefix(text, i, length);
    if (length == 0 || taken != length) return false;
    i += taken;
  }
  return true;
}

}  // namespace

std::string RepairUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    // Take the longest valid beginning of the sequence; an incomplete or
    // broken one becomes a single replacement character.
    size_t length = 0;
    const size_t taken = ValidPrefix(text, i, length);
    if (length != 0 && taken == length) {
      out.append(text, i, length);
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

nlohmann::json ParseJson(const std::string& text) { return ParseJson(text, {}); }

nlohmann::json ParseJson(const std::string& text, const JsonMemberFilter& keep) {
  // A reply that is valid UTF-8 (nearly all of them) is parsed where it
  // lies: a large one is not copied.
  std::string repaired;
  const bool valid = IsValidUtf8(text);
  if (!valid) repaired = RepairUtf8(text);
  const std::string& source = valid ? text : repaired;
  if (NestingDepth(source) > kMaxNesting) {
    throw JsonError("JSON nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  try {
    if (!keep) return nlohmann::json::parse(source);
    return nlohmann::json::parse(source, KeepOnlyMembers(keep));
  } catch (const nlohmann::json::exception& error) {
    throw JsonError(error.what());
  }
}

nlohmann::json::parser_callback_t KeepOnlyMembers(JsonMemberFilter keep) {
  // The keys on the way down to the member being read, one per level
  // (empty for the levels of arrays); a key's depth counts from 1.
  auto path = std::make_shared<std::vector<std::string>>();
  return [path, keep = std::move(keep)](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event != nlohmann::json::parse_event_t::key || depth < 1) return true;
    path->resize(static_cast<size_t>(depth));
    path->back() = parsed.get<std::string>();
    return keep(*path);
  };
}

std::string JsonText(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

double JsonNumber(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    case nlohmann::json::value_t::string:
      return Val(value.get_ref<const std::string&>());
    default:
      return 0;
  }
}

long long JsonInteger(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const std::uint64_t number = value.get<std::uint64_t>();
      return number > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(number);
    }
    default:
      return ClampToLongLong(JsonNumber(value));
  }
}

std::string JsonString(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::number_integer:
      return Str(static_cast<long long>(value.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Str(value.get<double>());
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    default:
      return {};
  }
}

bool JsonHas(const nlohmann::json& object, const std::string& key) {
  return object.is_object() && object.contains(key);
}

}  // namespace rt
