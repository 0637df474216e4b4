#include "drivers/rangefinder/app.h"

#include <memory>
#include <optional>

#include "drivers/common/framework_driver.h"
#include "drivers/rangefinder/filter_settings.h"
#include "drivers/rangefinder/globals.h"
#include "drivers/rangefinder/max_sonar_parent.h"
#include "drivers/rangefinder/rows.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"
#include "runtime/event_loop.h"

namespace rangefinder {
namespace {

// After the silence line, the host gets this long to take it in.
constexpr int kSilenceDrainMs = 500;

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard MaxSonar driver", "Copyright (c) the Quillard driver authors", "version: 1.0"};
  o.timeoutName = "MaxSonar";
  o.hostWaitSeconds = 10;
  o.logsConnectionTime = false;
  o.hasDevicePort = true;
  o.deviceLineName = "MaxSonar";
  o.logsOpeningDevice = false;
  o.connectionLines = framework::StartupLines::Always;
  o.driverObject = framework::DriverObjectOrder::BeforePort;
  o.earlyUnitCommands = framework::EarlyUnitCommands::HandledFromStart;
  o.sliceMs = 200;
  // The port's events run inside the event loop.
  o.pollsPort = false;
  // The quit and ping commands close the port; a silent sensor's end leaves
  // it to the process's end.
  o.closesPortAfterLoop = false;
  o.drainMs = 2000;
  return o;
}

}  // namespace

CommandSupportModule::UnitResult AnswerUnitCommand(cQuillardCommand& /*command*/) {
  Globals::LogToHostOrPrint("got some other message");
  return CommandSupportModule::UnitResult::Silent;
}

void CloseDevicePort() {
  if (Globals::gAbstractedPort) Globals::gAbstractedPort->PortClose();
}

bool WatchReadings(ReadingWatchdog& watchdog) {
  std::optional<rt::TimePoint> last;
  if (Globals::gMaxSonarPort) last = Globals::gMaxSonarPort->LastReadingDate();
  switch (watchdog.AfterTurn(last, rt::EventLoop::Instance().Now())) {
    case ReadingWatchdog::Verdict::NotDue:
    case ReadingWatchdog::Verdict::Alive:
      return true;
    case ReadingWatchdog::Verdict::NoDataYet:
      // Bytes that hold no reading are no silence: the line must not say
      // that nothing came.
      if (Globals::gMaxSonarPort && Globals::gMaxSonarPort->DataReceived()) {
        QuillardSupport::LogToHostNow("MaxSonar: data arrives, but no reading this driver can read yet.", 4);
      } else {
        QuillardSupport::LogToHostNow("MaxSonar: no data received yet.", 4);
      }
      return true;
    case ReadingWatchdog::Verdict::Silent:
      QuillardSupport::LogToHostNow("MaxSonar: Timeout waiting for reading, port might be dead.", 4);
      rt::DoEvents(kSilenceDrainMs);
      return false;
  }
  return true;
}

}  // namespace rangefinder

int App::Event_Run(const std::vector<std::string>& args) {
  rangefinder::ReadingWatchdog watchdog;

  framework::FrameworkDriver driver;
  driver.hostRow = &rangefinder::HostRow();
  driver.portRow = &rangefinder::PortRow();
  driver.options = rangefinder::Options();
  driver.unitHandler = rangefinder::AnswerUnitCommand;
  driver.readSettings = [&args] {
    const rangefinder::FilterSettings settings = rangefinder::FilterSettingsFromArguments(args);
    Globals::gHyst = settings.window;
    Globals::gSig = settings.threshold;
  };
  driver.prepare = [] {
    QuillardSupport::LogToHostNow("about to create new max sonar parent", 2);
    return true;
  };
  driver.makeDriverObject = [] {
    Globals::gMaxSonarPort =
        std::make_unique<cMaxSonarParent>(rangefinder::FilterSettings{Globals::gHyst, Globals::gSig});
    return Globals::gMaxSonarPort.get();
  };
  // Both lines come also when the port failed to open (DoQuit is set then).
  driver.onPortReady = [] {
    QuillardSupport::LogToHostNow("past opening the port", 2);
    QuillardSupport::LogToHostNow("MaxSonar: READY!", 2);
  };
  driver.onQuitBeforeSlice = [] { QuillardSupport::LogToHostNow("maxsonar is quitting", 2); };
  driver.afterSlice = [&watchdog] { return rangefinder::WatchReadings(watchdog); };
  driver.releaseObjects = [] {
    CommandSupportModule::SetQuitAction(nullptr);
    Globals::gMaxSonarPort.reset();
  };
  // Quit and ping can come from the first wait for the host on; the port
  // is closed only once there is one.
  CommandSupportModule::SetQuitAction(rangefinder::CloseDevicePort);
  return framework::RunFrameworkDriver(args, driver);
}

bool App::Event_UnhandledException(const std::exception& /*error*/) {
  if (QuillardSupport::QuillardSocket) {
    QuillardSupport::QuillardSocket->SendLog("in global exception handler.", 1);
    QuillardSupport::PollHost(3);
  } else {
    rt::Print("global exception while not connected to Quillard");
  }
  return false;
}
