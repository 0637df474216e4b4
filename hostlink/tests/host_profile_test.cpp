// The host link takes its row from the running program and never supplies
// one of its own: using it without a row, or with a row that leaves a text
// empty, aborts with a line that says so.
#include "hostlink/host_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "hostlink/tests/test_row.h"

namespace {

using hostlink_test::TestRow;

class HostProfile : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { hostlink::InstallProfile(TestRow()); }
};

TEST_F(HostProfile, UsingTheHostLinkBeforeARowIsInstalledAborts) {
  // A fresh process (the death test's own) has no row installed.
  EXPECT_DEATH(hostlink::ActiveProfile(), "programming error: the host link was used before the driver installed");
}

TEST_F(HostProfile, ARowThatLeavesATextEmptyAborts) {
  struct Case {
    const char* field;
    void (*blank)(hostlink::HostLinkProfile&);
  };
  const Case cases[] = {
      {"greetingTag", [](hostlink::HostLinkProfile& p) { p.greetingTag.clear(); }},
      {"malformedLine", [](hostlink::HostLinkProfile& p) { p.malformedLine.clear(); }},
      {"unreadableKeyValueLine", [](hostlink::HostLinkProfile& p) { p.unreadableKeyValueLine.clear(); }},
      {"quitLineQ", [](hostlink::HostLinkProfile& p) { p.quitLineQ.clear(); }},
      {"quitLineP", [](hostlink::HostLinkProfile& p) { p.quitLineP.clear(); }},
      {"tooManyWaitingLine", [](hostlink::HostLinkProfile& p) { p.tooManyWaitingLine.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    hostlink::HostLinkProfile row = TestRow();
    c.blank(row);
    EXPECT_DEATH(hostlink::InstallProfile(row),
                 std::string("programming error: the host link row of \"testlink\" leaves ") + c.field + " empty");
  }
  hostlink::HostLinkProfile nameless = TestRow();
  nameless.program.clear();
  EXPECT_DEATH(hostlink::InstallProfile(nameless), "programming error: a host link row without a program name");
}

// What the host sends while a driver waits is bounded in every program, in
// packets and in bytes.
TEST_F(HostProfile, ARowWithoutABoundOnWaitingPacketsAborts) {
  struct Case {
    const char* field;
    void (*unbind)(hostlink::HostLinkProfile&);
  };
  const Case cases[] = {
      {"mostWaitingPackets", [](hostlink::HostLinkProfile& p) { p.mostWaitingPackets = 0; }},
      {"mostWaitingBytes", [](hostlink::HostLinkProfile& p) { p.mostWaitingBytes = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    hostlink::HostLinkProfile row = TestRow();
    c.unbind(row);
    EXPECT_DEATH(hostlink::InstallProfile(row),
                 std::string("programming error: the host link row of \"testlink\" leaves ") + c.field + " 0");
  }
}

TEST_F(HostProfile, AProgramThatReadsNoKeyValuePacketsNeedsNoLineForThem) {
  hostlink::HostLinkProfile row = TestRow({.program = "nokeyvalue", .keyValueLength = nullptr});
  row.unreadableKeyValueLine.clear();
  hostlink::InstallProfile(row);
  EXPECT_EQ(hostlink::ActiveProfile().program, "nokeyvalue");
}

}  // namespace
