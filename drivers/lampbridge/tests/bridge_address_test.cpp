/*
 * Checks which bridge addresses and user names are accepted, and how the text of a port is
 * normalised. The first two tests run a table of inputs with their expected answers; the third
 * compares results directly. Several refused rows hold characters that have a meaning of their own
 * in a URL.
 */
#include "drivers/lampbridge/bridge_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BridgeAddressTest, TakesAHostNameOrIpAddressAndNothingElse) {
  struct Case {
    std::string address;
    bool usable;
  };
  // DNS allows at most 63 characters in a label, so the last row is one over the limit. CR LF ends
  // a header line in HTTP, hence the row before it.
  const Case cases[] = {
      {"192.168.1.20", true},
      {"127.0.0.1", true},
      {"philips-hue", true},
      {"hue.example.net", true},
      {"[fe80::17:88ff:fe01:2]", true},
      {"[::1]", true},
      {"", false},
      {"192.168.1.20:8080", false},    // a port goes in its own argument
      {"evil.example/api/x#", false},  // a path
      {"user@192.168.1.20", false},    // user information: another host
      {"192.168.1.20/?", false},
      {"hue bridge", false},
      {"-hue", false},
      {"hue-.local", false},
      {"hue..local", false},
      {"fe80::1", false},  // an IPv6 address needs brackets in a URL
      {"[not-an-address]", false},
      {std::string("192.168.1.20\r\nX: y"), false},
      {std::string(64, 'a') + ".local", false},  // a label of 64 characters
  };
  for (const auto& c : cases) {
    // EXPECT_EQ carries on after a mismatch, and the quoted input tells which row failed, even an
    // empty one.
    EXPECT_EQ(HueBridge::IsBridgeAddress(c.address), c.usable) << "\"" << c.address << "\"";
  }
}

TEST(BridgeAddressTest, TakesAUserNameOfLettersDigitsDashesAndUnderscores) {
  struct Case {
    std::string user;
    bool usable;
  };
  // %2F is a percent-encoded slash, refused just as the plain one is.
  const Case cases[] = {
      {"1028d66426293e821ecfd9ef1a0731df", true},
      {"quillard-pnx_user", true},
      {"", false},
      {"..", false},
      {"a/../../config", false},
      {"a?b", false},
      {"a#b", false},
      {"a b", false},
      {"a%2Fb", false},
      {"naïve", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HueBridge::IsBridgeUserName(c.user), c.usable) << "\"" << c.user << "\"";
  }
}

TEST(BridgeAddressTest, PortIsStoredAsTheDecimalTextOfItsNumber) {
  // Leading zeros are dropped, and text that holds no number gives 0.
  EXPECT_EQ(HueBridge::BridgePortText("0080"), "80");
  EXPECT_EQ(HueBridge::BridgePortText("8080"), "8080");
  EXPECT_EQ(HueBridge::BridgePortText("http"), "0");
  EXPECT_EQ(HueBridge::BridgePortText(""), "0");
}

}  // namespace
