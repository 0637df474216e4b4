/*
 * Bounds-checks one command-line position; the missing-argument choice matters only past the end,
 * so a present but empty argument returns unchanged.
 */
#include "drivers/common/arguments.h"

#include <stdexcept>

namespace framework {

std::string Argument(const std::vector<std::string>& args, size_t position, MissingArguments missing) {
  if (position < args.size()) return args[position];
  if (missing == MissingArguments::ReadAsEmpty) return {};
  throw std::out_of_range("the command line has no position " + std::to_string(position));
}

}  // namespace framework
