/*
 * Defines the driver object's owner and two thin forwarding helpers.
 */
#include "drivers/detectorlink/globals.h"

#include "drivers/detectorlink/rosim.h"
#include "drivers/detectorlink/rows.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cRosim> gRosim;

// Also polls the host socket, so host packets may be handled before this returns.
void writelog(const std::string& text, int level) { detectorlink::LogInPiecesThenPoll(text, level); }

std::string Hexify(const std::string& s) { return rt::Hexify(s); }

}  // namespace Globals
