// Percent-encoding for values that the driver puts into a controller URL.
#pragma once

#include <string>
#include <string_view>

namespace vera {

// Encodes `value` as one URL query component: letters, digits and "-._~"
// stay as they are, every other byte (blank, "&", "=", "?", "#", "/", "%",
// control and non-ASCII bytes) becomes "%" and two upper-case hex digits.
// Whatever the text holds, it can then neither end its parameter nor add
// another one.
std::string UrlEncodeComponent(std::string_view value);

}  // namespace vera
