/*
 * Emulates a USB device for libusb on a umockdev testbed, answering the usbdevfs requests made on
 * its node. A submitted transfer either finishes at once into done_ or, as a read without data,
 * waits in pending_ until a report, an error, a cancel or an unplug finishes it. Reaping hands out
 * done_ in order. A FIFO stands at the node's path so that poll shows whether done_ holds
 * anything, which is why changes to done_ are followed by SyncPoll. The ioctl handler and the
 * tests' calls share the queues under mutex_.
 */
#include "tests/support/usb/fake_usb_device.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tests/support/usb/usb_testbed.h"

namespace testsupport {
namespace {

constexpr unsigned char kControlTransfer = USBDEVFS_URB_TYPE_CONTROL;
// What a kernel without a driver bound to the interface answers.
constexpr int kNoKernelDriver = ENODATA;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Gives the 18-byte device descriptor and then the configuration, whose total length of 32 is 9 +
// 9 + 7 + 7; a further descriptor would have to raise it. Two-byte values go low byte first:
// vendor 0x1234 becomes 34 12.
Bytes Descriptors(const FakeUsbDevice::Layout& l) {
  return {18, 1, 0x00, 0x02, 0, 0, 0, 8, static_cast<std::uint8_t>(l.vendorId & 0xFF),
          static_cast<std::uint8_t>(l.vendorId >> 8), static_cast<std::uint8_t>(l.productId & 0xFF),
          static_cast<std::uint8_t>(l.productId >> 8), 0x00, 0x01, 0, 0, 0, 1,
          // configuration 1: one interface, bus powered
          9, 2, 32, 0, 1, 1, 0, 0x80, 50,
          // interface 0: two endpoints, vendor class
          9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, l.inEndpoint, 3, l.maxPacket, 0, 10, 7, 5, l.outEndpoint, 3,
          l.maxPacket, 0, 10};
}

usbdevfs_urb* UrbOf(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

}  // namespace

FakeUsbDevice::FakeUsbDevice(const Layout& layout) : layout_(layout) {}

FakeUsbDevice::~FakeUsbDevice() {
  // Unplugging detaches the ioctl handler, which holds a pointer to this object, before the
  // members go away. Transfers it finished that nobody reaped are then freed.
  if (plugged_) Unplug();
  FreeAll();
}

void FakeUsbDevice::Plug() {
  // Whatever the last attachment left behind belongs to a node that is gone.
  FreeAll();
  UsbTestbed& bed = UsbTestbed::Instance();
  const int number = bed.NextDeviceNumber();
  sysfs_ = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number);
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", number);
  devnode_ = node;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    gone_ = false;
    ready_ = false;
  }
  // The record wants paths without their roots: substr(4) drops "/sys" and substr(5) drops
  // "/dev/". Device 7 is thus named bus/usb/001/007.
  const std::string record =
      "P: " + sysfs_.substr(4) + "\nN: " + devnode_.substr(5) + "\nE: DEVNAME=" + devnode_ +
      "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nA: busnum=1\nA: devnum=" + std::to_string(number) +
      "\nA: speed=12\nA: bConfigurationValue=1\nH: descriptors=" + Hex(Descriptors(layout_)) + "\n";
  // The requests are answered before the device is announced: a driver
  // watching for arrivals opens it as soon as the "add" uevent comes, which
  // adding the record sends under the preload.
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&FakeUsbDevice::OnIoctl), this);
  umockdev_testbed_attach_ioctl(bed.Get(), devnode_.c_str(), handler_, nullptr);
  umockdev_testbed_add_from_string(bed.Get(), record.c_str(), nullptr);
  const std::string path = bed.RootDir() + devnode_;
  // mkfifo fails on a path that exists, so a node already there has to go first.
  unlink(path.c_str());
  mkfifo(path.c_str(), 0600);
  // Opening for both reading and writing needs no second party on the FIFO, and O_NONBLOCK lets
  // Fill stop at a full pipe instead of blocking.
  fifo_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  Fill();
  plugged_ = true;
}

void FakeUsbDevice::Unplug() {
  if (!plugged_) return;
  UsbTestbed& bed = UsbTestbed::Instance();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set before the queue is emptied and under the same lock, so no new read can slip in behind
    // the ones finished here. SyncPoll then wakes libusb to reap them.
    gone_ = true;
    while (!pending_.empty()) {
      Urb* urb = pending_.front();
      pending_.pop_front();
      Finish(urb, -ESHUTDOWN, {}, 0);
    }
    SyncPoll();
  }
  // The "remove" uevent goes first: libusb reads sysfs while handling it.
  umockdev_testbed_uevent(bed.Get(), sysfs_.c_str(), "remove");
  umockdev_testbed_remove_device(bed.Get(), sysfs_.c_str());
  // Detached, so a device can be plugged in again at once.
  umockdev_testbed_detach_ioctl(bed.Get(), devnode_.c_str(), nullptr);
  g_object_unref(handler_);
  handler_ = nullptr;
  plugged_ = false;
}

// Writes until the pipe takes no more. A 4096-byte block goes in whole or not at all on Linux, so
// the single 4096-byte read in SyncPoll frees room and this fills it again.
void FakeUsbDevice::Fill() {
  static const char zeros[4096] = {};
  while (write(fifo_, zeros, sizeof zeros) > 0) {
  }
}

void FakeUsbDevice::SyncPoll() {
  // libusb waits for POLLOUT, which the full FIFO gives only once a read
  // made room: room while a finished transfer waits to be reaped.
  const bool wantReady = !done_.empty();
  // Only a change of state touches the FIFO. Without one open, before the first Plug or after
  // FreeAll, there is nothing to do.
  if (wantReady == ready_ || fifo_ < 0) return;
  if (wantReady) {
    char drain[4096];
    (void)!read(fifo_, drain, sizeof drain);
  } else {
    Fill();
  }
  ready_ = wantReady;
}

// Moves a transfer to done_; the caller holds mutex_ and has already taken it off pending_. A
// payload overrides actual, which counts only for transfers without one. A 64-byte report for an
// 8-byte buffer is cut to 8 bytes and ends with -EOVERFLOW.
void FakeUsbDevice::Finish(Urb* urb, int status, const Bytes& payload, int actual) {
  usbdevfs_urb* raw = UrbOf(urb->urb);
  int length = actual;
  if (!payload.empty() && urb->buffer != nullptr) {
    length = std::min<int>(static_cast<int>(payload.size()), raw->buffer_length);
    std::memcpy(urb->buffer->data, payload.data(), static_cast<std::size_t>(length));
    if (static_cast<int>(payload.size()) > raw->buffer_length) status = -EOVERFLOW;
  }
  raw->status = status;
  raw->actual_length = length;
  done_.push_back(urb);
}

// The oldest waiting read gets the report; with none waiting it is queued for the next submit. So
// pending_ and queuedIn_ are never both filled.
void FakeUsbDevice::DeliverIn(const Bytes& report) {
  if (pending_.empty()) {
    queuedIn_.push_back(report);
    return;
  }
  Urb* urb = pending_.front();
  pending_.pop_front();
  Finish(urb, 0, report, 0);
}

void FakeUsbDevice::PushIn(const Bytes& report) {
  const std::lock_guard<std::mutex> lock(mutex_);
  DeliverIn(report);
  SyncPoll();
}

void FakeUsbDevice::SetResponder(Responder responder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

// Takes a positive errno value, or 0 to let reads work again. Waiting reads fail at once and later
// ones on submission; reports already queued stay for reads made after the error is lifted.
void FakeUsbDevice::FailReads(int error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  failReads_ = error;
  if (error == 0) return;
  while (!pending_.empty()) {
    Urb* urb = pending_.front();
    pending_.pop_front();
    Finish(urb, -error, {}, 0);
  }
  SyncPoll();
}

std::vector<Bytes> FakeUsbDevice::Writes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void FakeUsbDevice::ClearWrites() {
  const std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

// Copying and clearing under one lock loses nothing, whereas Writes followed by ClearWrites could
// drop a report that arrived between the two.
std::vector<Bytes> FakeUsbDevice::TakeWrites() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Bytes> taken;
  taken.swap(writes_);
  return taken;
}

// Counts the writes recorded since the last clear or take, not since the device was made. Returns
// false if the timeout passes first.
bool FakeUsbDevice::WaitForWrites(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
}

bool FakeUsbDevice::WaitForInTaken(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue alone would not show that the driver has the report: the finished transfer must
  // also be reaped and a new read be waiting.
  return changed_.wait_for(lock, timeout, [&] { return queuedIn_.empty() && done_.empty() && !pending_.empty(); });
}

bool FakeUsbDevice::WaitForReader(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !pending_.empty(); });
}

std::set<int> FakeUsbDevice::Claimed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return claimed_;
}

std::size_t FakeUsbDevice::InSubmits() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return inSubmits_;
}

int FakeUsbDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* device = static_cast<FakeUsbDevice*>(self);
  long result = 0;
  int error = 0;
  {
    const std::lock_guard<std::mutex> lock(device->mutex_);
    device->Handle(umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client), result,
                   error);
    device->SyncPoll();
  }
  // Any request may have changed the queues, so waiters check their conditions again after each
  // one. The lock is released first, so a woken thread can take it at once.
  device->changed_.notify_all();
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

// Runs with mutex_ held. The result stays 0, meaning success, unless fail sets -1 and an errno
// value.
void FakeUsbDevice::Handle(unsigned long request, UMockdevIoctlData* arg, long& result, int& error) {
  auto fail = [&](int e) {
    result = -1;
    error = e;
  };
  // After an unplug, reaping and cancelling still go through, so that libusb can collect the
  // transfers that Unplug finished.
  if (gone_ && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY &&
      request != USBDEVFS_DISCARDURB) {
    return fail(ENODEV);
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
      const std::uint32_t all = 0x1F;
      std::memcpy(caps->data, &all, sizeof all);
      g_object_unref(caps);
      return;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: {
      // The argument of each of these three requests starts with the interface number, so the same
      // four bytes serve them all. Claiming twice or releasing an unclaimed interface succeeds.
      UMockdevIoctlData* number = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
      std::uint32_t interface = 0;
      std::memcpy(&interface, number->data, sizeof interface);
      g_object_unref(number);
      if (request == USBDEVFS_RELEASEINTERFACE) {
        claimed_.erase(static_cast<int>(interface));
      } else {
        claimed_.insert(static_cast<int>(interface));
      }
      return;
    }
    case USBDEVFS_IOCTL:
      return fail(kNoKernelDriver);
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
      return;
    case USBDEVFS_SUBMITURB: {
      // The transfer belongs to pending_ or done_ from here on, and is freed when it is reaped or
      // by FreeAll.
      auto* urb = new Urb;
      urb->urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
      usbdevfs_urb* raw = UrbOf(urb->urb);
      if (raw->buffer_length > 0) {
        urb->buffer = umockdev_ioctl_data_resolve(urb->urb, offsetof(usbdevfs_urb, buffer),
                                                  static_cast<gsize>(raw->buffer_length), nullptr);
      }
      // The top bit of the endpoint address gives the direction: 0x81 is IN, 0x01 is OUT.
      const bool isIn = (raw->endpoint & 0x80) != 0;
      if (raw->type == kControlTransfer) {
        // Control IN (descriptor strings) is stalled; control OUT accepted.
        const bool controlIn = urb->buffer != nullptr && (urb->buffer->data[0] & 0x80) != 0;
        // The buffer starts with the 8-byte setup packet, which the transferred length leaves out:
        // a 72-byte buffer reports 64. -EPIPE is how a stall appears.
        Finish(urb, controlIn ? -EPIPE : 0, {}, controlIn ? 0 : raw->buffer_length - 8);
        return;
      }
      if (isIn) {
        ++inSubmits_;
        if (failReads_ != 0) {
          Finish(urb, -failReads_, {}, 0);
        } else if (!queuedIn_.empty()) {
          // Finish copies from a reference to the front report, so the pop has to come after it.
          Finish(urb, 0, queuedIn_.front(), 0);
          queuedIn_.pop_front();
        } else {
          pending_.push_back(urb);
        }
        return;
      }
      Bytes written;
      if (urb->buffer != nullptr) written.assign(urb->buffer->data, urb->buffer->data + raw->buffer_length);
      writes_.push_back(written);
      // The write is finished before its answers are delivered, so the driver reaps it ahead of a
      // read that carries a reply.
      Finish(urb, 0, {}, raw->buffer_length);
      if (responder_) {
        // The responder runs with mutex_ held, so it must return its reports; calling PushIn or
        // another locking method from it would deadlock.
        for (const Bytes& answer : responder_(written)) DeliverIn(answer);
      }
      return;
    }
    case USBDEVFS_DISCARDURB: {
      // The argument is itself the client's address of the URB to cancel, so it is compared and
      // not followed.
      const auto address = *reinterpret_cast<const std::uint64_t*>(arg->data);
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->urb->client_addr == address) {
          Urb* urb = *it;
          pending_.erase(it);
          // A cancelled transfer still has to be reaped, so it moves to done_ with -ENOENT.
          Finish(urb, -ENOENT, {}, 0);
          return;
        }
      }
      // A transfer that has already finished is no longer in pending_ and ends up here; it can
      // still be reaped.
      return fail(EINVAL);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      // The blocking request does not wait here either. ENODEV comes only once the transfers left
      // by an unplug are all reaped.
      if (done_.empty()) return fail(gone_ ? ENODEV : EAGAIN);
      Urb* urb = done_.front();
      done_.pop_front();
      UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, 8, nullptr);
      // The client gets back the address of the URB it submitted, by which it recognises the
      // transfer. The references held since submission can then go.
      umockdev_ioctl_data_set_ptr(slot, 0, urb->urb);
      g_object_unref(slot);
      g_object_unref(urb->urb);
      if (urb->buffer != nullptr) g_object_unref(urb->buffer);
      delete urb;
      return;
    }
    default:
      return fail(ENOTTY);
  }
}

// Takes mutex_ itself, so the caller must not hold it. Recorded writes, the responder and a set
// read error survive, and so carry over to the next Plug.
void FakeUsbDevice::FreeAll() {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto* queue : {&pending_, &done_}) {
    for (Urb* urb : *queue) {
      g_object_unref(urb->urb);
      if (urb->buffer != nullptr) g_object_unref(urb->buffer);
      delete urb;
    }
    queue->clear();
  }
  queuedIn_.clear();
  claimed_.clear();
  if (fifo_ >= 0) close(fifo_);
  fifo_ = -1;
}

}  // namespace testsupport
