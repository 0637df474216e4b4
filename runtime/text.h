// Text and number helpers with the conventions the drivers are written
// against: comparisons ignore letter case, positions count from 1 (0 means
// "not found"), and converting text that holds no number gives 0.
//
// Strings are byte strings: std::string carries arbitrary bytes, NUL included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Case-insensitive (ASCII) equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

// 1-based position of `needle` in `haystack` at or after `start` (1-based),
// ignoring case; 0 when absent. An empty needle is found at `start`.
int InStr(std::string_view haystack, std::string_view needle);
int InStr(int start, std::string_view haystack, std::string_view needle);

// Substrings with 1-based positions; out-of-range requests are clipped.
std::string Left(std::string_view s, long count);
std::string Right(std::string_view s, long count);
std::string Mid(std::string_view s, long start);
std::string Mid(std::string_view s, long start, long count);

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);

// Removes leading and/or trailing white space (blank, tab, CR, LF, VT, FF).
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);

// The leading number of the text: optional blanks, sign, digits, fraction and
// exponent; "&h" introduces hexadecimal and "&b" binary digits. Anything
// else, or nothing numeric at the start, gives 0.
double Val(std::string_view s);

// Val truncated toward zero and clamped into the int range.
int IntVal(std::string_view s);

// Each byte as a blank followed by two upper-case hex digits: "\x01\xAB" -> " 01 AB".
std::string Hexify(std::string_view bytes);

// Decimal text of a number as the host expects it: a whole number has no
// fraction ("-12345"), other numbers use the shortest form that reads back
// the same ("21.5").
std::string Str(double value);
std::string Str(long long value);

// Splits at every occurrence of `separator` (case-sensitive); two separators
// in a row give an empty field. An empty text gives one empty field.
std::vector<std::string> Split(std::string_view s, std::string_view separator);

// Replaces every occurrence of `from` (case-insensitive) with `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Cuts `text` into consecutive pieces of at most `size` bytes (at least one
// piece, which is empty for empty text).
std::vector<std::string> Chunk(std::string_view text, size_t size);

// The same, counting characters instead of bytes: a UTF-8 sequence is one
// character and is never split; a byte that starts no valid sequence counts
// as one character of its own.
std::vector<std::string> ChunkCharacters(std::string_view text, size_t size);

}  // namespace rt
