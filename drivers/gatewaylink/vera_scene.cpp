/*
 * Keeps one scene in step with the controller's JSON and tells the host about it. LoadFromJSON
 * fills the fields, registers the scene and announces it; UpdateFromJSON then follows only the
 * name and the active flag. A key absent from the JSON leaves its field as it was.
 */
#include "drivers/gatewaylink/vera_scene.h"

#include <stdexcept>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/text.h"

using vera::Has;
using vera::Member;

std::string cVeraScene::Address() const { return "S" + std::to_string(id); }

void cVeraScene::LoadFromJSON(const nlohmann::json& json) {
  if (Has(json, "name")) name = vera::Text(Member(json, "name"));
  if (Has(json, "id")) {
    // The id must be set before the scene is registered, because Address builds the registry key
    // from it: id 7 gives "S7".
    id = vera::Int32(Member(json, "id"));
    if (!Globals::gVera) throw std::runtime_error("no controller object to register the scene with");
    Globals::gVera->VeraScenesByID[Address()] = shared_from_this();
  }
  if (Has(json, "room")) room = vera::Int32(Member(json, "room"));
  if (Has(json, "active")) active = vera::Int32(Member(json, "active"));
  if (Has(json, "state")) state = vera::Int32(Member(json, "state"));
  if (Has(json, "comment")) comment = vera::Text(Member(json, "comment"));
  // Announced last, so that the packet carries the name, address and active value just read.
  SendNewSceneCommand();
}

void cVeraScene::UpdateFromJSON(const nlohmann::json& json) {
  if (Has(json, "name")) {
    const std::string newName = vera::Text(Member(json, "name"));
    // A change of letter case alone counts as no change, and the stored spelling stays.
    if (!rt::EqualsNoCase(newName, name)) {
      name = newName;
      vera::SendKeys({{"mcmd", "NewVeraScene"}, {"Name", name}, {"addr", Address()}});
    }
  }
  if (Has(json, "active")) {
    active = vera::Int32(Member(json, "active"));
    vera::SendKeys({{"addr", Address()}, {"mcmd", active == 0 ? "OFF" : "ON"}});
  }
}

void cVeraScene::SendNewSceneCommand() {
  cQuillardCommand packet;
  packet.SetMulti("mcmd", "NewVeraScene");
  packet.SetMulti("Name", name);
  packet.SetMulti("addr", Address());
  packet.SetMulti("Valu", std::to_string(active));
  Globals::writelog("sending Quillard command for new scene (" + name + ")", 2);
  vera::SendToHost(packet);
}
