#include "cdrivers/common/usb_report_pipe.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// First byte of every message.
constexpr std::uint8_t kTagReport = 'R';
constexpr std::uint8_t kTagUnplugged = 'U';
constexpr std::uint8_t kTagReadFailed = 'F';

// Largest message: the tag and a report of the largest interrupt packet.
constexpr std::size_t kMaxMessage = 1 + 1024;

}  // namespace

bool UsbReportPipe::Create() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  return true;
}

void UsbReportPipe::Post(const std::uint8_t* bytes, std::size_t count) {
  if (!writeEnd_.valid()) return;
  ssize_t sent;
  do {
    sent = send(writeEnd_.get(), bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) dropped_.fetch_add(1);
}

void UsbReportPipe::PostReport(std::span<const std::uint8_t> report) {
  std::array<std::uint8_t, kMaxMessage> message{};
  const std::size_t count = std::min(report.size(), message.size() - 1);
  message[0] = kTagReport;
  std::copy_n(report.begin(), count, message.begin() + 1);
  Post(message.data(), count + 1);
}

void UsbReportPipe::PostUnplugged() { Post(&kTagUnplugged, 1); }

void UsbReportPipe::PostReadFailed(int error) {
  std::uint8_t message[1 + sizeof error];
  message[0] = kTagReadFailed;
  std::memcpy(message + 1, &error, sizeof error);
  Post(message, sizeof message);
}

UsbMessage UsbReportPipe::Read(std::span<std::uint8_t> buffer) {
  std::array<std::uint8_t, kMaxMessage> message{};
  ssize_t got;
  do {
    got = recv(readEnd_.get(), message.data(), message.size(), 0);
  } while (got < 0 && errno == EINTR);
  UsbMessage result;
  if (got == 0) {
    result.kind = UsbMessageKind::kEnd;
    return result;
  }
  if (got < 0) return result;
  switch (message[0]) {
    case kTagReport:
      result.kind = UsbMessageKind::kReport;
      result.count = std::min(static_cast<std::size_t>(got) - 1, buffer.size());
      std::copy_n(message.begin() + 1, result.count, buffer.begin());
      break;
    case kTagUnplugged:
      result.kind = UsbMessageKind::kUnplugged;
      break;
    case kTagReadFailed:
      result.kind = UsbMessageKind::kReadFailed;
      if (got >= static_cast<ssize_t>(1 + sizeof result.error)) {
        std::memcpy(&result.error, message.data() + 1, sizeof result.error);
      }
      break;
    default:
      break;
  }
  return result;
}

UsbMessage UsbReportPipe::ReadWithin(std::span<std::uint8_t> buffer, int timeoutMs) {
  pollfd waiter{readEnd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiter, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return UsbMessage{UsbMessageKind::kTimeout, 0, 0};
  if (ready < 0) return UsbMessage{};
  return Read(buffer);
}

void UsbReportPipe::Close() {
  writeEnd_.reset();
  readEnd_.reset();
}
