// A CM15 port for tests of the send routines: records every report
// written and every pause, and answers acknowledgement waits and writes
// from scripts (acknowledged and written, once the scripts run out).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cdrivers/powerusb/cm15_port.h"

class ScriptedPort : public iCM15Port {
 public:
  using Bytes = std::vector<std::uint8_t>;

  int WriteCM15(std::span<const std::uint8_t> bytes) override {
    const int result = Next(writeResults);
    if (result == 0) writes.emplace_back(bytes.begin(), bytes.end());
    return result;
  }
  void BeginExchange() override { ++exchanges; }
  int WaitForAck(int seconds) override {
    waits.push_back(seconds);
    return Next(ackResults);
  }
  // Whether an acknowledgement came late, asked once each unanswered
  // attempt is settled (not acknowledged, once the script runs out).
  bool SettleAwaitedWrite() override { return Next(lateAcks) != 0; }
  void Pause(int seconds) override { pauses.push_back(seconds); }

  std::deque<int> writeResults;
  std::deque<int> ackResults;
  // 1 where an acknowledgement came after its wait ended.
  std::deque<int> lateAcks;
  int exchanges = 0;
  std::vector<Bytes> writes;
  std::vector<int> waits;
  std::vector<int> pauses;

 private:
  static int Next(std::deque<int>& script) {
    if (script.empty()) return 0;
    const int next = script.front();
    script.pop_front();
    return next;
  }
};

// The packets written to the host, cut by their length bytes; log packets
// are left out when `withLogs` is false.
inline std::vector<std::string> CutHostPackets(const std::string& bytes, bool withLogs = false) {
  std::vector<std::string> packets;
  std::size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
    if (length < 2 || at + length > bytes.size()) break;
    if (withLogs || bytes[at] != 'L') packets.push_back(bytes.substr(at, length));
    at += length;
  }
  return packets;
}
