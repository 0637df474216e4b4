/*
 * Judges each reception against the remembered key or frame and, for keyed and security codes, the
 * repeat window. The Pass methods never start the window: after a code passes, the caller must
 * call KeyedSent, SecuritySent or RawReported. The keyed and raw rules share reportSent_.
 */
#include "cdrivers/common/rf/repeat_filter.h"

#include <algorithm>

#include "cdrivers/common/logging.h"

bool cRepeatFilter::PassKeyed(const RfKey& key) {
  bool report;
  if (!(key == last_)) {
    LogDebug("NOT A DUPE");
    report = !stealth_;
    if (stealth_) reportSent_ = false;
  } else {
    LogDebug("IS A DUPE");
    // In stealth mode the first report of a key ignores the window, which may still be running for
    // the previous key.
    report = (stealth_ && !reportSent_) || !window_.Running();
  }
  last_ = key;
  return report;
}

bool cRepeatFilter::PassSecurity(const RfKey& key) {
  if (!(key == last_)) {
    LogDebug("NOT A DUPE");
    last_ = key;
    return false;
  }
  LogDebug("IS A DUPE");
  return !window_.Running();
}

bool cRepeatFilter::SameAsLastRaw(std::span<const std::uint8_t> frame) const {
  if (frame.size() != lastRawLength_) return false;
  const std::size_t kept = std::min(frame.size(), lastRaw_.size());
  return std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(kept), lastRaw_.begin());
}

bool cRepeatFilter::PassRaw(std::span<const std::uint8_t> frame) const {
  // QuietReset leaves the stored frame in place, so the flag is what lets an identical frame
  // through afterwards.
  if (reportSent_ && SameAsLastRaw(frame)) {
    LogDebug("IS A DUPE");
    return false;
  }
  return true;
}

void cRepeatFilter::KeyedSent() {
  reportSent_ = true;
  window_.Start();
}

void cRepeatFilter::RawReported(std::span<const std::uint8_t> frame) {
  const std::size_t kept = std::min(frame.size(), lastRaw_.size());
  std::copy_n(frame.begin(), kept, lastRaw_.begin());
  lastRawLength_ = frame.size();
  reportSent_ = true;
  window_.Start();
}

void cRepeatFilter::QuietReset() {
  reportSent_ = false;
  ForgetLastCode();
}

void cRepeatFilter::ForgetLastCode() {
  last_.house = 0;
  last_.command = 0;
}
