// The tags in the reader's range: each with the time it was last seen, on a
// clock of seconds that only moves forward. A tag is in the table exactly
// while the host has been told it arrived and not yet that it left, so every
// tag that leaves the table must be reported gone by the caller.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tagreader {

class TagTable {
 public:
  // Far more tags than a reader holds in its range; a noisy line can make up
  // "tags" without end, and the table must not grow with them.
  static constexpr size_t kDefaultCapacity = 1000;

  explicit TagTable(size_t capacity = kDefaultCapacity);

  struct Sighting {
    // The tag was not in the table: the host must hear of its arrival.
    bool arrived = false;
    // The tag that made room for it when the table was full: the one seen
    // longest ago, now out of the table (the host must hear it left).
    std::optional<std::string> evicted;
  };
  // Records that `tag` was seen at `now`; every sighting renews the tag.
  Sighting See(const std::string& tag, double now);

  // Takes out every tag last seen more than `timeoutSeconds` before `now`
  // (a tag seen exactly that long ago stays) and answers them in the order
  // of their texts.
  std::vector<std::string> Sweep(double now, double timeoutSeconds);

  bool Contains(const std::string& tag) const { return lastSeen_.contains(tag); }
  size_t Size() const { return lastSeen_.size(); }
  size_t Capacity() const { return capacity_; }

 private:
  size_t capacity_;
  std::map<std::string, double> lastSeen_;
};

}  // namespace tagreader
