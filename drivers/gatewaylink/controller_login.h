// The answer to the controller's demand for HTTP authentication, shared by
// the long poll and the command requests.
#pragma once

#include <string>

namespace vera {

// Fills in the user name and password from the command line and answers
// true; with none given, logs that the controller wants a password and
// answers false. The credentials themselves are never logged.
bool AnswerControllerLogin(std::string& name, std::string& password);

}  // namespace vera
