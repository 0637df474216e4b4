// The test support's descriptor owner is the runtime's: one implementation
// for the drivers, the fakes and the tests.
#pragma once

#include "runtime/unique_fd.h"

namespace testsupport {

using UniqueFd = rt::UniqueFd;

}  // namespace testsupport
