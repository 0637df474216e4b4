#include "drivers/gatewaylink/app.h"

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace {

constexpr int kHostWaitSeconds = 15;
constexpr int kMainSliceMs = 200;

const char* const kReadyLine = "Vera Quillard driver ready! v 1.4 (build 019) 11/29/2015";

void PollHostThreeTimes() { QuillardSupport::PollHost(3); }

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
  if (args.size() == 2) {
    rt::Print("Quillard Vera Driver\r");
    rt::Print("Copyright (c) the Quillard driver authors\r");
    rt::Print("version 1.4 (build 019)\r");
    QuillardSupport::DrainToHost();
    return 0;
  }
  hostlink::InstallProfile(hostlink::Program::GatewayLink);
  MassageCommandLine();
  EncodedUserData = fargs.at(5);  // too short a command line is an error of its own

  const auto start = rt::Ticks();
  QuillardSupport::OpenQuillardConnection(fargs.at(2), rt::IntVal(fargs.at(3)), fargs.at(4));
  if (!QuillardSupport::WaitForQuillardConnection(kHostWaitSeconds)) {
    rt::Print("Vera: Timeout waiting for answer from Quillard\r");
    QuillardSupport::DrainToHost();
    return 0;
  }
  if (Globals::DebugMode) {
    Globals::writelog("Quillard connection successful after: " + std::to_string(rt::Ticks() - start) + " ticks.", 4);
    PollHostThreeTimes();
  }

  Globals::gVera = std::make_unique<cVera>(EncodedUserData);
  CommandSupportModule::SetUnitHandler([](cQuillardCommand& command) {
    using Result = CommandSupportModule::UnitResult;
    return Globals::gVera->HandleQuillardCommand(command) ? Result::Handled : Result::Refused;
  });

  if (!rt::EqualsNoCase(fargs.at(1), "IP")) {
    if (Globals::DebugMode) {
      Globals::writelog("Vera must connect over IP", 4);
      PollHostThreeTimes();
    }
    QuillardSupport::DrainToHost();
    return 0;
  }

  const std::string address = fargs[fargs.size() - 2];
  const int port = rt::IntVal(fargs.back());
  if (Globals::DebugMode) {
    Globals::writelog("Vera making IP connection to (" + address + ") port (" + std::to_string(port) + ")", 4);
    PollHostThreeTimes();
  }
  Globals::gVera->VeraAddress = address;
  Globals::gVera->VeraPort = port;
  Globals::gVera->PollDevices();
  Globals::gVera->StartPollingTimers();

  if (!Globals::DoQuit) Globals::writelog(kReadyLine, 2);
  while (!Globals::DoQuit) rt::DoEvents(kMainSliceMs);
  QuillardSupport::DrainToHost();
  return 0;
}

bool App::Event_UnhandledException(const std::exception& error) {
  Globals::DescribeError(error, "global unhandled exception");
  Globals::LogStack(error);
  rt::DoEvents(500);
  return true;
}
