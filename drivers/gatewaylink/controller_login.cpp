/*
 * Copies the login out of the gVera object when that exists and has UsePassword set; otherwise
 * both arguments keep what they held.
 */
#include "drivers/gatewaylink/controller_login.h"

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera.h"

namespace vera {

bool AnswerControllerLogin(std::string& name, std::string& password) {
  if (Globals::gVera && Globals::gVera->UsePassword) {
    name = Globals::gVera->UserID;
    password = Globals::gVera->Password;
    return true;
  }
  Globals::writelog("Vera requests Password but none was set in the Preferences", 4);
  return false;
}

}  // namespace vera
