// The interface's reply lines: a line ends with a line feed (a carriage
// return before it stays part of the line) and is at most kLongestLine
// bytes, the line feed included. Each line is handed on with its line end,
// as the driver dumps it.
#pragma once

#include <cstddef>

#include "runtime/line_reader.h"

inline constexpr std::size_t kLongestLine = 80;

inline constexpr rt::LineRules kViziaLines{
    .terminator = '\n', .terminatorTail = {}, .keepsTerminator = true, .longestLine = kLongestLine};
