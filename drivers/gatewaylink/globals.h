// The controller driver's module state and logging routines.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "hostlink/globals.h"

class cVera;

namespace Globals {

// The one controller object; made once the host link is up.
extern std::unique_ptr<cVera> gVera;

// One log line: a key/value "WrtL" packet to the host, or the text alone on
// standard output while the host link is not connected.
void writelog(const std::string& text, int level);

// Each byte as a blank and two upper-case hex digits.
std::string Hexify(const std::string& data);

// The name of the error's run-time type.
std::string Type(const std::exception& error);

// Logs "error: <type>: <where>" at level 4. C++ errors carry no call
// stack, so no stack lines follow.
void DescribeError(const std::exception& error, const std::string& where);

}  // namespace Globals
