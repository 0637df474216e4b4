#include "drivers/detectorlink/globals.h"

#include "drivers/detectorlink/rosim.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cRosim> gRosim;

// The cut into pieces is the host-link row's (writelogPieceChars).
void writelog(const std::string& text, int level) { QuillardSupport::Writelog(text, level); }

std::string Hexify(const std::string& s) { return rt::Hexify(s); }

}  // namespace Globals
