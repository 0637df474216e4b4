// A USB device on the emulated bus (umockdev) that answers the usbfs
// requests libusb-1.0 makes, so a driver's real libusb code runs against
// it: one interface 0 with an interrupt IN and an interrupt OUT endpoint.
//
// It behaves as the kernel does where a driver can tell: IN transfers wait
// for a report, a time-out is a discarded transfer, unplugging fails the
// pending transfers with ESHUTDOWN (libusb: NO_DEVICE), answers ENODEV
// afterwards and sends the "remove" uevent before the device disappears.
// The device node is a FIFO kept full, which libusb's poll sees as "nothing
// to reap" until a transfer finishes, so an idle driver does not spin.
//
// Requests are answered on umockdev's worker thread: the hooks here run
// there and must stay short.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

class FakeUsbDevice {
 public:
  struct Layout {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t inEndpoint = 0x81;
    std::uint8_t outEndpoint = 0x02;
    std::uint8_t maxPacket = 8;
  };
  // The reports the device sends back for one OUT report.
  using Responder = std::function<std::vector<Bytes>(const Bytes& written)>;

  explicit FakeUsbDevice(const Layout& layout);
  ~FakeUsbDevice();
  FakeUsbDevice(const FakeUsbDevice&) = delete;
  FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

  // Attaches the device (a new device number each time): the "add" uevent
  // reaches libusb's hotplug watch.
  void Plug();
  // Takes the device away as the kernel does (see above).
  void Unplug();
  bool Plugged() const { return plugged_; }

  // The device sends a report: it completes the oldest waiting IN transfer,
  // or waits for the next one.
  void PushIn(const Bytes& report);
  void SetResponder(Responder responder);
  // From now on every IN transfer fails with -`error` (an errno value, e.g.
  // EPROTO, which libusb reports as a transfer error); 0 ends that.
  void FailReads(int error);

  // OUT reports written to the interrupt endpoint so far.
  std::vector<Bytes> Writes() const;
  void ClearWrites();
  // The OUT reports written since the last call, taken away at once (for
  // long runs, where copying them all each time would not do).
  std::vector<Bytes> TakeWrites();
  // Waits until at least `count` OUT reports were written.
  bool WaitForWrites(std::size_t count, std::chrono::milliseconds timeout);
  // Waits until the driver has taken every IN report sent so far and waits
  // for the next one: its reader has handed them all on.
  bool WaitForInTaken(std::chrono::milliseconds timeout);
  // Waits until the driver has an IN transfer waiting (its reader runs).
  bool WaitForReader(std::chrono::milliseconds timeout);
  // Interfaces claimed now.
  std::set<int> Claimed() const;
  // IN transfers the driver has made so far (each read it asked for).
  std::size_t InSubmits() const;

 private:
  struct Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
  };

  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  // Each with mutex_ held.
  void Handle(unsigned long request, UMockdevIoctlData* arg, long& result, int& error);
  void Finish(Urb* urb, int status, const Bytes& payload, int actual);
  void DeliverIn(const Bytes& report);
  void SyncPoll();
  void Fill();
  void FreeAll();

  Layout layout_;
  std::string sysfs_;
  std::string devnode_;
  bool plugged_ = false;
  UMockdevIoctlBase* handler_ = nullptr;
  int fifo_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Urb*> pending_;
  std::deque<Urb*> done_;
  std::deque<Bytes> queuedIn_;
  std::vector<Bytes> writes_;
  std::set<int> claimed_;
  Responder responder_;
  int failReads_ = 0;
  std::size_t inSubmits_ = 0;
  bool gone_ = false;
  bool ready_ = false;
};

}  // namespace testsupport
