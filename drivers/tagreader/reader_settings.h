// The reader's own positions of the command line: 5 the reader type, 6 the
// tag time-out in seconds. A line too short for them reads what is missing
// as empty text: a missing type is an unrecognised one, a missing time-out
// is 0 (as is one that holds no number).
#pragma once

#include <string>
#include <vector>

namespace tagreader {

struct ReaderSettings {
  std::string type;         // as written
  std::string timeoutText;  // as written
  int timeoutSeconds = 0;
};

// `args` as the program got them (position 0 is the program).
ReaderSettings ReadReaderSettings(const std::vector<std::string>& args);

}  // namespace tagreader
