/*
 * Pins down the text helpers by example: literal inputs, many of them empty, cut short or out of
 * range, are compared with exact results. No test depends on another.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(TextTest, ValReadsLeadingNumbersAndRadixPrefixes) {
  struct Case { const char* text; double value; };
  // An exponent without digits is left unread, so "1e" gives 1. "&hZZ" has no valid digit and
  // "&x12" names no known radix, so both give 0.
  const Case cases[] = {
      {"42", 42},       {"  -7.5xyz", -7.5}, {"&hFF", 255},  {"&b101", 5},  {"&H1f", 31},
      {"abc", 0},       {"", 0},             {"12abc", 12},  {"1e3", 1000}, {"1e", 1},
      {"+3", 3},        {".5", 0.5},         {"-", 0},       {"&hZZ", 0},   {"&x12", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
}

TEST(TextTest, IntValTruncatesAndClamps) {
  EXPECT_EQ(IntVal("7.9"), 7);
  EXPECT_EQ(IntVal("-7.9"), -7);
  // Both numbers lie far outside a 32-bit int, so they must stop at its limits.
  EXPECT_EQ(IntVal("99999999999999"), INT_MAX);
  EXPECT_EQ(IntVal("-99999999999999"), INT_MIN);
}

TEST(TextTest, InStrIsOneBasedAndIgnoresCase) {
  EXPECT_EQ(InStr("Hello World", "world"), 7);
  EXPECT_EQ(InStr("Hello", "x"), 0);
  // The search starts at the third character, past the match at 1, and finds the next one at 4.
  EXPECT_EQ(InStr(3, "abcabc", "ABC"), 4);
  EXPECT_EQ(InStr(10, "abc", "a"), 0);
  EXPECT_EQ(InStr("", ""), 1);
}

TEST(TextTest, MidLeftRightClipOutOfRange) {
  EXPECT_EQ(Mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Mid("abcdef", 5), "ef");
  EXPECT_EQ(Mid("abc", 7), "");
  // A start of 0 is moved to 1 without shortening the count, so two characters still come back.
  EXPECT_EQ(Mid("abc", 0, 2), "ab");
  EXPECT_EQ(Left("abc", 10), "abc");
  EXPECT_EQ(Right("abc", 2), "bc");
  EXPECT_EQ(Right("abc", -1), "");
}

TEST(TextTest, HexifyPutsABlankBeforeEachPair) {
  EXPECT_EQ(Hexify(std::string("\x01\xAB", 2)), " 01 AB");
  // The explicit length keeps the leading zero byte, which would otherwise end the text at once.
  EXPECT_EQ(Hexify(std::string("\x00\x0F\xFF", 3)), " 00 0F FF");
  EXPECT_EQ(Hexify(""), "");
}

TEST(TextTest, StrWritesWholeNumbersWithoutFraction) {
  EXPECT_EQ(Str(-12345.0), "-12345");
  EXPECT_EQ(Str(21.5), "21.5");
  EXPECT_EQ(Str(0.0), "0");
  EXPECT_EQ(Str(static_cast<long long>(12)), "12");
}

TEST(TextTest, SplitKeepsEmptyFields) {
  EXPECT_EQ(Split("a  b", " "), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Split("", " "), (std::vector<std::string>{""}));
}

TEST(TextTest, TrimAndCase) {
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_TRUE(EqualsNoCase("IP", "ip"));
  EXPECT_FALSE(EqualsNoCase("IP", "IPX"));
  EXPECT_EQ(ReplaceAll("a&B&b", "b", "x"), "a&x&x");
}

TEST(TextTest, ChunkCharactersCountsCharactersNotBytes) {
  struct Row {
    const char* name;
    std::string text;
    size_t size;
    std::vector<std::string> pieces;
  };
  // Literals such as "\x97" "b" are split because the hex escape would otherwise swallow the
  // letter behind it. In the last row a, b and the stray \xE2 make up the three characters of the
  // first piece, which leaves \x82 for a second.
  const Row rows[] = {
      {"plain text", "abcde", 2, {"ab", "cd", "e"}},
      {"exact fit", "abcd", 2, {"ab", "cd"}},
      {"empty", "", 2, {""}},
      {"two-byte characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"four-byte character", "a\xF0\x9F\x9A\x97" "b", 2, {"a\xF0\x9F\x9A\x97", "b"}},
      {"stray bytes count one each", "\xFF\x80" "a", 2, {"\xFF\x80", "a"}},
      {"cut-off sequence at the end", "ab\xE2\x82", 3, {"ab\xE2", "\x82"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChunkCharacters(row.text, row.size), row.pieces);
  }
}

TEST(TextTest, ChunkCutsIntoPieces) {
  EXPECT_EQ(Chunk("abcde", 2), (std::vector<std::string>{"ab", "cd", "e"}));
  EXPECT_EQ(Chunk("", 2), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace rt
