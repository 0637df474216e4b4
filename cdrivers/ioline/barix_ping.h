// Keeping an eye on the Barix: after a quiet spell the driver sends
// "version" and waits briefly for the answer. Three pings in a row without
// a good answer mean the device is gone, and the driver ends like it does
// when the device closes the link.
#pragma once

#include <string_view>

// Whether a line is the device's answer to "version": it begins with that
// word (the first letter in either case).
bool IsPingAnswer(std::string_view line);

class cPingCountdown {
 public:
  // Quiet seconds before the first ping, and after a good one.
  static constexpr int kAfterGoodPing = 30;
  // Quiet seconds before a ping is tried again.
  static constexpr int kAfterFailedPing = 10;
  // Quiet seconds after the device last sent something.
  static constexpr int kAfterDeviceData = 60;
  // Pings in a row without a good answer before the device is given up.
  static constexpr int kFailuresAllowed = 3;

  // One second without device data; answers whether to ping now.
  bool QuietSecond();
  // The device sent something.
  void DeviceSpoke() { pingCount_ = kAfterDeviceData; }
  // The outcome of a ping; answers whether the device is to be given up.
  bool PingAnswered(bool good);

  int FailuresLeft() const { return failuresLeft_; }

 private:
  int pingCount_ = kAfterGoodPing;
  int failuresLeft_ = kFailuresAllowed;
};
