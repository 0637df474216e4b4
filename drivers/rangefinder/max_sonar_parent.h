// The range-finder driver object: it takes the sensor's bytes from the
// device port, cuts them into range frames, runs each reading through the
// most-frequent-value filter and sends the host the filtered range whenever
// it has moved by the threshold. It also keeps when the latest reading came,
// for the reading watchdog, and ends the driver on a port error.
#pragma once

#include <optional>
#include <string>

#include "drivers/rangefinder/filter_settings.h"
#include "drivers/rangefinder/mode_filter.h"
#include "drivers/rangefinder/range_frames.h"
#include "ports/abstract_port.h"
#include "runtime/event_loop.h"

class cMaxSonarParent : public iAbstractPortReceiver {
 public:
  explicit cMaxSonarParent(const rangefinder::FilterSettings& settings);

  // One reading into the filter; a filtered range that has moved far enough
  // goes to the host.
  void HandleRawReading(int value);
  // Sends the host the report of `value` (unit A1, four hexadecimal digits).
  void GotReading(int value);

  // --- from the device port ---
  // Every chunk as read. In debug mode it is logged first ("read (...)",
  // carriage returns left out); frames that do not hold a range are dropped
  // with a debug line and never reach the filter. Well-formed frames of a
  // four-digit sensor are dropped too; the first of them is logged at level
  // 2 whatever the debug flag.
  void PortDataAvailable(const std::string& data) override;
  // Ends the driver with "MaxSonar port error: <code> restarting interface";
  // nothing when it is already ending.
  void PortError(const std::string& message, int code) override;

  // Whether any byte has come from the sensor, a reading or not.
  bool DataReceived() const { return data_received_; }
  // When the latest reading came, on the event loop's clock; empty until the
  // first one.
  std::optional<rt::TimePoint> LastReadingDate() const { return last_reading_date_; }
  // The range last reported to the host, if any.
  std::optional<int> LastReading() const { return filter_.LastReported(); }

 private:
  void LogDropped(const rangefinder::FrameEvent& event);
  // Tells the host, once, that frames come that this driver does not read.
  void ReportUnreadFrames(const rangefinder::FrameEvent& event);

  rangefinder::RangeFrameCutter frames_;
  rangefinder::ModeFilter filter_;
  std::optional<rt::TimePoint> last_reading_date_;
  bool data_received_ = false;
  bool unread_frames_reported_ = false;
};
