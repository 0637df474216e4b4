/*
 * Relays fixed-size USB interrupt reports to and from a loopback TCP link, using synchronous
 * libusb transfers. RunBareLibusb opens and claims the device, connects the link and hands both to
 * Relay. There a reader thread carries IN reports to the link while the calling thread unpacks
 * frames from it into OUT transfers. The two threads share the device handle, the link and a stop
 * flag.
 */
#include "bench/bare_libusb.h"

#include <libusb-1.0/libusb.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Bit 7 of a USB endpoint address gives the direction: 0x81 is endpoint 1 IN, 0x02 is endpoint 2
// OUT.
constexpr unsigned char kInEndpoint = 0x81;
constexpr unsigned char kOutEndpoint = 0x02;
constexpr int kReportSize = 8;
// As long as the drivers' own IN transfers wait.
constexpr unsigned kReadTimeoutMs = 1000;
constexpr unsigned kWriteTimeoutMs = 1000;

struct ContextDeleter {
  void operator()(libusb_context* context) const { libusb_exit(context); }
};
struct HandleDeleter {
  void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};

int Fail(const char* what) {
  std::fprintf(stderr, "bare libusb: %s\n", what);
  return 1;
}

// Relays until the bench closes the link.
int Relay(libusb_device_handle* handle, int link) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      unsigned char report[kReportSize];
      int got = 0;
      const int result = libusb_interrupt_transfer(handle, kInEndpoint, report, kReportSize, &got, kReadTimeoutMs);
      // A quiet device is no error: the time-out brings the loop back to test stop.
      if (result == LIBUSB_ERROR_TIMEOUT) continue;
      if (result != 0) break;
      if (!testsupport::WriteAll(link, BareLibusbFrame({report, report + got}), 5s)) break;
    }
  });
  std::string received;
  int status = 0;
  for (;;) {
    pollfd readable{link, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0) continue;
    const bool open = testsupport::ReadAvailable(link, received) == testsupport::ReadResult::kOpen;
    // A frame is taken only once its length byte and whole body are here. With 02 61 62 01
    // buffered, three bytes go out as one frame and the 01 waits for its body. The unsigned cast
    // keeps lengths from 128 up from turning negative.
    while (!received.empty() && received.size() > static_cast<unsigned char>(received[0])) {
      const size_t length = static_cast<unsigned char>(received[0]);
      std::string report = received.substr(1, length);
      received.erase(0, length + 1);
      int sent = 0;
      if (libusb_interrupt_transfer(handle, kOutEndpoint, reinterpret_cast<unsigned char*>(report.data()),
                                    static_cast<int>(length), &sent, kWriteTimeoutMs) != 0) {
        // The relay goes on after a failed write; the failure shows in the exit code.
        status = Fail("a write failed");
      }
    }
    // Tested after the frames are drained, so those that arrived together with the close are still
    // written.
    if (!open) break;
  }
  stop = true;
  // The reader uses this function's locals and the caller's handle, so it must end before either
  // goes away. That can take as long as its current read.
  reader.join();
  return status;
}

}  // namespace

std::vector<std::string> BareLibusbCommandLine(const std::string& benchPath, int port, std::uint16_t vendorId,
                                               std::uint16_t productId) {
  return {benchPath, kBareLibusbOption, std::to_string(port), std::to_string(vendorId), std::to_string(productId)};
}

std::string BareLibusbFrame(const std::vector<std::uint8_t>& report) {
  return static_cast<char>(report.size()) + std::string(report.begin(), report.end());
}

int RunBareLibusb(int argc, char** argv) {
  if (argc < 5) return Fail("usage: --bare-libusb port vendor product");
  const int port = std::atoi(argv[2]);
  const auto vendorId = static_cast<std::uint16_t>(std::atoi(argv[3]));
  const auto productId = static_cast<std::uint16_t>(std::atoi(argv[4]));
  libusb_context* raw = nullptr;
  if (libusb_init(&raw) != 0) return Fail("libusb cannot start");
  const std::unique_ptr<libusb_context, ContextDeleter> context(raw);
  // Declared after the context so that it is destroyed first: libusb wants devices closed before
  // libusb_exit.
  const std::unique_ptr<libusb_device_handle, HandleDeleter> handle(
      libusb_open_device_with_vid_pid(context.get(), vendorId, productId));
  if (!handle) return Fail("no device");
  if (libusb_claim_interface(handle.get(), 0) != 0) return Fail("the interface cannot be claimed");
  const testsupport::UniqueFd link = testsupport::ConnectToLoopback(port, 5s);
  if (!link.valid()) return Fail("the bench does not answer");
  const int status = Relay(handle.get(), link.get());
  libusb_release_interface(handle.get(), 0);
  return status;
}

}  // namespace bench
