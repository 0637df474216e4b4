/*
 * Checks how ParseConsoleScript() turns a semicolon-separated script into steps. A valid script
 * gives typed steps, whose packets are compared with what the encoders of host_packets.h produce;
 * a malformed one gives an error that names the step, and no steps at all.
 */
#include "tests/support/console_script.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_packets.h"

namespace testsupport {
namespace {

using namespace std::string_literals;
using Action = ConsoleStep::Action;

TEST(ConsoleScriptTest, ParsesEveryKindOfStep) {
  // Blanks around a step and the semicolon at the end add no step: six are expected.
  const ConsoleScript script =
      ParseConsoleScript(" wait 250; ccm D;raw 01 ab7F ; kv mcmd=ON,addr=12,DATA=; waitlog Vera PNX ready; close;");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.steps.size(), 6u);

  EXPECT_EQ(script.steps[0].action, Action::kWait);
  EXPECT_EQ(script.steps[0].wait, 250ms);

  EXPECT_EQ(script.steps[1].action, Action::kSend);
  EXPECT_EQ(script.steps[1].packet, EncodeCcm('D'));
  EXPECT_EQ(script.steps[1].label, "CCM D");

  // Pairs of hex digits may stand together or apart: `01 ab7F` gives the three bytes 01, AB and
  // 7F, and the label shows them apart, in the case they were typed.
  EXPECT_EQ(script.steps[2].packet, EncodeCcmRaw("\x01\xab\x7f"));
  EXPECT_EQ(script.steps[2].label, "CCM X raw 01 ab 7F");

  EXPECT_EQ(script.steps[3].packet, EncodeKeyValue({{"mcmd", "ON"}, {"addr", "12"}, {"DATA", ""}}));
  EXPECT_EQ(script.steps[3].label, "J mcmd=ON addr=12 DATA=");

  EXPECT_EQ(script.steps[4].action, Action::kWaitLog);
  EXPECT_EQ(script.steps[4].text, "Vera PNX ready");

  EXPECT_EQ(script.steps[5].action, Action::kClose);
}

TEST(ConsoleScriptTest, EmptyScriptHasNoSteps) {
  const ConsoleScript script = ParseConsoleScript(" ; ");
  EXPECT_EQ(script.error, "");
  EXPECT_TRUE(script.steps.empty());
}

TEST(ConsoleScriptTest, RejectsMalformedStepsNamingThem) {
  struct Case {
    const char* script;
    const char* step;
  };
  // Steps count from 1, and a bad step voids the good ones before it: `ccm Q; raw 0` reports step
  // 2 and keeps nothing.
  const Case cases[] = {
      {"jump 3", "step 1"},
      {"wait", "step 1"},
      {"wait -5", "step 1"},
      {"wait 5s", "step 1"},
      {"ccm", "step 1"},
      {"ccm QP", "step 1"},
      {"ccm Q; raw 0", "step 2"},
      {"raw zz", "step 1"},
      {"kv mcmd", "step 1"},
      {"kv toolong=1", "step 1"},
      {"kv =1", "step 1"},
      {"waitlog", "step 1"},
      {"close now", "step 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ConsoleScript script = ParseConsoleScript(c.script);
    EXPECT_NE(script.error.find(c.step), std::string::npos) << script.error;
    EXPECT_TRUE(script.steps.empty());
  }
  // 490 digits make 245 bytes, one more than the 244 that EncodeCcmRaw() accepts.
  const std::string too_much_raw = "raw " + std::string(2 * 245, 'a');
  EXPECT_NE(ParseConsoleScript(too_much_raw).error, "");
}

}  // namespace
}  // namespace testsupport
