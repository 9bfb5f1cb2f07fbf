/*
 * Keeps record files as local files: a Windows-form name maps through platform::HostPath to a host
 * path, each record file is a SQLite database handled by SqliteRecordStore, and its locks live in
 * a sibling ".lck" file handled by LockFile. Open first lets copy-on-open fill an empty
 * placeholder and only then opens the database. FileSpace hands out one Files object, shared by
 * every caller.
 */
#include "recman/file_space.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/paths.h"
#include "recman/codes.h"
#include "recman/copy_on_open.h"
#include "recman/lock_file.h"
#include "recman/sqlite_record_store.h"

namespace recman {
namespace {

namespace fs = std::filesystem;

// "A.DAT" gets the lock file "A.DAT.lck".
fs::path LockPath(const fs::path& file) { return fs::path(file.string() + ".lck"); }

// Any LockFile result without a case here becomes kError.
FileLocks::Result Converted(LockFile::Result r) {
  switch (r) {
    case LockFile::Result::kTaken:
      return FileLocks::Result::kTaken;
    case LockFile::Result::kHeldShared:
      return FileLocks::Result::kHeldShared;
    case LockFile::Result::kHeldExclusive:
      return FileLocks::Result::kHeldExclusive;
    case LockFile::Result::kDeadlock:
      return FileLocks::Result::kDeadlock;
    default:
      return FileLocks::Result::kError;
  }
}

// Byte 0 of the lock file is the open-mode lock, byte kRecordLockBase + pos the lock of
// the record at pos.
class LockFileLocks final : public FileLocks {
 public:
  explicit LockFileLocks(fs::path path) : path_(std::move(path)) {}
  ~LockFileLocks() override { Close(); }

  Result Open(bool exclusive) override { return Converted(file_.Open(LockPath(path_), exclusive)); }
  bool is_open() const override { return file_.is_open(); }
  Result LockRecord(int64_t pos, bool wait) override {
    return Converted(file_.Lock(kRecordLockBase + static_cast<uint64_t>(pos), true, wait));
  }
  void UnlockRecord(int64_t pos) override { file_.Unlock(kRecordLockBase + static_cast<uint64_t>(pos)); }
  // Two lock objects match when both are open and their lock files have the same device and inode,
  // even when reached by different paths; a FileLocks of another kind never matches.
  bool SameFile(const FileLocks& other) const override {
    const auto* mine = dynamic_cast<const LockFileLocks*>(&other);
    return mine != nullptr && mine->file_.is_open() && file_.is_open() && mine->file_.device() == file_.device() &&
           mine->file_.inode() == file_.inode();
  }
  // The last user of the file removes the lock file.
  void Close() override { file_.CloseAndRemoveIfLast(); }

 private:
  fs::path path_;
  LockFile file_;
};

class Files final : public StoreSpace {
 public:
  bool on_server() const override { return false; }
  int Exists(std::string_view name) override {
    std::error_code ec;
    // A failing existence check counts as not found (12).
    return fs::exists(platform::HostPath(name), ec) ? status::kSuccess : status::kFileNotFound;
  }
  int CanCreate(std::string_view name) override {
    const fs::path folder = platform::HostPath(name).parent_path();
    std::error_code ec;
    // A bare name with no folder is checked against the current directory; a missing folder
    // answers 25.
    return fs::is_directory(folder.empty() ? fs::path(".") : folder, ec) ? status::kSuccess : status::kCreateIoError;
  }
  std::unique_ptr<FileLocks> Locks(std::string_view name) override {
    return std::make_unique<LockFileLocks>(platform::HostPath(name));
  }
  int Open(std::string_view name, std::unique_ptr<RecordStore>* out) override {
    const fs::path host = platform::HostPath(name);
    // A failed fill, such as 12 when the original is gone, is answered without opening anything.
    const int filled = FillPlaceholder(host);
    if (filled != status::kSuccess) return filled;
    return SqliteRecordStore::Open(host, out);
  }
  int Create(std::string_view name, const FileSpec& spec) override {
    return SqliteRecordStore::Create(platform::HostPath(name), spec);
  }
  int Remove(std::string_view name) override {
    std::error_code ec;
    // A file that does not exist leaves ec clear and answers 0.
    fs::remove(platform::HostPath(name), ec);
    return ec ? status::kIoError : status::kSuccess;
  }
  int List(std::vector<std::string>* names) override {
    std::error_code ec;
    // An error while walking stops the walk and answers 2; the names found so far stay in the
    // list, sorted.
    const fs::path drives = platform::MachineRoot() / "drives";
    for (auto it = fs::recursive_directory_iterator(drives, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      // A record file is a database that holds the record-file format line; its lock
      // file, SQLite's side files and every other file are not. Only databases are
      // opened: opening an empty file would make a database of it.
      std::unique_ptr<RecordStore> store;
      if (IsSqliteDatabase(it->path()) && SqliteRecordStore::Open(it->path(), &store) == status::kSuccess) {
        names->push_back(platform::WindowsPath(it->path()));
      }
    }
    std::sort(names->begin(), names->end());
    return ec ? status::kIoError : status::kSuccess;
  }
};

}  // namespace

bool IsSqliteDatabase(const fs::path& path) {
  // The 16 header bytes include the closing NUL; a file shorter than 16 bytes fails the read and
  // does not count as a database.
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  char head[16] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

std::shared_ptr<StoreSpace> FileSpace() {
  // A function-local static: the object is built on the first call, only once even when threads
  // call at the same time, and then returned by every call.
  static const std::shared_ptr<StoreSpace> space = std::make_shared<Files>();
  return space;
}

}  // namespace recman
