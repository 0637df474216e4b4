/*
 * Holds the controller object and passes the driver's log lines on to the host link.
 */
#include "drivers/gatewaylink/globals.h"

#include "drivers/gatewaylink/vera.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cVera> gVera;

void writelog(const std::string& text, int level) { QuillardSupport::SendKeyValueLogLine(text, level); }

std::string Hexify(const std::string& data) { return rt::Hexify(data); }

std::string Type(const std::exception& error) { return rt::TypeName(error); }

void DescribeError(const std::exception& error, const std::string& where) {
  // Only the error's type and `where` are logged; its what() text is left out.
  writelog("error: " + Type(error) + ": " + where, 4);
}

}  // namespace Globals
