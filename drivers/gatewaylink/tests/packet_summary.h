// Host packets as one line each, for exact comparisons that read well when
// they fail. Used by the in-process tests and the end-to-end tests alike.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/host_packets.h"

namespace gatewaylink_test {

using testsupport::HostPacket;
using Packets = std::vector<HostPacket>;

// "log(2): text" for log lines; "<mcmd> key=value ..." (keys in sorted
// order, mcmd left out) for other key/value packets. Device JSON ("JSdt")
// is shown in nlohmann's compact form, whatever spacing the driver used.
inline std::string Summary(const HostPacket& packet) {
  if (packet.IsLog()) return "log(" + std::to_string(packet.level) + "): " + packet.text;
  if (!packet.IsKeyValue()) return testsupport::Describe(packet);
  std::string line = packet.HasKey("mcmd") ? packet.Key("mcmd") : "<no mcmd>";
  for (const auto& [key, value] : packet.keys) {
    if (key == "mcmd") continue;
    std::string shown = value;
    if (key == "JSdt") {
      const auto parsed = nlohmann::json::parse(value, nullptr, false);
      shown = parsed.is_discarded() ? "<not JSON> " + value : parsed.dump();
    }
    line += " " + key + "=" + shown;
  }
  return line;
}

inline std::vector<std::string> Summaries(const Packets& packets) {
  std::vector<std::string> lines;
  for (const auto& packet : packets) lines.push_back(Summary(packet));
  return lines;
}

// The device announcements ("NewVera" packets, a load's or a rename's)
// among `packets`, summarised.
inline std::vector<std::string> Announcements(const Packets& packets) {
  std::vector<std::string> lines;
  for (const auto& packet : packets) {
    if (packet.Key("mcmd") == "NewVera") lines.push_back(Summary(packet));
  }
  return lines;
}

// The "JSON" packet that an update sends for the device JSON `json`.
inline std::string JsonPacket(const nlohmann::json& json, int id) {
  return "JSON JSdt=" + json.dump() + " addr=" + std::to_string(id);
}

inline Packets Logs(const Packets& packets) {
  Packets logs;
  for (const auto& packet : packets) {
    if (packet.IsLog()) logs.push_back(packet);
  }
  return logs;
}

inline Packets Units(const Packets& packets) {
  Packets units;
  for (const auto& packet : packets) {
    if (!packet.IsLog()) units.push_back(packet);
  }
  return units;
}

// The bytes of every packet, for checks that something never went out.
inline std::string AllBytes(const Packets& packets) {
  std::string bytes;
  for (const auto& packet : packets) bytes += packet.raw;
  return bytes;
}

}  // namespace gatewaylink_test
