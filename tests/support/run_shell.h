// Runs a command line through the shell, for tests that start the built programs.
#pragma once

#include <optional>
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

// Runs a shell script in a mount namespace of its own, so that what it mounts (a small
// file system standing for a full disk, a drive mounted read-only) is seen by it and
// its children alone and goes when it ends. Nothing when this machine gives no such
// namespace (no privilege and no user namespaces): the caller skips its test.
std::optional<Outcome> RunWithPrivateMounts(const std::string& script);

}  // namespace testsupport
