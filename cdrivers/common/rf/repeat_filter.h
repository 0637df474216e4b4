// Which radio codes go to the host. A remote repeats each code several
// times; the filter lets one report through per press and drops the
// repeats, by three rules:
//  - keyed codes (X10 and sensor codes, keyed by house, unit and command):
//    a new key is reported at once, or, in stealth mode, only when it comes
//    a second time; the same key again is reported once the window has run
//    out;
//  - security codes: a new key is only remembered, the same key again is
//    reported when the window has run out (stealth mode plays no part);
//  - raw frames: a frame equal to the last one reported is dropped while the
//    last report is still fresh (until a quiet second), whatever the window.
// Every report that goes out starts the repeat window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cdrivers/common/rf/repeat_window.h"

// The house, unit and command bytes of a code's report. After a quiet second
// house and command are 0, which no decoded code carries.
struct RfKey {
  std::uint8_t house = 0;
  std::uint8_t unit = 0;
  std::uint8_t command = 0;

  bool operator==(const RfKey&) const = default;
};

class cRepeatFilter {
 public:
  // Longest raw frame remembered; longer frames are compared on this many
  // bytes and their length.
  static constexpr std::size_t kRawMemory = 32;

  explicit cRepeatFilter(cRepeatWindow::Now now = cRepeatWindow::Clock::now) : window_(std::move(now)) {}

  // Stealth mode is on at start.
  void EnterStealth() {
    stealth_ = true;
    reportSent_ = false;
  }
  void LeaveStealth() { stealth_ = false; }
  bool Stealth() const { return stealth_; }

  // Each rule answers whether the code is reported; the key becomes the last
  // code in every case but the security rule's repeat.
  bool PassKeyed(const RfKey& key);
  bool PassSecurity(const RfKey& key);
  bool PassRaw(std::span<const std::uint8_t> frame) const;
  bool SameAsLastRaw(std::span<const std::uint8_t> frame) const;

  // After a keyed report was written to the host.
  void KeyedSent();
  // After a security report was written to the host.
  void SecuritySent() { window_.Start(); }
  // After a raw report went out, written or not.
  void RawReported(std::span<const std::uint8_t> frame);

  // A second without input: any code counts as new again (the last unit is
  // kept, dim and bright codes refer to it).
  void QuietReset();
  // A frame that broke the protocol: the last code is forgotten.
  void ForgetLastCode();

  const RfKey& LastKey() const { return last_; }
  cRepeatWindow& Window() { return window_; }

 private:
  cRepeatWindow window_;
  bool stealth_ = true;
  // A report went out and nothing has been quiet since.
  bool reportSent_ = false;
  // Dim and bright codes before any code with a unit go to unit 1.
  RfKey last_{0, '0', 0};
  std::array<std::uint8_t, kRawMemory> lastRaw_{};
  std::size_t lastRawLength_ = 0;
};
