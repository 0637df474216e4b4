// printf-style formatting of the driver's log lines into a string.
#pragma once

#include <string>

namespace zw {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zw
