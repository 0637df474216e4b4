// ControllerTest with the host's commands handed to the controller object
// as the program hands them: through the dispatcher, acknowledged or
// refused there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drivers/gatewaylink/tests/controller_fixture.h"
#include "hostlink/command_support.h"

namespace gatewaylink_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

class CommandTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    CommandSupportModule::SetUnitHandler([](cQuillardCommand& command) {
      return Globals::gVera->HandleQuillardCommand(command);
    });
  }
  void TearDown() override {
    CommandSupportModule::SetUnitHandler(nullptr);
    ControllerTest::TearDown();
  }

  // Hands the command to the dispatcher, as if the host had sent it.
  static void Handle(const Entries& entries) {
    cQuillardCommand command;
    for (const auto& [key, value] : entries) command.SetMulti(key, value);
    CommandSupportModule::HandleIncomingCommand(command);
  }

  // The same, answering the packets it sent; `untilAck` waits for its
  // acknowledgement, which comes once the controller has answered.
  Packets Dispatch(const Entries& entries, const std::string& untilAck = "") {
    return Capture([&] {
      Handle(entries);
      if (!untilAck.empty()) {
        EXPECT_TRUE(RunUntil([&] { return AckReceived(untilAck); }));
      }
    });
  }
};

}  // namespace gatewaylink_test
