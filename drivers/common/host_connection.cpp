/*
 * Turns three command-line positions into a host link with a bounded wait, and supplies the
 * event-loop rounds that run before the program ends.
 */
#include "drivers/common/arguments.h"
#include "drivers/common/framework_driver.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace framework {

bool ConnectToHost(const std::vector<std::string>& args, const StartupOptions& options) {
  const auto missing = options.missingArguments;
  // Read in order, so that a short line names its first missing position.
  const std::string address = Argument(args, 2, missing);
  const int port = rt::IntVal(Argument(args, 3, missing));
  const std::string connection_id = Argument(args, 4, missing);
  QuillardSupport::OpenQuillardConnection(address, port, connection_id);
  if (QuillardSupport::WaitForQuillardConnection(options.hostWaitSeconds)) return true;
  rt::Print(options.timeoutName + ": Timeout waiting for answer from Quillard\r");
  return false;
}

void DrainToHost(int ms) {
  constexpr int kRoundMs = 10;
  // Integer division drops the remainder: 1000 gives 100 rounds, 25 gives two, and a value below
  // 10, zero and negative ones included, gives none.
  for (int i = 0; i < ms / kRoundMs; ++i) rt::DoEvents(kRoundMs);
}

}  // namespace framework
