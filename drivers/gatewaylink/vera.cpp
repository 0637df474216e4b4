/*
 * Decodes the controller credentials, starts the long poll and feeds its replies into the
 * category, device and scene registries. ReceivedPollingJSON hands each section of a reply to its
 * own method, which runs the entries one by one inside Contained, so an exception costs one entry
 * or section and not the whole reply. Devices and scenes are looked up by id: a known one is
 * updated, an unknown one is made and enters itself into the registry as it loads. The firstPoll
 * flag turns on the log lines with the totals.
 */
#include "drivers/gatewaylink/vera.h"

#include <functional>
#include <stdexcept>

#include "drivers/gatewaylink/credentials.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/pin_codes.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "drivers/gatewaylink/vera_scene.h"
#include "runtime/json.h"
#include "runtime/text.h"

namespace {

// Runs one piece of a reply; an error is logged and ends only that piece.
// Answers whether the piece ran to its end.
bool Contained(const std::function<void()>& piece) {
  // Only exceptions derived from std::exception end here; anything else thrown passes through to
  // the caller.
  try {
    piece();
    return true;
  } catch (const std::exception& error) {
    Globals::writelog("exception in cVera.ReceivedPollingJSON " + Globals::Type(error) + " " + error.what() + " " +
                          std::to_string(vera::ErrorNumber(error)),
                      4);
    return false;
  }
}

const nlohmann::json& ArrayOf(const nlohmann::json& reply, const std::string& key) {
  const nlohmann::json& value = vera::Member(reply, key);
  if (!value.is_array()) throw std::invalid_argument("\"" + key + "\" of the reply is not an array");
  return value;
}

}  // namespace

bool SceneKeyLess::operator()(const std::string& a, const std::string& b) const {
  // With both sides lowered, neither of "s7" and "S7" is less than the other, so the map treats
  // them as one key.
  return rt::Lower(a) < rt::Lower(b);
}

cVera::cVera(const std::string& encodedUserData) {
  const auto decoded = vera::DecodeBase64(encodedUserData);
  if (!decoded) {
    Globals::writelog("the controller credentials on the command line are not valid Base64; they are not used", 4);
    return;
  }
  auto credentials = vera::SplitCredentials(*decoded);
  UserID = std::move(credentials.UserID);
  Password = std::move(credentials.Password);
  // Either part alone is enough to turn authentication on; after the early return above
  // UsePassword stays false.
  if (!UserID.empty() || !Password.empty()) {
    Globals::writelog("vera is using a password", 2);
    UsePassword = true;
  }
}

cVera::~cVera() = default;

void cVera::PollDevices() { StartPollingTimers(); }

void cVera::StartPollingTimers() {
  // The poller is stored before Begin runs, so a later call stops here instead of starting a
  // second poll.
  if (RunningPoll) return;
  RunningPoll = std::make_unique<cDevicePoller>();
  RunningPoll->Begin();
}

void cVera::ReceivedPollingJSON(const nlohmann::json& reply) {
  // Only an object is a reply; "null", an array or a number holds nothing.
  if (!reply.is_object()) {
    Globals::writelog("a nil JSON item was passed to ReceivedPollingJSON", 4);
    return;
  }
  // Stays true only while every section runs to its end. "&=" on the right-hand calls does not
  // short-circuit, so a failed section does not keep the later ones from running.
  bool whole = Contained([&] {
    if (!firstPoll) return;
    const std::string version = vera::Has(reply, "version") ? vera::Text(vera::Member(reply, "version")) : "";
    const std::string model = vera::Has(reply, "model") ? vera::Text(vera::Member(reply, "model")) : "";
    Globals::writelog("found vera " + model + " version " + version, 2);
  });
  // Categories come first, so a device finds the name of a category that
  // arrives in the same reply.
  if (vera::Has(reply, "categories")) whole &= Contained([&] { LearnCategories(ArrayOf(reply, "categories")); });
  if (vera::Has(reply, "devices")) whole &= Contained([&] { TakeDevices(ArrayOf(reply, "devices")); });
  if (vera::Has(reply, "scenes")) whole &= Contained([&] { TakeScenes(ArrayOf(reply, "scenes")); });
  // Failures of single entries are caught further down and do not count here; a "devices" that is
  // not an array does, and the next reply then logs the totals again.
  if (whole) firstPoll = false;
}

void cVera::LearnCategories(const nlohmann::json& categories) {
  for (const auto& element : categories) {
    Contained([&] {
      const int id = vera::Int32(vera::Member(element, "id"));
      // The first name learned for a category stays; the name is read only for a new id.
      if (CategoriesByID.count(id) == 0) CategoriesByID[id] = vera::Text(vera::Member(element, "name"));
    });
  }
}

void cVera::TakeDevices(const nlohmann::json& devices) {
  if (firstPoll) Globals::writelog("found " + std::to_string(devices.size()) + " devices", 2);
  for (const auto& element : devices) Contained([&] { TakeDevice(element); });
}

void cVera::TakeDevice(const nlohmann::json& element) {
  // The record is logged with its PIN codes blanked, as a door lock's description can carry them.
  if (Globals::DebugMode) Globals::writelog("work json: " + rt::JsonText(vera::WithPinCodesBlanked(element)), 2);
  UpdateOrLoadDevice(element);
}

void cVera::UpdateOrLoadDevice(const nlohmann::json& record) {
  // Also reached from the host's SimPacket command, where no Contained surrounds it: a throw then
  // leaves the command handler.
  const int id = vera::Int32(vera::Member(record, "id"));
  const auto known = VeraDevicesByID.find(id);
  if (known != VeraDevicesByID.end()) {
    // Held here too, so the device outlives this update whatever happens
    // to its registry entry meanwhile.
    const std::shared_ptr<cVeraDevice> device = known->second;
    device->updateFromJSON(record, false);
    return;
  }
  // Must be owned by a shared_ptr before LoadFromJSON, which registers the device; that entry
  // keeps it alive after this local reference goes.
  const auto device = std::make_shared<cVeraDevice>();
  device->LoadFromJSON(record);
}

void cVera::TakeScenes(const nlohmann::json& scenes) {
  if (firstPoll) Globals::writelog("found " + std::to_string(scenes.size()) + " scenes", 2);
  for (const auto& element : scenes) Contained([&] { TakeScene(element); });
}

void cVera::TakeScene(const nlohmann::json& element) {
  // Id 7 gives "S7", the form in which a host command's scene address is looked up.
  const std::string key = "S" + std::to_string(vera::Int32(vera::Member(element, "id")));
  const auto known = VeraScenesByID.find(key);
  if (known != VeraScenesByID.end()) {
    const std::shared_ptr<cVeraScene> scene = known->second;
    scene->UpdateFromJSON(element);
    return;
  }
  const auto scene = std::make_shared<cVeraScene>();
  scene->LoadFromJSON(element);
}
