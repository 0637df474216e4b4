// The controller's user name and password, given on the command line as
// Base64 of "user:password".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vera {

struct Credentials {
  std::string UserID;
  std::string Password;
};

// Standard-alphabet Base64; the "=" padding may be left out. Nothing for
// text with any other character, misplaced padding or a dangling sixth of a
// byte.
std::optional<std::string> DecodeBase64(std::string_view encoded);

// The user name is the text before the first ":" (all of it when there is
// none); the password is everything after that ":", so it may hold ":".
Credentials SplitCredentials(std::string_view decoded);

}  // namespace vera
