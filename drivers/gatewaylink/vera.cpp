#include "drivers/gatewaylink/vera.h"

cVera::cVera(const std::string& /*encodedUserData*/) {}

void cVera::PollDevices() {}

void cVera::StartPollingTimers() {}

bool cVera::HandleQuillardCommand(cQuillardCommand& /*command*/) { return false; }
