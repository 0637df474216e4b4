/*
 * Starts the driver, then takes its connection and its greeting before any packet is decoded,
 * since the greeting is no packet and shares the same receive buffer.
 */
#include "tests/support/c_driver_session.h"

#include <utility>

namespace testsupport {

bool CDriverSession::Start(std::vector<std::string> argv) {
  driver_ = std::make_unique<DriverProcess>(std::move(argv));
  if (!host_.Accept()) return false;
  greeting_ = host_.ReadGreeting();
  return true;
}

bool CDriverSession::StartAndWaitForLog(std::vector<std::string> argv, const std::string& ready) {
  // This takes the ready packet, so a later wait for the same text needs another one.
  return Start(std::move(argv)) && packets_.WaitForLog(ready).has_value();
}

std::string CDriverSession::Problem() {
  std::string problem = "packets:\n" + packets_.Transcript();
  if (driver_) problem += "\noutput: " + driver_->Output() + "\nerrors: " + driver_->Errors();
  return problem;
}

}  // namespace testsupport
