/*
 * Masks the user name before the text is cut into pieces, so no cut can split the name and let its
 * parts through.
 */
#include "drivers/lampbridge/globals.h"

#include "drivers/lampbridge/hue_bridge.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace Globals {

void writelog(const std::string& text, int level) {
  QuillardSupport::LogInPiecesNow(HueBridge::MaskUserName(text), level);
}

std::string Hexify(std::string_view text) { return rt::Hexify(text); }

}  // namespace Globals
