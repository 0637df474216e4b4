/*
 * Turns received bytes into arrival and departure reports for the host. Each chunk is appended to
 * `buffer`, the cutter for the reader kind takes the complete frames off it, and Record passes
 * each accepted tag to the tag table, which decides whether the sighting is news. Departures come
 * by another path: the main loop calls ProcessTimeouts, which sweeps the same table. The table is
 * thus the shared state that pairs each arrival with a later departure.
 */
#include "drivers/tagreader/rfid.h"

#include <chrono>
#include <utility>

#include "drivers/tagreader/tag_frames.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_command.h"
#include "hostlink/quillard_support.h"
#include "ports/host_log.h"
#include "runtime/event_loop.h"

namespace {

constexpr char kArrived[] = "RFIDSense";
constexpr char kGone[] = "RFIDNoSense";

void Log(const std::string& text, int level) {
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendLog(text, level);
}

// Shared by Send and FitsHostReport, so the length check measures the same kind of packet that is
// sent.
cQuillardCommand Report(const char* mcmd, const std::string& tag) {
  cQuillardCommand report;
  report.SetMulti("mcmd", mcmd);
  report.SetMulti("addr", tag);
  return report;
}

void Send(const char* mcmd, const std::string& tag) {
  cQuillardCommand report = Report(mcmd, tag);
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(report);
}

}  // namespace

namespace tagreader {

// RFIDNoSense has 11 characters and RFIDSense 9, so a tag that fits the departure report also fits
// the arrival report. Without this, a tag could be announced whole and later reported gone under a
// cut name.
bool FitsHostReport(const std::string& tag) {
  // The longer of the two reports decides.
  cQuillardCommand report = Report(kGone, tag);
  // Called for its effect on Clipped, which is read next; the packet itself is not needed.
  report.GetRawCommand();
  return !report.Clipped;
}

double NowSeconds() {
  const auto since = rt::EventLoop::Instance().Now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

}  // namespace tagreader

// Members are initialised in the order of their declaration, so MyType must stay declared before
// Kind, which is worked out from it after the move.
cRFID::cRFID(std::string type, int timeoutSeconds, size_t tableCapacity)
    : MyType(std::move(type)), Kind(tagreader::KindOf(MyType)), Timeout(timeoutSeconds), StateBuffer(tableCapacity) {}

void cRFID::PortDataAvailable(const std::string& data) {
  if (Globals::DebugMode) Log("read " + std::to_string(data.size()) + " bytes (" + data + ")", 4);
  // A chunk may end in the middle of a frame; the unfinished part stays here and is completed by a
  // later call.
  buffer += data;
  switch (Kind) {
    case tagreader::ReaderKind::Orvo:
      ParseOrvo();
      break;
    case tagreader::ReaderKind::Parallax:
      ParseParallax();
      break;
    case tagreader::ReaderKind::Unrecognised:
      buffer.clear();
      // Said once: the reader's data will never mean anything to this run.
      if (!toldUnrecognised_) {
        toldUnrecognised_ = true;
        Log("RFID: reader type (" + MyType + ") is neither TypeParallax nor TypeOrvo; reader data is discarded", 4);
      }
      break;
  }
}

void cRFID::PortError(const std::string& message, int code) { ports::EndOnPortError("RFID", message, code); }

void cRFID::ParseParallax() {
  const tagreader::CutTags cut = tagreader::CutParallaxFrames(buffer);
  if (cut.noiseBytes > 0) {
    Log("RFID: discarded " + std::to_string(cut.noiseBytes) + " bytes outside a tag frame", 4);
  }
  for (const auto& tag : cut.tags) {
    if (tagreader::IsParallaxTag(tag)) {
      Record(tag);
    } else if (Globals::DebugMode) {
      // The frame's bytes are in the debug line of the read that brought it.
      Log("RFID: dropped a frame of " + std::to_string(tag.size()) + " bytes that is no Parallax tag", 4);
    }
  }
  // Runs after the cutting, so only the unfinished remainder counts against the limit: 200 bytes
  // made up of complete frames lose nothing.
  DropOverlongBuffer();
}

void cRFID::ParseOrvo() {
  for (const auto& tag : tagreader::CutOrvoFrames(buffer).tags) Record(tag);
  DropOverlongBuffer();
}

void cRFID::DropOverlongBuffer() {
  const size_t dropped = tagreader::DropOverlongPending(buffer);
  if (dropped > 0) Log("RFID: dropped " + std::to_string(dropped) + " bytes that made no tag frame", 4);
}

void cRFID::Record(const std::string& tag) {
  // Checked before the table is touched, so a tag that cannot be reported whole never takes a
  // place or pushes another tag out.
  if (!tagreader::FitsHostReport(tag)) {
    Log("RFID: dropped a tag of " + std::to_string(tag.size()) + " bytes, too long for a host report", 4);
    return;
  }
  const auto sighting = StateBuffer.See(tag, tagreader::NowSeconds());
  // The departure is sent before the arrival, so the host does not count more tags than the table
  // can hold.
  if (sighting.evicted) {
    Log("RFID: tag table full (" + std::to_string(StateBuffer.Capacity()) +
            " tags); reporting the tag seen longest ago as gone: " + *sighting.evicted,
        4);
    Send(kGone, *sighting.evicted);
  }
  // A repeated sighting only renews the time in the table and sends nothing.
  if (sighting.arrived) Send(kArrived, tag);
}

void cRFID::ProcessTimeouts() {
  // Sweep has already removed these tags, so one that is seen again later is reported as a new
  // arrival.
  for (const auto& tag : StateBuffer.Sweep(tagreader::NowSeconds(), Timeout)) Send(kGone, tag);
}
