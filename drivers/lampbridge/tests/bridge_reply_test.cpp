/*
 * Checks the two functions that turn a bridge's raw reply into something the driver can use.
 * ParseBridgeReply yields one JSON object or nothing, and RefusalText yields a bounded line of
 * text for any reply, JSON or not. Both tests are tables of cases whose names are printed on a
 * mismatch.
 */
#include "drivers/lampbridge/bridge_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using nlohmann::json;

TEST(ParseBridgeReplyTest, GivesOneObjectOrNothing) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<json> object;
  };
  // An array is unwrapped when it holds exactly one element and that element is an object. Thus
  // [42], [] and an array of two results all give nullopt, and a caller cannot take the first of
  // several results for the whole reply. A lone opening bracket is not stripped either.
  const Case cases[] = {
      {"an object as it stands", R"({"lights":{"1":{}},"n":[1,2]})",
       json{{"lights", {{"1", json::object()}}}, {"n", {1, 2}}}},
      {"an array of one object", R"([{"success":{"/lights/1/state/on":true}}])",
       json{{"success", {{"/lights/1/state/on", true}}}}},
      {"an array of two results", R"([{"success":{"a":1}},{"error":{"type":7}}])", std::nullopt},
      {"an empty array", "[]", std::nullopt},
      {"an empty reply", "", std::nullopt},
      {"an HTML error page", "<html><body>404 Not Found</body></html>", std::nullopt},
      {"JSON that is not an object", "42", std::nullopt},
      {"an array of one number", "[42]", std::nullopt},
      {"an object cut short", R"({"lights":{"1":)", std::nullopt},
      {"only one bracket of a pair", R"([{"a":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HueBridge::ParseBridgeReply(c.reply), c.object) << c.name;
  }
}

TEST(RefusalTextTest, NamesWhatTheBridgeSaidWithinItsBound) {
  const std::string longDescription(300, 'd');
  struct Case {
    const char* name;
    std::string reply;
    std::string text;
  };
  // Descriptions are joined with "; " in reply order, and success entries between them are
  // skipped. Without a description the reply itself is the text, with surrounding white space
  // trimmed. The dots count towards the bound, so the last row expects kMaxRefusalTextBytes - 3
  // letters plus "...", which needs a bound below 300.
  const Case cases[] = {
      {"an error array of one",
       R"([{"error":{"type":3,"address":"/lights/9/state","description":"resource, /lights/9/state, not available"}}])",
       "resource, /lights/9/state, not available"},
      {"an error array of two",
       R"([{"error":{"type":6,"description":"parameter, alert, not available"}},)"
       R"({"success":{"/lights/1/state/on":true}},{"error":{"type":7,"description":"invalid value"}}])",
       "parameter, alert, not available; invalid value"},
      {"one error object", R"({"error":{"type":1,"description":"unauthorized user"}})", "unauthorized user"},
      {"a page that is no JSON", "  <html><body>Internal Server Error</body></html>\r\n",
       "<html><body>Internal Server Error</body></html>"},
      {"JSON without a description", R"([{"error":{"type":3}}])", R"([{"error":{"type":3}}])"},
      {"nothing", "", ""},
      {"a description past the bound", R"([{"error":{"description":")" + longDescription + R"("}}])",
       std::string(HueBridge::kMaxRefusalTextBytes - 3, 'd') + "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HueBridge::RefusalText(c.reply), c.text) << c.name;
  }
}

}  // namespace
