#include "platform/spare_files.h"

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".datmove-";
constexpr std::string_view kSuffix = ".spare";

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// A folder's spares, by path.
struct FolderSpares {
  std::vector<std::string> ready;    // free to rewrite (or to create afresh)
  std::vector<std::string> waiting;  // exchanged since the folder's last sync
  int named = 0;                     // names handed out so far
  int unsynced = 0;                  // files published since the folder's last sync
};

// This process's spares by folder, and the process they belong to (a forked child
// inherits the table but must neither use nor remove its parent's spares).
std::map<std::string, FolderSpares>& Folders() {
  static auto* folders = new std::map<std::string, FolderSpares>;  // outlives exit handlers
  return *folders;
}
pid_t& Owner() {
  static pid_t owner = 0;
  return owner;
}

void RemoveAtExit() { RemoveSpares(); }

// The calling process's table (cleared in a forked child).
std::map<std::string, FolderSpares>& OwnFolders() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(RemoveAtExit); });
  if (Owner() != ProcessId()) {
    Folders().clear();
    Owner() = ProcessId();
  }
  return Folders();
}

std::string SpareName(int n) {
  return std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(n) + std::string(kSuffix);
}

// False once the kernel refused a lease for another reason than the file being open
// elsewhere (leases switched off, or a file system without them): without the check
// no spare is safe to rewrite.
bool& LeasesWork() {
  static bool work = true;
  return work;
}

// Puts the folder's last renames on disk and so frees its waiting spares; when the sync
// fails their names go (the inodes stay with whoever still names them) and are made
// afresh.
void Recycle(const fs::path& folder, FolderSpares& spares) {
  if (spares.unsynced == 0 && spares.waiting.empty()) return;
  const bool synced = SyncFolder(folder);
  spares.unsynced = 0;
  for (std::string& path : spares.waiting) {
    if (!synced) ::unlink(path.c_str());
    spares.ready.push_back(std::move(path));
  }
  spares.waiting.clear();
}

// The spare's folder entry in the table, or null.
FolderSpares* SparesOf(const fs::path& spare) {
  auto& folders = OwnFolders();
  auto it = folders.find(spare.parent_path().native());
  return it == folders.end() ? nullptr : &it->second;
}

}  // namespace

bool SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

int OpenSpare(const fs::path& folder, fs::path* spare, struct stat* st) {
  std::lock_guard<std::mutex> guard(Mutex());
  if (!LeasesWork()) return -1;
  FolderSpares& spares = OwnFolders()[folder.native()];
  if (spares.unsynced >= kSparesPerFolder || (spares.ready.empty() && spares.named >= kSparesPerFolder)) {
    Recycle(folder, spares);
  }
  std::string path;
  if (!spares.ready.empty()) {
    path = std::move(spares.ready.back());
    spares.ready.pop_back();
  } else if (spares.named < kSparesPerFolder) {
    path = (folder / SpareName(spares.named++)).native();
  } else {
    return -1;  // every spare is taken (another thread's save)
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A spare that cannot be written (the read-only file it once was) makes way for a
      // new one; a missing folder is the caller's error to report.
      if (errno == ENOENT || attempt > 0 || ::unlink(path.c_str()) != 0) break;
      continue;
    }
    // Only an inode of this process's own with no other name, and open nowhere else: a
    // write lease is granted only when no other descriptor of the file exists.
    bool usable = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1 && st->st_uid == ::geteuid();
    if (usable && ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      if (errno != EAGAIN) LeasesWork() = false;
      usable = false;
    }
    if (usable) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      *spare = path;
      return fd;
    }
    ::close(fd);
    ::unlink(path.c_str());  // the name goes; a reader or another link keeps the inode
    if (!LeasesWork()) break;
  }
  spares.ready.push_back(std::move(path));
  return -1;
}

bool PublishSpare(const fs::path& spare, const fs::path& target) {
  bool exchanged = false;
  bool published = false;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    exchanged = ::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
    // A file system without exchange, or a target gone meanwhile: a plain rename.
    if (!exchanged && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) return false;
  }
  published = exchanged || ::rename(spare.c_str(), target.c_str()) == 0;
  if (!published) return false;
  std::lock_guard<std::mutex> guard(Mutex());
  if (FolderSpares* spares = SparesOf(spare)) {
    // After a plain rename the name is free and made afresh at its next use.
    (exchanged ? spares->waiting : spares->ready).push_back(spare.native());
    ++spares->unsynced;
  }
  return true;
}

void DropSpare(const fs::path& spare) {
  ::unlink(spare.c_str());
  std::lock_guard<std::mutex> guard(Mutex());
  if (FolderSpares* spares = SparesOf(spare)) spares->ready.push_back(spare.native());
}

bool IsSpareName(std::string_view name) {
  return name.size() > kPrefix.size() + kSuffix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
         name.substr(name.size() - kSuffix.size()) == kSuffix;
}

int RemoveSparesOfDeadProcesses(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsSpareName(name)) continue;
    // ".datmove-<pid>-<n>.spare"
    const std::string middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    char* end_of_pid = nullptr;
    const long pid = std::strtol(middle.c_str(), &end_of_pid, 10);
    if (end_of_pid != middle.c_str() + dash || pid <= 0) continue;
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

void RemoveSpares() {
  std::lock_guard<std::mutex> guard(Mutex());
  if (Owner() == ::getpid()) {
    for (auto& [folder, spares] : Folders()) {
      if (spares.unsynced > 0) SyncFolder(folder);  // the last renames reach the disk
      for (int n = 0; n < spares.named; ++n) ::unlink((fs::path(folder) / SpareName(n)).c_str());
    }
  }
  Folders().clear();
}

}  // namespace platform
