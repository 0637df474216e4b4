#include "ports/ip_stream_abstractor.h"

#include <utility>

#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "ports/host_log.h"
#include "runtime/event_loop.h"

namespace {

// Each turn of the open wait runs the event loop this long.
constexpr int kOpenWaitSliceMs = 250;
// A first chunk longer than this is what the device held from before.
constexpr size_t kLongestKeptFirstChunk = 5;

}  // namespace

cIPStreamAbstractor::cIPStreamAbstractor(const std::string& address, int port)
    : cIPStreamAbstractor(address, port, ports::ActivePortProfile().network) {}

cIPStreamAbstractor::cIPStreamAbstractor(const std::string& address, int port, ports::NetworkProfile settings)
    : settings_(std::move(settings)),
      writer_(ports::SocketWriteLink([this] { return IsConnected() ? Descriptor() : -1; }), settings_.write,
              settings_.name + ": TCP", [this](int /*code*/) { OnWriteBroken(); }) {
  Address = address;
  Port = port;
  KeepAlive = true;
  if (settings_.logsAddressLines) {
    QuillardSupport::LogToHost("theAddress=(" + Address + ")", 4);
    QuillardSupport::LogToHost("theport = (" + std::to_string(Port) + ")", 4);
  }
  if (PortOpen()) {
    if (settings_.openLineLevel) QuillardSupport::LogToHost("port is open", *settings_.openLineLevel);
  } else {
    QuillardSupport::LogToHost("IP Open  to " + Address + ":" + std::to_string(Port) + " failed.",
                               settings_.failureLevel);
    Globals::DoQuit = true;
  }
}

bool cIPStreamAbstractor::PortOpen() {
  if (open_attempted_) return IsConnected();
  open_attempted_ = true;
  const bool debug_lines = settings_.logsOpenDebugLines;
  if (debug_lines && Globals::DebugMode) {
    QuillardSupport::LogToHostNow(settings_.name + " opening IP connection, polling and waiting...", 4);
  }

  Connect();
  // A refused connection does not end the wait: the host is served for the
  // whole of it, and the device may still come up.
  const auto start = rt::Ticks();
  while (rt::Ticks() - start < settings_.openWaitTicks && !IsConnected()) {
    Poll();
    rt::DoEvents(kOpenWaitSliceMs);
  }
  const bool connected = IsConnected();

  if (debug_lines && Globals::DebugMode) {
    const std::string waited = std::to_string(rt::Ticks() - start);
    const char* outcome = connected ? " Connection is open after " : " Connection failed to open after ";
    QuillardSupport::LogToHostNow(settings_.name + outcome + waited + " ticks.", 4);
  }
  // Given up: a connection that comes late must not deliver anything.
  if (!connected) {
    Close();
    writer_.LinkEnded();
  }
  return connected;
}

void cIPStreamAbstractor::Event_Connected() {
  ports::LimitSocketSendBuffer(Descriptor(), settings_.write.systemBufferBytes);
  writer_.LinkOpened();
  if (!settings_.connectionEventLine) return;
  if (Globals::DebugMode) QuillardSupport::LogToHostNow(*settings_.connectionEventLine, 4);
  InitialFlush = true;
}

void cIPStreamAbstractor::Event_DataAvailable() {
  const std::string data = ReadAll();
  if (flushing_) {
    flushed_ += data;
    return;
  }
  if (settings_.dropsLongFirstChunk && InitialFlush) {
    InitialFlush = false;
    if (data.size() > kLongestKeptFirstChunk) {
      if (Globals::DebugMode)
        QuillardSupport::LogToHost("flushing  IP buffer of " + std::to_string(data.size()) + " bytes.", 4);
      return;
    }
  }
  if (Parent) Parent->PortDataAvailable(data);
}

void cIPStreamAbstractor::Event_Error(int code) {
  writer_.LinkEnded();
  if (Parent) Parent->PortError("", code);
}

void cIPStreamAbstractor::PortSetParent(iAbstractPortReceiver* receiver) { Parent = receiver; }

void cIPStreamAbstractor::PortSendData(const std::string& data, SentAction onSent) {
  writer_.Send(data, std::move(onSent));
}

void cIPStreamAbstractor::PortSendWaiting(ports::WaitingLines lines) { writer_.Adopt(std::move(lines)); }

void cIPStreamAbstractor::OnWriteBroken() {
  // The device's last bytes and its loss reach the receiver the usual way.
  Poll();
  if (IsConnected()) LoseDevice();
}

void cIPStreamAbstractor::LoseDevice() {
  Close();
  writer_.LinkEnded();
  Event_Error(kLostConnection);
}

// Closing drops whatever is still queued or unread, so a driver's
// purge-before-close needs no close of its own.
void cIPStreamAbstractor::PortClose() {
  writer_.SendWaitingNow();  // what the system takes now still goes
  writer_.LinkEnded();
  Close();
}

void cIPStreamAbstractor::PortClear() {
  PortClose();
  Parent = nullptr;
}

void cIPStreamAbstractor::PortFlush() {
  if (!IsConnected()) return;
  std::weak_ptr<bool> alive = alive_;
  flushed_ = ReadAll();
  flushing_ = true;
  Poll();  // takes in what has arrived; a lost connection raises its error here
  if (alive.expired()) return;
  flushing_ = false;
  const std::string discarded = std::exchange(flushed_, {}) + ReadAll();
  ports::LogFlushed(settings_.flushReport, discarded, ports::EmptyFlush::CountsZero);
}

void cIPStreamAbstractor::PortPoll() { Poll(); }

void cIPStreamAbstractor::PortXmitWait() { Poll(); }
