// Checks of what a host-link row makes the host see, one test body each,
// run over cases that name a row and what the host sees with it. The host
// link's own tests run them over rows of their own, setting by setting; each
// driver runs them over its own row in its tests/ folder, so that a driver's
// texts and choices are asserted where they are stated.
//
// A test program instantiates the suites it needs with
// INSTANTIATE_TEST_SUITE_P(Prefix, SuiteName, testing::Values(...), CaseName())
// and links pnx_host_row_checks, which holds the bodies.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "hostlink/host_profile.h"
#include "hostlink/tests/host_link_fixture.h"
#include "tests/support/case_name.h"

namespace hostlink_test {

// Host lines below are written as Event() shows them ("L2 text", "WrtL2
// text", "device bytes").

// What the checks send and see, for the tables' use.
inline const std::string kRawDataDebugLine = "send raw data ( 20 41 31 20)";  // for raw data " A1 "
inline const std::string kRawDataOnDevice = "device  A1 ";
inline const std::string kIncompleteAfter10 = "bufflength is 10 packet length is: 37";
inline const std::string kIncompleteAfter20 = "bufflength is 20 packet length is: 37";
// Packets whose length frames nothing: their header and length field, all
// that is known to belong to them.
inline const std::string kCommonLength0{"X\0", 2};
inline const std::string kCommonLength1{"X\x01", 2};
inline const std::string kKeyValueLength2{"J\x02\x00", 3};
// The same length most significant byte first, for a row that reads it so.
inline const std::string kKeyValueLength2BigEndian{"J\x00\x02", 3};

struct GreetingCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string greeting;           // for the connection id "id"
  std::vector<std::string> then;  // what follows the greeting
};

struct QuitCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string lineQ, lineP;  // the lines of a quit ("q") and of a ping or "Q"
};

struct DebugToggleCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::vector<std::string> on, off;  // with the device port open
};

// Raw data " A1 " sent by the host, with the device port open.
struct RawDataCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::vector<std::string> debugOff, debugOn;
};

// Raw data of 80 bytes in debug mode: the debug line is 256 characters long.
struct LongRawDataCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::vector<size_t> pieces;  // characters of the debug line in each log line
  bool deviceFirst;            // the device write comes before the lines
};

struct RefusalCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string line;  // for a refused key/value "ON"
};

struct AnnounceCase {
  std::string name;
  hostlink::HostLinkProfile row;
  bool debug;
  std::string packet;
  std::vector<std::string> lines;
};

struct RowCase {
  std::string name;
  hostlink::HostLinkProfile row;
};

struct TwoPacketsCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string first, second;
  std::vector<std::string> lines;
};

struct SplitCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string packet;
  size_t firstWrite;  // bytes of the packet in the first write
};

// A key/value packet of 37 bytes arriving as 10, 10 and 17 bytes.
struct IncompleteCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::vector<std::string> afterFirst, afterSecond, afterLast;
};

struct BadLengthCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string packet;  // its length frames nothing
  std::vector<std::string> lines;
};

struct UnreadableCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string line;
  bool followingPacketDispatched;  // the packet behind it in the same write
};

struct LogCutCase {
  std::string name;
  hostlink::HostLinkProfile row;
  size_t textBytes;
  std::vector<size_t> pieces;  // text bytes of each log packet, in order
};

// The row's bounds on what waits behind a wait, and the line (as Event()
// shows it) that refuses a packet past them.
struct BacklogCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string refusal;
  size_t packets;
  size_t bytes;
};

struct PipeErrorCase {
  std::string name;
  hostlink::HostLinkProfile row;
  std::string printed;  // on standard output when the host is lost
};

template <typename Case>
requires requires(const Case& c) { c.row.program; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.row.program << (c.name.empty() ? "" : ", ") << c.name; }

using testsupport::CaseName;

// The dispatcher's checks.
class GreetingCheck : public HostLinkTest, public testing::WithParamInterface<GreetingCase> {};
class QuitCheck : public HostLinkTest, public testing::WithParamInterface<QuitCase> {};
class DebugToggleCheck : public HostLinkTest, public testing::WithParamInterface<DebugToggleCase> {};
class RawDataCheck : public HostLinkTest, public testing::WithParamInterface<RawDataCase> {};
class LongRawDataCheck : public HostLinkTest, public testing::WithParamInterface<LongRawDataCase> {};
class RefusalCheck : public HostLinkTest, public testing::WithParamInterface<RefusalCase> {};
class AnnounceCheck : public HostLinkTest, public testing::WithParamInterface<AnnounceCase> {};
// What every row must leave alone: unknown letters, acknowledgements, and
// key/value packets taken for unit commands.
class DriverCommandCheck : public HostLinkTest, public testing::WithParamInterface<RowCase> {};

// The framing's checks.
class TwoPacketsCheck : public HostLinkTest, public testing::WithParamInterface<TwoPacketsCase> {};
class SplitCheck : public HostLinkTest, public testing::WithParamInterface<SplitCase> {};
class IncompleteCheck : public HostLinkTest, public testing::WithParamInterface<IncompleteCase> {};
class BadLengthCheck : public HostLinkTest, public testing::WithParamInterface<BadLengthCase> {};
class UnreadableCheck : public HostLinkTest, public testing::WithParamInterface<UnreadableCase> {};

// The writer's checks and the end of the link.
class LogCutCheck : public HostLinkTest, public testing::WithParamInterface<LogCutCase> {};
class HostGoneCheck : public HostLinkTest, public testing::WithParamInterface<PipeErrorCase> {};

// What waits while dispatch is held.
class BacklogCheck : public HostLinkTest, public testing::WithParamInterface<BacklogCase> {};

}  // namespace hostlink_test
