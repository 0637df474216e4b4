/*
 * Decides which sightings are news by keeping one last-seen time for each tag in a map ordered by
 * text. See adds or renews a tag and Sweep removes the stale ones; both hand back what they
 * removed.
 */
#include "drivers/tagreader/tag_table.h"

#include <algorithm>

namespace tagreader {

// At least one place is kept, so a full table always has an entry for See to evict.
TagTable::TagTable(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

TagTable::Sighting TagTable::See(const std::string& tag, double now) {
  Sighting sighting;
  const auto found = lastSeen_.find(tag);
  if (found != lastSeen_.end()) {
    found->second = now;
    return sighting;
  }
  sighting.arrived = true;
  // Room is made before the new tag goes in, so it cannot be chosen itself.
  if (lastSeen_.size() >= capacity_) {
    // Ties go to the first text, so the choice does not depend on chance.
    const auto oldest = std::min_element(lastSeen_.begin(), lastSeen_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // The text is copied out first, because the erase destroys the entry.
    sighting.evicted = oldest->first;
    lastSeen_.erase(oldest);
  }
  lastSeen_.emplace(tag, now);
  return sighting;
}

std::vector<std::string> TagTable::Sweep(double now, double timeoutSeconds) {
  std::vector<std::string> gone;
  for (auto it = lastSeen_.begin(); it != lastSeen_.end();) {
    if (now - it->second > timeoutSeconds) {
      gone.push_back(it->first);
      // erase answers the next entry, since the old iterator is no longer valid.
      it = lastSeen_.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

}  // namespace tagreader
