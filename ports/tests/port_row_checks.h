// Checks of what a port row makes a device port do, one test body each, run
// over cases that name the rows and what the port does with them. The
// ports' own tests run them over rows of their own, setting by setting; each
// line driver runs them over its own rows in its tests/ folder.
//
// A test program instantiates the suites it needs with
// INSTANTIATE_TEST_SUITE_P(Prefix, SuiteName, testing::Values(...), CaseName())
// and links pnx_port_row_checks, which holds the bodies.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hostlink/host_profile.h"
#include "hostlink/tests/test_row.h"
#include "ports/port_profile.h"
#include "ports/tests/host_session.h"
#include "tests/support/case_name.h"

namespace portstest {

// The host-link row matters to a port only for the debug flag it reads.

// Pseudo-terminals keep speed and stop bits (data bits and parity are
// forced, so those are checked on the built settings in the runtime tests).
struct LineSettingsCase {
  std::string name;
  ports::PortProfile port;
  speed_t speed;
};

struct SerialFailureCase {
  std::string name;
  ports::PortProfile port;
  std::string prefix;  // heads the line of a serial port that is not there
};

struct SerialFlushCase {
  std::string name;
  ports::PortProfile port;
  hostlink::HostLinkProfile host;
  bool* debugFlag;      // turned on before the flush; none: debug mode off
  std::string waiting;  // what the device sent before the flush
  std::optional<std::string> line;
};

struct NetworkOpenCase {
  std::string name;
  ports::PortProfile port;
  hostlink::HostLinkProfile host;
  bool* debugFlag;
  std::vector<LogLine> lines;  // "PORT" stands for the device's port, N for tick counts
};

struct NetworkRefusedCase {
  std::string name;
  ports::PortProfile port;
  hostlink::HostLinkProfile host;
  bool* debugFlag;
  long waitTicks;
  std::vector<LogLine> lines;  // as above
};

struct FirstChunkCase {
  std::string name;
  ports::PortProfile port;
  std::string first;
  bool delivered;
};

struct PortRowCase {
  std::string name;
  ports::PortProfile port;
  hostlink::HostLinkProfile host;
};

template <typename Case>
requires requires(const Case& c) { c.port.program; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.port.program << (c.name.empty() ? "" : ", ") << c.name; }

using testsupport::CaseName;

class SerialLineSettingsCheck : public testing::TestWithParam<LineSettingsCase> {};
class SerialFailureCheck : public testing::TestWithParam<SerialFailureCase> {};
class SerialFlushCheck : public testing::TestWithParam<SerialFlushCase> {};
class NetworkOpenCheck : public testing::TestWithParam<NetworkOpenCase> {};
class NetworkRefusedCheck : public testing::TestWithParam<NetworkRefusedCase> {};
class FirstChunkCheck : public testing::TestWithParam<FirstChunkCase> {};
class SilentNetworkFlushCheck : public testing::TestWithParam<PortRowCase> {};

}  // namespace portstest
