/*
 * Runs a driver process against a fake host and checks both of its sides: packets arriving on the
 * host connection and OUT reports written to the emulated device. Bring-up comes first, since it
 * makes the connection the later sends and waits use. Commands then go out through the host, and
 * their echoes are told from driver reports by length and flag.
 */
#include "tests/support/usb/usb_end_to_end.h"

#include <gtest/gtest.h>

#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

bool IsUsbDriverReport(const CPacket& p) {
  return !p.IsLog() && p.kind != 'E' && p.raw.size() == 16 && (p.Byte(6) & 0x80) != 0;
}

void UsbEndToEnd::StartProgram(const UsbProgramRow& row) {
  driver_ = std::make_unique<DriverProcess>(
      std::vector<std::string>{ProgramPath(row.program), "usb", "127.0.0.1", std::to_string(host_.Port()), row.name});
  ASSERT_TRUE(host_.Accept(5s)) << driver_->Output() << driver_->Errors();
  ASSERT_EQ(host_.ReadGreeting(), std::string("Hello from ") + row.tag + row.name);
}

void UsbEndToEnd::PlugAndStart(AnsweringUsbDevice& device, const UsbProgramRow& row) {
  device.Plug();
  // A fatal failure inside only returns from StartProgram, so it is checked here before waiting on
  // a driver that never connected.
  ASSERT_NO_FATAL_FAILURE(StartProgram(row));
  ASSERT_TRUE(stream_.WaitForLog(row.tag + std::string("Ready !"), 15s)) << stream_.Transcript();
  for (const std::string& line : row.startLines) {
    ASSERT_TRUE(stream_.WaitForLog(row.tag + line, 10s)) << line << "\n" << stream_.Transcript();
  }
  ASSERT_TRUE(device.Device().WaitForWrites(row.startWrites.size(), 5s));
  EXPECT_EQ(device.Device().Writes(), row.startWrites);
  // Otherwise the start's reports would satisfy StartWaitingCommands' wait for one write at once.
  device.Device().ClearWrites();
}

void UsbEndToEnd::Quit() {
  // Fixture and base destructors both call this; with no driver, or one already ended, it does
  // nothing.
  if (driver_ && driver_->Running()) {
    host_.Send(EncodeCCcm('Q'));
    driver_->WaitForExit(5s);
  }
}

void UsbEndToEnd::StartWaitingCommands(AnsweringUsbDevice& device, const UsbProgramRow& row) {
  // Silenced before sending, so that even the first command finds no answer.
  device.SetAnswering(false);
  std::string commands;
  for (int i = 0; i < row.waitingRepeats; ++i) {
    commands += EncodeCHostPacket(row.waitingCommand.fields, row.waitingCommand.header);
  }
  host_.Send(commands);
  ASSERT_TRUE(device.Device().WaitForWrites(1, 5s)) << stream_.Transcript();
}

int UsbEndToEnd::EchoesReceived() {
  int echoes = 0;
  for (const CPacket& p : stream_.Pump()) {
    if (!p.IsLog() && p.kind != 'E' && !IsUsbDriverReport(p)) ++echoes;
  }
  return echoes;
}

int UsbEndToEnd::SendAndEcho(const std::string& packet, std::chrono::milliseconds timeout) {
  host_.Send(packet);
  const auto echo = stream_.WaitFor(
      [&](const CPacket& p) {
        return !p.IsLog() && p.kind != 'E' && !IsUsbDriverReport(p) && p.raw.size() == packet.size();
      },
      timeout);
  EXPECT_TRUE(echo.has_value()) << stream_.Transcript();
  // A time-out records a non-fatal failure and gives -1, so the caller's test carries on.
  return echo ? echo->Byte(7) : -1;
}

std::optional<CPacket> UsbEndToEnd::NextReport(std::chrono::milliseconds timeout) {
  return stream_.WaitFor(IsUsbDriverReport, timeout);
}

}  // namespace testsupport
