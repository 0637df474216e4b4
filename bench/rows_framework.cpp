// Rows of the framework line drivers that speak to a device of their own:
// the vehicle-detector access point, the hobby board, the tag reader, the
// range finder, the multimeter and the shade interface. Each of these
// drivers keeps state about its device (a detector's last presence, the
// tags in range, a filter window, the last value shown), so each row's
// sequence numbers are chosen so that every valid report changes that state
// and must reach the host.
#include "bench/rows_framework.h"

#include "bench/row_helpers.h"

#include <cstdio>

#include "tests/support/host_packets.h"

namespace bench {
namespace {

using testsupport::EncodeCcm;
using testsupport::EncodeKeyValue;

std::string Named(const char* program, Link link) {
  return std::string(program) + (link == Link::Pty ? " (pty)" : " (tcp)");
}

DriverRow Framework(const char* program, Link link) {
  DriverRow row;
  row.name = Named(program, link);
  row.program = program;
  row.link = link;
  row.format = HostFormat::KeyValue;
  row.quit = EncodeCcm('Q');
  return row;
}

// --- detectorlink: binary frames from the access point, no commands -------
//
// A unit is reported when its presence changes (the first time with
// "UpDt"). The device announces kDetectors detectors as present once the
// driver is ready; report n then turns detector n % kDetectors absent in
// the first half of the sequence and present in the second, so every
// report is a change.

constexpr int kDetectors = 100;
constexpr unsigned kWapId = 0x0A0B0C0D;

std::string WapFrame(int type, unsigned wapId, int wvid, int statusByte) {
  std::string payload;
  for (int shift = 0; shift < 32; shift += 8) payload += Byte(static_cast<int>(wapId >> shift & 0xFF));
  payload += Byte(wvid & 0xFF) + Byte(wvid >> 8 & 0xFF);
  payload += std::string("\x00\x00", 2) + Byte(statusByte);
  return std::string("\x51\x40", 2) + Byte(type) + Byte(0) + Byte(static_cast<int>(payload.size())) + payload + "\x5C";
}

std::string DetectorAddress(unsigned wapId, int wvid) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X%04X", wapId, wvid);
  return text;
}

// Noise, frames the driver only logs, and detectors of other access points.
std::string DetectorJunk(Rng& rng) {
  switch (Between(rng, 0, 4)) {
    case 0:
      // Line noise; no start marker can form in it.
      return RandomBytes(rng, Between(rng, 1, 300), "\x51");
    case 1: {
      // Traffic flow, logged.
      std::string frame = WapFrame(0x62, kWapId, 1, 0);
      const std::string flow = RandomBytes(rng, Between(rng, 4, 40));
      frame[4] = static_cast<char>(flow.size() + 9);
      return frame.insert(frame.size() - 1, flow);
    }
    case 2:
      // A fault other than a low battery (1, 3, 4, 5) or "no fault" (0):
      // logged, or nothing to say.
      return WapFrame(0x63, kWapId, static_cast<int>(Between(rng, 1, kDetectors)),
                      std::vector<int>{0, 1, 3, 4, 5}[Between(rng, 0, 4)]);
    case 3:
      // A frame type the driver does not know.
      return WapFrame(static_cast<int>(Between(rng, 0x70, 0x7F)), kWapId, 1, 1);
    default:
      // One of a few detectors behind another access point.
      return WapFrame(0x61, 0x11121314, static_cast<int>(Between(rng, 1, 8)), static_cast<int>(Between(rng, 0, 1)));
  }
}

DriverRow Detectorlink(Link link) {
  DriverRow row = Framework("detectorlink", link);
  row.commandLine = LineCommandLine("bench", {}, false);
  row.readyAtHost = "Rosim Opening device....";
  for (int wvid = 1; wvid <= kDetectors; ++wvid) row.deviceHello += WapFrame(0x61, kWapId, wvid, 1);
  row.sequenceModulo = 2 * kDetectors;
  row.report = [](int n) {
    const int wvid = 1 + n % kDetectors;
    const bool present = n >= kDetectors;
    return Report{WapFrame(n % 2 ? 0x6A : 0x61, kWapId, wvid, present ? 0x81 : 0x80),
                  EncodeKeyValue({{"mcmd", present ? "ON" : "OFF"}, {"addr", DetectorAddress(kWapId, wvid)}})};
  };
  row.deviceJunk = DetectorJunk;
  return row;
}

// --- boardline: "address=value\r" lines both ways -------------------------

DriverRow Boardline(Link link) {
  DriverRow row = Framework("boardline", link);
  row.commandLine = LineCommandLine("bench", {}, true);
  // The board announces itself; its report shows the driver object exists
  // (unit commands before it are dropped).
  row.readyProbe = "sketch=started\r";
  row.readyAtHost = "started";
  row.sequenceModulo = 1000;
  row.command = [](int n) {
    const std::string id = std::to_string(n);
    Command command;
    command.ackAtHost = EncodeKeyValue({{"mcmd", "ACK"}, {"PkID", id}});
    switch (n % 3) {
      case 0:
        command.fromHost = EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "dimmer"}, {"Valu", id}, {"PkID", id}});
        command.atDevice = "dimmer=" + id + "\r";
        break;
      case 1:
        command.fromHost = EncodeKeyValue({{"mcmd", "ON"}, {"addr", "relay" + id}, {"PkID", id}});
        command.atDevice = "relay" + id + "=on\r";
        break;
      default:
        command.fromHost = EncodeKeyValue({{"mcmd", "OFF"}, {"addr", "relay" + id}, {"PkID", id}});
        command.atDevice = "relay" + id + "=off\r";
        break;
    }
    return command;
  };
  // Every line with an address and a value is reported, whatever it says.
  row.report = [](int n) {
    const std::string addr = "pin" + Digits(n, 3);
    switch (n % 4) {
      case 0:
        return Report{addr + "=ON\r", EncodeKeyValue({{"mcmd", "ON"}, {"addr", addr}})};
      case 1:
        return Report{addr + "=off\r\n", EncodeKeyValue({{"mcmd", "OFF"}, {"addr", addr}})};
      case 2: {
        const std::string value = std::to_string(n / 10) + "." + std::to_string(n % 10);
        return Report{addr + "=" + value + "\r", EncodeKeyValue({{"mcmd", "SetValue"}, {"Valu", value}, {"addr", addr}})};
      }
      default:
        return Report{addr + "=door open\r", EncodeKeyValue({{"mcmd", "SetDesc"}, {"DATA", "door open"}, {"addr", addr}})};
    }
  };
  // A sketch's free text, lines without an address, blank lines and noise.
  row.deviceJunk = [](Rng& rng) {
    switch (Between(rng, 0, 3)) {
      case 0:
        return std::string("Sketch v2 booting, free memory 1432\r\n");
      case 1:
        return "=" + std::to_string(Between(rng, 0, 1023)) + "\r";
      case 2:
        return std::string("\r\n\r");
      default:
        return RandomBytes(rng, Between(rng, 0, 300), "\r") + "\r";
    }
  };
  return row;
}

// --- tagreader: Parallax frames, "\n" tag "\r"; no commands ---------------
//
// The reader reports a tag once when it comes into range and once when it
// has been unseen for the time-out (1 s here). Report n is a tag never seen
// before (or, past the modulo, long gone), so each sighting is an arrival.

DriverRow Tagreader(Link link) {
  DriverRow row = Framework("tagreader", link);
  row.commandLine = LineCommandLine("bench", {"TypeParallax", "1"}, true);
  // Over TCP the first chunk the reader sends is dropped as left over from
  // before the connection, so the reader shows a tag until it is reported.
  row.readyProbe = "\n0F00000000\r";
  row.readyAtHost = "0F00000000";
  row.sequenceModulo = 1000000;
  row.report = [](int n) {
    const std::string tag = "1" + Digits(n, 9);
    return Report{"\n" + tag + "\r", EncodeKeyValue({{"mcmd", "RFIDSense"}, {"addr", tag}})};
  };
  row.deviceJunk = [](Rng& rng) {
    switch (Between(rng, 0, 3)) {
      case 0:
        // A tag still in range, seen again: nothing to report.
        return std::string("\n0F00000000\r");
      case 1:
        // Noise outside a frame.
        return RandomBytes(rng, Between(rng, 1, 300), "\r\n");
      case 2:
        // A frame too long for any tag.
        return "\n" + RandomBytes(rng, Between(rng, 200, 300), "\r\n", ' ') + "\r";
      default:
        // A blank frame: the empty tag.
        return std::string("\n   \r");
    }
  };
  return row;
}

// --- rangefinder: "R" three digits "\r"; no commands ----------------------
//
// The filter reports the most frequent of the last three readings when it
// has moved by 50 or more. Report n is three readings of 100 * (n % 10), so
// each differs from the last by at least 100. A stray echo reads an odd
// multiple of 50: two of them in a window may be reported (that is the
// filter's job), but never as a valid value, and every valid value is at
// least 50 away from them.

std::string RangeFrames(int range, int count) {
  std::string frames;
  for (int i = 0; i < count; ++i) frames += "R" + Digits(range, 3) + "\r";
  return frames;
}

DriverRow Rangefinder(Link link) {
  DriverRow row = Framework("rangefinder", link);
  // It reads and writes common packets only (no key/value packets).
  row.format = HostFormat::C;
  row.commandLine = LineCommandLine("bench", {"3", "50"}, true);
  // Over TCP a first chunk longer than one frame is dropped; one reading
  // at a time fills the window and brings the first report.
  row.readyProbe = RangeFrames(950, 1);
  row.readyAtHost = std::string("M\x11", 2);
  row.sequenceModulo = 10;
  row.report = [](int n) {
    const int range = 100 * (n % 10);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", range);
    return Report{RangeFrames(range, 3), std::string("M\x11" "a\x01" "LX\x00" "0A00\x00", 12) + hex + "\r"};
  };
  row.deviceJunk = [](Rng& rng) {
    switch (Between(rng, 0, 3)) {
      case 0:
        // A stray echo.
        return RangeFrames(50 + 100 * static_cast<int>(Between(rng, 0, 9)), 1);
      case 1:
        // A frame that lost its carriage return.
        return "R" + Digits(static_cast<int>(Between(rng, 0, 999)), 3);
      case 2:
        // A frame whose digits were garbled.
        return "R" + RandomBytes(rng, 3, "0123456789Rr\r", ' ') + "\r";
      default:
        // Noise between frames (a carriage return in it could close a
        // frame that lost its own into a reading).
        return RandomBytes(rng, Between(rng, 1, 300), "Rr\r");
    }
  };
  return row;
}

// --- meterline: 9-byte display packets; no commands -----------------------
//
// The value is reported when it moves by the significant change (1 here)
// from the last value reported: report n shows n, so each report moves it.

std::string MeterPacket(int mode, int value) {
  // Seven-segment patterns of the digits 0 to 9.
  static const unsigned char kDigits[] = {0xD7, 0x50, 0xB5, 0xF1, 0x72, 0xE3, 0xE7, 0x51, 0xF7, 0xF3};
  std::string packet(9, '\0');
  packet[0] = static_cast<char>(mode);
  packet[2] = '\x08';
  // Bytes 4 to 7 hold the digits, rightmost first.
  for (int i = 0; i < 4; ++i, value /= 10) packet[3 + i] = static_cast<char>(kDigits[value % 10]);
  unsigned sum = 57;
  for (size_t i = 0; i < 8; ++i) sum += static_cast<unsigned char>(packet[i]);
  packet[8] = static_cast<char>(sum & 0xFF);
  return packet;
}

DriverRow Meterline(Link link) {
  DriverRow row = Framework("meterline", link);
  row.commandLine = LineCommandLine("bench", {"1"}, true);
  row.readyAtHost = "Multimeter Ready.";
  row.sequenceModulo = 10000;
  row.report = [](int n) {
    // Twice, as the meter repeats its display: the driver locks on the cut
    // only when two packets in a row check, and after junk the first
    // packet waits for the second. The repeat moves nothing, so it is not
    // reported again.
    const std::string packet = MeterPacket(0, n);
    return Report{packet + packet, EncodeKeyValue({{"mcmd", "SetValue"}, {"Valu", Digits(n, 4)}, {"addr", "A1"}})};
  };
  // Bytes hit on the line, up to a packet's worth. Packets carry a one-byte
  // check, so random bytes next to a packet pass it by chance now and then
  // and shift the cut; a real meter repeats its display at once and is read
  // right again, but a soak cannot lose a report. So the junk holds no byte
  // below 26: no window that starts in it names a mode, and the cut always
  // finds the next packet. Once locked, the driver never stops checking,
  // however long the junk.
  row.deviceJunk = [](Rng& rng) {
    std::string junk = RandomBytes(rng, Between(rng, 1, 9), "", 26);
    return junk;
  };
  return row;
}

// --- shadeline: address ends and a letter, no reply -----------------------

DriverRow Shadeline(Link link) {
  DriverRow row = Framework("shadeline", link);
  row.commandLine = LineCommandLine("bench", {}, false);
  row.readyAtHost = "interface version 1 (build 001) ready.";
  row.sequenceModulo = 10000;
  // ON, OFF and Stop in turn; the interface takes the address's first two
  // and last two characters, here all four.
  row.command = [](int n) {
    static const char* const kCommands[] = {"ON", "OFF", "Stop"};
    static const char kLetters[] = "UDS";
    const std::string addr = Digits(n, 4);
    return Command{EncodeKeyValue({{"mcmd", kCommands[n % 3]}, {"addr", addr}, {"PkID", std::to_string(n)}}),
                   addr + kLetters[n % 3], "", ""};
  };
  // Whatever the interface says back is ignored.
  row.deviceJunk = [](Rng& rng) { return RandomBytes(rng, Between(rng, 1, 64)); };
  return row;
}

}  // namespace

std::vector<DriverRow> FrameworkLineRows() {
  std::vector<DriverRow> rows;
  for (const Link link : {Link::Pty, Link::TcpToDriver}) rows.push_back(Detectorlink(link));
  for (const Link link : {Link::Pty, Link::Tcp}) {
    rows.push_back(Boardline(link));
    rows.push_back(Tagreader(link));
    rows.push_back(Rangefinder(link));
    rows.push_back(Meterline(link));
    rows.push_back(Shadeline(link));
  }
  return rows;
}

}  // namespace bench
