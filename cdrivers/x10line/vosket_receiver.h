// What the Vosket hears on the powerline, turned into X10 reports for the
// host.
//
// The interface sends "x" messages (house character and a unit or function
// character) and "e" messages (extended codes), each ended by a carriage
// return. X10 sends addresses first and then one function for all of them:
// units of one house are listed until a function comes, and an on, off, dim
// or bright then gives one report per listed unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VosketEvent {
  enum class Kind { kReport, kLog, kDebug };
  Kind kind = Kind::kLog;
  // A report: the packet's bytes; a log line: its text.
  std::string bytes;
  int level = 0;

  bool operator==(const VosketEvent&) const = default;
};

class cVosketReceiver {
 public:
  // The X10 protocol has sixteen units per house.
  static constexpr std::size_t kMaxAddresses = 16;
  // Letters that begin a short ("x": an address or a function) and a long
  // ("e": an extended code) message.
  static constexpr std::uint8_t kShortLetter = 'x';
  static constexpr std::uint8_t kExtendedLetter = 'e';

  // Takes the bytes of one read and answers what they give, in order.
  std::vector<VosketEvent> VosketInputService(const std::uint8_t* bytes, std::size_t count);
  // Whether the byte begins a message or belongs to the one begun: the
  // bytes a command's handshake must leave to this reader.
  bool Claims(std::uint8_t byte) const {
    return state_ != State::kIdle || byte == kShortLetter || byte == kExtendedLetter;
  }
  // The line was quiet: a message not yet ended is dropped.
  void ToIdle() { state_ = State::kIdle; }

  // The transaction number of the next grouped report.
  std::uint8_t TransactionId() const { return gTransId_; }
  std::size_t AddressCount() const { return addrCount_; }

 private:
  enum class State { kIdle, kExtended, kShort };

  void StartMessage(State state, std::uint8_t letter);
  void parseVosketMsg(std::vector<VosketEvent>& events);
  void ListUnit(std::uint8_t house, std::uint8_t unit, std::vector<VosketEvent>& events);
  void ReportFunction(std::uint8_t house, std::uint8_t function, std::vector<VosketEvent>& events);

  State state_ = State::kIdle;
  std::size_t inputPosition_ = 0;
  // The message letter and up to 17 characters after it.
  std::array<std::uint8_t, 18> message_{};

  std::uint8_t lastHouse_ = 0;
  std::size_t addrCount_ = 0;
  std::array<std::uint8_t, kMaxAddresses> addrList_{};
  bool funcSeen_ = false;
  std::uint8_t gTransId_ = 0;
};
