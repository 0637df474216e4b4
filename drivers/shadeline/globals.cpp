/*
 * Holds the owning pointer to the driver object, null before it is made and after its release, and
 * forwards logging and hex formatting to shared code.
 */
#include "drivers/shadeline/globals.h"

#include "drivers/shadeline/somfy.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cSomfy> gSomfy;

void writelog(const std::string& text, int level) { QuillardSupport::LogToHostNow(text, level); }

std::string Hexify(const std::string& s) { return rt::Hexify(s); }

void LogStackTrace(const std::exception& /*error*/) {
  rt::Print("stack trace begin");
  rt::Print("done logging the stack");
}

}  // namespace Globals
