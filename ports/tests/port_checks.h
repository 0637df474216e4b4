// Checks that every kind of device port must pass, serial or TCP alike.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ports/abstract_port.h"
#include "ports/tests/host_session.h"
#include "ports/tests/recording_receiver.h"
#include "runtime/event_loop.h"
#include "tests/support/byte_values.h"

namespace portstest {

// Every byte value crosses an open port unchanged both ways: out to
// `device`, and from `device` to `receiver`, the port's receiver. `Device`
// is a fake device of the port's kind (a pseudo-terminal, a TCP peer).
template <typename Device>
void ExpectEveryByteValueCarriedBothWays(iAbstractPort& port, Device& device, const RecordingReceiver& receiver) {
  const std::string bytes = testsupport::AllByteValues();
  port.PortSendData(bytes);
  // The port sends on the event loop's turns.
  EXPECT_TRUE(PumpUntil([&] { return device.Received().size() >= bytes.size(); }));
  EXPECT_EQ(device.Received(), bytes);

  ASSERT_TRUE(device.Write(bytes));
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= bytes.size(); }));
  EXPECT_EQ(receiver.received, bytes);
}

// A port that did not open ignores every call: nothing reaches `receiver`,
// even after a few turns of the event loop, and it does not open later.
inline void ExpectPortDoesNothing(iAbstractPort& port, RecordingReceiver& receiver) {
  port.PortSetParent(&receiver);
  port.PortSendData("ignored");
  port.PortPoll();
  port.PortFlush();
  port.PortXmitWait();
  EXPECT_FALSE(port.PortOpen());
  port.PortClose();
  for (int i = 0; i < 5; ++i) rt::DoEvents(10);
  EXPECT_TRUE(receiver.received.empty());
  EXPECT_TRUE(receiver.errors.empty());
}

// Once its device is gone, a port raises PortError exactly once, without a
// message and with `code`, however it is used afterwards.
inline void ExpectTheLossRaisedOnce(iAbstractPort& port, const RecordingReceiver& receiver, int code) {
  ASSERT_TRUE(PumpUntil([&] { return !receiver.errors.empty(); }));
  for (int i = 0; i < 10; ++i) rt::DoEvents(10);
  port.PortPoll();
  port.PortSendData("anyone?");
  port.PortFlush();

  ASSERT_EQ(receiver.errors.size(), 1u);
  EXPECT_EQ(receiver.errors.front().message, "");
  EXPECT_EQ(receiver.errors.front().code, code);
}

}  // namespace portstest
