// Feeds arbitrary bytes to the controller driver's handling of long-poll
// replies. The first byte picks how the rest is used:
//   even: the rest is the reply body, as the controller sent it;
//   odd:  the rest builds a reply of devices and scenes from the keys the
//         driver reads, so that every device rule is reached quickly.
// Each reply is handled twice, so the second pass updates what the first
// one loaded. The values the next request would carry must be digits.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/device_poller.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_row.h"
#include "drivers/gatewaylink/log_text.h"
#include "drivers/gatewaylink/pin_codes.h"
#include "drivers/gatewaylink/vera.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

const char* const kDeviceKeys[] = {
    "id",      "name",      "category", "subcategory", "altid",     "status",  "level",  "locked",   "tripped",
    "comment", "state",     "room",     "parent",      "kwh",       "watts",   "light",  "humidity", "temperature",
    "mode",    "hvacstate", "fanmode",  "heatsp",      "heat",      "coolsp",  "cool",   "setpoint", "batterylevel",
    "pincodes"};
const char* const kTexts[] = {"0",  "1",       "3",     "-1",      "5",          "7",    "HeatOn", "Idle", "auto",
                              "on", "SUCCESS", "21.5",  "&h1F",    "1e400",      "",     "x",      "Cool", "PeriodicOn",
                              "<VERSION=3>\t1,1,0,8642,Anna,3\t1,1,0,1357,Bert,4", "<VERSION=2>\t1,1",
                              "<VERSION=3>\t1,1,2013-08-12 23:30:56,,4711,Drew;\t2,0,2013-08-12 23:31:10,,,"};

nlohmann::json Value(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input.ConsumeIntegralInRange<int>(-3, 25);
    case 1:
      return input.ConsumeIntegral<long long>();
    case 2:
      return input.ConsumeFloatingPoint<double>();
    case 3:
      return input.PickValueInArray(kTexts);
    case 4:
      return input.ConsumeRandomLengthString(64);
    case 5:
      return input.ConsumeBool();
    case 6:
      return nullptr;
    default:
      return nlohmann::json::array({input.ConsumeIntegral<int>()});
  }
}

nlohmann::json Entry(FuzzedDataProvider& input) {
  nlohmann::json entry = nlohmann::json::object();
  const int keys = input.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < keys; ++i) entry[input.PickValueInArray(kDeviceKeys)] = Value(input);
  if (input.ConsumeBool()) entry["id"] = input.ConsumeIntegralInRange(1, 6);
  return entry;
}

std::string BuiltReply(FuzzedDataProvider& input) {
  nlohmann::json reply = nlohmann::json::object();
  if (input.ConsumeBool()) reply["dataversion"] = Value(input);
  if (input.ConsumeBool()) reply["loadtime"] = Value(input);
  nlohmann::json devices = nlohmann::json::array();
  nlohmann::json scenes = nlohmann::json::array();
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeIntegralInRange(0, 3) == 0) {
      scenes.push_back(Entry(input));
    } else {
      devices.push_back(Entry(input));
    }
  }
  reply["devices"] = devices;
  reply["scenes"] = scenes;
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hostlink::InstallProfile(gatewaylink::HostRow());
  // Log lines go to standard output while no host is connected.
  Require(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  const bool built = (data[0] & 1) != 0;
  Globals::DebugMode = (data[0] & 2) != 0;
  const std::string body = built ? BuiltReply(input) : input.ConsumeRemainingBytesAsString();

  // Packets for the host queue up on a socket that never connects; a new
  // one and a new controller object for every input keep runs apart.
  QuillardSupport::QuillardSocket = std::make_unique<cQuillardDeviceSocket>();
  Globals::gVera = std::make_unique<cVera>("");
  {
    cDevicePoller poller;
    for (int pass = 0; pass < 2; ++pass) {
      poller.ProcessReply(200, body);
      Require(AllDigits(poller.LastDataVersion));
      Require(AllDigits(poller.LastLoadTime));
    }
    poller.ProcessReply(500, body);
  }
  Require(vera::BodyForLog(body).size() <= vera::kMaxLoggedBodyBytes + 32);
  (void)vera::ParsePinCodes(body);

  Globals::gVera.reset();
  QuillardSupport::QuillardSocket.reset();
  return 0;
}
