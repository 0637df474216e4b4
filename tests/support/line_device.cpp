#include "tests/support/line_device.h"

namespace testsupport {
namespace {

class PtyLineDevice : public LineDevice {
 public:
  Kind GetKind() const override { return Kind::kPty; }
  std::string DeviceArgument() const override { return pty_.SlavePath(); }
  std::vector<std::string> DeviceTail() const override { return {}; }
  bool Connected(std::chrono::milliseconds) override { return pty_.IsOpen(); }
  bool Write(std::string_view bytes) override { return pty_.Write(bytes); }
  std::string Received() override { return pty_.Received(); }
  void Clear() override { pty_.Clear(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return pty_.WaitForReceived(done, timeout);
  }
  void Hangup() override { pty_.Hangup(); }

 private:
  PtyDevice pty_;
};

class TcpLineDevice : public LineDevice {
 public:
  Kind GetKind() const override { return Kind::kTcp; }
  std::string DeviceArgument() const override { return "IP"; }
  std::vector<std::string> DeviceTail() const override { return {"127.0.0.1", std::to_string(tcp_.Port())}; }
  bool Connected(std::chrono::milliseconds timeout) override {
    return tcp_.IsConnected() || tcp_.Accept(timeout);
  }
  bool Write(std::string_view bytes) override { return tcp_.Write(bytes); }
  std::string Received() override { return tcp_.Received(); }
  void Clear() override { tcp_.Clear(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return tcp_.WaitForReceived(done, timeout);
  }
  void Hangup() override { tcp_.CloseClient(); }

 private:
  TcpDevice tcp_;
};

}  // namespace

std::unique_ptr<LineDevice> LineDevice::Make(Kind kind) {
  if (kind == Kind::kPty) return std::make_unique<PtyLineDevice>();
  return std::make_unique<TcpLineDevice>();
}

std::string LineDeviceName(LineDevice::Kind kind) { return kind == LineDevice::Kind::kPty ? "pty" : "tcp"; }

}  // namespace testsupport
