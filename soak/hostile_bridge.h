// The lamp bridge of the lampbridge soak: two colour lights behind a
// hostile HTTP peer.
//
// The deep scan at start-up gets the whole state (the driver knows no
// light until one succeeds, and the next comes five minutes later). Every
// later request is answered at random. A light's poll: its state (at once
// or after a slow start), JSON cut short, JSON that is not an object, a
// badly typed state, the bridge's own error array, an error status, or a
// connection closed without an answer. A state change (PUT): success for
// every part (at once or slowly), success beside an error (a part the
// light lacks), errors only, an error status, a body with no success in
// it, or no answer. Successful changes are applied to the light, except
// its colour temperature, which only the soak changes.
//
// What the soak checks against is recorded as it is sent: the colour
// temperatures that good poll and scan replies carried, per light, and the
// hue of every PUT with whether its reply may be acknowledged (a 2xx
// status and at least one success in the body).
#pragma once

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "soak/hostile_peer.h"

namespace soak {

class HostileBridge : public HostilePeer {
 public:
  static constexpr int kLights = 2;

  explicit HostileBridge(unsigned seed);
  ~HostileBridge() override;

  const std::string& User() const { return user_; }
  // The light reads this colour temperature from now on.
  void ChangeColourTemperature(int light, long value);

  struct Put {
    int light = 0;
    long hue = 0;
    bool acknowledgeable = false;
  };
  struct Served {
    int light = 0;
    long colourTemperature = 0;
  };
  struct News {
    // Every PUT that carried a hue, in arrival order.
    std::vector<Put> puts;
    // Colour temperatures carried by good replies, each one different from
    // the one served before it for the same light.
    std::vector<Served> served;
    long polls = 0;
    long hostileReplies = 0;
  };
  // What happened since the last call.
  News Take();

 private:
  struct Light {
    bool on = true;
    long brightness = 200;
    long hue = 10000;
    long saturation = 150;
    long colourTemperature = 300;
  };

  testsupport::HttpTestReply Handle(const testsupport::HttpTestRequest& request,
                                    std::unique_lock<std::mutex>& lock) override;
  testsupport::HttpTestReply DeepScan(std::unique_lock<std::mutex>& lock);
  testsupport::HttpTestReply Poll(int number, std::unique_lock<std::mutex>& lock);
  testsupport::HttpTestReply Change(int number, const std::string& body, std::unique_lock<std::mutex>& lock);
  // The light's JSON as the bridge gives it; notes its colour temperature.
  std::string GoodLight(int number);
  testsupport::HttpTestReply Hostile(testsupport::HttpTestReply reply);

  const std::string user_ = "pnx-soak-user-0001";
  std::map<int, Light> lights_;
  std::map<int, long> lastServed_;
  bool scanned_ = false;
  News news_;
};

}  // namespace soak
