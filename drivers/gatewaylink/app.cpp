#include "drivers/gatewaylink/app.h"

#include <stdexcept>

#include "drivers/common/arguments.h"
#include "drivers/common/framework_driver.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_row.h"
#include "drivers/gatewaylink/vera.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace {

const char* const kReadyLine = "Vera Quillard driver ready! v 1.4 (build 019) 11/29/2015";

// A command line without the positions the driver reads: the error's own
// words name the missing position, and that is all there is to say.
class ShortCommandLine : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

void PollHostThreeTimes() { QuillardSupport::PollHost(3); }

void DebugLine(const std::string& text) {
  if (!Globals::DebugMode) return;
  Globals::writelog(text, 4);
  PollHostThreeTimes();
}

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard Vera Driver", "Copyright (c) the Quillard driver authors", "version 1.4 (build 019)"};
  o.timeoutName = "Vera";
  // Until the controller object exists a unit command is refused with its
  // name in the line.
  o.earlyUnitCommands = framework::EarlyUnitCommands::Refused;
  o.sliceMs = 200;
  o.pollsPort = false;
  return o;
}

}  // namespace

void App::MassageCommandLine() {
  fargs = rt::Split(CommandLine(), " ");
  // Position 0 is the last piece of the program path, however many blanks
  // its folders hold: the piece ending in ".pnx", or else the path's end.
  const auto program_pieces = rt::Split(Arguments().empty() ? "" : Arguments()[0], " ");
  const size_t path_end = program_pieces.size() - 1;
  for (size_t i = 0; i < fargs.size(); ++i) {
    if (fargs[i].size() >= 4 && rt::EqualsNoCase(rt::Right(fargs[i], 4), ".pnx")) {
      fargs.erase(fargs.begin(), fargs.begin() + static_cast<long>(i));
      return;
    }
  }
  fargs.erase(fargs.begin(), fargs.begin() + static_cast<long>(std::min(path_end, fargs.size())));
}

int App::Event_Run(const std::vector<std::string>& args) {
  // The banner is decided on the arguments as started; the rest reads the
  // command line rebuilt from the blanks.
  if (args.size() != 2) MassageCommandLine();
  const std::vector<std::string>& line = args.size() == 2 ? args : fargs;

  framework::FrameworkDriver driver;
  driver.hostRow = &gatewaylink::HostRow();
  driver.options = Options();
  driver.unitHandler = [](cQuillardCommand& command) {
    return Globals::gVera->HandleQuillardCommand(command);
  };
  // Too short a command line is an error of its own, before connecting.
  driver.readSettings = [this] {
    try {
      EncodedUserData = framework::Argument(fargs, 5, framework::MissingArguments::RunTimeError);
    } catch (const std::out_of_range& missing) {
      throw ShortCommandLine(missing.what());
    }
  };
  driver.makeDriverObject = [this]() -> iAbstractPortReceiver* {
    Globals::gVera = std::make_unique<cVera>(EncodedUserData);
    return nullptr;
  };
  driver.beforeMainLoop = [this] {
    if (!rt::EqualsNoCase(framework::Argument(fargs, 1, framework::MissingArguments::RunTimeError), "IP")) {
      DebugLine("Vera must connect over IP");
      return false;
    }
    const std::string address = fargs[fargs.size() - 2];
    const int port = rt::IntVal(fargs.back());
    DebugLine("Vera making IP connection to (" + address + ") port (" + std::to_string(port) + ")");
    Globals::gVera->VeraAddress = address;
    Globals::gVera->VeraPort = port;
    Globals::gVera->PollDevices();
    Globals::gVera->StartPollingTimers();
    if (!Globals::DoQuit) Globals::writelog(kReadyLine, 2);
    return true;
  };
  driver.releaseObjects = [] { Globals::gVera.reset(); };
  return framework::RunFrameworkDriver(line, driver);
}

bool App::Event_UnhandledException(const std::exception& error) {
  if (dynamic_cast<const ShortCommandLine*>(&error) == nullptr) {
    Globals::DescribeError(error, "global unhandled exception");
  }
  // What went wrong, in the error's own words.
  Globals::writelog(error.what(), 4);
  rt::DoEvents(500);
  return true;
}
