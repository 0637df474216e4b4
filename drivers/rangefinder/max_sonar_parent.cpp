/*
 * Carries the sensor's bytes from the device port to the host. Each chunk goes through the frame
 * cutter, whose events are handled in stream order; a reading then passes the filter, which
 * decides whether a report goes out. Other events end as log lines at most. A port error only logs
 * and sets the quit flag shared with the host link.
 */
#include "drivers/rangefinder/max_sonar_parent.h"

#include "drivers/rangefinder/range_report.h"
#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace {

using rangefinder::FrameEvent;

// Dropped bytes shown in a debug line, at most this many.
constexpr size_t kShownBytes = 16;

// Bytes for a log line: printable ASCII as it is, every other byte as "/"
// and its decimal value (a carriage return is "/13"); long runs are cut.
std::string Shown(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
    // Without the cast, a byte above 0x7F could be negative where char is signed, and 200 would
    // show as "/-56".
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "/" + std::to_string(c);
    }
  }
  if (bytes.size() > kShownBytes) out += "...";
  return out;
}

}  // namespace

cMaxSonarParent::cMaxSonarParent(const rangefinder::FilterSettings& settings) : filter_(settings) {}

void cMaxSonarParent::PortDataAvailable(const std::string& data) {
  if (Globals::DebugMode) QuillardSupport::LogToHost("read (" + rt::ReplaceAll(data, "\r", "") + ")", 4);
  if (!data.empty()) data_received_ = true;
  // The cutter keeps an unfinished frame between calls, so "R04" followed by "5\r" gives one
  // reading of 45, and one chunk can yield no event or several.
  for (const FrameEvent& event : frames_.Add(data)) {
    if (event.kind == FrameEvent::Kind::Reading) {
      HandleRawReading(event.range);
    } else if (event.kind == FrameEvent::Kind::FourDigits) {
      ReportUnreadFrames(event);
    } else {
      LogDropped(event);
    }
  }
}

void cMaxSonarParent::HandleRawReading(int value) {
  // Stamped before the filter decides, so a steady range that is never reported again still counts
  // as a sign of life.
  last_reading_date_ = rt::EventLoop::Instance().Now();
  if (const auto report = filter_.Add(value)) GotReading(*report);
}

void cMaxSonarParent::GotReading(int value) {
  cQuillardCommand report = rangefinder::RangeReport(value);
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(report);
}

void cMaxSonarParent::PortError(const std::string& /*message*/, int code) {
  // The flag set below also stops a second error from being logged.
  if (Globals::DoQuit) return;
  QuillardSupport::LogToHost("MaxSonar port error: " + std::to_string(code) + " restarting interface", 4);
  Globals::DoQuit = true;
}

void cMaxSonarParent::ReportUnreadFrames(const FrameEvent& event) {
  // Said once: the sensor sends several frames a second, and every one of
  // them is of the same kind.
  if (unread_frames_reported_) return;
  unread_frames_reported_ = true;
  QuillardSupport::LogToHost("MaxSonar: frames arrive that this driver does not read: four-digit ranges (" +
                                 rt::ReplaceAll(event.bytes, "\r", "") +
                                 "), from a sensor of the finer-range kind; no range is reported",
                             2);
}

void cMaxSonarParent::LogDropped(const FrameEvent& event) {
  // Checked first so that no text is built for dropped bytes while debug is off.
  if (!Globals::DebugMode) return;
  switch (event.kind) {
    case FrameEvent::Kind::BeforeFrame:
      QuillardSupport::LogToHost("MaxSonar: dropped " + std::to_string(event.bytes.size()) + " bytes before a frame",
                                 4);
      break;
    case FrameEvent::Kind::NotClosed:
      QuillardSupport::LogToHost(
          "MaxSonar: dropped a frame not closed by a carriage return (" + Shown(event.bytes) + ")", 4);
      break;
    case FrameEvent::Kind::NotDigits:
      QuillardSupport::LogToHost("MaxSonar: dropped a frame without three digits (" + Shown(event.bytes) + ")", 4);
      break;
    // PortDataAvailable sends these two kinds elsewhere; they are listed to cover the whole enum.
    case FrameEvent::Kind::Reading:
    case FrameEvent::Kind::FourDigits:
      break;
  }
}
