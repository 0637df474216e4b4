// The Vosket X10 interface driver: host X10 commands go to the interface in
// its character form, powerline traffic the interface hears comes back to
// the host as X10 reports, and a minute without traffic pings the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/x10line/vosket_link.h"
#include "cdrivers/x10line/vosket_receiver.h"

extern const DriverProfile kVosketProfile;

class cVosketDriver : public iCDriver {
 public:
  void Initialise() override;
  void Start(int argc, char** argv) override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  // Waits of the command handshake; tests shorten them.
  VosketTiming& Timing() { return timing_; }

 private:
  // Where a command's handshake hands the bytes of reports it reads.
  VosketReportTap ReportTap();
  // Hands a byte to the report reader when it belongs to a report; answers
  // whether it did.
  bool TakeReportByte(std::uint8_t byte);
  void Deliver(const std::vector<VosketEvent>& events);

  VosketTiming timing_;
  cVosketReceiver receiver_;
};
