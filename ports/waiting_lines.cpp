/*
 * Keeps a first-in first-out queue of lines in four parallel stores: the records, the lines'
 * bytes, the bytes of plain actions, and the callables. The records tell how much of the other
 * stores belongs to which line, so all four must be filled, popped and cut in the same order.
 * TakeFromFront shrinks the front line before PopFrontAction removes it; front_taken_ remembers
 * how far that went, and cost_ follows each change.
 */
#include "ports/waiting_lines.h"

#include <algorithm>
#include <utility>

namespace ports {

size_t WaitingLines::CostOf(size_t bytes, size_t actionBytes, bool callable) {
  return bytes + kRecordBytes + actionBytes + (callable ? kCallableBytes : 0);
}

size_t WaitingLines::CostOf(size_t bytes, const rt::PendingAction& action) {
  // An action that is set but has no plain function is counted as a callable.
  return CostOf(bytes, action.bytes().size(), action && action.plain() == nullptr);
}

size_t WaitingLines::CostOf(const Record& record) {
  return CostOf(record.bytes, record.actionBytes, record.callable);
}

void WaitingLines::Push(std::string_view bytes, rt::PendingAction action) {
  Record record;
  record.bytes = static_cast<uint32_t>(bytes.size());
  bytes_.Append(bytes);
  if (action.plain() != nullptr) {
    record.plain = action.plain();
    record.actionBytes = static_cast<uint32_t>(action.bytes().size());
    action_bytes_.Append(action.bytes());
  } else if (action) {
    record.callable = true;
    callables_.push_back(action.TakeCallable());
  }
  cost_ += CostOf(record);
  records_.push_back(record);
}

size_t WaitingLines::FrontRest() const { return records_.empty() ? 0 : records_.front().bytes - front_taken_; }

size_t WaitingLines::TakeFromFront(size_t bytes) {
  const size_t step = std::min(bytes, FrontRest());
  front_taken_ += step;
  bytes_.Consume(step);
  cost_ -= step;
  return step;
}

rt::PendingAction WaitingLines::PopFrontAction() {
  const Record record = records_.front();
  records_.pop_front();
  // The bytes the system had not taken go with the line.
  const size_t untaken = record.bytes - front_taken_;
  bytes_.Consume(untaken);
  // TakeFromFront has already taken front_taken_ off the cost. A line of 100 bytes without an
  // action costs 124; after 30 are taken 94 remain, and 124 - 30 removes exactly those.
  cost_ -= CostOf(record) - front_taken_;
  front_taken_ = 0;
  if (record.plain != nullptr) return {record.plain, action_bytes_.Take(record.actionBytes)};
  if (!record.callable) return {};
  rt::PendingAction action(std::move(callables_.front()));
  callables_.pop_front();
  return action;
}

WaitingLines::Line WaitingLines::PopFront() {
  Line line;
  line.bytes = bytes_.Take(FrontRest());
  cost_ -= line.bytes.size();
  front_taken_ += line.bytes.size();
  line.action = PopFrontAction();
  return line;
}

void WaitingLines::DropUnbegun(const std::function<void(size_t bytes)>& dropped) {
  size_t kept = 0;
  if (FrontBegun()) {
    kept = 1;
    while (kept < records_.size() && records_[kept].bytes == 0) ++kept;
  }
  // The callback runs before anything is removed, so Count() and Cost() still include the lines
  // being dropped.
  for (size_t i = kept; i < records_.size(); ++i) {
    if (records_[i].bytes > 0) dropped(records_[i].bytes);
  }
  KeepFirst(kept);
}

void WaitingLines::KeepFirst(size_t records) {
  if (records >= records_.size()) return;
  size_t bytes = 0;
  size_t action_bytes = 0;
  size_t callables = 0;
  size_t cost = 0;
  for (size_t i = 0; i < records; ++i) {
    bytes += records_[i].bytes;
    action_bytes += records_[i].actionBytes;
    callables += records_[i].callable ? 1 : 0;
    cost += CostOf(records_[i]);
  }
  records_.resize(records);
  // The records count whole lines while bytes_ holds the untaken part: keeping one line of 100
  // bytes with 30 taken keeps 70.
  bytes_.KeepFirst(records == 0 ? 0 : bytes - front_taken_);
  action_bytes_.KeepFirst(action_bytes);
  callables_.resize(callables);
  // Must precede the next line: with no records the cost is 0, and subtracting a leftover count
  // would wrap around.
  if (records == 0) front_taken_ = 0;
  cost_ = cost - front_taken_;
}

void WaitingLines::Clear() {
  records_.clear();
  bytes_.Clear();
  action_bytes_.Clear();
  callables_.clear();
  front_taken_ = 0;
  cost_ = 0;
}

}  // namespace ports
