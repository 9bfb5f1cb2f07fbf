#include "platform/process.h"

#include <pthread.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>

#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace {

// Guards held by this process, by lock-file path. The descriptors stay open until the
// process ends; the kernel then drops the locks.
std::map<std::string, int>& HeldGuards() {
  static std::map<std::string, int> guards;
  return guards;
}

// A guard name as a file name: letters, digits, "-", "_" and "." only.
std::string LockFileName(const std::string& name) {
  std::string file;
  for (char c : name) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    file.push_back(plain ? c : '_');
  }
  if (file.empty() || file[0] == '.') file.insert(file.begin(), '_');
  return file + ".lock";
}

// The process id a guard's holder wrote in its lock file; 0 when there is none yet (the
// holder may be between taking the lock and writing it) or that process is gone (the
// lock is held by something that wrote no id).
int HolderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || pid <= 0 || pid > INT32_MAX) return 0;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? static_cast<int>(pid) : 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

InstanceGuard TakeSingleInstance(const std::string& name) {
  InstanceGuard guard;
  std::error_code ec;
  std::filesystem::path root = MachineRoot();
  std::filesystem::create_directories(root, ec);
  guard.lock_file = (root / LockFileName(name)).string();
  if (HeldGuards().count(guard.lock_file) != 0) {
    guard.outcome = InstanceGuard::Outcome::kTaken;
    return guard;
  }
  int fd = ::open(guard.lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    guard.error = errno;
    return guard;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      guard.outcome = InstanceGuard::Outcome::kHeldElsewhere;
      guard.holder = HolderOf(fd);
    } else {
      guard.error = errno;
    }
    ::close(fd);
    return guard;
  }
  // The holder's id, for a person looking at the file and for the message of a second
  // process; the lock is what counts.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    (void)written;
  }
  HeldGuards()[guard.lock_file] = fd;
  guard.outcome = InstanceGuard::Outcome::kTaken;
  return guard;
}

bool AcquireSingleInstance(const std::string& name) {
  return TakeSingleInstance(name).outcome == InstanceGuard::Outcome::kTaken;
}

namespace {
pid_t g_process_id = 0;
void ForgetProcessId() { g_process_id = 0; }
}  // namespace

void ReturnLargeBlocksToTheSystem() {
  constexpr int kLargeBlock = 256 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);  // a fixed threshold is never raised
}

// Asked of the system once, and again in a forked child: many calls per record check
// whether state they hold belongs to this process.
int ProcessId() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
  (void)registered;
  if (g_process_id == 0) g_process_id = ::getpid();
  return static_cast<int>(g_process_id);
}

uint32_t TickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void ExitProcess(ExitStatus status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::exit(static_cast<int>(status));
}

bool LaunchDetached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return false;
  // Everything the children need is built before fork.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program gets a session of its own, so a signal to our group does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::fflush(nullptr);
  // Double start: an intermediate child starts the program and ends at once, so the
  // program is adopted by init and never lingers as our zombie.
  pid_t middle = ::fork();
  if (middle < 0) {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return false;
  }
  if (middle == 0) {
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    ::_exit(rc == 0 ? 0 : 127);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ProgramAvailable(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return IsExecutableFile(program);
  const char* env_path = std::getenv("PATH");
  std::string search = env_path && *env_path ? env_path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    if (folder.empty()) folder = ".";
    if (IsExecutableFile(folder + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

void Beep() {}

}  // namespace platform
