// The lighting-bridge driver's part of the Globals module: its log routine
// and hex helper. DoQuit and DebugMode are the host link's (hostlink/globals.h).
#pragma once

#include <string>
#include <string_view>

#include "hostlink/globals.h"

namespace Globals {

// Sends `text` to the host as log lines at `level`, in pieces that fit a log
// packet, polling the host socket after each piece so it leaves at once (a
// host packet can therefore be handled inside this call). The bridge user
// name never leaves in a log line: every occurrence is masked first.
void writelog(const std::string& text, int level);

// Each byte as a blank and two upper-case hex digits: "ab" -> " 61 62".
std::string Hexify(std::string_view text);

}  // namespace Globals
