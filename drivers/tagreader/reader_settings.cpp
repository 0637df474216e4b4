/*
 * Picks the reader's optional positions out of the command line, keeping the time-out both as
 * written and as a number.
 */
#include "drivers/tagreader/reader_settings.h"

#include "drivers/common/arguments.h"
#include "runtime/text.h"

namespace tagreader {

ReaderSettings ReadReaderSettings(const std::vector<std::string>& args) {
  using framework::MissingArguments;
  ReaderSettings settings;
  settings.type = framework::Argument(args, 5, MissingArguments::ReadAsEmpty);
  settings.timeoutText = framework::Argument(args, 6, MissingArguments::ReadAsEmpty);
  // With a time-out of 0, a tag is gone at the first sweep whose time is later than its last
  // sighting.
  settings.timeoutSeconds = rt::IntVal(settings.timeoutText);
  return settings;
}

}  // namespace tagreader
