#include "cdrivers/common/usb_device.h"

#include <libusb-1.0/libusb.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/usb_endpoints.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ContextDeleter {
  void operator()(libusb_context* context) const { libusb_exit(context); }
};

// How long Close and Release wait for the reader's cancelled transfer.
constexpr auto kReaderStopWait = std::chrono::seconds(3);
// Slice of the USB task's event wait; Close also wakes it at once.
constexpr auto kEventSlice = std::chrono::milliseconds(200);
// Slice of the event wait of a caller stopping a reader.
constexpr timeval kStopSlice{0, 50000};
// A device that fails every read (a stalled endpoint fails at once) is read
// again at once after its first failure, then after a pause that doubles
// from the first to the longest while the failures go on: the USB task
// must not spin a core for as long as the device stays that way. A
// successful read ends the pauses.
constexpr auto kFirstReadPause = std::chrono::milliseconds(10);
constexpr auto kLongestReadPause = std::chrono::milliseconds(1000);

// The pause before the next read after `failures` failed reads in a row;
// none after the first.
Clock::duration PauseAfterFailures(int failures) {
  if (failures <= 1) return Clock::duration::zero();
  auto pause = std::chrono::duration_cast<Clock::duration>(kFirstReadPause);
  for (int i = 2; i < failures && pause < kLongestReadPause; ++i) pause *= 2;
  return std::min<Clock::duration>(pause, kLongestReadPause);
}

int ErrorOfStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    default:
      return LIBUSB_ERROR_IO;
  }
}

void CloseLog(const char* text) { LogToSystem(LOG_ALERT, text); }

}  // namespace

// One opened device: the handle, the claimed interface and the IN transfer
// that reads it. A session's handle is closed only with its reader stopped
// (no transfer in flight, none waiting to be made again): libusb drops the
// bookkeeping of a transfer that is still in flight when its handle closes.
struct UsbSession {
  UsbDevice::State* owner = nullptr;
  libusb_device* device = nullptr;
  libusb_device_handle* handle = nullptr;
  bool claimed = false;
  int interfaceNumber = 0;
  UsbEndpoints endpoints;
  libusb_transfer* transfer = nullptr;
  std::vector<std::uint8_t> buffer;

  std::atomic<bool> gone{false};
  // The rest is guarded by readerMutex.
  std::mutex readerMutex;
  bool stopping = false;
  // The transfer is in flight, or waiting to be made again (retryAt).
  bool reading = false;
  std::optional<Clock::time_point> retryAt;
  // Failed reads in a row, for the pause before the next one.
  int failures = 0;

  UsbSession() = default;
  UsbSession(const UsbSession&) = delete;
  UsbSession& operator=(const UsbSession&) = delete;
  ~UsbSession() { CloseHandle(); }

  // Releases the interface and closes the handle: 0, or the step that
  // failed (3 release, 4 close cannot fail in libusb).
  int CloseHandle() {
    int result = 0;
    if (claimed && handle != nullptr) {
      // The interface of a device that left went with it: nothing to refuse.
      const int released = libusb_release_interface(handle, interfaceNumber);
      if (released != 0 && released != LIBUSB_ERROR_NO_DEVICE) result = 3;
    }
    claimed = false;
    if (handle != nullptr) libusb_close(handle);
    handle = nullptr;
    if (transfer != nullptr) libusb_free_transfer(transfer);
    transfer = nullptr;
    if (device != nullptr) libusb_unref_device(device);
    device = nullptr;
    return result;
  }

  // With readerMutex held: the transfer will not be made again.
  void FinishReadingLocked() {
    reading = false;
    retryAt.reset();
  }

  // Called on the caller's thread: true once no transfer is in flight and
  // none will be made. Handles libusb's events itself while it waits, so it
  // serves whether the USB task runs or not.
  bool StopReading(libusb_context* context) {
    {
      const std::lock_guard<std::mutex> lock(readerMutex);
      stopping = true;
      if (!reading) return true;
      if (retryAt) {
        // Between two tries: nothing is in flight.
        FinishReadingLocked();
        return true;
      }
      libusb_cancel_transfer(transfer);
    }
    const auto deadline = Clock::now() + kReaderStopWait;
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(readerMutex);
        if (!reading) return true;
      }
      if (Clock::now() >= deadline) return false;
      timeval slice = kStopSlice;
      libusb_handle_events_timeout_completed(context, &slice, nullptr);
    }
  }
};

struct UsbDevice::State {
  const UsbDeviceTable& table;
  UsbReportPipe& pipe;
  std::unique_ptr<libusb_context, ContextDeleter> context;
  libusb_hotplug_callback_handle hotplug = 0;
  bool hotplugRegistered = false;
  std::thread task;
  std::atomic<bool> stopTask{false};

  mutable std::mutex mutex;
  std::shared_ptr<UsbSession> session;
  // Sessions of devices that left, set aside by the USB task for the
  // caller's thread to close.
  std::vector<std::shared_ptr<UsbSession>> retired;
  // Sessions whose reader would not stop: kept, never freed under a
  // transfer that libusb may still touch.
  std::vector<std::shared_ptr<UsbSession>> stuck;

  State(const UsbDeviceTable& t, UsbReportPipe& p) : table(t), pipe(p) {}

  ~State() {
    StopTask();
    if (hotplugRegistered) libusb_hotplug_deregister_callback(context.get(), hotplug);
  }

  void StopTask() {
    if (!task.joinable()) return;
    stopTask = true;
    libusb_interrupt_event_handler(context.get());
    task.join();
  }

  void StartTask() {
    stopTask = false;
    task = std::thread([this] { RunTask(); });
  }

  // Closes what the USB task set aside.
  void CloseRetired() {
    std::vector<std::shared_ptr<UsbSession>> gone;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      gone.swap(retired);
    }
    for (auto& session : gone) {
      if (session->StopReading(context.get())) {
        session->CloseHandle();
      } else {
        stuck.push_back(std::move(session));
      }
    }
  }

  void RunTask() {
    while (!stopTask) {
      auto wait = std::chrono::duration_cast<std::chrono::microseconds>(kEventSlice);
      if (const auto retry = RetryTime()) {
        const auto untilRetry = std::chrono::ceil<std::chrono::microseconds>(*retry - Clock::now());
        wait = std::clamp(untilRetry, std::chrono::microseconds::zero(), wait);
      }
      timeval slice{static_cast<time_t>(wait.count() / 1000000), static_cast<suseconds_t>(wait.count() % 1000000)};
      libusb_handle_events_timeout_completed(context.get(), &slice, nullptr);
      RetryDueRead();
    }
  }

  // When the open device's next read is due after a failure, if it waits.
  std::optional<Clock::time_point> RetryTime() {
    const std::shared_ptr<UsbSession> current = Current();
    if (!current) return std::nullopt;
    const std::lock_guard<std::mutex> lock(current->readerMutex);
    return current->retryAt;
  }

  void RetryDueRead() {
    const std::shared_ptr<UsbSession> current = Current();
    if (!current) return;
    const std::lock_guard<std::mutex> lock(current->readerMutex);
    if (!current->retryAt || Clock::now() < *current->retryAt) return;
    current->retryAt.reset();
    SubmitAgainLocked(*current);
  }

  // With the session's readerMutex held and its transfer not in flight:
  // makes the transfer again, unless the reader is being stopped.
  void SubmitAgainLocked(UsbSession& s) {
    if (s.stopping) {
      s.FinishReadingLocked();
      return;
    }
    const int submitted = libusb_submit_transfer(s.transfer);
    if (submitted == 0) return;
    if (submitted == LIBUSB_ERROR_NO_DEVICE) {
      MarkGone(s);
    } else {
      pipe.PostReadFailed(submitted);
    }
    s.FinishReadingLocked();
  }

  void MarkGone(UsbSession& gone) {
    if (!gone.gone.exchange(true)) pipe.PostUnplugged();
  }

  static void LIBUSB_CALL OnInTransfer(libusb_transfer* transfer) {
    auto* session = static_cast<UsbSession*>(transfer->user_data);
    State& state = *session->owner;
    const UsbDeviceTable& table = state.table;
    const std::lock_guard<std::mutex> lock(session->readerMutex);
    int error = 0;
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED: {
        session->failures = 0;
        const auto count = static_cast<std::size_t>(transfer->actual_length);
        if (count > 0 && (!table.onlyFullReports || count == table.reportSize)) {
          state.pipe.PostReport(std::span<const std::uint8_t>(transfer->buffer, count));
        }
        break;
      }
      case LIBUSB_TRANSFER_TIMED_OUT:
        break;  // a quiet device: read again
      case LIBUSB_TRANSFER_CANCELLED:
        session->FinishReadingLocked();
        return;
      case LIBUSB_TRANSFER_NO_DEVICE:
        state.MarkGone(*session);
        session->FinishReadingLocked();
        return;
      default:
        error = ErrorOfStatus(transfer->status);
        break;
    }
    if (error != 0 && !session->stopping) {
      if (!table.readAgainAfterFailure) {
        state.pipe.PostReadFailed(error);
        session->FinishReadingLocked();
        return;
      }
      if (session->failures < std::numeric_limits<int>::max()) ++session->failures;
      const auto pause = PauseAfterFailures(session->failures);
      if (pause > Clock::duration::zero()) {
        // The USB task makes the transfer again when the pause is over.
        session->retryAt = Clock::now() + pause;
        return;
      }
    }
    state.SubmitAgainLocked(*session);
  }

  // Opens a device of the table's kind when none is open: from the first
  // enumeration on the caller's thread, or from a later arrival on the USB
  // task.
  // Sets a session aside for the caller's thread to close (see UsbSession).
  void Retire(std::shared_ptr<UsbSession> session) {
    const std::lock_guard<std::mutex> lock(mutex);
    retired.push_back(std::move(session));
  }

  void Adopt(libusb_device* device) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (session && !session->gone) return;
    }
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0) {
      LogMessage(table.interfaceOpenFailureText, kLogError);
      return;
    }
    auto opened = std::make_shared<UsbSession>();
    opened->owner = this;
    opened->device = libusb_ref_device(device);
    opened->handle = handle;
    opened->interfaceNumber = table.interfaceNumber;
    opened->endpoints = FindInterruptEndpoints(device, table.interfaceNumber);
    if (!opened->endpoints.Found()) {
      LogMessage(std::string(table.deviceWord) + " - (Open) Could not get USB Interface.", kLogError);
      Retire(std::move(opened));
      return;
    }
    // Takes the interface from a kernel driver that holds it, and gives it
    // back at release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, table.interfaceNumber) != 0) {
      LogMessage(table.interfaceOpenFailureText, kLogError);
      Retire(std::move(opened));
      return;
    }
    opened->claimed = true;
    opened->buffer.assign(std::max<std::size_t>(table.reportSize, 1), 0);
    opened->transfer = libusb_alloc_transfer(0);
    UsbSession& adopted = *opened;
    // The session is the open device before its first read is asked for:
    // whoever sees that read at the device (and sends a command on the
    // strength of it) finds the device open for writes.
    const std::lock_guard<std::mutex> reader(adopted.readerMutex);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (session) retired.push_back(std::move(session));
      session = std::move(opened);
    }
    if (adopted.transfer == nullptr) return;  // usable for writes; it only goes unread
    libusb_fill_interrupt_transfer(adopted.transfer, handle, adopted.endpoints.in, adopted.buffer.data(),
                                   static_cast<int>(adopted.buffer.size()), &State::OnInTransfer, &adopted,
                                   static_cast<unsigned>(table.readTimeout.count()));
    adopted.reading = libusb_submit_transfer(adopted.transfer) == 0;
  }

  void Left(libusb_device* device) {
    std::shared_ptr<UsbSession> current;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      current = session;
    }
    if (!current || current->device != device) return;
    MarkGone(*current);
    const std::lock_guard<std::mutex> lock(current->readerMutex);
    current->stopping = true;
    if (!current->reading) return;
    if (current->retryAt) {
      current->FinishReadingLocked();
    } else {
      libusb_cancel_transfer(current->transfer);
    }
  }

  static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                   void* userData) {
    auto* state = static_cast<State*>(userData);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
      state->Adopt(device);
    } else {
      state->Left(device);
    }
    return 0;  // stay registered
  }

  // Without hotplug support the devices present now are looked at once;
  // a departure is then noticed only by the reader.
  void EnumerateOnce() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &list);
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      if (descriptor.idVendor == table.vendorId && descriptor.idProduct == table.productId) Adopt(list[i]);
    }
    if (list != nullptr) libusb_free_device_list(list, 1);
  }

  bool Start() {
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0) return false;
    context.reset(raw);
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
      // ENUMERATE hands an attached device to the callback right here, so
      // a device already plugged in and a later arrival take one path.
      const int registered = libusb_hotplug_register_callback(
          context.get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
          LIBUSB_HOTPLUG_ENUMERATE, table.vendorId, table.productId, LIBUSB_HOTPLUG_MATCH_ANY,
          &State::OnHotplug, this, &hotplug);
      if (registered != 0) return false;
      hotplugRegistered = true;
    } else {
      LogDebug("USB hotplug is not available here: only a device present now is found");
      EnumerateOnce();
    }
    StartTask();
    return true;
  }

  std::shared_ptr<UsbSession> Current() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return session;
  }
};

UsbDevice::UsbDevice(const UsbDeviceTable& table, UsbReportPipe& pipe) : table_(table), pipe_(pipe) {}

UsbDevice::~UsbDevice() {
  // Quietly: the process is ending, the device may have gone long ago.
  if (state_) TearDown();
}

int UsbDevice::TearDown() {
  if (state_->hotplugRegistered) {
    libusb_hotplug_deregister_callback(state_->context.get(), state_->hotplug);
    state_->hotplugRegistered = false;
  }
  // The task first: a device arriving now is opened on the task, and its
  // session must be there to be closed below, not appear after the look.
  state_->StopTask();
  std::shared_ptr<UsbSession> session;
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    session = std::move(state_->session);
  }
  int result = session ? 0 : 2;
  if (session && !session->StopReading(state_->context.get())) {
    result = 5;
    state_->stuck.push_back(std::move(session));
  }
  state_->CloseRetired();
  if (session && session->CloseHandle() != 0) result = 3;
  session.reset();
  if (state_->stuck.empty()) {
    state_.reset();
  } else {
    // libusb still owns a transfer: leave the context to the process's end.
    (void)state_.release();
  }
  return result;
}

int UsbDevice::Open() {
  if (!state_) {
    auto state = std::make_unique<State>(table_, pipe_);
    if (!state->Start()) return kUsbSetupFailed;
    state_ = std::move(state);
    watchStarted_ = true;
  }
  if (IsOpen()) return kUsbOpened;
  LogMessage(table_.notFoundText, kLogError);
  return kUsbNotFound;
}

bool UsbDevice::IsOpen() const {
  if (!state_) return false;
  const auto session = state_->Current();
  return session && !session->gone;
}

namespace {

std::string WriteFailureText(const char* word, int error) {
  switch (error) {
    case LIBUSB_ERROR_TIMEOUT:
      return std::string(word) + " not responding";
    case LIBUSB_ERROR_NO_DEVICE:
      return std::string("No device ") + word + " on write.";
    case LIBUSB_ERROR_NOT_FOUND:
      return std::string(word) + " not open on write.";
    default:
      return "Unknown write error.";
  }
}

}  // namespace

int UsbDevice::Write(std::span<const std::uint8_t> bytes) {
  const auto session = state_ ? state_->Current() : nullptr;
  if (!session || session->handle == nullptr) return kUsbWriteFailed;
  std::vector<std::uint8_t> report(bytes.begin(), bytes.end());
  if (table_.writeSize != 0) report.resize(table_.writeSize, 0);
  int transferred = 0;
  int result = libusb_interrupt_transfer(session->handle, session->endpoints.out, report.data(),
                                         static_cast<int>(report.size()), &transferred,
                                         static_cast<unsigned>(table_.writeTimeout.count()));
  if (result == 0 && transferred == static_cast<int>(report.size())) return 0;
  if (result == 0) result = LIBUSB_ERROR_IO;  // a short write
  if (table_.logWriteFailures) LogDebug(WriteFailureText(table_.deviceWord, result));
  return kUsbWriteFailed;
}

void UsbDevice::Release() {
  if (!state_) return;
  std::shared_ptr<UsbSession> gone;
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->session && state_->session->gone) gone = std::move(state_->session);
  }
  if (!gone) return;
  if (!gone->StopReading(state_->context.get())) {
    CloseLog("Releasing USB: error(3)");
    state_->stuck.push_back(std::move(gone));
    return;
  }
  // The USB task runs on: libusb_close itself keeps event handling (and so
  // any completion) out while it closes the handle.
  state_->CloseRetired();
  const int released = gone->CloseHandle();
  // A device that left refuses the release; the handle is closed anyway.
  if (released != 0) CloseLog("Releasing USB: error(1)");
  if (table_.releasedSystemLogText != nullptr) CloseLog(table_.releasedSystemLogText);
}

int UsbDevice::Close() {
  if (!watchStarted_) {
    CloseLog("Closing USB: error(1)");
    return 1;
  }
  const int step = state_ ? TearDown() : 2;
  switch (step) {
    case 0:
      CloseLog("Closing USB: NO ERROR");
      return 0;
    case 2:
      CloseLog("Closing USB: error(2)");
      return 1;
    case 3:
      CloseLog("Closing USB: error(3)");
      return 1;
    default:
      CloseLog("Closing USB: error(5)");
      return 1;
  }
}

std::string UsbReaderFailureText(const UsbDeviceTable& table, int error) {
  const std::string prefix = std::string(table.deviceWord) + " - (Reader) ";
  switch (error) {
    case LIBUSB_ERROR_NO_DEVICE:
      return prefix + "No Device found";
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_INVALID_PARAM:
      return prefix + "Device not open";
    default:
      return prefix + "Device not responding";
  }
}
