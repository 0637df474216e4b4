#include "ports/serial_port_abstractor.h"

#include <termios.h>

#include <utility>

#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "ports/host_log.h"
#include "runtime/application.h"

cSerialPortAbstractor::cSerialPortAbstractor(const std::string& portName)
    : cSerialPortAbstractor(portName, ports::ActivePortProfile().serial) {}

cSerialPortAbstractor::cSerialPortAbstractor(const std::string& portName, ports::SerialProfile settings)
    : MyPortName(portName),
      settings_(std::move(settings)),
      writer_(ports::SerialWriteLink([this] { return Descriptor(); }, [this] { return Line.baud; }), settings_.write,
              settings_.failurePrefix + "serial", [this](int code) { OnWriteBroken(code); }) {
  SetupAndOpen();
}

void cSerialPortAbstractor::SetupAndOpen() {
  const LookupResult found = Find(MyPortName);
  if (found.status != Lookup::Found) {
    ReportOpenFailure("unable to find a serial port named: ");
    return;
  }
  const auto baud = rt::BaudForRateIndex(settings_.rateIndex);
  if (!baud) {
    ReportOpenFailure("unable to open the port named: ");
    return;
  }
  Line.baud = *baud;
  Line.dataBits = settings_.dataBits;
  Line.parity = settings_.parity;
  Line.stopBits = settings_.stopBits;
  AssertDTR = settings_.assertsDtr;
  switch (Open(found.path)) {
    case OpenResult::Opened:
      writer_.LinkOpened();
      if (settings_.openedLine) rt::Print(*settings_.openedLine);
      break;
    case OpenResult::NotATerminal:
      // A character device, but no serial port: as good as not there.
      ReportOpenFailure("unable to find a serial port named: ");
      break;
    case OpenResult::Failed:
      ReportOpenFailure("unable to open the port named: ");
      break;
  }
}

void cSerialPortAbstractor::ReportOpenFailure(const std::string& what) {
  writer_.LinkEnded();
  QuillardSupport::LogToHost(settings_.failurePrefix + what + MyPortName, 4);
  Globals::DoQuit = true;
}

void cSerialPortAbstractor::PortSetParent(iAbstractPortReceiver* receiver) { Parent = receiver; }

void cSerialPortAbstractor::PortSendData(const std::string& data, SentAction onSent) {
  writer_.Send(data, std::move(onSent));
}

void cSerialPortAbstractor::PortSendWaiting(ports::WaitingLines lines) { writer_.Adopt(std::move(lines)); }

void cSerialPortAbstractor::OnWriteBroken(int code) {
  // The device's last bytes and its loss reach the receiver the usual way.
  Poll();
  if (IsOpen()) LoseDevice(code);
}

void cSerialPortAbstractor::LoseDevice(int code) {
  Close();
  writer_.LinkEnded();
  Event_Error(code);
}

bool cSerialPortAbstractor::PortOpen() { return IsOpen(); }

void cSerialPortAbstractor::PortClose() {
  writer_.SendWaitingNow();  // what the system takes now still goes
  // What the system took reaches the device after the close (a real line
  // sends its small share at the line's rate; a pseudo-terminal keeps it
  // for its reader), so it is discarded only for a device that took
  // nothing for the stall time. A begun line is given its rest first, for
  // at most a second, so that the close does not cut it.
  if (!writer_.Stalled()) writer_.FinishBegunLine(kFinishLineMs);
  const int fd = Descriptor();
  if (fd >= 0 && writer_.Stalled()) ::tcflush(fd, TCOFLUSH);
  writer_.LinkEnded();
  Close();
}

void cSerialPortAbstractor::PortClear() {
  PortClose();
  Parent = nullptr;
}

void cSerialPortAbstractor::PortFlush() {
  if (!IsOpen()) return;
  const ports::FlushReport report = settings_.flushReport;
  const std::string discarded = DiscardInput();  // may end in the error event
  ports::LogFlushed(report, discarded, ports::EmptyFlush::SaysEmpty);
}

void cSerialPortAbstractor::PortPoll() { Poll(); }

void cSerialPortAbstractor::PortXmitWait() { Poll(); }

void cSerialPortAbstractor::Event_DataAvailable() {
  const std::string data = ReadAll();
  if (Parent) Parent->PortDataAvailable(data);
}

void cSerialPortAbstractor::Event_Error(int code) {
  writer_.LinkEnded();
  if (Parent) Parent->PortError("", code);
}
