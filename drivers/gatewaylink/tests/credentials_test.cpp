/*
 * Follows a Base64 credential string on its way to a user name and password, first through the two
 * vera helpers on their own and then through a controller built with the encoded text.
 * DecodeBase64 reports refusal separately from an empty result, and SplitCredentials works on the
 * text it yields. The controller tests call MakeController first, then read the outcome from
 * Globals::gVera and the lines sent to the host from constructionPackets_.
 */
#include "drivers/gatewaylink/credentials.h"

#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"

namespace gatewaylink_test {
namespace {

TEST(DecodeBase64Test, DecodesTheStandardAlphabetWithOrWithoutPadding) {
  const struct {
    const char* encoded;
    const char* decoded;
  } cases[] = {
      {"", ""},
      {"dXNlcjpwYXNz", "user:pass"},
      {"YQ==", "a"},
      {"YQ", "a"},
      {"YWI=", "ab"},
      {"YWI", "ab"},
      {"Pz8+Pw==", "?\?>?"},
      {"Lz8/", "/??"},
  };
  for (const auto& c : cases) {
    // The empty string must decode successfully to an empty text, so success is asserted before
    // the value is read.
    const auto decoded = vera::DecodeBase64(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(*decoded, c.decoded) << c.encoded;
  }
}

TEST(DecodeBase64Test, RefusesWhatIsNotBase64) {
  // A lone "Y" carries six bits, too few for a byte. "YQ=" is refused although "YQ" and "YQ=="
  // both decode to "a": padding is either complete or absent.
  for (const char* encoded : {"dXN!cjpw", "Y", "YQ=", "Y===", "YQ==YQ==", "dXNl cjpw", "YQ=a"}) {
    EXPECT_FALSE(vera::DecodeBase64(encoded)) << encoded;
  }
}

TEST(SplitCredentialsTest, ThePasswordIsEverythingAfterTheFirstColon) {
  const struct {
    const char* decoded;
    const char* user;
    const char* password;
  } cases[] = {
      {"user:pass", "user", "pass"},
      {"user", "user", ""},
      {":pass", "", "pass"},
      {"user:pa:ss:", "user", "pa:ss:"},
      {"user:", "user", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const auto credentials = vera::SplitCredentials(c.decoded);
    EXPECT_EQ(credentials.UserID, c.user) << c.decoded;
    EXPECT_EQ(credentials.Password, c.password) << c.decoded;
  }
}

using ControllerCredentialsTest = DriverTest;

TEST_F(ControllerCredentialsTest, TakesTheCredentialsAndLogsOnlyThatAPasswordIsUsed) {
  const std::string encoded = "c2EthsH6RRCqcstgYJHrQovzdUl6T06ba57g";  // secretUser:pass:with:colons
  MakeController(encoded);
  EXPECT_EQ(Globals::gVera->UserID, "secretUser");
  EXPECT_EQ(Globals::gVera->Password, "pass:with:colons");
  EXPECT_TRUE(Globals::gVera->UsePassword);
  EXPECT_EQ(Summaries(constructionPackets_), std::vector<std::string>{"log(2): vera is using a password"});
  const std::string bytes = AllBytes(constructionPackets_);
  // "pass:with" is only the start of the password, so a partly logged password fails here too.
  for (const std::string& secret : {encoded, std::string("secretUser"), std::string("pass:with")}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ControllerCredentialsTest, NoCredentialsMeansNoPasswordAndNoLine) {
  MakeController("");
  EXPECT_FALSE(Globals::gVera->UsePassword);
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  EXPECT_TRUE(constructionPackets_.empty()) << Summary(constructionPackets_.front());
}

TEST_F(ControllerCredentialsTest, CredentialsThatAreNotBase64AreReportedAndNotUsed) {
  MakeController("not*base64");
  EXPECT_FALSE(Globals::gVera->UsePassword);
  EXPECT_TRUE(Globals::gVera->UserID.empty());
  ASSERT_EQ(constructionPackets_.size(), 1u);
  EXPECT_EQ(constructionPackets_[0].level, 4);
  EXPECT_EQ(constructionPackets_[0].text.find("not*base64"), std::string::npos);
}

}  // namespace
}  // namespace gatewaylink_test
