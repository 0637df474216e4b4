// The application frame of a driver program: the main routine runs as
// Event_Run, and every error that no code caught (in the main routine or in
// any event the loop dispatches) goes to Event_UnhandledException. Answering
// true there lets the program run on; false ends it with exit code 1.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace rt {

class Application {
 public:
  virtual ~Application() = default;

  // Runs the program; the result is the process's exit code.
  int Run(int argc, char** argv);

  // The arguments as started, index 0 being the program itself.
  const std::vector<std::string>& Arguments() const { return arguments_; }
  // The program path and its arguments joined with single spaces.
  std::string CommandLine() const;

 protected:
  virtual int Event_Run(const std::vector<std::string>& args) = 0;
  virtual bool Event_UnhandledException(const std::exception& error) { return false; }

 private:
  std::vector<std::string> arguments_;
};

// The readable name of an error's run-time type ("std::out_of_range").
std::string TypeName(const std::exception& error);

// Writes a line to standard output (the text and a line feed) at once.
void Print(const std::string& text);

}  // namespace rt
