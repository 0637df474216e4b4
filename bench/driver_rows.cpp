#include "bench/driver_rows.h"

#include <algorithm>
#include <cstdio>

#include "bench/row_helpers.h"
#include "bench/rows_radio.h"
#include "bench/rows_framework.h"
#include "bench/zwave_model.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/host_packets.h"

namespace bench {
namespace {

using testsupport::EncodeCCcm;
using testsupport::EncodeKeyValue;

// A line of random bytes closed by the terminator: the line protocols'
// junk, which the driver must log and drop without losing the next line.
std::function<std::string(Rng&)> JunkLines(std::string terminator) {
  return [terminator](Rng& rng) {
    return RandomBytes(rng, Between(rng, 0, 300), std::string_view("\r\n", 2)) + terminator;
  };
}

// --- thermoline: key/value host packets, "name=value\r" lines -------------

DriverRow Thermoline(Link link) {
  DriverRow row;
  row.name = std::string("thermoline ") + (link == Link::Pty ? "(pty)" : "(tcp)");
  row.program = "thermoline";
  row.link = link;
  row.format = HostFormat::KeyValue;
  row.commandLine = LineCommandLine("bench", {}, true);
  row.readyAtDevice = "ping=\r";
  row.sequenceModulo = 40;
  row.command = [](int n) {
    const std::string value = std::to_string(50 + n % 40);
    const std::string id = std::to_string(n);
    Command command;
    command.fromHost = EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", value}, {"PkID", id}});
    command.atDevice = "heat=" + value + "\r";
    command.ackAtHost = EncodeKeyValue({{"mcmd", "ACK"}, {"PkID", id}});
    return command;
  };
  row.report = [](int n) {
    const std::string value = std::to_string(10 + n % 900 / 10) + "." + std::to_string(n % 10);
    return Report{"temp=" + value + "\r",
                  EncodeKeyValue({{"mcmd", "SetValue"}, {"Valu", value}, {"UpDt", "True"}, {"addr", "temp"}})};
  };
  row.sequenceModulo = 900;
  row.deviceJunk = JunkLines("\r");
  row.reconnects = false;
  row.quit = testsupport::EncodeCcm('Q');
  return row;
}

// --- lineio: raw bytes to the device, carriage-return frames back ----------

DriverRow Lineio(Link link) {
  DriverRow row;
  row.name = std::string("lineio ") + (link == Link::Pty ? "(pty)" : "(tcp)");
  row.program = "lineio";
  row.link = link;
  row.commandLine = LineCommandLine("bench", {}, false);
  row.readyAtHost = "Ready !";
  row.sequenceModulo = 100000;
  row.command = [](int n) {
    const std::string bytes = "set " + Digits(n, 5) + "\n";
    return Command{EncodeCCcm('X', Byte(static_cast<int>(bytes.size())) + bytes), bytes, "", ""};
  };
  row.report = [](int n) {
    const std::string frame = "reading " + Digits(n, 5) + "\r";
    std::string packet = std::string("D") + Byte(static_cast<int>(frame.size()) + 10) +
                         std::string("a\0Ds\x80" "0D", 7) + Byte(static_cast<int>(frame.size())) + frame;
    return Report{frame, packet};
  };
  row.deviceJunk = JunkLines("\r");
  row.quit = EncodeCCcm('Q');
  return row;
}

// --- ioline: "setio,NNNNN,v\r" out, "state,N,v\r" back, over TCP -----------

std::string IoCommand(int transaction, char command, const std::string& number, const std::string& rest) {
  std::string packet = std::string("X?a") + Byte(transaction) + std::string("BA\x00" "0", 4) + command + number +
                       rest + "\r";
  packet[1] = static_cast<char>(packet.size());
  return packet;
}

DriverRow Ioline() {
  DriverRow row;
  row.name = "ioline (tcp)";
  row.program = "ioline";
  row.link = Link::Tcp;
  row.commandLine = [](const std::string& path, int hostPort, const DeviceEnd& device) {
    return std::vector<std::string>{path, "127.0.0.1", "127.0.0.1", std::to_string(hostPort), "bench",
                                    std::to_string(device.Port())};
  };
  row.readyAtHost = "Ready !";
  row.sequenceModulo = 100000;
  row.command = [](int n) {
    const std::string number = Digits(n, 5);
    const std::string value = n % 2 ? "1" : "0";
    const std::string packet = IoCommand(n % 256, 'C', number, "\x01" + value);
    return Command{packet, "setio," + number + "," + value + "\r", "", CEcho(packet, 14)};
  };
  row.report = [](int n) {
    const std::string value = n % 2 ? "1" : "0";
    std::string report = {'B', static_cast<char>(value.size() + 15), 'a', '0', 'B', 'A', static_cast<char>(0x80),
                          '0', 'C'};
    return Report{"statechange," + std::to_string(n) + "," + value + "\r", report + Digits(n, 5) + Byte(1) + value};
  };
  row.deviceJunk = JunkLines("\r");
  row.junkDropsItsRead = true;
  row.quit = EncodeCCcm('Q');
  return row;
}

// --- meshascii: ">N<node>,L<level>\r" answered by two reply lines ----------

class ViziaModel : public DeviceModel {
 public:
  std::string OnBytes(std::string_view fromDriver) override {
    std::string replies;
    for (const char c : fromDriver) {
      line_ += c;
      if (c != '\r') continue;
      if (line_.rfind('>', 0) == 0 || line_.find('>') != std::string::npos) replies += "<E000\r\n<X000\r\n";
      line_.clear();
    }
    return replies;
  }

 private:
  std::string line_;
};

DriverRow Meshascii() {
  DriverRow row;
  row.name = "meshascii (pty)";
  row.program = "meshascii";
  row.link = Link::Pty;
  row.commandLine = LineCommandLine("bench", {"0"}, false);
  row.readyAtHost = "Ready !";
  row.model = [] { return std::make_unique<ViziaModel>(); };
  row.sequenceModulo = 98;
  row.command = [](int n) {
    const int level = 1 + n % 98;
    const std::string packet = CHostCommand(static_cast<std::uint8_t>(n % 256), 'A', '0', 12,
                                            static_cast<std::uint8_t>(level));
    return Command{packet, ">N12,L" + std::to_string(level) + "\r", "<X000\r\n", CEcho(packet, 0)};
  };
  row.report = [](int n) {
    const int level = 1 + n % 98;
    std::string report = std::string("Z\x10" "a?Vx\x80" "0D", 9) + Byte(7) + " " + Byte(level) + "   \r";
    return Report{"<N007L" + Digits(level, 3) + "\r\n", report};
  };
  row.reportFreeBytes = {3};
  // Lines of noise; never a reply's "<E" or "<X", which would be a real
  // (failed) answer to a command waiting for one.
  row.deviceJunk = [](Rng& rng) {
    std::string line = JunkLines("\r\n")(rng);
    if (line.size() > 2 && line[0] == '<') line[0] = '=';
    return line;
  };
  row.quit = EncodeCCcm('Q');
  return row;
}

// --- x10line: start byte, ACK, five command bytes, their echo -------------

// The interface: a start byte is acknowledged with ACK and a carriage
// return and opens a command of five bytes ("c", house, unit, function,
// level); once the command has gone out on the powerline the interface
// echoes five bytes, and five for every step of a dim or bright. A start
// byte never occurs inside a command, so one always begins a new handshake.
class VosketModel : public DeviceModel {
 public:
  std::string OnBytes(std::string_view fromDriver) override {
    std::string replies;
    for (const char c : fromDriver) {
      if (c == '\x02') {
        replies += "\x06\r";
        open_ = true;
        command_.clear();
        continue;
      }
      if (!open_) continue;  // no handshake open: nothing to answer
      command_ += c;
      if (command_.size() < 5) continue;
      replies += std::string(EchoBytes(command_), '.');
      open_ = false;
    }
    return replies;
  }

 private:
  // "c", house, unit, function, level: dim ("I") and bright ("K") carry
  // their steps in the level byte, above 0x40.
  static size_t EchoBytes(const std::string& command) {
    if (command[3] != 'I' && command[3] != 'K') return 5;
    return 5 * static_cast<size_t>(std::max(0, command[4] - 0x40));
  }

  bool open_ = false;
  std::string command_;
};

DriverRow X10line() {
  DriverRow row;
  row.name = "x10line (pty)";
  row.program = "x10line";
  row.link = Link::Pty;
  row.commandLine = LineCommandLine("bench", {}, false);
  row.readyAtHost = "Ready !";
  row.model = [] { return std::make_unique<VosketModel>(); };
  // On A1 and off P16 alternate; the transaction byte of the echo carries
  // the sequence number.
  row.sequenceModulo = 256;
  row.command = [](int n) {
    const bool on = n % 2 == 0;
    const std::string packet = CHostCommand(static_cast<std::uint8_t>(n % 256), on ? '2' : '3', on ? '0' : 'F',
                                            on ? '0' : 'F');
    return Command{packet, std::string("\x02") + (on ? "cFLEA" : "cLXGA"), ".....", CEcho(packet, 0)};
  };
  // Powerline traffic the interface hears, at any moment, in the middle of
  // a command's handshake too: an address and an on for it, every house and
  // unit in turn. Byte 3 of the report is the driver's own transaction
  // counter.
  row.report = [](int n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const int house = n / 16 % 16;
    const int unit = n % 16;
    const char houseCharacter = static_cast<char>(0x40 + x10::kPowerlineCode[house]);
    const char unitCharacter = static_cast<char>(0x40 + 2 * x10::kPowerlineCode[unit]);
    const std::string heard = std::string("x") + houseCharacter + unitCharacter + "\rx" + houseCharacter + "E\r";
    const std::string report = {'X', 16,          'a',         0, 'L', 'x', '\x80', '0',
                                '2', kHex[house], kHex[unit], 1, 'P', 'p', 'S',    '\r'};
    return Report{heard, report};
  };
  row.reportFreeBytes = {3};
  // The driver leaves the powerline a second after every command.
  row.commandTime = std::chrono::milliseconds(1000);
  // No device junk: the interface answers every step of a command, and
  // junk in place of an answer fails the command by design.
  row.quit = EncodeCCcm('Q');
  return row;
}

// --- radio drivers: report frames only ------------------------------------

DriverRow Rftransceiver() {
  DriverRow row;
  row.name = "rftransceiver (pty)";
  row.program = "rftransceiver";
  row.link = Link::Pty;
  row.commandLine = LineCommandLine("bench", {}, false);
  row.readyAtHost = "Ready !";
  row.sequenceModulo = 512;
  row.command = [](int n) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string hex = {kHex[n / 16 % 16], kHex[n % 16], 'A', '5'};
    return Command{EncodeCCcm('X', Byte(4) + hex), Byte(n % 256) + "\xA5", "", ""};
  };
  // Lighting codes for every house, unit and on/off in turn. The report
  // carries house and unit as plain numbers 0 to 15.
  row.report = [](int n) {
    const int house = n / 32 % 16;
    const int unit = n / 2 % 16;
    const bool on = n % 2 == 0;
    const std::string frame = std::string("\x07\x10\x00", 3) + Byte(n % 256) + Byte('A' + house) + Byte(unit + 1) +
                              Byte(on ? 1 : 0) + "\x70";
    const std::string report = std::string("X\x10" "a0Mw\x88" "0", 8) + (on ? "2" : "3") + Byte(house) +
                               Byte(unit) + std::string("\x01\x00\x00S\r", 5);
    return Report{frame, report};
  };
  // What the transceiver's framing lets through besides reports: packets of
  // a type the driver does not handle (any length the buffer holds, random
  // content), empty packets, packets longer than the buffer with all their
  // bytes, and bytes that cannot be lengths. Bytes outside any packet
  // cannot be told from a length by any reader, so they are not sent.
  row.deviceJunk = [](Rng& rng) {
    switch (Between(rng, 0, 5)) {
      case 0: return Byte(0);
      case 1: return Byte(static_cast<int>(Between(rng, 0x80, 0xFF)));
      case 2: {
        const size_t length = Between(rng, 33, 127);
        return Byte(static_cast<int>(length)) + RandomBytes(rng, length);
      }
      default: {
        const size_t length = Between(rng, 1, 32);
        return Byte(static_cast<int>(length)) + "\x40" + RandomBytes(rng, length - 1);
      }
    }
  };
  row.quit = EncodeCCcm('Q');
  return row;
}

// --- meshline: the serial API of a Z-Wave controller ----------------------

DriverRow Meshline(Link link) {
  DriverRow row;
  row.name = std::string("meshline ") + (link == Link::Pty ? "(pty)" : "(tcp)");
  row.program = "meshline";
  row.link = link;
  row.commandLine = LineCommandLine("bench", {"-"}, false);
  // Ready once the dimmer (the last node) is discovered.
  row.readyAtHost = "Node is also GENERIC_TYPE_SWITCH_MULTILEVEL.";
  row.model = [] { return MakeZWaveModel(); };
  // Commands set levels 1 to 49, reports carry 50 to 98: a report never
  // repeats what the driver already knows.
  row.sequenceModulo = 49;
  row.command = [](int n) {
    const int level = 1 + n % 49;
    const std::string packet = CHostCommand(static_cast<std::uint8_t>(n % 256), 'A', '0', kZWaveDimmer,
                                            static_cast<std::uint8_t>(level), 'Z');
    std::string echo = CEcho(packet, 0);
    echo[9] = static_cast<char>(kZWaveDimmer);
    Command command;
    command.fromHost = packet;
    // SEND_DATA BASIC SET up to the level; the transmit options, callback
    // id and checksum follow.
    command.atDevice = std::string("\x01\x0A\x00\x13", 4) + Byte(kZWaveDimmer) + "\x03\x20\x01" + Byte(level);
    // The relay sends the whole frame, or the controller would never answer.
    command.relayAtDevice = ZWaveFrame({0x00, 0x13, kZWaveDimmer, 0x03, 0x20, 0x01, static_cast<std::uint8_t>(level),
                                        0x05, static_cast<std::uint8_t>(1 + n % 255)});
    // The controller's transmission callback.
    command.completion = std::string("\x01\x05\x00\x13", 4);
    command.ackAtHost = echo;
    // Frames of the controller's crossed the request and every one of its
    // retransmissions: "not taken", with the packet's byte 9 as the host
    // sent it.
    command.notTakenAtHost = CEcho(packet, 1);
    return command;
  };
  row.report = [](int n) {
    const int level = 50 + n % 49;
    std::string report = std::string("Z\x10" "a\0Zx\x80\0" "4", 9) + Byte(kZWaveDimmer) + std::string("\0", 1) +
                         Byte(level) + "   \r";
    return Report{ZWaveFrame({0x00, 0x04, 0x00, kZWaveDimmer, 0x03, 0x20, 0x03, static_cast<std::uint8_t>(level)}),
                  report};
  };
  row.reportFreeBytes = {3};
  row.deviceJunk = ZWaveJunk;
  // A report of the node lets its held command go, but the command is still
  // answered, by its callback: every command gets its answer.
  row.quit = EncodeCCcm('Q');
  return row;
}

}  // namespace

std::function<std::vector<std::string>(const std::string&, int, const DeviceEnd&)> LineCommandLine(
    std::string id, std::vector<std::string> own, bool fillerAfterPort) {
  return [=](const std::string& path, int hostPort, const DeviceEnd& device) {
    std::vector<std::string> line = {path, device.OverTcp() ? "IP" : device.SlavePath(), "127.0.0.1",
                                     std::to_string(hostPort), id};
    line.insert(line.end(), own.begin(), own.end());
    if (device.OverTcp()) {
      line.push_back("127.0.0.1");
      line.push_back(std::to_string(device.Port()));
      if (fillerAfterPort) line.push_back("-");
    }
    return line;
  };
}

std::string CHostCommand(std::uint8_t transaction, std::uint8_t command, std::uint8_t house, std::uint8_t unit,
                         std::uint8_t level, char interfaceType) {
  testsupport::CHostFields fields;
  fields.transaction = transaction;
  fields.interfaceType = interfaceType;
  fields.command = command;
  fields.house = house;
  fields.unit = unit;
  fields.level = level;
  return testsupport::EncodeCHostPacket(fields);
}

std::string CEcho(std::string packet, int result) {
  packet[7] = static_cast<char>(result);
  return packet;
}

std::string MaskFree(std::string canonical, const std::vector<size_t>& freeBytes) {
  for (const size_t at : freeBytes) {
    if (at < canonical.size()) canonical[at] = '?';
  }
  return canonical;
}

const std::vector<DriverRow>& LineRows() {
  static const std::vector<DriverRow> rows = [] {
    std::vector<DriverRow> all = {
        Thermoline(Link::Pty), Thermoline(Link::Tcp), Lineio(Link::Pty), Lineio(Link::Tcp), Ioline(),
        Meshascii(),           X10line(),             Rftransceiver(),   Meshline(Link::Pty),
        Meshline(Link::Tcp),
        RfreceiverRow(),
    };
    for (DriverRow& row : FrameworkLineRows()) all.push_back(std::move(row));
    return all;
  }();
  return rows;
}

const DriverRow* FindRow(std::string_view name) {
  for (const DriverRow& row : LineRows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace bench
