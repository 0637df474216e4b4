/*
 * Checks percent encoding: letters, digits and "-._~" stay, and the other bytes tried become "%"
 * with two upper-case hex digits.
 */
#include "drivers/gatewaylink/url_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlEncoding, OnlyUnreservedBytesStayAsTheyAre) {
  // The input is a std::string so that a row can hold a NUL byte, given with its length.
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {" &=?#/+%", "%20%26%3D%3F%23%2F%2B%25"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xFF", "%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vera::UrlEncodeComponent(c.in), c.out) << c.in;
}

}  // namespace
