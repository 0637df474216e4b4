// The ways a host ends a framework driver: asking it to quit, pinging it
// (which ends it too), or going away. For tests that check a driver ends
// promptly whatever it is waiting for.
#pragma once

#include <functional>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace testsupport {

struct HostEnding {
  const char* name;
  std::function<bool(FakeHost&)> end;  // false when it could not be done
};

inline const std::vector<HostEnding>& HostEndings() {
  static const std::vector<HostEnding> endings = {
      {"quit", [](FakeHost& host) { return host.Send(EncodeCcm('Q')); }},
      {"ping", [](FakeHost& host) { return host.Send(EncodeCcm('P')); }},
      {"host link lost",
       [](FakeHost& host) {
         host.CloseClient();
         return true;
       }},
  };
  return endings;
}

}  // namespace testsupport
