/*
 * Turns byte strings into new strings, numbers or positions, with no state kept between calls.
 * Letter case and white space are judged by plain ASCII ranges, so the locale has no effect on
 * them and bytes above 0x7F pass unchanged. Searching and replacing share one case-blind
 * comparison, and the integer conversion is built on the floating-point one. Positions that count
 * from 1 are first raised to at least 1, then turned into offsets.
 */
#include "runtime/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rt {
namespace {

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit. Val uses this for every radix and checks the
// digit against the base itself.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerChar(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

int InStr(std::string_view haystack, std::string_view needle) { return InStr(1, haystack, needle); }

int InStr(int start, std::string_view haystack, std::string_view needle) {
  if (start < 1) start = 1;
  const size_t from = static_cast<size_t>(start - 1);
  // An offset equal to the size is let through, so an empty needle is still found just behind the
  // text: InStr("", "") is 1.
  if (from > haystack.size()) return 0;
  if (needle.empty()) return start;
  if (needle.size() > haystack.size()) return 0;
  // The last offset tried is the one where the needle ends with the text: for "world" in "Hello
  // World" that is 6, which gives position 7.
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return static_cast<int>(i + 1);
  }
  return 0;
}

std::string Left(std::string_view s, long count) {
  if (count <= 0) return {};
  return std::string(s.substr(0, static_cast<size_t>(count)));
}

std::string Right(std::string_view s, long count) {
  if (count <= 0) return {};
  // Capping the length keeps the subtraction below from wrapping when more is asked for than the
  // text holds.
  const size_t n = std::min(s.size(), static_cast<size_t>(count));
  return std::string(s.substr(s.size() - n));
}

std::string Mid(std::string_view s, long start) {
  if (start < 1) start = 1;
  const size_t from = static_cast<size_t>(start - 1);
  // Must come before substr, which throws when its start lies beyond the end.
  if (from >= s.size()) return {};
  return std::string(s.substr(from));
}

std::string Mid(std::string_view s, long start, long count) {
  if (count <= 0) return {};
  if (start < 1) start = 1;
  const size_t from = static_cast<size_t>(start - 1);
  if (from >= s.size()) return {};
  return std::string(s.substr(from, static_cast<size_t>(count)));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerChar);
  return out;
}

std::string LTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpace(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

double Val(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i + 1 < s.size() && s[i] == '&') {
    const char radix = LowerChar(s[i + 1]);
    // Besides h and b, the letter o is accepted, for octal digits.
    if (radix == 'h' || radix == 'b' || radix == 'o') {
      const int base = radix == 'h' ? 16 : (radix == 'b' ? 2 : 8);
      double value = 0;
      for (size_t j = i + 2; j < s.size(); ++j) {
        const int d = HexDigit(s[j]);
        if (d < 0 || d >= base) break;
        // For "&h1f" the value goes from 0 to 1 to 1 * 16 + 15 = 31. Being a double, it rounds on
        // very long input instead of wrapping around.
        value = value * base + d;
      }
      return value;
    }
    return 0;
  }
  // Collect the longest prefix that looks like a decimal number.
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" and "." give
  // 0.
  size_t digits = 0;
  while (j < s.size() && IsDigit(s[j])) { ++j; ++digits; }
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && IsDigit(s[j])) { ++j; ++digits; }
  }
  if (digits == 0) return 0;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    // `k` looks ahead and `j` follows only when a digit is there, so "1e" and "1e+" are both read
    // as "1".
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && IsDigit(s[k])) {
      while (k < s.size() && IsDigit(s[k])) ++k;
      j = k;
    }
  }
  // The copy ends strtod's input at the accepted prefix and adds the terminator that a view may
  // lack. Forms such as "0x1F", which strtod would read as hexadecimal, are already cut to "0".
  const std::string number(s.substr(i, j - i));
  const double value = std::strtod(number.c_str(), nullptr);
  // Text such as "1e999" overflows to infinity and becomes 0, so IntVal gives 0 for it as well,
  // not INT_MAX.
  return std::isfinite(value) ? value : 0;
}

int IntVal(std::string_view s) {
  const double v = std::trunc(Val(s));
  // The limits are tested before the cast, because converting a double outside the int range is
  // undefined.
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

std::string Hexify(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  // Unsigned, so that 0xAB gives the indexes 10 and 11; a negative char would index outside the
  // table.
  for (unsigned char b : bytes) {
    out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string Str(long long value) { return std::to_string(value); }

std::string Str(double value) {
  if (!std::isfinite(value)) return "0";
  // Whole numbers below 1e15 are exact in a double and fit a long long; this path also writes -0.0
  // as "0". Larger ones go to to_chars, which may choose an exponent form.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminator, so the end of the text comes from `result.ptr`.
  return std::string(buffer, result.ptr);
}

std::vector<std::string> Split(std::string_view s, std::string_view separator) {
  std::vector<std::string> fields;
  // An empty separator would be found at `from` again and again without moving on, and the loop
  // would not end.
  if (separator.empty()) {
    fields.emplace_back(s);
    return fields;
  }
  size_t from = 0;
  for (;;) {
    // After a trailing separator `from` equals the size; nothing is found and the last field is
    // empty, so "a," split at "," gives "a" and "".
    const size_t at = s.find(separator, from);
    if (at == std::string_view::npos) {
      fields.emplace_back(s.substr(from));
      return fields;
    }
    fields.emplace_back(s.substr(from, at - from));
    from = at + separator.size();
  }
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Only the input is searched, not the output, so a replacement that contains `from` is not
    // replaced again.
    if (i + from.size() <= s.size() && EqualsNoCase(s.substr(i, from.size()), from)) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::vector<std::string> Chunk(std::string_view text, size_t size) {
  std::vector<std::string> pieces;
  // A size of 0 would keep the loop below from advancing, so the text comes back as one piece.
  if (size == 0 || text.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  for (size_t i = 0; i < text.size(); i += size) pieces.emplace_back(text.substr(i, size));
  return pieces;
}

namespace {

// Length of the UTF-8 sequence at `at`, or 1 when it is not a valid one.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  // Bytes 80 to C1 and F5 to FF cannot begin a valid sequence and keep the length 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A sequence cut off by the end counts its lead byte alone; the bytes behind it are then judged
  // one by one.
  if (at + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::vector<std::string> ChunkCharacters(std::string_view text, size_t size) {
  std::vector<std::string> pieces;
  if (size == 0 || text.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t start = 0;
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); at += CharacterLength(text, at)) {
    // The cut waits until a further character turns up, so "abcd" in twos gives "ab" and "cd"
    // without an empty third piece.
    if (characters == size) {
      pieces.emplace_back(text.substr(start, at - start));
      start = at;
      characters = 0;
    }
    ++characters;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

}  // namespace rt
