// The lines that wait for the device, kept compactly: their bytes in one
// chunked run, each line's action in its compact form (a plain function and
// its bytes, such as an acknowledgement's wire form) in another, and a
// small record a line. Cost() counts all a waiting line keeps: its bytes,
// its action's bytes and its record; a callable action is counted at a
// fixed cost. The front line may be partly taken by the system.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "runtime/byte_chain.h"
#include "runtime/pending_action.h"

namespace ports {

class WaitingLines {
 public:
  // What a line's record costs beside its bytes (its place in the queue).
  static constexpr size_t kRecordBytes = 24;
  // What an action kept as a callable costs: its std::function and what
  // that holds on the heap for a small capture.
  static constexpr size_t kCallableBytes = 128;

  // What a line of `bytes` with `action` costs while it waits.
  static size_t CostOf(size_t bytes, const rt::PendingAction& action);

  struct Line {
    std::string bytes;
    rt::PendingAction action;
  };

  void Push(std::string_view bytes, rt::PendingAction action);

  size_t Count() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  // Bytes of the lines the system has not taken yet.
  size_t UntakenBytes() const { return bytes_.Size(); }
  size_t Cost() const { return cost_; }

  // The untaken bytes from the front, at most `most`, as at most `count`
  // pieces for one gathering write; returns the number of pieces.
  int Front(size_t most, iovec* pieces, int count) const { return bytes_.Front(most, pieces, count); }
  // Bytes of the front line the system has not taken (0 when none waits).
  size_t FrontRest() const;
  // Whether the system has taken some of the front line's bytes.
  bool FrontBegun() const { return !records_.empty() && front_taken_ > 0; }
  // The system took up to `bytes` more of the front line: returns how many
  // of them belong to it.
  size_t TakeFromFront(size_t bytes);
  // Whether the front line's bytes are all taken (an empty line's at once).
  bool FrontDone() const { return !records_.empty() && FrontRest() == 0; }
  // Removes the front line and hands back its action.
  rt::PendingAction PopFrontAction();
  // Removes the front line, which the system has not begun, whole.
  Line PopFront();
  // Drops every line the system has not begun, first to last, telling
  // `dropped` the size of each that has bytes; a begun front line stays
  // with the empty lines right behind it, which are done with it.
  void DropUnbegun(const std::function<void(size_t bytes)>& dropped);
  void Clear();

 private:
  struct Record {
    uint32_t bytes = 0;
    uint32_t actionBytes = 0;
    rt::PendingAction::Plain plain = nullptr;
    bool callable = false;
  };
  // The records whose lines are kept when the rest go.
  void KeepFirst(size_t records);
  static size_t CostOf(const Record& record);
  static size_t CostOf(size_t bytes, size_t actionBytes, bool callable);

  std::deque<Record> records_;
  rt::ByteChain bytes_;
  rt::ByteChain action_bytes_;
  std::deque<std::function<void()>> callables_;
  size_t front_taken_ = 0;
  size_t cost_ = 0;
};

}  // namespace ports
