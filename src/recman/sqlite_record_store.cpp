/*
 * Keeps a record file as one SQLite database. A records table maps each integer position to its
 * record image, and one key_N table per key maps the encoded key value and a duplicate sequence to
 * that position. Open and Create are the only ways to get a store or a file. Open checks the meta
 * table's format line and parses the stored specification before the key tables are named. Each
 * write runs Begin, its statements and then Commit, or Rollback on any failure, so a record and
 * all its index rows change together. Inside a unit of work, Begin opens a savepoint of the unit's
 * transaction instead.
 */
#include "recman/sqlite_record_store.h"

#include "recman/unit_of_work.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <system_error>

#include "recman/codes.h"

namespace recman {

namespace fs = std::filesystem;

// WAL with synchronous=FULL: a commit returns only after its WAL frames are synced,
// so every write that answered 0 survives the process being killed (and a power cut).
// A 16 MiB log between checkpoints writes a busy key table's leaves back less often.
// The savepoints of a unit of work keep their few pages in memory, not in a temporary
// file.
const char* const kConnectionPragmas =
    "PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; PRAGMA cache_size=-4096; PRAGMA wal_autocheckpoint=4096; "
    "PRAGMA temp_store=MEMORY;";

namespace {

// A connection waits up to 30 seconds for another connection's lock before a statement gives up
// with SQLITE_BUSY, which MapError turns into kFileInUse.
constexpr int kBusyTimeoutMs = 30000;
// What all connections of the process keep in memory together: past it SQLite reuses
// cached pages instead of growing, so memory stays flat however big the files get.
constexpr sqlite3_int64 kProcessHeapBudget = 16LL << 20;
// Largest position a record may get, 2^32 − 1; InsertAt rolls back and reports kDiskFull for a
// position above it or not above 0.
constexpr int64_t kMaxPosition = 0xFFFFFFFFLL;

// Resets a statement when the scope ends, so no read transaction stays open between
// calls (other processes' writes must be seen by the next call).
class Reset {
 public:
  explicit Reset(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Reset() {
    if (stmt_) sqlite3_reset(stmt_);
  }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  // May be null, in which case the destructor does nothing.
  sqlite3_stmt* stmt_;
};

// Copies a BLOB column into `out`, reusing its storage.
void ColumnBlob(sqlite3_stmt* stmt, int column, std::string* out) {
  const void* data = sqlite3_column_blob(stmt, column);
  int size = sqlite3_column_bytes(stmt, column);
  // A NULL column and an empty blob both give an empty string, so the old contents of out never
  // survive.
  if (!data || size <= 0) {
    out->clear();
  } else {
    out->assign(static_cast<const char*>(data), static_cast<size_t>(size));
  }
}

// Copying form of the overload above, for callers with no buffer to reuse.
std::string ColumnBlob(sqlite3_stmt* stmt, int column) {
  std::string out;
  ColumnBlob(stmt, column, &out);
  return out;
}

// SQLITE_STATIC makes SQLite read `bytes` in place, so the buffer must stay alive until the
// statement is stepped and reset or finalized; each caller here does that before its view goes out
// of scope.
void BindBlob(sqlite3_stmt* stmt, int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL.
  sqlite3_bind_blob(stmt, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

int MapError(int code) {
  // SetUp turns extended result codes on, so the low byte is masked to get the primary code; for
  // example SQLITE_CONSTRAINT_PRIMARYKEY (1555) becomes 19, SQLITE_CONSTRAINT, and maps to
  // kDuplicateKey.
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return status::kSuccess;
    // A clash on a key table's (k, seq) primary key lands here, which is how a second entry for a
    // key without duplicates is refused.
    case SQLITE_CONSTRAINT:
      return status::kDuplicateKey;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return status::kNotARecordFile;
    case SQLITE_FULL:
      return status::kDiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return status::kFileInUse;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return status::kAccessDenied;
    case SQLITE_CANTOPEN:
      return status::kFileNotFound;
    default:
      return status::kIoError;
  }
}

int SetUp(sqlite3* db) {
  static std::once_flag budget;
  std::call_once(budget, [] { sqlite3_soft_heap_limit64(kProcessHeapBudget); });
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return sqlite3_exec(db, kConnectionPragmas, nullptr, nullptr, nullptr);
}

void SyncFolder(const fs::path& folder) {
  // An empty parent path (a bare file name) means the current folder. Syncing the folder makes a
  // rename in it durable; failures to open or sync are neither reported nor retried.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Returns false when the file cannot be opened or fdatasync fails.
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
  return synced;
}

// Names a key's index table after its key number, so key 3 gives key_3; Create and Open both name
// the tables this way.
std::string KeyTable(int number) { return "key_" + std::to_string(number); }

}  // namespace

SqliteRecordStore::~SqliteRecordStore() {
  // An open unit transaction is left first, while the connection and its statements still exist.
  if (in_unit_) LeaveUnit(this);
  // Every statement Prepare created is finalized before the close, so sqlite3_close_v2 has nothing
  // left to wait for.
  for (sqlite3_stmt* stmt : prepared_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close_v2(db_);
}

// Gives every method the same status for the same SQLite failure.
int SqliteRecordStore::Fail(int sqlite_code) { return MapError(sqlite_code); }

// Stores whose files share a parent folder get the same key; for example, /data/a.rec and
// /data/b.rec both give "file", a tab, then /data.
std::string SqliteRecordStore::unit_lock_key() const { return "file\t" + path_.parent_path().string(); }

// Locks the same parent folder that unit_lock_key names.
std::unique_ptr<HeldLock> SqliteRecordStore::TakeUnitLock() { return LockUnitFolder(path_.parent_path()); }

sqlite3_stmt* SqliteRecordStore::Prepare(sqlite3_stmt** slot, std::string_view sql, std::string_view table) {
  // A filled slot is returned as it is, so `table` matters only on the first call for a slot. A
  // failed prepare leaves the slot null, so the next call tries again, and the caller reads the
  // cause from sqlite3_errcode.
  if (*slot) return *slot;
  std::string text;
  // Every '@' becomes the table name; for example, DELETE FROM @ WHERE pos = ?1 with key_2 gives
  // DELETE FROM key_2 WHERE pos = ?1.
  for (char c : sql) {
    if (c == '@') {
      text.append(table);
    } else {
      text.push_back(c);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement is kept for long reuse.
  if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // prepared_ holds every statement for the destructor to finalize; the slot only caches it.
  prepared_.push_back(stmt);
  *slot = stmt;
  return stmt;
}

int SqliteRecordStore::Exec(sqlite3_stmt** slot, const char* sql) {
  sqlite3_stmt* stmt = Prepare(slot, sql);
  if (!stmt) return Fail(sqlite3_errcode(db_));
  int rc = sqlite3_step(stmt);
  // The statement is reset right after its step, so it holds nothing open between calls; only
  // SQLITE_DONE counts as success, since these statements return no rows.
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE ? status::kSuccess : Fail(rc);
}

// Inside a unit of work every write is a savepoint of the unit's transaction, so that a
// refused write undoes only itself.
int SqliteRecordStore::Begin() {
  int st = status::kSuccess;
  // When JoinUnit returns true, a failure status it set is returned unchanged; otherwise the write
  // opens savepoint w instead of a transaction of its own.
  if (JoinUnit(this, &st)) {
    if (st != status::kSuccess) return st;
    return Exec(&savepoint_, "SAVEPOINT w");
  }
  // BEGIN IMMEDIATE takes the write lock at the start, so a busy file is met here, after the busy
  // wait, and not part way through a write.
  return Exec(&begin_, "BEGIN IMMEDIATE");
}
int SqliteRecordStore::Commit() {
  if (in_unit_) return Exec(&release_, "RELEASE w");
  return Exec(&commit_, "COMMIT");
}
void SqliteRecordStore::Rollback() {
  if (in_unit_) {
    // ROLLBACK TO undoes the write but keeps savepoint w open, so RELEASE w is needed to drop it
    // from the unit's transaction.
    Exec(&rollback_to_, "ROLLBACK TO w");
    Exec(&release_, "RELEASE w");
    return;
  }
  // Rolls back only when a transaction is open; after a failed BEGIN IMMEDIATE there is none.
  if (!sqlite3_get_autocommit(db_)) Exec(&rollback_, "ROLLBACK");
}

// With group commit the group's transaction runs at synchronous=NORMAL, so that its
// commit writes the log frames without syncing them (the unit of work syncs the file
// system once for every file of the group); the level can only change outside a
// transaction, and goes back to FULL for the writes made outside a group.
int SqliteRecordStore::BeginUnitTransaction() {
  // A second begin while in_unit_ is set does nothing and reports success.
  if (in_unit_) return status::kSuccess;
  unsynced_ = UnitCommitsUnsynced() && Exec(&sync_normal_, "PRAGMA synchronous=NORMAL") == status::kSuccess;
  const int st = Exec(&begin_, "BEGIN IMMEDIATE");
  if (st == status::kSuccess) {
    in_unit_ = true;
  } else {
    // A failed BEGIN leaves no unit, so the level goes back to FULL at once.
    EndUnsynced();
  }
  return st;
}
int SqliteRecordStore::CommitUnitTransaction() {
  if (!in_unit_) return status::kSuccess;
  // in_unit_ is cleared before COMMIT, so the unit is over whatever COMMIT returns.
  in_unit_ = false;
  const int st = Exec(&commit_, "COMMIT");
  // A failed COMMIT can leave the transaction open; rolling it back returns the connection to
  // autocommit before the level is changed.
  if (st != status::kSuccess && !sqlite3_get_autocommit(db_)) Exec(&rollback_, "ROLLBACK");
  EndUnsynced();
  return st;
}
void SqliteRecordStore::RollbackUnitTransaction() {
  if (!in_unit_) return;
  in_unit_ = false;
  if (!sqlite3_get_autocommit(db_)) Exec(&rollback_, "ROLLBACK");
  EndUnsynced();
}
void SqliteRecordStore::EndUnsynced() {
  if (unsynced_) Exec(&sync_full_, "PRAGMA synchronous=FULL");
  unsynced_ = false;
}

// Savepoint u is named apart from the per-write savepoint w, so each pair of statements addresses
// only its own savepoint.
int SqliteRecordStore::BeginUnitSavepoint() { return Exec(&unit_savepoint_, "SAVEPOINT u"); }
int SqliteRecordStore::ReleaseUnitSavepoint() { return Exec(&unit_release_, "RELEASE u"); }
void SqliteRecordStore::RollbackUnitSavepoint() {
  // As in Rollback, ROLLBACK TO keeps u on the stack and RELEASE u drops it.
  Exec(&unit_rollback_to_, "ROLLBACK TO u");
  Exec(&unit_release_, "RELEASE u");
}

// Any early return destroys `store`, whose destructor closes the connection, so only a fully
// checked store reaches `out`.
int SqliteRecordStore::Open(const fs::path& path, std::unique_ptr<RecordStore>* out) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A failure to read the file's status is reported as a missing file too.
  if (ec || !fs::exists(st)) return status::kFileNotFound;
  if (!fs::is_regular_file(st)) return status::kNotARecordFile;

  std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore());
  store->path_ = path;
  store->counts_ = CountsFor(path);
  int rc = sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(store->db_);
    store->db_ = nullptr;
    // A file that cannot be opened for writing is opened read-only, so reads still work and writes
    // return SQLITE_READONLY, which maps to kAccessDenied.
    rc = sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // The file was seen to exist above, so a cannot-open result here is reported as kIoError, not
    // kFileNotFound.
    if (rc != SQLITE_OK) return MapError(rc) == status::kFileNotFound ? status::kIoError : MapError(rc);
  }
  if (SetUp(store->db_) != SQLITE_OK) {
    int code = sqlite3_errcode(store->db_);
    return (code & 0xFF) == SQLITE_NOTADB ? status::kNotARecordFile : MapError(code);
  }

  sqlite3_stmt* stmt = nullptr;
  // Only the two meta rows needed are read; a missing format row leaves `format` empty and fails
  // the check below.
  rc = sqlite3_prepare_v2(store->db_, "SELECT name, value FROM meta WHERE name IN ('format', 'spec')", -1, &stmt,
                          nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    int mapped = MapError(rc);
    // No meta table (or not a database at all): not a record file.
    return (rc & 0xFF) == SQLITE_ERROR || mapped == status::kNotARecordFile ? status::kNotARecordFile : mapped;
  }
  std::string format, spec_bytes;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string name(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    if (name == "format") format = ColumnBlob(stmt, 1);
    if (name == "spec") spec_bytes = ColumnBlob(stmt, 1);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return MapError(rc);
  // The bytes must match kFormatLine exactly; Create writes it as text and ColumnBlob reads the
  // same bytes back.
  if (format != kFormatLine) return status::kNotARecordFile;
  FileSpec spec;
  if (ParseFileSpec(reinterpret_cast<const uint8_t*>(spec_bytes.data()), spec_bytes.size(), &spec) !=
      status::kSuccess) {
    return status::kNotARecordFile;
  }
  // The spec is set before keys_ is sized from spec_.keys, so each KeyStatements entry lines up
  // with the key at the same index.
  store->SetSpec(std::move(spec));
  store->locator_ = path.string();
  store->keys_.resize(store->spec_.keys.size());
  for (size_t i = 0; i < store->keys_.size(); ++i) {
    store->keys_[i].table = KeyTable(store->spec_.keys[i].number);
  }
  *out = std::move(store);
  return status::kSuccess;
}

int SqliteRecordStore::Create(const fs::path& path, const FileSpec& spec) {
  // The new file is built beside the target under a name carrying this process id, so two
  // processes creating the same file never share a temporary.
  const fs::path temp = path.string() + ".new-" + std::to_string(::getpid());
  std::error_code ec;
  // Leftovers from an earlier run with the same process id are removed first; errors go to ec and
  // are ignored.
  fs::remove(temp, ec);
  fs::remove(temp.string() + "-journal", ec);
  fs::remove(temp.string() + "-wal", ec);

  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Every failure closes the connection (closing a null handle does nothing), removes the
  // temporary and its side files, and returns kCreateIoError whatever the cause.
  auto fail = [&]() {
    sqlite3_close_v2(db);
    fs::remove(temp, ec);
    fs::remove(temp.string() + "-journal", ec);
    fs::remove(temp.string() + "-wal", ec);
    fs::remove(temp.string() + "-shm", ec);
    return status::kCreateIoError;
  };
  if (rc != SQLITE_OK) return fail();

  // synchronous=OFF applies to this build only. journal_mode=WAL is stored in the database file,
  // so later connections find it in WAL mode. The schema and meta rows go in one transaction.
  std::string sql =
      "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL; BEGIN;"
      "CREATE TABLE meta (name TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;"
      "CREATE TABLE records (pos INTEGER PRIMARY KEY, image BLOB NOT NULL);";
  // Each key gets a table ordered by (k, seq) for seeks, plus an index on pos for IndexEntry and
  // the removals by position.
  for (const Key& key : spec.keys) {
    std::string table = KeyTable(key.number);
    sql += "CREATE TABLE " + table +
           " (k BLOB NOT NULL, seq INTEGER NOT NULL, pos INTEGER NOT NULL, PRIMARY KEY (k, seq)) WITHOUT ROWID;";
    sql += "CREATE INDEX " + table + "_pos ON " + table + " (pos);";
  }
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail();

  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO meta (name, value) VALUES ('format', ?1), ('spec', ?2)", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail();
  }
  // format is stored as text and spec as a blob; Open reads both as bytes.
  sqlite3_bind_text(stmt, 1, kFormatLine, -1, SQLITE_STATIC);
  BindBlob(stmt, 2, spec.bytes);
  rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return fail();
  if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  // The file is renamed without its WAL: everything must be in it first. A close
  // checkpoints too, but says nothing when that fails (a full disk).
  if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
    return fail();
  if (sqlite3_close(db) != SQLITE_OK) return fail();  // removes the WAL
  db = nullptr;
  // A WAL file still present means the checkpoint did not bring everything into the file.
  if (fs::exists(temp.string() + "-wal", ec)) return fail();
  // Nobody sees the new file before the rename, so it is built without syncs and
  // synced once, whole, before it takes the record file's name.
  if (!SyncFile(temp)) return fail();

  // Leftovers of the replaced file would be replayed into the new one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(path.string() + suffix, ec);
  // The rename replaces the old file in one step, so `path` names either the old file or the
  // finished new one.
  fs::rename(temp, path, ec);
  if (ec) return fail();
  // Makes the rename itself durable.
  SyncFolder(path.parent_path());
  return status::kSuccess;
}

// Positions on one key: on the first or last entry, on the nearest entry by key value in a
// direction, or on the entry after or before an exact (key, seq) pair. Fills out with the key,
// seq, position and record image.
int SqliteRecordStore::SeekKey(int key_index, Seek how, std::string_view key, int64_t seq, Entry* out) {
  if (key_index < 0 || key_index >= static_cast<int>(keys_.size())) return status::kInvalidKeyNumber;
  KeyStatements& ks = keys_[key_index];
  // Indexed by the Seek value; the two empty conditions are the whole-table seeks. The row-value
  // comparison steps past a single duplicate, so (k, seq) > ('A', 2) finds ('A', 3) before ('B',
  // 0).
  static const char* const kWhere[8] = {
      "",
      "",
      "WHERE e.k >= ?1 ",
      "WHERE e.k > ?1 ",
      "WHERE e.k <= ?1 ",
      "WHERE e.k < ?1 ",
      "WHERE (e.k, e.seq) > (?1, ?2) ",
      "WHERE (e.k, e.seq) < (?1, ?2) ",
  };
  const int index = static_cast<int>(how);
  if (!ks.seek[index]) {
    // These four read in descending order, so LIMIT 1 gives the nearest entry on the low side; for
    // example, kLessOrEqual on B over keys A, B, C returns the last duplicate of B.
    const bool backward = how == Seek::kLast || how == Seek::kLessOrEqual || how == Seek::kLess || how == Seek::kBefore;
    // CROSS JOIN keeps the key table as the outer loop, so SQLite walks its (k, seq) primary key
    // in order and fetches each record by pos.
    std::string sql = std::string("SELECT e.k, e.seq, e.pos, r.image FROM @ AS e CROSS JOIN records AS r ") +
                      "ON r.pos = e.pos " + kWhere[index] +
                      (backward ? "ORDER BY e.k DESC, e.seq DESC LIMIT 1" : "ORDER BY e.k, e.seq LIMIT 1");
    // There is one statement per key and Seek value, prepared on first use; a failure leaves the
    // slot null and is reported below.
    Prepare(&ks.seek[index], sql, ks.table);
  }
  sqlite3_stmt* stmt = ks.seek[index];
  if (!stmt) return Fail(sqlite3_errcode(db_));
  Count(&StoreCounts::reads);
  Reset reset(stmt);
  // The whole-table seeks bind nothing, and kAfter and kBefore also bind the sequence.
  if (how != Seek::kFirst && how != Seek::kLast) BindBlob(stmt, 1, key);
  if (how == Seek::kAfter || how == Seek::kBefore) sqlite3_bind_int64(stmt, 2, seq);
  int rc = sqlite3_step(stmt);
  // Having no row in that direction is end of file, not an error.
  if (rc == SQLITE_DONE) return status::kEndOfFile;
  if (rc != SQLITE_ROW) return Fail(rc);
  ColumnBlob(stmt, 0, &out->key);
  out->seq = sqlite3_column_int64(stmt, 1);
  out->pos = sqlite3_column_int64(stmt, 2);
  ColumnBlob(stmt, 3, &out->image);
  return status::kSuccess;
}

int SqliteRecordStore::StepRecord(Step how, int64_t pos, Entry* out) {
  // Walks records in position order without any key: first, last, and the next position above or
  // below pos.
  static const char* const kSql[4] = {
      "SELECT pos, image FROM records ORDER BY pos LIMIT 1",
      "SELECT pos, image FROM records ORDER BY pos DESC LIMIT 1",
      "SELECT pos, image FROM records WHERE pos > ?1 ORDER BY pos LIMIT 1",
      "SELECT pos, image FROM records WHERE pos < ?1 ORDER BY pos DESC LIMIT 1",
  };
  const int index = static_cast<int>(how);
  sqlite3_stmt* stmt = Prepare(&step_[index], kSql[index]);
  if (!stmt) return Fail(sqlite3_errcode(db_));
  Count(&StoreCounts::reads);
  Reset reset(stmt);
  if (how == Step::kAfter || how == Step::kBefore) sqlite3_bind_int64(stmt, 1, pos);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return status::kEndOfFile;
  if (rc != SQLITE_ROW) return Fail(rc);
  // A step by position carries no key, so key and seq are cleared.
  out->key.clear();
  out->seq = 0;
  out->pos = sqlite3_column_int64(stmt, 0);
  ColumnBlob(stmt, 1, &out->image);
  return status::kSuccess;
}

// ReadRecord counts a read; ReadImage is the uncounted form the writes use to check the stored
// image.
int SqliteRecordStore::ReadRecord(int64_t pos, std::string* image) {
  Count(&StoreCounts::reads);
  return ReadImage(pos, image);
}

int SqliteRecordStore::ReadImage(int64_t pos, std::string* image) {
  sqlite3_stmt* stmt = Prepare(&read_record_, "SELECT image FROM records WHERE pos = ?1");
  if (!stmt) return Fail(sqlite3_errcode(db_));
  Reset reset(stmt);
  sqlite3_bind_int64(stmt, 1, pos);
  int rc = sqlite3_step(stmt);
  // No row at that position gives kInvalidRecordAddress, which Update and Delete turn into
  // kConflict.
  if (rc == SQLITE_DONE) return status::kInvalidRecordAddress;
  if (rc != SQLITE_ROW) return Fail(rc);
  ColumnBlob(stmt, 0, image);
  return status::kSuccess;
}

int SqliteRecordStore::IndexEntry(int key_index, int64_t pos, std::string* key, int64_t* seq) {
  if (key_index < 0 || key_index >= static_cast<int>(keys_.size())) return status::kInvalidKeyNumber;
  KeyStatements& ks = keys_[key_index];
  // Uses the key table's index on pos; a record whose key value was null has no entry there and
  // gives kEndOfFile.
  sqlite3_stmt* stmt = Prepare(&ks.by_pos, "SELECT k, seq FROM @ WHERE pos = ?1", ks.table);
  if (!stmt) return Fail(sqlite3_errcode(db_));
  Count(&StoreCounts::reads);
  Reset reset(stmt);
  sqlite3_bind_int64(stmt, 1, pos);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return status::kEndOfFile;
  if (rc != SQLITE_ROW) return Fail(rc);
  ColumnBlob(stmt, 0, key);
  *seq = sqlite3_column_int64(stmt, 1);
  return status::kSuccess;
}

// Runs inside the caller's transaction or savepoint and does not check key_index; callers pass an
// index into spec_.keys.
int SqliteRecordStore::InsertIndexEntry(int key_index, const std::string& key, int64_t pos, int64_t* seq_out) {
  KeyStatements& ks = keys_[key_index];
  int64_t seq = 0;
  // Only keys that allow duplicates number their entries. Other keys always use seq 0, so a second
  // equal value breaks the (k, seq) primary key and is refused as kDuplicateKey.
  if (spec_.keys[key_index].duplicates()) {
    sqlite3_stmt* stmt = Prepare(&ks.max_seq, "SELECT max(seq) FROM @ WHERE k = ?1", ks.table);
    if (!stmt) return Fail(sqlite3_errcode(db_));
    Reset reset(stmt);
    BindBlob(stmt, 1, key);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) return Fail(rc);
    // For example, a new value gets seq 1, and a value that already has entries 1 and 2 gets 3.
    seq = sqlite3_column_int64(stmt, 0) + 1;  // NULL reads as 0
  }
  sqlite3_stmt* stmt = Prepare(&ks.insert, "INSERT INTO @ (k, seq, pos) VALUES (?1, ?2, ?3)", ks.table);
  if (!stmt) return Fail(sqlite3_errcode(db_));
  Reset reset(stmt);
  BindBlob(stmt, 1, key);
  sqlite3_bind_int64(stmt, 2, seq);
  sqlite3_bind_int64(stmt, 3, pos);
  int rc = sqlite3_step(stmt);
  *seq_out = seq;
  return rc == SQLITE_DONE ? status::kSuccess : Fail(rc);
}

// Position 0 asks InsertAt for a fresh position.
int SqliteRecordStore::Insert(std::string_view image, int64_t* pos) { return InsertAt(image, 0, pos); }

// Puts a record back at a given position; the returned position is dropped because it equals pos.
int SqliteRecordStore::Reinsert(int64_t pos, std::string_view image) {
  int64_t stored = 0;
  return InsertAt(image, pos, &stored);
}

int SqliteRecordStore::InsertAt(std::string_view image, int64_t at, int64_t* pos) {
  int st = Begin();
  if (st != status::kSuccess) return st;
  // With at 0, SQLite picks the rowid, normally one above the largest position in use. Otherwise
  // `at` is written, and a position already taken fails as a constraint.
  sqlite3_stmt* stmt = at == 0 ? Prepare(&insert_record_, "INSERT INTO records (image) VALUES (?1)")
                               : Prepare(&insert_at_, "INSERT INTO records (image, pos) VALUES (?1, ?2)");
  if (!stmt) {
    st = Fail(sqlite3_errcode(db_));
    Rollback();
    return st;
  }
  int rc;
  {
    Reset reset(stmt);
    BindBlob(stmt, 1, image);
    if (at != 0) sqlite3_bind_int64(stmt, 2, at);
    rc = sqlite3_step(stmt);
  }
  if (rc != SQLITE_DONE) {
    Rollback();
    return Fail(rc);
  }
  // The inserted row's rowid is its position, also when `at` was given.
  const int64_t new_pos = sqlite3_last_insert_rowid(db_);
  // Positions must stay in 1..kMaxPosition; for example, a new position of 4294967296 rolls the
  // insert back and reports kDiskFull.
  if (new_pos <= 0 || new_pos > kMaxPosition) {
    Rollback();
    return status::kDiskFull;
  }
  // Each key's entry is added in the same transaction; places_ keeps, per key, whether the record
  // was indexed and its encoded value and seq.
  for (size_t i = 0; i < spec_.keys.size(); ++i) {
    const Key& key = spec_.keys[i];
    std::string value = KeyValue(key, image);
    KeyPlace& place = places_[i];
    place.known = true;
    // A null key value gets no index entry, so the record is absent from that key's table.
    place.indexed = !IsNullKeyValue(key, value);
    if (!place.indexed) continue;
    place.key = EncodeKeyValue(spec_, key, value);
    st = InsertIndexEntry(static_cast<int>(i), place.key, new_pos, &place.seq);
    if (st != status::kSuccess) {
      Rollback();
      return st;
    }
  }
  st = Commit();
  if (st != status::kSuccess) {
    Rollback();
    return st;
  }
  Count(&StoreCounts::inserts);
  *pos = new_pos;
  // Within a unit, the write is noted after its savepoint is released.
  if (in_unit_) NoteUnitWrite(this, 'I', new_pos, {}, image);
  CrashPoint();
  return status::kSuccess;
}

// Replaces the image at pos only if the stored image equals `expected` byte for byte, and rewrites
// only the index entries whose encoded value or null state changed.
int SqliteRecordStore::Update(int64_t pos, std::string_view expected, std::string_view image, bool /*take_lock*/) {
  // Every place is marked unknown first, so an early return leaves no place describing an entry
  // this update did not write.
  for (KeyPlace& place : places_) place.known = false;
  int st = Begin();
  if (st != status::kSuccess) return st;
  auto abort = [&](int s) {
    Rollback();
    return s;
  };
  std::string stored;
  st = ReadImage(pos, &stored);
  // A record that is gone is a conflict, like one whose image changed since the caller read it.
  if (st == status::kInvalidRecordAddress) return abort(status::kConflict);
  if (st != status::kSuccess) return abort(st);
  if (stored != expected) return abort(status::kConflict);

  struct Change {
    bool changed = false;
    bool now_null = false;
    std::string encoded;
  };
  std::vector<Change> changes(spec_.keys.size());
  for (size_t i = 0; i < spec_.keys.size(); ++i) {
    const Key& key = spec_.keys[i];
    std::string old_value = KeyValue(key, stored);
    std::string new_value = KeyValue(key, image);
    bool old_null = IsNullKeyValue(key, old_value);
    Change& c = changes[i];
    c.now_null = IsNullKeyValue(key, new_value);
    c.encoded = EncodeKeyValue(spec_, key, new_value);
    // A key changes when it becomes null or stops being null, or when both values are non-null and
    // their encodings differ; two null values never count as a change.
    c.changed = old_null != c.now_null || (!old_null && EncodeKeyValue(spec_, key, old_value) != c.encoded);
    // Checked for every key before anything is written, so a refused change leaves the file as it
    // was.
    if (c.changed && !key.modifiable()) return abort(status::kModifiableKeyError);
  }

  sqlite3_stmt* stmt = Prepare(&update_record_, "UPDATE records SET image = ?2 WHERE pos = ?1");
  if (!stmt) return abort(Fail(sqlite3_errcode(db_)));
  int rc;
  {
    Reset reset(stmt);
    sqlite3_bind_int64(stmt, 1, pos);
    BindBlob(stmt, 2, image);
    rc = sqlite3_step(stmt);
  }
  if (rc != SQLITE_DONE) return abort(Fail(rc));
  // An unchanged key keeps its entry and seq, and its place stays unknown.
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!changes[i].changed) continue;
    KeyStatements& ks = keys_[i];
    // The old entry is removed by pos, then the new value is inserted; a key with duplicates gets
    // the next seq after the existing entries of the new value.
    sqlite3_stmt* remove = Prepare(&ks.remove, "DELETE FROM @ WHERE pos = ?1", ks.table);
    if (!remove) return abort(Fail(sqlite3_errcode(db_)));
    {
      Reset reset(remove);
      sqlite3_bind_int64(remove, 1, pos);
      rc = sqlite3_step(remove);
    }
    if (rc != SQLITE_DONE) return abort(Fail(rc));
    KeyPlace& place = places_[i];
    place.indexed = !changes[i].now_null;
    if (place.indexed) {
      place.key = changes[i].encoded;
      st = InsertIndexEntry(static_cast<int>(i), place.key, pos, &place.seq);
      if (st != status::kSuccess) return abort(st);
    }
    place.known = true;
  }
  st = Commit();
  if (st != status::kSuccess) {
    // The rewritten places were never committed, so they are marked unknown again.
    for (KeyPlace& place : places_) place.known = false;
    return abort(st);
  }
  Count(&StoreCounts::updates);
  // key_rewrites grows by the number of keys whose entries were rewritten, for example by 2 for an
  // update that changes two keys.
  for (const Change& c : changes) Count(&StoreCounts::key_rewrites, c.changed ? 1 : 0);
  if (in_unit_) NoteUnitWrite(this, 'U', pos, stored, image);
  CrashPoint();
  return status::kSuccess;
}

// Removes the record at pos only when its stored image equals `expected`, then removes its entries
// from each key table.
int SqliteRecordStore::Delete(int64_t pos, std::string_view expected, bool /*take_lock*/) {
  int st = Begin();
  if (st != status::kSuccess) return st;
  auto abort = [&](int s) {
    Rollback();
    return s;
  };
  std::string stored;
  st = ReadImage(pos, &stored);
  if (st == status::kInvalidRecordAddress) return abort(status::kConflict);
  if (st != status::kSuccess) return abort(st);
  if (stored != expected) return abort(status::kConflict);

  sqlite3_stmt* stmt = Prepare(&delete_record_, "DELETE FROM records WHERE pos = ?1");
  if (!stmt) return abort(Fail(sqlite3_errcode(db_)));
  int rc;
  {
    Reset reset(stmt);
    sqlite3_bind_int64(stmt, 1, pos);
    rc = sqlite3_step(stmt);
  }
  if (rc != SQLITE_DONE) return abort(Fail(rc));
  // Each key table is cleared by pos whether or not the record had an entry there; a missing entry
  // deletes nothing and still ends with DONE.
  for (size_t i = 0; i < keys_.size(); ++i) {
    KeyStatements& ks = keys_[i];
    sqlite3_stmt* remove = Prepare(&ks.remove, "DELETE FROM @ WHERE pos = ?1", ks.table);
    if (!remove) return abort(Fail(sqlite3_errcode(db_)));
    Reset reset(remove);
    sqlite3_bind_int64(remove, 1, pos);
    rc = sqlite3_step(remove);
    if (rc != SQLITE_DONE) return abort(Fail(rc));
  }
  st = Commit();
  if (st != status::kSuccess) return abort(st);
  Count(&StoreCounts::deletes);
  if (in_unit_) NoteUnitWrite(this, 'D', pos, stored, {});
  CrashPoint();
  return status::kSuccess;
}

// Not added to the read counter.
int SqliteRecordStore::RecordCount(int64_t* count) {
  sqlite3_stmt* stmt = Prepare(&count_, "SELECT count(*) FROM records");
  if (!stmt) return Fail(sqlite3_errcode(db_));
  Reset reset(stmt);
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) return Fail(rc);
  *count = sqlite3_column_int64(stmt, 0);
  return status::kSuccess;
}

int SqliteRecordStore::DistinctKeyCount(int key_index, int64_t* count) {
  if (key_index < 0 || key_index >= static_cast<int>(keys_.size())) return status::kInvalidKeyNumber;
  // Built on each call from the key table's name and finalized at once, not cached in a slot;
  // equal values with different seq count once.
  std::string sql = "SELECT count(*) FROM (SELECT DISTINCT k FROM " + keys_[key_index].table + ")";
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) *count = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return rc == SQLITE_ROW ? status::kSuccess : Fail(rc);
}

}  // namespace recman
