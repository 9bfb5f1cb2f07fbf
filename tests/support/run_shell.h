// Runs a command line through the shell, for tests that start the built programs.
#pragma once

#include <string>

namespace testsupport {

struct Outcome {
  int status = -1;     // exit status; -1 when the command did not end normally
  std::string output;  // standard output and standard error together
};

// Standard input is /dev/null unless the command line redirects it (a pipe inside it
// still feeds its own command).
Outcome RunShell(const std::string& command);

// The standard output of a command line alone (standard error is left to the terminal);
// empty when it cannot be started.
std::string StandardOutputOf(const std::string& command);

}  // namespace testsupport
