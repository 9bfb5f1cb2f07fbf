#include "support/run_shell.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::optional<Outcome> RunWithPrivateMounts(const std::string& script) {
  // Root takes a mount namespace of its own; anybody else needs a user namespace too.
  const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
  if (RunShell(unshare + " true").status != 0) return std::nullopt;
  char path[] = "/tmp/datmove-mounts-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return std::nullopt;
  const bool written = ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  ::close(fd);
  std::optional<Outcome> outcome;
  if (written) outcome = RunShell(unshare + " sh " + path);
  ::unlink(path);
  return outcome;
}

}  // namespace testsupport
