#include "platform/spare_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".datmove-";
constexpr std::string_view kSuffix = ".spare";

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// The spares this process made, by path, and the process they belong to (a forked
// child inherits the list but must not remove its parent's spares).
std::set<std::string>& Spares() {
  static std::set<std::string>* spares = new std::set<std::string>;  // outlives exit handlers
  return *spares;
}
pid_t& Owner() {
  static pid_t owner = 0;
  return owner;
}

void RemoveAtExit() { RemoveSpares(); }

void Remember(const fs::path& spare) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(RemoveAtExit); });
  if (Owner() != ::getpid()) {
    Spares().clear();
    Owner() = ::getpid();
  }
  Spares().insert(spare.native());
}

std::string SpareName() { return std::string(kPrefix) + std::to_string(::getpid()) + std::string(kSuffix); }

// False once the kernel refused a lease for another reason than the file being open
// elsewhere (leases switched off, or a file system without them): without the check
// no spare is safe to rewrite.
bool& LeasesWork() {
  static bool work = true;
  return work;
}

}  // namespace

int OpenSpare(const fs::path& folder, fs::path* spare) {
  std::lock_guard<std::mutex> guard(Mutex());
  if (!LeasesWork()) return -1;
  const fs::path path = folder / SpareName();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A spare that cannot be written (the read-only file it once was) makes way for a
      // new one; a missing folder is the caller's error to report.
      if (errno == ENOENT || attempt > 0 || ::unlink(path.c_str()) != 0) return -1;
      continue;
    }
    Remember(path);
    struct stat st {};
    // Only an inode of this process's own with no other name, and open nowhere else: a
    // write lease is granted only when no other descriptor of the file exists.
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
    if (usable && ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      if (errno != EAGAIN) LeasesWork() = false;
      usable = false;
    }
    if (usable) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      usable = ::ftruncate(fd, 0) == 0;
    }
    if (usable) {
      *spare = path;
      return fd;
    }
    ::close(fd);
    ::unlink(path.c_str());  // the name goes; a reader or another link keeps the inode
    if (!LeasesWork()) return -1;
  }
  return -1;
}

bool PublishSpare(const fs::path& spare, const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return true;
    // A file system without exchange, or a target gone meanwhile: a plain rename.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) return false;
  }
  return ::rename(spare.c_str(), target.c_str()) == 0;
}

bool IsSpareName(std::string_view name) {
  return name.size() > kPrefix.size() + kSuffix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
         name.substr(name.size() - kSuffix.size()) == kSuffix;
}

void RemoveSpares() {
  std::lock_guard<std::mutex> guard(Mutex());
  if (Owner() == ::getpid()) {
    for (const std::string& spare : Spares()) ::unlink(spare.c_str());
  }
  Spares().clear();
}

}  // namespace platform
