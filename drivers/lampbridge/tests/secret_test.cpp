// The bridge user name is a secret: it goes into request paths, but no log
// line shows it, in debug mode neither.
#include <gtest/gtest.h>

#include <string>

#include "drivers/lampbridge/deep_scan.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/tests/driver_fixture.h"
#include "runtime/text.h"

namespace lampbridge_test {
namespace {

class SecretTest : public DriverTest {};

TEST_F(SecretTest, NoLogLineShowsTheUserName) {
  bridge_.SetLight(1, LightJson({}).dump());
  // Set before the scan so that debug lines from the steps below are searched too.
  Globals::DebugMode = true;
  HueBridge::DeepScan();
  HueBridge::gLights.at(1).poll();
  SendFromHost({{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", "50"}, {"PkID", "1"}});
  SendFromHost({{"mcmd", "OFF"}, {"addr", "1"}, {"PkID", "2"}});
  // The user name itself serves as the unit address, so a line that echoes the address would show
  // it.
  SendFromHost({{"mcmd", "ON"}, {"addr", bridge_.User()}, {"PkID", "3"}});
  Sync();

  for (const auto& request : bridge_.Server().Requests()) {
    EXPECT_NE(request.target.find(bridge_.User()), std::string::npos) << "requests do carry the user name";
  }
  // URLs are logged in hex as well, where a plain search would miss the name.
  const std::string user_in_hex = rt::Hexify(bridge_.User());
  for (const auto& text : LogTexts()) {
    EXPECT_EQ(text.find(bridge_.User()), std::string::npos) << text;
    EXPECT_EQ(text.find(user_in_hex), std::string::npos) << text;
  }
  // The searches above would also pass on an empty log; these checks prove that the masked text
  // was written.
  const std::string masked_url = "http://127.0.0.1/api/********/lights/1/state";
  EXPECT_TRUE(Logged("HandleONorDim with URL: " + masked_url));
  EXPECT_TRUE(Logged("(" + rt::Hexify(masked_url) + ")"));
  EXPECT_TRUE(Logged("OFF url: (" + masked_url + ")"));
  EXPECT_TRUE(Logged("\"whitelist\":{\"********\""));
}

TEST_F(SecretTest, MaskingLeavesOtherTextAlone) {
  HueBridge::gHueUser = "abc";
  // Matching ignores path segments: abcabc holds the name twice and becomes two masks, 16
  // asterisks.
  EXPECT_EQ(HueBridge::MaskUserName("/api/abc/lights/abcabc"), "/api/********/lights/****************");
  EXPECT_EQ(HueBridge::MaskUserName("no secret here"), "no secret here");
  // An empty name would match at every position, so it has to leave the text alone.
  HueBridge::gHueUser.clear();
  EXPECT_EQ(HueBridge::MaskUserName("nothing to mask"), "nothing to mask");
}

}  // namespace
}  // namespace lampbridge_test
