/*
 * Checks what is carried from one poll reply into the next poll's URL. PollCursor turns a field of
 * the reply into plain digits, or "0" where it cannot, and LongPollUrl places two such strings in
 * the query.
 */
#include "drivers/gatewaylink/poll_request.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// A bad value is dropped whole, not cut down: "12&timeout=1" gives "0" and not "12", and so cannot
// add a parameter to the URL. The largest unsigned 64-bit number, with twenty digits, still
// passes, while a text of twenty-one digits does not.
TEST(PollCursorTest, OnlyDecimalDigitsAreSentBack) {
  const struct {
    json reply;
    const char* expected;
  } cases[] = {
      {json{{"dataversion", 123456}}, "123456"},
      {json{{"dataversion", "987"}}, "987"},
      {json{{"dataversion", 0}}, "0"},
      {json{{"dataversion", 18446744073709551615ull}}, "18446744073709551615"},
      {json{{"dataversion", 42.0}}, "42"},
      {json::object(), "0"},
      {json{{"dataversion", nullptr}}, "0"},
      {json{{"dataversion", -5}}, "0"},
      {json{{"dataversion", 1.5}}, "0"},
      {json{{"dataversion", ""}}, "0"},
      {json{{"dataversion", " 12"}}, "0"},
      {json{{"dataversion", "12&timeout=1"}}, "0"},
      {json{{"dataversion", "12/../x"}}, "0"},
      {json{{"dataversion", "123456789012345678901"}}, "0"},  // longer than any counter
      {json{{"dataversion", true}}, "0"},
      {json{{"dataversion", json::array({1})}}, "0"},
      {json{{"dataversion", json{{"a", 1}}}}, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vera::PollCursor(c.reply, "dataversion"), c.expected) << c.reply.dump();
  }
}

TEST(PollCursorTest, ReadsEachKeyOnItsOwn) {
  const json reply{{"dataversion", 77}};
  EXPECT_EQ(vera::PollCursor(reply, "dataversion"), "77");
  EXPECT_EQ(vera::PollCursor(reply, "loadtime"), "0");
  // A reply that is not an object counts as one without the key.
  EXPECT_EQ(vera::PollCursor(json::array(), "loadtime"), "0");
}

TEST(LongPollUrlTest, CarriesTheCursorsAndTheControllersTimeout) {
  EXPECT_EQ(vera::LongPollUrl("127.0.0.1", 3480, "0", "0"),
            "http://127.0.0.1:3480/data_request?id=sdata&output_format=json&loadtime=0&dataversion=0&timeout=60");
  EXPECT_EQ(vera::LongPollUrl("vera.local", 80, "1449700000", "123456"),
            "http://vera.local:80/data_request?id=sdata&output_format=json&loadtime=1449700000&dataversion=123456"
            "&timeout=60");
}

}  // namespace
