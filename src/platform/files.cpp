#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/paths.h"
#include "platform/spare_files.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Keeps errno across clean-up calls.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Matches a folded name against a folded pattern of "*" and "?".
bool WildcardMatch(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool NameMatches(const std::string& name, const std::string& folded_pattern) {
  std::string folded = FoldNameCase(name);
  if (WildcardMatch(folded, folded_pattern)) return true;
  // "NAME.*" also finds "NAME" without extension.
  if (folded_pattern.size() >= 2 && folded_pattern.compare(folded_pattern.size() - 2, 2, ".*") == 0 &&
      folded.find('.') == std::string::npos) {
    return WildcardMatch(folded, std::string_view(folded_pattern).substr(0, folded_pattern.size() - 2));
  }
  return false;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

mode_t DefaultFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A new temporary file beside `target`: its descriptor, with the name in `temp`.
int CreateTempBeside(const fs::path& target, fs::path* temp) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".tmpXXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) *temp = pattern;
  return fd;
}

// Moves the finished temporary file to `target`. Without `overwrite` an existing target
// is kept and EEXIST reported.
bool PublishTemp(const fs::path& temp, const fs::path& target, bool overwrite) {
  if (overwrite) return ::rename(temp.c_str(), target.c_str()) == 0;
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links: test, then rename.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

// Writes bytes (or the content of source_fd when >= 0) to the folder's spare file
// (spare_files.h) or, without one, a fresh temporary file beside the target, syncs it
// and publishes it.
bool WriteThroughTemp(const fs::path& target, const std::string* bytes, int source_fd, mode_t mode, bool overwrite) {
  fs::path temp;
  struct stat spare_st {};
  int fd = overwrite ? OpenSpare(target.parent_path(), &temp, &spare_st) : -1;
  const bool spare = fd >= 0;
  if (!spare) fd = CreateTempBeside(target, &temp);
  if (fd < 0) return false;
  bool ok = true;
  off_t written = 0;
  if (bytes != nullptr) {
    ok = WriteAll(fd, bytes->data(), bytes->size());
    written = static_cast<off_t>(bytes->size());
  } else {
    char buffer[1 << 16];
    for (;;) {
      ssize_t n = ::read(source_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      if (!WriteAll(fd, buffer, static_cast<size_t>(n))) {
        ok = false;
        break;
      }
      written += n;
    }
  }
  // A spare still holds its old content past what was written.
  if (ok && spare && spare_st.st_size > written) ok = ::ftruncate(fd, written) == 0;
  // A spare that already has the mode needs only its data and size on disk; a new
  // file or a changed mode needs the whole inode.
  if (ok && spare && (spare_st.st_mode & 07777) == mode) {
    ok = ::fdatasync(fd) == 0;
  } else {
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  }
  if (::close(fd) != 0) ok = false;
  ok = ok && (spare ? PublishSpare(temp, target) : PublishTemp(temp, target, overwrite));
  if (!ok) {
    ErrnoKeeper keep;
    if (spare) {
      DropSpare(temp);
    } else {
      ::unlink(temp.c_str());
    }
    return false;
  }
  // A spare's folder is synced before the spare is used again (spare_files.h).
  if (!spare) SyncFolder(target.parent_path());
  return true;
}

// What is at a path that a new file is to take: 0 when it may be replaced (nothing, a
// symbolic link, a writable regular file that is neither immutable nor append-only, any
// other entry that is no folder), else the errno that refuses it.
int ReplaceableTarget(const fs::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return 0;
  if ((st.st_mode & 0222) == 0) return EACCES;  // read-only, as Windows keeps it
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    if (fixed) return EPERM;
  }
  return 0;
}

// Whether `folder` takes a new file: 0, or the errno that refuses it. Nothing is left.
int FolderTakesNewFile(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  // A file system without unnamed files: a named one, removed at once.
  fs::path temp;
  fd = CreateTempBeside(folder / "probe", &temp);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(temp.c_str());
  return 0;
}

bool StatPath(const std::string& path, struct stat* st) { return ::stat(HostPath(path).c_str(), st) == 0; }

// Opens without waiting (a pipe without writer, a device) and hands back a descriptor of
// a regular file in blocking mode; -1 otherwise (errno EINVAL for a file that is not
// regular).
int OpenRegular(const fs::path& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ErrnoKeeper keep;
    ::close(fd);
    return -1;
  }
  return fd;
}

// The names of a relative path; nothing when a name is empty, "." or ".." or the path
// names a drive.
std::optional<std::vector<std::string>> RelativeNames(const std::string& name) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) return std::nullopt;
    names.push_back(std::move(part));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

// True when `path` lies below `folder` (both resolved).
bool LiesBelow(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

std::vector<FoundFile> FindFiles(const std::string& pattern) {
  std::vector<FoundFile> found;
  size_t cut = pattern.find_last_of("\\/");
  std::string folder, last;
  if (cut == std::string::npos) {
    // "D:*.TXT" is in the current folder of drive D:, here its root.
    if (pattern.size() >= 2 && pattern[1] == ':') {
      folder = pattern.substr(0, 2) + "\\";
      last = pattern.substr(2);
    } else {
      folder = "";
      last = pattern;
    }
  } else {
    folder = pattern.substr(0, cut + 1);
    last = pattern.substr(cut + 1);
  }
  if (last.empty()) return found;
  fs::path host = HostPath(folder);
  std::string folded_pattern = FoldNameCase(last);

  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return found;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!NameMatches(name, folded_pattern) || IsSpareName(name)) continue;
    FoundFile file;
    file.name = name;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
      file.is_folder = S_ISDIR(st.st_mode);
      file.size = file.is_folder ? 0 : static_cast<int64_t>(st.st_size);
    }
    found.push_back(std::move(file));
  }
  ::closedir(dir);
  return found;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return StatPath(path, &st);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (!StatPath(path, &st)) return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

std::FILE* OpenRegularFileForReading(const std::string& path) {
  int fd = OpenRegular(HostPath(path));
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ErrnoKeeper keep;
    ::close(fd);
  }
  return file;
}

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
  struct stat st;
  if (file == nullptr || ::fstat(::fileno(file), &st) != 0) return std::nullopt;
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.changed_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return identity;
}

bool IsRegularFileInside(const std::string& folder, const std::string& name) {
  const std::optional<std::vector<std::string>> names = RelativeNames(name);
  if (!names) return false;
  std::string folder_path = folder;
  while (!folder_path.empty() && IsSeparator(folder_path.back())) folder_path.pop_back();
  const fs::path base = HostPath(folder_path);
  const fs::path full = HostPath(folder_path + "\\" + name);
  std::error_code ec;
  const fs::path real_base = fs::canonical(base, ec);
  if (ec) return false;

  // Every level below the folder, as the drive map found it, is looked at itself: a
  // symbolic link anywhere there is refused, whatever it points to.
  const fs::path relative = full.lexically_relative(base);
  if (std::distance(relative.begin(), relative.end()) != static_cast<std::ptrdiff_t>(names->size())) return false;
  fs::path level = base;
  size_t index = 0;
  for (const fs::path& part : relative) {
    level /= part;
    struct stat st;
    if (part == ".." || ::lstat(level.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    const bool last = ++index == names->size();
    if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
  }
  const fs::path real = fs::canonical(full, ec);
  return !ec && LiesBelow(real, real_base);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ErrnoKeeper keep;
    ::close(fd);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return std::nullopt;
  }
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ErrnoKeeper keep;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  fs::path target = HostPath(path);
  struct stat st;
  // A link's target is none of this file's business: the link is replaced.
  mode_t mode = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : DefaultFileMode();
  return WriteThroughTemp(target, &bytes, -1, mode, true);
}

bool StageFile(const std::string& path, const std::string& bytes, StagedFile* staged) {
  const fs::path target = HostPath(path);
  struct stat st;
  const mode_t mode =
      ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : DefaultFileMode();
  fs::path temp;
  const int fd = CreateTempBeside(target, &temp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, mode) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ErrnoKeeper keep;
    ::unlink(temp.c_str());
    return false;
  }
  staged->target = target.string();
  staged->temp = temp.string();
  return true;
}

bool PublishStagedFile(const StagedFile& staged) {
  return ::rename(staged.temp.c_str(), staged.target.c_str()) == 0;
}

void DropStagedFile(const StagedFile& staged) { ::unlink(staged.temp.c_str()); }

bool SyncFileSystems(const std::vector<std::string>& host_paths) {
  std::vector<dev_t> synced;
  std::vector<fs::path> folders;  // a group's files share a few folders: each is opened once
  bool ok = true;
  for (const std::string& path : host_paths) {
    // The folder is opened rather than the file: a file may be renamed over meanwhile.
    const fs::path folder = fs::path(path).parent_path();
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      continue;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
      if (::syncfs(fd) != 0) ok = false;
      synced.push_back(st.st_dev);
    }
    ::close(fd);
  }
  return ok;
}

int CopyFileTo(const std::string& source, const std::string& target, bool overwrite) {
  fs::path from = HostPath(source);
  fs::path to = HostPath(target);
  struct stat src;
  if (::stat(from.c_str(), &src) == 0 && S_ISDIR(src.st_mode)) return EISDIR;
  int in = OpenRegular(from);
  if (in < 0) return errno;
  int error = ::fstat(in, &src) != 0 ? errno : 0;
  if (error != 0) {
    ::close(in);
    return error;
  }
  // What is at the target itself: a symbolic link is replaced, never followed.
  struct stat dst;
  if (::lstat(to.c_str(), &dst) == 0 && !S_ISLNK(dst.st_mode)) {
    if (!overwrite) {
      error = EEXIST;
    } else if (S_ISDIR(dst.st_mode)) {
      error = EISDIR;
    } else if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) {
      error = EINVAL;  // a file onto itself
    } else if ((dst.st_mode & 0222) == 0) {
      error = EACCES;  // a read-only target is not replaced
    }
    if (error != 0) {
      ::close(in);
      return error;
    }
  }
  bool ok = WriteThroughTemp(to, nullptr, in, src.st_mode & 07777, overwrite);
  error = ok ? 0 : errno;
  ::close(in);
  return error;
}

int CheckFolderTakesNewFile(const std::string& folder) { return FolderTakesNewFile(HostPath(folder)); }

int CheckReplaceable(const std::string& path) {
  const fs::path target = HostPath(path);
  if (const int error = FolderTakesNewFile(target.parent_path()); error != 0) return error;
  return ReplaceableTarget(target);
}

std::FILE* CreateInPlace(const std::string& path, int* error) {
  const fs::path target = HostPath(path);
  *error = ReplaceableTarget(target);
  if (*error != 0) return nullptr;
  struct stat st;
  const mode_t mode =
      ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : DefaultFileMode();
  fs::path temp;
  const int fd = CreateTempBeside(target, &temp);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  if (::fchmod(fd, mode) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    *error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return file;
}

bool RemoveFile(const std::string& path) { return ::unlink(HostPath(path).c_str()) == 0; }

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  const fs::path source = HostPath(from);
  const fs::path target = HostPath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a second name, then the first goes.
  if (::link(source.c_str(), target.c_str()) == 0) return ::unlink(source.c_str()) == 0 ? 0 : errno;
  if (errno == EEXIST) return EEXIST;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) return EEXIST;
  return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int CreateFolder(const std::string& path) { return ::mkdir(HostPath(path).c_str(), 0777) == 0 ? 0 : errno; }

std::optional<uint32_t> FileAttributes(const std::string& path) {
  struct stat st;
  if (!StatPath(path, &st)) return std::nullopt;
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if ((st.st_mode & 0222) == 0) attributes |= kAttrReadOnly;
  return attributes == 0 ? kAttrNormal : attributes;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  fs::path host = HostPath(path);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly) {
    mode &= ~static_cast<mode_t>(0222);
  } else if ((mode & 0222) == 0) {
    mode |= (DefaultFileMode() & 0222) | S_IWUSR;
  }
  return mode == (st.st_mode & 07777) || ::chmod(host.c_str(), mode) == 0;
}

std::optional<uint64_t> FreeDiskBytes(const std::string& drive_or_path) {
  fs::path host;
  const std::string& text = drive_or_path;
  bool letter = text.size() >= 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (text.empty()) {
    host = DriveFolder(CurrentDirectory()[0]);
  } else if (letter && (text.size() == 1 ||
                        (text[1] == ':' && (text.size() == 2 || (text.size() == 3 && IsSeparator(text[2])))))) {
    host = DriveFolder(text[0]);
  } else {
    host = HostPath(text);
  }
  struct statvfs vfs;
  if (::statvfs(host.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

std::string ErrorDescription(int error) { return std::strerror(error); }

bool HasOnlyFileNameCharacters(std::string_view name) {
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
    switch (ch) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace platform
