// The host link takes its row from the running program and never supplies
// one of its own: using it without a row, or with a row that leaves a text
// empty, aborts with a line that says so.
#include "hostlink/host_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "hostlink/packet_dialect.h"
#include "tests/program_rows/program_rows.h"

namespace {

using programrows::Program;

class HostProfile : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { hostlink::InstallProfile(programrows::HostRowOf(Program::GatewayLink)); }
};

TEST_F(HostProfile, InstallingARowMakesItAndItsDialectCurrent) {
  for (const Program program : programrows::kAllPrograms) {
    SCOPED_TRACE(programrows::NameOf(program));
    const auto& row = programrows::HostRowOf(program);
    hostlink::InstallProfile(row);
    EXPECT_EQ(hostlink::ActiveProfile().program, row.program);
    EXPECT_EQ(hostlink::ActiveProfile().greetingTag, row.greetingTag);
    EXPECT_EQ(CurrentPacketDialect().keyValueHeader, row.dialect.keyValueHeader);
    EXPECT_EQ(CurrentPacketDialect().writesMeasurementTail, row.dialect.writesMeasurementTail);
  }
}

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    hostlink::HostLinkProfile row = programrows::HostRowOf(Program::ThermoLine);
    c.blank(row);
    EXPECT_DEATH(hostlink::InstallProfile(row),
                 std::string("programming error: the host link row of \"thermoline\" leaves ") + c.field + " empty");
  }
  hostlink::HostLinkProfile nameless = programrows::HostRowOf(Program::ThermoLine);
  nameless.program.clear();
  EXPECT_DEATH(hostlink::InstallProfile(nameless), "programming error: a host link row without a program name");
}

TEST_F(HostProfile, AProgramThatReadsNoKeyValuePacketsNeedsNoLineForThem) {
  hostlink::HostLinkProfile row = programrows::HostRowOf(Program::RangeFinder);
  row.unreadableKeyValueLine.clear();
  hostlink::InstallProfile(row);
  EXPECT_EQ(hostlink::ActiveProfile().program, "rangefinder");
}

}  // namespace
