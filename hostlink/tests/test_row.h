// Host-link rows of the shared tests' own, so that the host link is tested
// setting by setting without any driver's row.
#pragma once

#include "hostlink/host_profile.h"

namespace hostlink_test {

// `row` with every text the host link requires filled in where it is empty;
// every choice stays as given (the defaults unless the caller set it).
inline hostlink::HostLinkProfile TestRow(hostlink::HostLinkProfile row = {}) {
  auto fill = [](std::string& text, const char* value) {
    if (text.empty()) text = value;
  };
  fill(row.program, "testlink");
  fill(row.greetingTag, "test:");
  fill(row.malformedLine, "test: malformed packet");
  fill(row.unreadableKeyValueLine, "test: unreadable key/value packet");
  fill(row.quitLineQ, "test asked to quit (Q)");
  fill(row.quitLineP, "test asked to quit (P)");
  return row;
}

}  // namespace hostlink_test
