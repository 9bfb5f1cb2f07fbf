#include "recman/copy_on_open.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/paths.h"
#include "recman/codes.h"
#include "recman/file_space.h"
#include "recman/pg_record_store.h"
#include "recman/sqlite_record_store.h"

namespace recman {
namespace {

namespace fs = std::filesystem;

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// SQLite's lock bytes in the main database file: the shared range that every
// connection holds a byte of while it reads, and that the last connection to close
// takes whole to learn that it is the last.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

// Removes the -wal and -shm files that a read-only open made beside `database`, as
// SQLite's last connection does: only when no connection of any process has the
// database open (the whole shared range can be locked) and the log holds nothing.
void RemoveSideFiles(const fs::path& database) {
  const int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kSharedFirst;
  lock.l_len = kSharedSize;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    const fs::path wal = database.string() + "-wal";
    std::error_code ec;
    if (fs::file_size(wal, ec) == 0 && !ec) {
      fs::remove(wal, ec);
      fs::remove(database.string() + "-shm", ec);
    }
  }
  ::close(fd);  // drops the lock
}

// A private copy of a server's record file: the same specification, every record at
// its own position, written in one transaction.
int CopyFromServer(const std::string& conninfo, const fs::path& host, const fs::path& temp) {
  std::string error;
  std::shared_ptr<StoreSpace> server = PgSpace(conninfo, &error);
  if (!server) return status::kIoError;
  const std::string name = platform::WindowsPath(host);
  if (name.empty()) return status::kFileNotFound;
  std::unique_ptr<RecordStore> source;
  int st = server->Open(name, &source);
  if (st != status::kSuccess) return st;
  st = SqliteRecordStore::Create(temp, source->spec());
  if (st != status::kSuccess) return st;
  std::unique_ptr<RecordStore> target;
  st = SqliteRecordStore::Open(temp, &target);
  if (st == status::kSuccess) st = target->BeginUnitTransaction();
  if (st != status::kSuccess) return st;
  RecordStore::Entry entry;
  st = source->StepRecord(RecordStore::Step::kFirst, 0, &entry);
  while (st == status::kSuccess) {
    st = target->Reinsert(entry.pos, entry.image);
    if (st == status::kSuccess) st = source->StepRecord(RecordStore::Step::kAfter, entry.pos, &entry);
  }
  if (st != status::kEndOfFile) {
    target->RollbackUnitTransaction();
    return st;
  }
  return target->CommitUnitTransaction();
}

}  // namespace

bool SnapshotDatabase(const fs::path& source, const fs::path& target, std::string* error) {
  const bool had_side_files = Exists(source.string() + "-wal") || Exists(source.string() + "-shm");
  std::error_code ec;
  fs::remove(target, ec);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  bool ok = sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
            sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(from, 30000);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ok = backup != nullptr;
    if (ok) {
      int rc;
      // One step copies every page inside one read transaction: a consistent snapshot.
      while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(5);
      ok = rc == SQLITE_DONE;
      ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    if (!ok) *error = source.string() + ": " + sqlite3_errmsg(to ? to : from);
  } else {
    *error = source.string() + ": cannot be read: " + sqlite3_errmsg(from ? from : to);
  }
  sqlite3_close_v2(from);
  // The copy keeps the original's journal mode (WAL for a record file); its own log is
  // folded in so that the file stands alone.
  if (ok) ok = sqlite3_wal_checkpoint_v2(to, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
  if (sqlite3_close(to) != SQLITE_OK) ok = false;
  if (!had_side_files) RemoveSideFiles(source);
  if (!ok) {
    if (error->empty()) *error = target.string() + ": cannot be written";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(target.string() + suffix, ec);
  }
  return ok;
}

bool HoldsRecordFile(const fs::path& path) {
  if (!IsSqliteDatabase(path)) return false;
  sqlite3* db = nullptr;
  bool holds = false;
  // The path goes into a URI: characters with a meaning there are escaped.
  std::string escaped = "file:";
  for (char c : path.string()) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      escaped += hex;
    } else {
      escaped += c;
    }
  }
  escaped += "?immutable=1";
  if (sqlite3_open_v2(escaped.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name = 'format'", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const void* data = sqlite3_column_blob(stmt, 0);
      const int size = sqlite3_column_bytes(stmt, 0);
      holds = data != nullptr && std::string(static_cast<const char*>(data), size) == kFormatLine;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return holds;
}

int FillPlaceholder(const fs::path& host) {
  const char* setting = std::getenv(kCopyOnOpenVariable);
  if (setting == nullptr || *setting == '\0') return status::kSuccess;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(host, ec)) || fs::file_size(host, ec) != 0 || ec) {
    return status::kSuccess;
  }
  const fs::path temp = host.string() + ".copy-" + std::to_string(::getpid());
  const std::string source = setting;
  int st = status::kSuccess;
  if (source.rfind(kCopyOnOpenServerPrefix, 0) == 0) {
    st = CopyFromServer(source.substr(std::string(kCopyOnOpenServerPrefix).size()), host, temp);
  } else {
    const fs::path relative = host.lexically_normal().lexically_relative(platform::MachineRoot().lexically_normal());
    if (relative.empty() || *relative.begin() != "drives") return status::kSuccess;  // not under the drives
    const fs::path original = fs::path(source) / relative;
    if (!IsSqliteDatabase(original)) return Exists(original) ? status::kSuccess : status::kFileNotFound;
    std::string error;
    st = SnapshotDatabase(original, temp, &error) ? status::kSuccess : status::kIoError;
  }
  if (st == status::kSuccess) {
    fs::rename(temp, host, ec);
    if (ec) st = status::kIoError;
  }
  if (st != status::kSuccess) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(temp.string() + suffix, ec);
  }
  return st;
}

}  // namespace recman
