/*
 * Formats through a 256-byte stack buffer, so longer text is cut to 255 characters.
 */
#include "cdrivers/meshline/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace zw {

std::string Format(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace zw
