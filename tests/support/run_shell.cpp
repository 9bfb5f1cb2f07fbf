#include "support/run_shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace testsupport {

Outcome RunShell(const std::string& command) {
  Outcome outcome;
  // Standard input is never the terminal the tests were started from: a program that
  // asks questions at a terminal would wait for an answer nobody gives.
  std::FILE* pipe = ::popen(("{ " + command + "\n} </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.output.append(buffer.data(), n);
  int rc = ::pclose(pipe);
  outcome.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return outcome;
}

std::string StandardOutputOf(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace testsupport
