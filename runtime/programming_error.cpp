/*
 * Reports on standard error, flushing before the abort, which may not flush streams.
 */
#include "runtime/programming_error.h"

#include <cstdio>
#include <cstdlib>

namespace rt {

void ProgrammingError(const std::string& what) {
  std::fprintf(stderr, "programming error: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace rt
