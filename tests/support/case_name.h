// Names each test of a value-parameterized suite by its case's `name`, or by
// its index when the case has none (a suite instantiated with one case).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name.empty() ? std::to_string(info.index) : info.param.name;
  }
};

}  // namespace testsupport
