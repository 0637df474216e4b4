#include "ports/ip_listen_abstractor.h"

#include <utility>

#include "hostlink/quillard_support.h"
#include "ports/host_log.h"
#include "runtime/programming_error.h"

cIPListenAbstractor::cIPListenAbstractor(int port) : cIPListenAbstractor(port, ports::ActivePortProfile().listener) {}

cIPListenAbstractor::cIPListenAbstractor(int port, ports::ListenerProfile settings)
    : settings_(std::move(settings)),
      writer_(ports::SocketWriteLink([this] { return PeerDescriptor(); }), settings_.write, settings_.name + ": TCP",
              // A broken connection shows to the socket's own watch as the
              // device lost.
              [this](int /*code*/) { Poll(); }) {
  if (settings_.waitingLine.empty() || settings_.connectedLine.empty() || settings_.replacedLine.empty()) {
    rt::ProgrammingError("a listening device port was made from a port row without its listener lines");
  }
  Port = port;
  // A port that cannot listen says so through the receiver instead.
  if (PortOpen()) QuillardSupport::LogToHost(settings_.waitingLine + std::to_string(LocalPort()), 2);
}

bool cIPListenAbstractor::PortOpen() {
  if (open_attempted_) return IsListening() || IsConnected();
  open_attempted_ = true;
  return Listen();
}

void cIPListenAbstractor::Event_Connected() {
  ports::LimitSocketSendBuffer(PeerDescriptor(), settings_.write.systemBufferBytes);
  writer_.LinkOpened();  // what the host sent before the device came goes now
  QuillardSupport::LogToHost(settings_.connectedLine, 2);
}

void cIPListenAbstractor::Event_PeerReplaced(const std::string& before, const std::string& now) {
  writer_.Reset("the connection was replaced");  // what waited was for the closed connection
  ports::LimitSocketSendBuffer(PeerDescriptor(), settings_.write.systemBufferBytes);
  QuillardSupport::LogToHost(settings_.replacedLine + now + " (the connection from " + before + " is closed)", 2);
}

void cIPListenAbstractor::Event_DataAvailable() {
  const std::string data = ReadAll();
  if (flushing_) {
    flushed_ += data;
    return;
  }
  if (Parent) Parent->PortDataAvailable(data);
}

void cIPListenAbstractor::Event_Error(int code) {
  // A lost device carries no text; a port that could not listen says why.
  HeldError error{ListenFailure(), code};
  if (!Parent) {
    // The lines that wait meanwhile are named once the receiver has said
    // why the port failed, not before.
    held_error_ = std::move(error);
    return;
  }
  writer_.LinkEnded();
  Parent->PortError(error.message, error.code);
}

void cIPListenAbstractor::PortSetParent(iAbstractPortReceiver* receiver) {
  Parent = receiver;
  if (Parent && held_error_) {
    const HeldError error = *std::exchange(held_error_, std::nullopt);
    const std::weak_ptr<bool> alive = alive_;
    Parent->PortError(error.message, error.code);
    if (!alive.expired()) writer_.LinkEnded();
  }
}

void cIPListenAbstractor::PortSendData(const std::string& data, SentAction onSent) {
  writer_.Send(data, std::move(onSent));
}

void cIPListenAbstractor::PortSendWaiting(ports::WaitingLines lines) { writer_.Adopt(std::move(lines)); }

void cIPListenAbstractor::PortClose() {
  writer_.SendWaitingNow();  // what the system takes now still goes
  writer_.LinkEnded();
  Close();
}

void cIPListenAbstractor::PortClear() {
  PortClose();
  Parent = nullptr;
}

void cIPListenAbstractor::PortFlush() {
  if (!IsConnected()) return;
  std::weak_ptr<bool> alive = alive_;
  flushed_ = ReadAll();
  flushing_ = true;
  Poll();  // takes in what has arrived; a lost device raises its error here
  if (alive.expired()) return;
  flushing_ = false;
  const std::string discarded = std::exchange(flushed_, {}) + ReadAll();
  ports::LogFlushed(settings_.flushReport, discarded, ports::EmptyFlush::CountsZero);
}

void cIPListenAbstractor::PortPoll() { Poll(); }

void cIPListenAbstractor::PortXmitWait() { Poll(); }
