/*
 * Pins down how JSON text is read and written, and how single values become numbers and strings.
 * ParseJson mends bad UTF-8 but throws JsonError on broken grammar or extreme nesting; JsonText
 * turns a value back into compact text. The conversion helpers answer 0 or an empty string for
 * kinds of value they cannot convert, such as arrays, instead of throwing.
 */
#include "runtime/json.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace rt {
namespace {

using nlohmann::json;

// U+FFFD, the Unicode replacement character, as UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ParseJsonTest, ReadsObjectsArraysAndScalars) {
  const json value = ParseJson(R"({"devices":[{"id":12,"name":"Porch","level":21.5,"on":true,"room":null}]})");
  ASSERT_TRUE(value["devices"].is_array());
  ASSERT_EQ(value["devices"].size(), 1u);
  const json& device = value["devices"][0];
  EXPECT_EQ(device["id"], 12);
  EXPECT_EQ(device["name"], "Porch");
  EXPECT_EQ(device["level"], 21.5);
  EXPECT_EQ(device["on"], true);
  EXPECT_TRUE(device["room"].is_null());
}

// The number of replacements depends on where a sequence breaks. E2 82 is a valid start that
// merely ends early, so both bytes become one replacement; in E0 80 AF the 80 may not follow E0,
// so the three bytes are replaced separately.
TEST(ParseJsonTest, RepairsInvalidUtf8InsteadOfRejecting) {
  const struct {
    const char* name;
    std::string encoded;  // the string's bytes inside the JSON text
    std::string decoded;
  } cases[] = {
      {"valid text is kept", "K\xC3\xBC" "che \xE2\x82\xAC \xF0\x9F\x98\x80", "K\xC3\xBC" "che \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"stray byte", "ab\xFF" "cd", "ab" + kReplacement + "cd"},
      {"lone continuation byte", "a\x80z", "a" + kReplacement + "z"},
      {"sequence cut short", "a\xE2\x82", "a" + kReplacement},
      {"lead byte then ASCII", "\xC3" "a", kReplacement + "a"},
      {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"overlong three-byte form", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
      {"surrogate half", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"Latin-1 name", "Caf\xE9 Bar", "Caf" + kReplacement + " Bar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Spliced in without escaping, so a row's bytes must not hold a bare quote or backslash.
    const json value = ParseJson("{\"name\":\"" + c.encoded + "\"}");
    EXPECT_EQ(value["name"].get<std::string>(), c.decoded);
  }
}

TEST(ParseJsonTest, ThrowsJsonErrorForTextThatIsNotJson) {
  // Balanced brackets, so nothing but the depth of 10000 can make the parser refuse it.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string cases[] = {"", "   ", "word", "{", R"({"a":1} trailing)", "[1,]", R"({"a" 1})", "\"open", deep};
  for (const auto& text : cases) {
    EXPECT_THROW(ParseJson(text), JsonError) << text.substr(0, 40);
  }
  try {
    ParseJson("{");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {  // callers may catch the base
    EXPECT_NE(std::string(error.what()), "");
  }
}

TEST(ParseJsonTest, AcceptsNestingWellBeyondRealReplies) {
  // With the 10000 levels refused above, this puts the nesting limit somewhere from 200 to 9999.
  const std::string nested = std::string(200, '[') + std::string(200, ']');
  EXPECT_NO_THROW(ParseJson(nested));
  // Brackets inside strings do not count as nesting.
  EXPECT_EQ(ParseJson("{\"a\":\"" + std::string(2000, '[') + "\"}")["a"].get<std::string>().size(), 2000u);
}

TEST(JsonTextTest, WritesCompactTextAndReplacesInvalidUtf8) {
  // nlohmann::json sorts object keys by default, hence a before b.
  EXPECT_EQ(JsonText(ParseJson(R"( { "b" : [ 1 , 2.5 , "x" ] , "a" : null } )")), R"({"a":null,"b":[1,2.5,"x"]})");
  json broken = json::object();
  broken["name"] = std::string("Caf\xE9");
  EXPECT_EQ(JsonText(broken), "{\"name\":\"Caf" + kReplacement + "\"}");
  EXPECT_EQ(JsonText(json()), "null");
}

TEST(JsonConversionTest, NumbersFromNumbersAndNumericText) {
  // JsonInteger cuts fractions toward zero (-21.9 gives -21) and clamps what does not fit to the
  // ends of long long. In text, &h marks hexadecimal: 1F is 16 + 15 = 31. 9007199254740993 is 2^53
  // + 1, which a double rounds to 2^53, so integers must not take a detour through JsonNumber.
  const struct {
    json value;
    double number;
    long long integer;
  } cases[] = {
      {json(42), 42, 42},
      {json(-7), -7, -7},
      {json(21.5), 21.5, 21},
      {json(-21.9), -21.9, -21},
      {json("17"), 17, 17},
      {json(" -3.5 "), -3.5, -3},
      {json("12abc"), 12, 12},
      {json("&h1F"), 31, 31},
      {json("abc"), 0, 0},
      {json(""), 0, 0},
      {json(true), 0, 0},
      {json(nullptr), 0, 0},
      {json::array({1}), 0, 0},
      {json::object({{"a", 1}}), 0, 0},
      {json(9007199254740993LL), 9007199254740992.0, 9007199254740993LL},  // exact as an integer
      {json(18446744073709551615ULL), 18446744073709551615.0, LLONG_MAX},
      {json(1e300), 1e300, LLONG_MAX},
      {json(-1e300), -1e300, LLONG_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_DOUBLE_EQ(JsonNumber(c.value), c.number);
    EXPECT_EQ(JsonInteger(c.value), c.integer);
  }
}

TEST(JsonConversionTest, TextOfEveryKindOfValue) {
  // A whole number stored as a double is written without a fraction, -12345.0 giving -12345, and
  // null becomes empty text, not the word null.
  const struct {
    json value;
    std::string text;
  } cases[] = {
      {json("Porch light"), "Porch light"},
      {json(""), ""},
      {json(42), "42"},
      {json(-12345.0), "-12345"},
      {json(21.5), "21.5"},
      {json(0.1), "0.1"},
      {json(18446744073709551615ULL), "18446744073709551615"},
      {json(true), "true"},
      {json(false), "false"},
      {json(nullptr), ""},
      {json::array({1, 2}), ""},
      {json::object({{"a", 1}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.value), c.text) << c.value.dump();
  // The data version of a reply is sent back as it was read.
  EXPECT_EQ(JsonString(ParseJson(R"({"dataversion":123456789012})")["dataversion"]), "123456789012");
}

// A key whose value is null still counts as present, names match by exact case, and an array or
// string holding the same text has no keys.
TEST(JsonConversionTest, HasLooksOnlyIntoObjects) {
  const json object = ParseJson(R"({"loadtime":5,"empty":null})");
  EXPECT_TRUE(JsonHas(object, "loadtime"));
  EXPECT_TRUE(JsonHas(object, "empty"));
  EXPECT_FALSE(JsonHas(object, "LoadTime"));
  EXPECT_FALSE(JsonHas(object, "dataversion"));
  EXPECT_FALSE(JsonHas(ParseJson(R"(["loadtime"])"), "loadtime"));
  EXPECT_FALSE(JsonHas(json(), "loadtime"));
  EXPECT_FALSE(JsonHas(json("loadtime"), "loadtime"));
}

}  // namespace
}  // namespace rt
