// The framework line drivers' rows of the table (rows_framework.cpp).
#pragma once

#include <vector>

#include "bench/driver_rows.h"

namespace bench {

std::vector<DriverRow> FrameworkLineRows();

}  // namespace bench
