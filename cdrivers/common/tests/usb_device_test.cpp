// The USB layer against a device on the emulated bus: the real libusb code
// path from hotplug to transfers.
#include "cdrivers/common/usb_device.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/numbered_report.h"
#include "cdrivers/common/usb_pipe_device.h"
#include "tests/support/deadline.h"
#include "tests/support/usb/fake_usb_device.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::FakeUsbDevice;

const DriverProfile kProfile = UsbDriverProfile({.tag = "USB: ",
                                                   .banner = "",
                                                   .longestHostPacket = 62,
                                                   .deviceReadSize = 100,
                                                   .logTextLimit = 195,
                                                   .hexDumpLimit = 254},
                                                  "pnx-test");

UsbDeviceTable TestTable() {
  UsbDeviceTable t;
  t.deviceWord = "TESTDEV";
  t.vendorId = 0x1234;
  t.productId = 0x0007;
  t.reportSize = 8;
  t.readTimeout = 200ms;
  t.writeTimeout = 500ms;
  t.notFoundText = "No TESTDEV Found";
  t.interfaceOpenFailureText = "TESTDEV - cannot open";
  return t;
}

FakeUsbDevice::Layout TestLayout() {
  FakeUsbDevice::Layout layout;
  layout.vendorId = 0x1234;
  layout.productId = 0x0007;
  return layout;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const testsupport::Deadline deadline(timeout);
  while (!done()) {
    if (deadline.Passed()) return false;
    usleep(5000);
  }
  return true;
}

bool HasLog(const std::vector<std::pair<int, std::string>>& logs, const std::string& text) {
  for (const auto& [level, logged] : logs) {
    if (logged == "USB: " + text) return true;
  }
  return false;
}

class UsbDeviceTest : public testing::Test {
 protected:
  UsbDeviceTest() : host_(kProfile) { EXPECT_TRUE(pipe_.Create()); }

  UsbMessage Next(std::chrono::milliseconds timeout = 3s) {
    return pipe_.ReadWithin(buffer_, static_cast<int>(timeout.count()));
  }

  HostCapture host_;
  UsbDeviceTable table_ = TestTable();
  UsbReportPipe pipe_;
  std::array<std::uint8_t, 64> buffer_{};
};

TEST_F(UsbDeviceTest, OpensAnAttachedDeviceWritesAndReadsReports) {
  FakeUsbDevice device(TestLayout());
  device.Plug();
  UsbDevice usb(table_, pipe_);
  ASSERT_EQ(usb.Open(), kUsbOpened);
  EXPECT_TRUE(usb.IsOpen());
  EXPECT_EQ(device.Claimed(), std::set<int>{0});

  const Bytes report = {0x04, 0x66};
  EXPECT_EQ(usb.Write(report), 0);
  ASSERT_TRUE(device.WaitForWrites(1, 3s));
  EXPECT_EQ(device.Writes()[0], report);

  // Longer than one read's time-out: a quiet device is not a failure.
  ASSERT_TRUE(device.WaitForReader(3s));
  usleep(450 * 1000);
  device.PushIn({0x5A, 0x02, 0x00, 0x66});
  device.PushIn({0x55});
  UsbMessage first = Next();
  ASSERT_EQ(first.kind, UsbMessageKind::kReport);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + first.count), (Bytes{0x5A, 0x02, 0x00, 0x66}));
  UsbMessage second = Next();
  ASSERT_EQ(second.kind, UsbMessageKind::kReport);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + second.count), Bytes{0x55});

  EXPECT_EQ(usb.Close(), 0);
  EXPECT_FALSE(usb.IsOpen());
  EXPECT_TRUE(device.Claimed().empty());
  // Closing twice finds no interface the second time.
  EXPECT_EQ(usb.Close(), 1);
}

TEST_F(UsbDeviceTest, AbsentDeviceIsReportedAndALaterArrivalIsTaken) {
  UsbDevice usb(table_, pipe_);
  EXPECT_EQ(usb.Open(), kUsbNotFound);
  EXPECT_TRUE(HasLog(host_.Logs(), "No TESTDEV Found"));
  EXPECT_EQ(usb.Write(Bytes{0x8B}), kUsbWriteFailed);

  FakeUsbDevice device(TestLayout());
  device.Plug();
  ASSERT_TRUE(Eventually([&] { return usb.IsOpen(); }));
  EXPECT_EQ(usb.Write(Bytes{0x8B}), 0);
  ASSERT_TRUE(device.WaitForWrites(1, 3s));
}

TEST_F(UsbDeviceTest, UnplugIsToldOnceAndTheDeviceCanBeReleased) {
  FakeUsbDevice device(TestLayout());
  device.Plug();
  UsbDevice usb(table_, pipe_);
  ASSERT_EQ(usb.Open(), kUsbOpened);
  ASSERT_TRUE(device.WaitForReader(3s));

  device.Unplug();
  EXPECT_EQ(Next().kind, UsbMessageKind::kUnplugged);
  EXPECT_FALSE(usb.IsOpen());
  // The failed read and the hotplug departure are one unplug.
  EXPECT_EQ(Next(500ms).kind, UsbMessageKind::kTimeout);
  EXPECT_EQ(usb.Write(Bytes{0x8B}), kUsbWriteFailed);
  usb.Release();
  EXPECT_EQ(usb.Write(Bytes{0x8B}), kUsbWriteFailed);

  // Plugged in again: found by a new open.
  EXPECT_EQ(usb.Close(), 1);
  FakeUsbDevice again(TestLayout());
  again.Plug();
  ASSERT_EQ(usb.Open(), kUsbOpened);
  EXPECT_EQ(usb.Write(Bytes{0x8B}), 0);
}

// Once the device sees the driver's read, the driver can write to it: a
// peer that answers the read with a command must not find it closed, on
// the first plug or on any later one.
TEST_F(UsbDeviceTest, ADeviceThatIsReadIsOpenForWrites) {
  FakeUsbDevice device(TestLayout());
  UsbDevice usb(table_, pipe_);
  EXPECT_EQ(usb.Open(), kUsbNotFound);
  for (int plug = 0; plug < 5; ++plug) {
    SCOPED_TRACE(plug);
    device.Plug();
    ASSERT_TRUE(device.WaitForReader(3s));
    EXPECT_EQ(usb.Write(Bytes{0x8B}), 0);
    device.Unplug();
    ASSERT_EQ(Next().kind, UsbMessageKind::kUnplugged);
    usb.Release();
  }
}

TEST_F(UsbDeviceTest, FailedReadIsToldToTheMainLoop) {
  FakeUsbDevice device(TestLayout());
  device.Plug();
  UsbDevice usb(table_, pipe_);
  ASSERT_EQ(usb.Open(), kUsbOpened);
  ASSERT_TRUE(device.WaitForReader(3s));
  device.FailReads(EPROTO);
  const UsbMessage message = Next();
  ASSERT_EQ(message.kind, UsbMessageKind::kReadFailed);
  EXPECT_EQ(UsbReaderFailureText(table_, message.error), "TESTDEV - (Reader) Device not responding");
}

// A device that fails every read is read again, but not in a busy loop:
// at once after the first failure, then after pauses that double from
// 10 ms (about eight reads in the first second, where reading again at
// once made thousands). Once it answers, its reports come promptly and
// none is lost, and the pauses start short again.
TEST_F(UsbDeviceTest, ReadAgainAfterFailureKeepsReadingWithoutSpinning) {
  table_.readAgainAfterFailure = true;
  FakeUsbDevice device(TestLayout());
  device.Plug();
  UsbDevice usb(table_, pipe_);
  ASSERT_EQ(usb.Open(), kUsbOpened);
  ASSERT_TRUE(device.WaitForReader(3s));

  const auto readsWhileFailing = [&] {
    const std::size_t before = device.InSubmits();
    device.FailReads(EPROTO);
    // The failures are not the main loop's business.
    EXPECT_EQ(Next(1000ms).kind, UsbMessageKind::kTimeout);
    return device.InSubmits() - before;
  };
  const std::size_t first = readsWhileFailing();
  EXPECT_GE(first, 4u);
  EXPECT_LE(first, 12u);

  device.FailReads(0);
  const auto recovered = std::chrono::steady_clock::now();
  device.PushIn({0x42});
  device.PushIn({0x43});
  for (const std::uint8_t expected : {0x42, 0x43}) {
    const UsbMessage message = Next();
    ASSERT_EQ(message.kind, UsbMessageKind::kReport);
    EXPECT_EQ(buffer_[0], expected);
  }
  // Within the longest pause (1 s) and a margin.
  EXPECT_LT(std::chrono::steady_clock::now() - recovered, 2s);

  // A successful read ended the pauses: short ones again.
  const std::size_t second = readsWhileFailing();
  EXPECT_GE(second, 4u);
  EXPECT_LE(second, 12u);
  EXPECT_EQ(usb.Close(), 0);
}

TEST_F(UsbDeviceTest, ShortReportsAreDroppedWhenOnlyFullOnesCount) {
  table_.onlyFullReports = true;
  FakeUsbDevice device(TestLayout());
  device.Plug();
  UsbDevice usb(table_, pipe_);
  ASSERT_EQ(usb.Open(), kUsbOpened);
  device.PushIn({0x01, 0x02});
  device.PushIn({1, 2, 3, 4, 5, 6, 7, 8});
  const UsbMessage message = Next();
  ASSERT_EQ(message.kind, UsbMessageKind::kReport);
  EXPECT_EQ(message.count, 8u);
}

TEST_F(UsbDeviceTest, FixedWriteSizePadsEveryReport) {
  table_.writeSize = 8;
  FakeUsbDevice device(TestLayout());
  device.Plug();
  UsbDevice usb(table_, pipe_);
  ASSERT_EQ(usb.Open(), kUsbOpened);
  EXPECT_EQ(usb.Write(Bytes{0x44, 0x55}), 0);
  ASSERT_TRUE(device.WaitForWrites(1, 3s));
  EXPECT_EQ(device.Writes()[0], (Bytes{0x44, 0x55, 0, 0, 0, 0, 0, 0}));
}

// Lost and unserved reports each leave one level-4 line with their count;
// the loop's read and the acknowledgement wait both tell of a loss.
TEST_F(UsbDeviceTest, LostAndUnservedReportsAreLogged) {
  UsbPipeDevice device(table_);
  ASSERT_TRUE(device.CreatePipe());
  constexpr int kFull = static_cast<int>(UsbReportPipe::kDefaultMostReports);
  const auto noEvent = [](const UsbMessage&) { ADD_FAILURE() << "no event was posted"; };

  for (int n = 0; n < kFull + 2; ++n) device.Pipe().PostReport(NumberedReport(n));
  for (int n = 0; n < kFull; ++n) ASSERT_EQ(device.ReadReport(buffer_, noEvent), 3);
  EXPECT_EQ(device.ReadReport(buffer_, noEvent), kNothingRead);

  for (int n = 0; n < kFull + 1; ++n) device.Pipe().PostReport(NumberedReport(n));
  EXPECT_EQ(device.ReadWithin(buffer_, 0).kind, UsbMessageKind::kReport);
  device.Pipe().PostReport(NumberedReport(kFull + 1));  // after the loss
  int reports = 1;
  while (device.ReadWithin(buffer_, 0).kind == UsbMessageKind::kReport) ++reports;
  EXPECT_EQ(reports, kFull + 1);
  EXPECT_EQ(ReportNumber(buffer_.data()), kFull + 1);

  for (int n = 0; n < 5; ++n) device.Pipe().PostReport(NumberedReport(n));
  device.DropQueuedReports();
  device.DropQueuedReports();  // nothing left: no line
  const std::vector<std::pair<int, std::string>> expected = {
      {kLogError, "USB: 2 TESTDEV reports lost: the driver fell behind"},
      {kLogError, "USB: 1 TESTDEV reports lost: the driver fell behind"},
      {kLogError, "USB: 5 TESTDEV reports dropped unserved"},
  };
  EXPECT_EQ(host_.Logs(), expected);
}

}  // namespace
