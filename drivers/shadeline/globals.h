// The shade driver's module state, logging and error routines. The flags
// shared with the host link live in hostlink/globals.h, the device port in
// ports/device_port.h.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "hostlink/globals.h"
#include "ports/device_port.h"

class cSomfy;

namespace Globals {

// The driver object; made once the device port exists.
extern std::unique_ptr<cSomfy> gSomfy;

// One log line to the host at `level`, sent at once.
void writelog(const std::string& text, int level);

// Each byte as a blank and two upper-case hex digits.
std::string Hexify(const std::string& s);

// Prints "stack trace begin", the error's call-stack lines and "done logging
// the stack" on standard output. C++ errors carry no call stack, so no line
// stands between the two; this stays the one place that would print them.
void LogStackTrace(const std::exception& error);

}  // namespace Globals
