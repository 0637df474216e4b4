/*
 * Frames a program's run: Run stores the arguments, routes uncaught errors from the event loop to
 * this object, and calls Event_Run under the loop's Guard. The handler captures this object, which
 * must therefore outlive any later dispatch.
 */
#include "runtime/application.h"

#include <cxxabi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "runtime/event_loop.h"

namespace rt {

int Application::Run(int argc, char** argv) {
  // A peer that goes away must show as a socket error, never kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  arguments_.assign(argv, argv + argc);
  EventLoop::Instance().SetUnhandledErrorHandler(
      [this](const std::exception& error) { return Event_UnhandledException(error); });
  // Stays 1 when Event_Run throws and the handler answers true, because the assignment below is
  // then never reached.
  int code = 1;
  EventLoop::Instance().Guard([&] { code = Event_Run(arguments_); });
  std::fflush(nullptr);
  return code;
}

std::string Application::CommandLine() const {
  std::string line;
  for (size_t i = 0; i < arguments_.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments_[i];
  }
  return line;
}

std::string TypeName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so it is released with free; on failure the
  // mangled name is returned.
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                        std::free);
  return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
}

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace rt
