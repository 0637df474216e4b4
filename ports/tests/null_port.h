// A device port that is always open and takes every call without effect,
// for tests of a driver object or the host dispatcher that need a port but
// no device. Tests derive from it to watch what they care about, as a rule
// PortSendData.
#pragma once

#include <string>
#include <utility>

#include "ports/abstract_port.h"

namespace portstest {

class NullPort : public iAbstractPort {
 public:
  void PortSetParent(iAbstractPortReceiver* /*receiver*/) override {}
  using iAbstractPort::PortSendData;
  void PortSendData(const std::string& /*data*/, SentAction /*onSent*/) override {}
  // Each waiting line as PortSendData takes it; a test port stays while
  // they are handed on.
  void PortSendWaiting(ports::WaitingLines lines) override {
    while (!lines.Empty()) {
      ports::WaitingLines::Line line = lines.PopFront();
      PortSendData(line.bytes, std::move(line.action));
    }
  }
  bool PortOpen() override { return true; }
  void PortClose() override {}
  void PortClear() override {}
  void PortFlush() override {}
  void PortPoll() override {}
  void PortXmitWait() override {}
};

}  // namespace portstest
