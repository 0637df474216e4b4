/*
 * Keeps the driver's single host socket and the free functions that open it, wait for it, poll it,
 * log through it and watch it during a blocking request. The connection is opened first; after
 * that, bytes move when the socket is polled, by the wait loop, by PollHost or by the logging
 * calls that poll for themselves. The functions test the shared pointer before using it, so they
 * may be called before anything is opened.
 */
#include "hostlink/quillard_support.h"

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "runtime/application.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace QuillardSupport {

std::unique_ptr<cQuillardDeviceSocket> QuillardSocket;

namespace {
constexpr const char* kDefaultHostAddress = "127.0.0.1";
constexpr int kDefaultHostPort = 20300;
}  // namespace

void OpenQuillardConnection(const std::string& address, int port, const std::string& connectionID) {
  // A link that is still up is closed before the assignment below destroys its socket object.
  if (QuillardSocket && QuillardSocket->IsConnected()) QuillardSocket->Close();
  QuillardSocket = std::make_unique<cQuillardDeviceSocket>();
  CommandSupportModule::cr = "\r";
  if (address.empty()) {
    QuillardSocket->Address = kDefaultHostAddress;
  } else {
    QuillardSocket->Address = address;
  }
  QuillardSocket->Port = port == 0 ? kDefaultHostPort : port;
  QuillardSocket->ConnectionID = connectionID;
  QuillardSocket->Connect();
}

bool WaitForQuillardConnection(int seconds) {
  const auto start = rt::Ticks();
  // The limit is counted in ticks, 60 to a second: 5 seconds are 300 ticks. Widening before the
  // multiplication keeps a large value from overflowing int.
  while (!IsConnected() && rt::Ticks() - start < static_cast<std::int64_t>(seconds) * 60) {
    rt::DoEvents(10);
    if (QuillardSocket) QuillardSocket->Poll();
  }
  return IsConnected();
}

bool IsConnected() { return QuillardSocket && QuillardSocket->IsConnected(); }

void PollHost(int times) {
  for (int i = 0; i < times && QuillardSocket; ++i) QuillardSocket->Poll();
}

rt::BlockingWatch HostWatchWhileBlocked() {
  rt::BlockingWatch watch;
  if (cQuillardDeviceSocket* const socket = QuillardSocket.get()) {
    watch.fd = socket->Descriptor();
    // The callback holds the plain pointer, so this socket object must outlive the watch and must
    // not be replaced while a request is waiting.
    watch.onReady = [socket] { socket->TakeInWithoutDispatch(); };
  }
  // Asked as the wait begins and at every turn of it: a quit that came in
  // the same read as the command that started the wait, or behind others,
  // is in the buffer already and no new byte will wake the wait for it.
  watch.giveUp = [] {
    // The look comes first because it can set DoQuit, which is read right after it.
    if (QuillardSocket) QuillardSocket->LookThroughWaiting();
    return Globals::DoQuit;
  };
  return watch;
}

void LogInPiecesNow(const std::string& text, int level) {
  for (const auto& piece : rt::Chunk(text, cQuillardDeviceSocket::kLogPieceBytes)) {
    if (QuillardSocket) QuillardSocket->SendLog(piece, level);
    PollHost(3);
  }
}

void LogToHost(const std::string& text, int level) {
  if (QuillardSocket) QuillardSocket->SendLog(text, level);
}

void LogToHostNow(const std::string& text, int level) {
  LogToHost(text, level);
  PollHost(3);
}

void SendKeyValueLogLine(const std::string& text, int level) {
  if (!IsConnected()) {
    rt::Print(text);
    return;
  }
  cQuillardCommand line;
  line.SetMulti("mcmd", "WrtL");
  line.SetMulti("Valu", std::to_string(level));
  line.SetMulti("DATA", text);
  QuillardSocket->SendCommand(line);
}

void LogHostLinkLine(const std::string& text, int level) {
  const auto& log_line = hostlink::ActiveProfile().logLine;
  if (log_line) {
    log_line(text, level);
  } else {
    LogToHost(text, level);
  }
}

}  // namespace QuillardSupport
