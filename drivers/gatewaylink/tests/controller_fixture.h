// DriverTest with a fake controller on loopback that the controller object
// talks to, and the event loop's clock in the test's hand.
#pragma once

#include <gtest/gtest.h>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/tests/driver_fixture.h"
#include "runtime/tests/fake_clock.h"
#include "tests/support/fake_controller.h"

namespace gatewaylink_test {

class ControllerTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_TRUE(controller_.IsListening());
    PointAtController();
  }

  // Sends the controller object's requests to the fake controller; a test
  // that makes a new controller object points it there again.
  void PointAtController() {
    Globals::gVera->VeraAddress = "127.0.0.1";
    Globals::gVera->VeraPort = controller_.Port();
  }

  rt::FakeClock clock_;
  testsupport::FakeController controller_;
};

}  // namespace gatewaylink_test
