/*
 * Names a process of this machine by host name, boot id, pid and start time, read through
 * gethostname and /proc, and tests whether a recorded holder still runs. Host name and boot id are
 * read once per process and cached.
 */
#include "users/process_holder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace users {
namespace {

std::string ReadFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

const std::string& HostName() {
  static const std::string host = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string("localhost");
    return std::string(name);
  }();
  return host;
}

const std::string& BootId() {
  static const std::string boot = ReadFirstLine("/proc/sys/kernel/random/boot_id");
  return boot;
}

// Field 22 of /proc/<pid>/stat; -1 when the process does not exist.
int64_t ProcessStart(int64_t pid) {
  std::string stat = ReadFirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
  // The command name in parentheses may itself hold spaces or ')', so the fields are counted from
  // the last ')'; the +2 skips it and the space after it.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Fields after the command start at field 3; the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return -1;
  }
  return std::strtoll(field.c_str(), nullptr, 10);
}

}  // namespace

HolderValues ProcessHolder(int64_t pid) { return HolderValues{HostName(), BootId(), pid, ProcessStart(pid)}; }

bool ProcessRuns(const HolderValues& h) {
  if (h.host != HostName()) return true;  // another machine: cannot tell
  if (h.boot != BootId()) return false;
  if (h.pid <= 0) return false;
  // Signal 0 only probes: EPERM means the pid exists under another user, so only other errors
  // count as gone; a live pid must still show the recorded start time.
  if (::kill(static_cast<pid_t>(h.pid), 0) != 0 && errno != EPERM) return false;
  return ProcessStart(h.pid) == h.key;
}

}  // namespace users
