#include "drivers/common/framework_driver.h"

#include <random>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "ports/device_port.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "runtime/application.h"
#include "runtime/event_loop.h"
#include "runtime/programming_error.h"

namespace framework {
namespace {

StartupStep current_step = StartupStep::Begun;

void Require(bool holds, const FrameworkDriver& driver, const std::string& what) {
  if (holds) return;
  const std::string program = driver.hostRow ? driver.hostRow->program : std::string("a framework driver");
  rt::ProgrammingError(program + " does not state " + what + " in its start-up");
}

// Everything a driver must state, checked before anything runs.
void CheckStated(const FrameworkDriver& driver) {
  const StartupOptions& o = driver.options;
  Require(driver.hostRow != nullptr, driver, "its host link row");
  Require(!o.banner.empty(), driver, "its banner");
  Require(!o.timeoutName.empty(), driver, "the name of its time-out line");
  Require(o.hostWaitSeconds > 0, driver, "a host wait");
  Require(o.sliceMs > 0, driver, "the slice length of its main loop");
  Require(o.drainMs >= 0, driver, "a drain time");
  if (o.startDelay) Require(o.startDelay->minMs <= o.startDelay->maxMs, driver, "a start delay range");
  if (o.hasDevicePort) {
    Require(driver.portRow != nullptr, driver, "its port row");
    Require(!o.deviceLineName.empty(), driver, "the name its device lines carry");
    Require(static_cast<bool>(driver.makeDriverObject), driver, "how its driver object is made");
  }
}

void LogNow(const std::string& text, int level) {
  QuillardSupport::LogHostLinkLine(text, level);
  QuillardSupport::PollHost(3);
}

void WaitStartDelay(const StartDelay& delay) {
  const int ms = delay.draw ? delay.draw(delay.minMs, delay.maxMs) : RandomStartDelayMs(delay.minMs, delay.maxMs);
  rt::DoEvents(ms);
}

void InstallUnitHandler(const FrameworkDriver& driver) {
  if (driver.unitHandler) {
    CommandSupportModule::SetUnitHandler(driver.unitHandler);
  } else {
    CommandSupportModule::SetUnitHandler(nullptr);  // every unit command refused
  }
}

void InstallEarlyUnitHandler(const FrameworkDriver& driver) {
  using Result = CommandSupportModule::UnitResult;
  switch (driver.options.earlyUnitCommands) {
    case EarlyUnitCommands::Ignored:
      CommandSupportModule::SetUnitHandler([](cQuillardCommand&) { return Result::Silent; });
      break;
    case EarlyUnitCommands::Refused:
      CommandSupportModule::SetUnitHandler(nullptr);
      break;
    case EarlyUnitCommands::HandledFromStart:
      InstallUnitHandler(driver);
      break;
  }
}

std::unique_ptr<iAbstractPort> OpenPort(const FrameworkDriver& driver, const DeviceAddress& device) {
  if (driver.makePort) return driver.makePort(device);
  if (device.overTcp) return std::make_unique<cIPStreamAbstractor>(device.address, device.port);
  return std::make_unique<cSerialPortAbstractor>(device.portName);
}

// Reads where the device is, logs the lines the options ask for and opens
// the port into Globals::gAbstractedPort.
void OpenDevicePort(const std::vector<std::string>& args, const FrameworkDriver& driver) {
  const StartupOptions& o = driver.options;
  current_step = StartupStep::DeviceArguments;
  const DeviceAddress device = DeviceFromArguments(args, o);
  current_step = StartupStep::DeviceSetUp;
  const bool lines =
      o.connectionLines == StartupLines::Always || (o.connectionLines == StartupLines::DebugOnly && Globals::DebugMode);
  if (lines && device.overTcp) {
    LogNow(o.deviceLineName + " making IP connection to (" + device.address + ") port (" + std::to_string(device.port) +
               ")",
           4);
  } else if (lines) {
    LogNow(o.deviceLineName + " making local serial connection to port named (" + device.portName + ")", 4);
  }
  Globals::InstallDevicePort(OpenPort(driver, device));
}

// Releases the objects one way on every path: the port (so that it calls
// no receiver any more), the driver's own objects, then the host socket,
// while the event loop they belong to still exists.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(const FrameworkDriver& driver) : driver_(driver) {}
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;
  ~ReleaseAtEnd() {
    CommandSupportModule::SetUnitHandler(nullptr);
    Globals::gAbstractedPort.reset();
    Globals::DropLinesWaitingForPort();
    if (driver_.releaseObjects) driver_.releaseObjects();
    QuillardSupport::QuillardSocket.reset();
  }

 private:
  const FrameworkDriver& driver_;
};

// A slice that does nothing of its own after it ends: no port to poll, no
// hook, no pace chosen at run time. Its only job is to look at DoQuit.
bool SliceOnlyWatchesForQuit(const FrameworkDriver& driver) {
  return !(driver.options.pollsPort && Globals::gAbstractedPort) && !driver.afterSlice && !driver.currentSliceMs;
}

void RunMainLoop(const FrameworkDriver& driver) {
  const StartupOptions& o = driver.options;
  // DoQuit is only ever set by a handler the loop runs, so the loop can
  // sleep until an event comes rather than wake every slice to look at it:
  // an idle driver then costs no wake-ups of its own.
  if (!Globals::DoQuit && SliceOnlyWatchesForQuit(driver)) rt::DoEventsUntil([] { return Globals::DoQuit; });
  for (;;) {
    if (Globals::DoQuit) {
      if (driver.onQuitBeforeSlice) driver.onQuitBeforeSlice();
      break;
    }
    rt::DoEvents(driver.currentSliceMs ? driver.currentSliceMs() : o.sliceMs);
    if (o.pollsPort && Globals::gAbstractedPort) Globals::gAbstractedPort->PortPoll();
    if (Globals::DoQuit) break;
    if (driver.afterSlice && !driver.afterSlice()) break;
  }
  if (o.closesPortAfterLoop && Globals::gAbstractedPort) Globals::gAbstractedPort->PortClose();
}

// The start-up from the host link to the end of the main loop.
void Run(const std::vector<std::string>& args, const FrameworkDriver& driver) {
  const StartupOptions& o = driver.options;
  if (driver.readSettings) driver.readSettings();
  if (o.startDelay) WaitStartDelay(*o.startDelay);

  current_step = StartupStep::Connecting;
  // Lines for the device that come before its port opens wait for it.
  CommandSupportModule::SetDeviceSender(o.hasDevicePort ? CommandSupportModule::DeviceSender(Globals::SendToDevicePortThen)
                                                        : nullptr);
  InstallEarlyUnitHandler(driver);
  const auto start = rt::Ticks();
  if (!ConnectToHost(args, o)) return;
  if (driver.onHostConnected) driver.onHostConnected();
  // A debug command can arrive while the driver waits for the link.
  if (o.logsConnectionTime && Globals::DebugMode) {
    LogNow("Quillard connection successful after: " + std::to_string(rt::Ticks() - start) + " ticks.", 4);
  }
  if (driver.prepare && !driver.prepare()) return;

  iAbstractPortReceiver* receiver = nullptr;
  auto make_driver_object = [&] {
    if (driver.makeDriverObject) receiver = driver.makeDriverObject();
    InstallUnitHandler(driver);
  };
  if (o.hasDevicePort) {
    if (o.logsOpeningDevice) LogNow(o.deviceLineName + " Opening device....", 1);
    // These steps run also when the port failed to open: DoQuit is then
    // set and the main loop ends at once.
    if (o.driverObject == DriverObjectOrder::BeforePort) make_driver_object();
    OpenDevicePort(args, driver);
    if (o.driverObject == DriverObjectOrder::AfterPort) make_driver_object();
    Globals::gAbstractedPort->PortSetParent(receiver);
    if (driver.onPortReady) driver.onPortReady();
  } else {
    make_driver_object();
  }
  current_step = StartupStep::Running;
  if (o.settleMs > 0) rt::DoEvents(o.settleMs);
  if (driver.beforeMainLoop && !driver.beforeMainLoop()) return;
  RunMainLoop(driver);
}

}  // namespace

int RandomStartDelayMs(int minMs, int maxMs) {
  std::random_device seed;
  std::mt19937 generator(seed());
  std::uniform_int_distribution<int> ms(minMs, maxMs);
  return ms(generator);
}

StartupStep CurrentStep() { return current_step; }

int RunFrameworkDriver(const std::vector<std::string>& args, const FrameworkDriver& driver) {
  CheckStated(driver);
  hostlink::InstallProfile(*driver.hostRow);
  if (driver.portRow) ports::InstallPortProfile(*driver.portRow);
  current_step = StartupStep::Begun;

  if (args.size() == 2) {
    for (const auto& line : driver.options.banner) rt::Print(line + "\r");
    DrainToHost(driver.options.drainMs);
    return 0;
  }
  {
    const ReleaseAtEnd release(driver);
    Run(args, driver);
    DrainToHost(driver.options.drainMs);
  }
  return 0;
}

}  // namespace framework
