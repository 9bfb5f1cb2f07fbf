#include "platform/folder_names.h"

#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// File systems whose changes need not pass through this machine's kernel.
bool IsRemoteFileSystem(const fs::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return true;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x6B414653UL:  // AFS
    case 0x47504653UL:  // GPFS
      return true;
    default:
      return false;
  }
}

// Reads the entries of `folder` (without "." and ".."); false when it cannot be read.
bool ReadEntries(const fs::path& folder, const std::function<void(const char*)>& each) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    each(name);
  }
  ::closedir(dir);
  return true;
}

class FolderNames {
 public:
  std::optional<std::string> Find(const fs::path& folder, std::string_view name) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ != ProcessId()) LeaveParent();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::string folded = FoldNameCase(name);
    Drain();
    auto it = listings_.find(folder.native());
    if (it != listings_.end() && (it->second.device != st.st_dev || it->second.inode != st.st_ino)) {
      Drop(it);  // the path names another folder now
      it = listings_.end();
    }
    if (it == listings_.end()) {
      it = Listen(folder, st);
      if (it == listings_.end()) return Scan(folder, name);
    }
    auto found = it->second.names.find(folded);
    if (found == it->second.names.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
  }

  void Forget() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ != ProcessId()) LeaveParent();
    Reset();
  }

 private:
  struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    // Folded name -> the entries that fold to it (more than one only where the host
    // holds names that differ in case alone).
    std::unordered_map<std::string, std::vector<std::string>> names;

    void Add(const std::string& name) {
      std::vector<std::string>& same = names[FoldNameCase(name)];
      if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
    }
    void Remove(const std::string& name) {
      auto it = names.find(FoldNameCase(name));
      if (it == names.end()) return;
      std::vector<std::string>& same = it->second;
      same.erase(std::remove(same.begin(), same.end(), name), same.end());
      if (same.empty()) names.erase(it);
    }
  };
  using Listings = std::unordered_map<std::string, Listing>;

  // Without a listing: the folder's entries, read now.
  static std::optional<std::string> Scan(const fs::path& folder, std::string_view name) {
    std::optional<std::string> match;
    ReadEntries(folder, [&](const char* entry) {
      if (!match && SameNameIgnoringCase(entry, name)) match = entry;
    });
    return match;
  }

  bool Notifications() {
    if (fd_ == kNotTried) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0;
  }

  // Watches `folder` and reads its entries; listings_.end() when it is not to be kept.
  Listings::iterator Listen(const fs::path& folder, const struct stat& st) {
    if (listings_.size() >= kMostFolders) Reset();
    if (!Notifications() || IsRemoteFileSystem(folder)) return listings_.end();
    // The watch comes first: a change made while the entries are read is then both in
    // what is read and in the queue, and applying it again changes nothing.
    const int watch = ::inotify_add_watch(
        fd_, folder.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR);
    if (watch < 0) return listings_.end();
    if (auto other = folders_by_watch_.find(watch); other != folders_by_watch_.end()) {
      // The same folder under another path: one listing per watch.
      auto old = listings_.find(other->second);
      if (old != listings_.end()) listings_.erase(old);
      folders_by_watch_.erase(other);
    }
    Listing listing;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.watch = watch;
    if (!ReadEntries(folder, [&](const char* entry) { listing.Add(entry); })) {
      ::inotify_rm_watch(fd_, watch);
      return listings_.end();
    }
    folders_by_watch_[watch] = folder.native();
    auto [it, inserted] = listings_.insert_or_assign(folder.native(), std::move(listing));
    (void)inserted;
    Drain();
    return listings_.find(folder.native());
  }

  // Applies every queued change to the listings.
  void Drain() {
    if (fd_ < 0) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;  // EAGAIN: nothing more queued
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          Reset();  // changes were lost: every listing is suspect
          return;
        }
        Apply(*event);
      }
    }
  }

  void Apply(const struct inotify_event& event) {
    auto folder = folders_by_watch_.find(event.wd);
    if (folder == folders_by_watch_.end()) return;
    auto it = listings_.find(folder->second);
    if (it == listings_.end()) return;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      Drop(it);
      return;
    }
    if (event.len == 0) return;
    const std::string name(event.name);  // NUL-padded
    // The entry is looked at rather than the event trusted: the events of one exchange
    // of two names (or of quick successive changes) need not arrive in an order that
    // leaves the name's last state last.
    struct stat st {};
    const fs::path entry = fs::path(folder->second) / name;
    if (::lstat(entry.c_str(), &st) == 0) {
      it->second.Add(name);
    } else {
      it->second.Remove(name);
    }
  }

  void Drop(Listings::iterator it) {
    if (fd_ >= 0) ::inotify_rm_watch(fd_, it->second.watch);
    folders_by_watch_.erase(it->second.watch);
    listings_.erase(it);
  }

  // A forked child shares its parent's notification queue: reading it would take the
  // parent's events. The child lets go of it (the parent keeps it) and starts afresh.
  void LeaveParent() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = kNotTried;
    listings_.clear();
    folders_by_watch_.clear();
    owner_ = ::getpid();
  }

  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = kNotTried;
    listings_.clear();
    folders_by_watch_.clear();
  }

  static constexpr int kNotTried = -2;
  static constexpr size_t kMostFolders = 64;

  std::mutex mutex_;
  pid_t owner_ = ::getpid();
  int fd_ = kNotTried;
  Listings listings_;                                      // by host path
  std::unordered_map<int, std::string> folders_by_watch_;  // watch -> host path
};

FolderNames& Cache() {
  static FolderNames* cache = new FolderNames;  // lives to the end of the process
  return *cache;
}

}  // namespace

std::optional<std::string> FindNameIgnoringCase(const fs::path& folder, std::string_view name) {
  return Cache().Find(folder, name);
}

void ForgetFolderNames() { Cache().Forget(); }

}  // namespace platform
