/*
 * Holds the driver object, null until startup code or a test fills it, and forwards logging and
 * hex dumps.
 */
#include "drivers/boardline/globals.h"

#include "drivers/boardline/arduino.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cArduino> gArduino;

void writelog(const std::string& text, int level) { QuillardSupport::LogToHostNow(text, level); }

std::string Hexify(const std::string& s) { return rt::Hexify(s); }

}  // namespace Globals
