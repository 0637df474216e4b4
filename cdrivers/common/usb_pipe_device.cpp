/*
 * Joins the report pipe and the USB layer into one driver device. Opening makes the pipe first,
 * because the USB layer posts its reports and events there; the reading methods take them out
 * again, while writes bypass the pipe. A notice of lost reports is logged by whichever reading
 * method meets it and is not handed to the caller as a message.
 */
#include "cdrivers/common/usb_pipe_device.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/skeleton.h"

namespace {

void LogReportsGone(const UsbDeviceTable& table, std::size_t count, const char* why) {
  LogMessage(std::to_string(count) + " " + table.deviceWord + " reports " + why, kLogError);
}

}  // namespace

UsbPipeDevice::UsbPipeDevice(const UsbDeviceTable& table) : table_(table), usb_(table, pipe_) {}

bool UsbPipeDevice::CreatePipe() {
  // Makes repeated calls harmless: an Open after CreatePipe, or a later Open, keeps the pipe that
  // exists.
  if (pipe_.IsCreated()) return true;
  if (pipe_.Create()) return true;
  LogMessage(table_.pipeFailureText, kLogError);
  return false;
}

DeviceOpenError UsbPipeDevice::Open() {
  if (!CreatePipe()) return DeviceOpenError::kPort;
  if (usb_.Open() == kUsbOpened) return DeviceOpenError::kNone;
  LogMessage(table_.openFailureText, kLogError);
  return DeviceOpenError::kPort;
}

bool UsbPipeDevice::Write(const std::uint8_t* bytes, std::size_t count) {
  return usb_.Write(std::span<const std::uint8_t>(bytes, count)) == 0;
}

void UsbPipeDevice::Close() {
  // Must be asked before usb_.Close(), since the answer picks the log level and closing changes
  // it.
  const bool wasOpen = usb_.IsOpen();
  if (usb_.Close() == 0) return;
  if (wasOpen) {
    LogMessage(table_.closeFailureText, kLogError);
  } else {
    LogDebug(table_.closeFailureText);
  }
}

ssize_t UsbPipeDevice::ReadReport(std::span<std::uint8_t> buffer,
                                  const std::function<void(const UsbMessage&)>& onEvent) {
  const UsbMessage message = pipe_.Read(buffer);
  switch (message.kind) {
    case UsbMessageKind::kReport:
      return static_cast<ssize_t>(message.count);
    case UsbMessageKind::kEnd:
      return 0;
    case UsbMessageKind::kUnplugged:
    case UsbMessageKind::kReadFailed:
      onEvent(message);
      // Not 0, which the loop would take for the end of the stream.
      return kNothingRead;
    case UsbMessageKind::kLost:
      LogReportsGone(table_, message.count, "lost: the driver fell behind");
      return kNothingRead;
    default:
      return -1;
  }
}

UsbMessage UsbPipeDevice::ReadWithin(std::span<std::uint8_t> buffer, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Worked out anew on each pass, so a loss notice does not extend the wait: one arriving 30 ms
    // into 100 ms leaves 70. Rounding up keeps a last fraction of a millisecond from becoming a
    // zero wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    const UsbMessage message = pipe_.ReadWithin(buffer, left > 0 ? static_cast<int>(left) : 0);
    if (message.kind != UsbMessageKind::kLost) return message;
    LogReportsGone(table_, message.count, "lost: the driver fell behind");
  }
}

UsbMessage UsbPipeDevice::ReadUntil(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
  if (!pipe_.IsCreated()) return UsbMessage{};
  for (;;) {
    // The queue is looked at before the deadline, so a message already waiting is returned even
    // when the deadline has passed.
    if (pipe_.HasMessages()) {
      const UsbMessage message = pipe_.ReadWithin(buffer, 0);
      if (message.kind != UsbMessageKind::kLost) return message;
      LogReportsGone(table_, message.count, "lost: the driver fell behind");
      continue;
    }
    // The host is watched while the interface is silent: a quit or the
    // host's loss ends the driver here, other packets wait their turn.
    if (WaitOnDevice(pipe_.ReadDescriptor(), POLLIN, deadline).end != DeviceWaitEnd::kReady) {
      return UsbMessage{UsbMessageKind::kTimeout, 0, 0};
    }
  }
}

void UsbPipeDevice::PauseUntilEvent(std::chrono::milliseconds length) {
  // Reports already queued keep the pipe readable, so the pause then looks
  // for news in short slices instead of waiting on it.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto end = Clock::now() + length;
  while (Clock::now() < end && pipe_.IsCreated() && !pipe_.WaitForEvent(std::chrono::milliseconds::zero())) {
    if (pipe_.HasMessages()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      // With reports queued, a 250 ms pause runs as slices of 100, 100 and 50 ms; an event
      // arriving within a slice is noticed when that slice ends.
      PauseWatchingHost(std::min(kSlice, left));
    } else {
      // An empty pipe can be waited on for the whole remainder; if a report ends the wait, the
      // next pass changes to slices.
      WaitOnDevice(pipe_.ReadDescriptor(), POLLIN, end);
    }
  }
}

void UsbPipeDevice::DropQueuedReports() {
  if (const std::size_t dropped = pipe_.DropReports(); dropped > 0) {
    LogReportsGone(table_, dropped, "dropped unserved");
  }
}
