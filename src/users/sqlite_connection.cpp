/*
 * Implements the SQL seam for the users database on an SQLite file. OpenFileStore opens the file
 * and registers the holder_runs and holder_is_self functions that the holder conditions call. It
 * then wraps the handle in a SqliteConnection, which owns it and closes it when destroyed. Each
 * Prepare makes a SqliteStatement that finalizes its own statement but keeps the raw handle, so
 * statements must be destroyed before their connection. Failures are read from the handle's last
 * SQLite error code and mapped to SqlFailure.
 */
#include "users/sqlite_connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "users/process_holder.h"

namespace users {
namespace fs = std::filesystem;

namespace {

// The text FormatMarker gives for this layout; it must stay distinct from the server store's
// marker.
constexpr char kFormat[] = "datmove-users 1";

// CreateTables runs this as one script through sqlite3_exec, which accepts several statements. The
// host, boot, pid and start columns of users, running and locks are those HolderColumns names.
// Rights rows go with their user or program through ON DELETE CASCADE once foreign keys are on.
constexpr char kSchema[] = R"sql(
CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users(
  number INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  alias TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  ipovedente INTEGER NOT NULL DEFAULT 0,
  maximize_window INTEGER NOT NULL DEFAULT 0,
  resize_window INTEGER NOT NULL DEFAULT 0,
  resize_grid INTEGER NOT NULL DEFAULT 0,
  brightness INTEGER NOT NULL DEFAULT 0,
  temporary INTEGER NOT NULL DEFAULT 0,
  host TEXT, boot TEXT, pid INTEGER, start INTEGER);
CREATE TABLE programs(
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL COLLATE NOCASE,
  year TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  name TEXT NOT NULL DEFAULT '',
  cat_lenght INTEGER NOT NULL DEFAULT 0,
  icon16x16 TEXT NOT NULL DEFAULT '',
  dati_drive TEXT NOT NULL DEFAULT '',
  drive TEXT NOT NULL DEFAULT '',
  complete_path TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL DEFAULT '',
  archive_drive TEXT NOT NULL DEFAULT '',
  key_drive TEXT NOT NULL DEFAULT '',
  file_lav TEXT,
  UNIQUE(key, year));
CREATE TABLE rights(
  user_number INTEGER NOT NULL REFERENCES users(number) ON DELETE CASCADE,
  program_id INTEGER NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  catalogues TEXT NOT NULL DEFAULT '*',
  PRIMARY KEY(user_number, program_id));
CREATE TABLE running(
  id INTEGER PRIMARY KEY,
  program_key TEXT NOT NULL COLLATE NOCASE,
  user_number INTEGER NOT NULL,
  user_name TEXT NOT NULL,
  host TEXT NOT NULL, boot TEXT NOT NULL, pid INTEGER NOT NULL, start INTEGER NOT NULL,
  started_at TEXT NOT NULL);
CREATE TABLE locks(
  name TEXT PRIMARY KEY COLLATE NOCASE,
  program_id INTEGER NOT NULL,
  program_key TEXT NOT NULL COLLATE NOCASE,
  user_number INTEGER NOT NULL,
  user_name TEXT NOT NULL,
  host TEXT NOT NULL, boot TEXT NOT NULL, pid INTEGER NOT NULL, start INTEGER NOT NULL,
  locked_at TEXT NOT NULL);
)sql";

// argv holds the four holder columns in HolderValues order; a NULL text reads as empty and a NULL
// integer as 0.
HolderValues HolderFromArgs(sqlite3_value** argv) {
  auto text = [](sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  return HolderValues{text(argv[0]), text(argv[1]), sqlite3_value_int64(argv[2]), sqlite3_value_int64(argv[3])};
}

// SQL holder_runs(host, boot, pid, start).
void SqlHolderRuns(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, ProcessRuns(HolderFromArgs(argv)) ? 1 : 0);
}

// SQL holder_is_self(host, boot, pid, start).
void SqlHolderIsSelf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  HolderValues h = HolderFromArgs(argv);
  HolderValues self = ProcessHolder(::getpid());
  // Compares the host, boot and pid of the calling process; the start time is not part of this
  // test.
  sqlite3_result_int(ctx, h.host == self.host && h.boot == self.boot && h.pid == self.pid ? 1 : 0);
}

// SQLITE_ROW and SQLITE_DONE are the normal ends of a step, so they count as success;
// SQLITE_LOCKED, a conflict within the same connection, is reported as kBusy like another writer.
SqlFailure FailureOf(int code) {
  switch (code) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return SqlFailure::kNone;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqlFailure::kBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return SqlFailure::kDamaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return SqlFailure::kNoAccess;
    default:
      return SqlFailure::kOther;
  }
}

class SqliteStatement : public SqlStatement {
 public:
  // The prepare result is kept so that Step answers kError for a statement that failed to prepare,
  // without touching the statement handle.
  SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr);
  }
  ~SqliteStatement() override { sqlite3_finalize(st_); }

  SqlStatement& Bind(int i, const std::string& s) override {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go before Step; the
    // explicit length keeps any embedded NUL bytes.
    sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  SqlStatement& Bind(int i, int64_t v) override {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  SqlStatement& BindNull(int i) override {
    sqlite3_bind_null(st_, i);
    return *this;
  }
  StepResult Step() override {
    if (rc_ != SQLITE_OK) return StepResult::kError;
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return StepResult::kRow;
    if (rc != SQLITE_DONE) return StepResult::kError;
    // sqlite3_changes reports the connection's most recent write, so it is captured as soon as
    // this statement finishes, before another statement changes it.
    changes_ = sqlite3_changes(db_);
    return StepResult::kDone;
  }
  bool IsNull(int col) const override { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string Text(int col) const override {
    const unsigned char* t = sqlite3_column_text(st_, col);
    // column_text comes before column_bytes so that the length matches the converted text; a NULL
    // column gives an empty string.
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, col)) : std::string();
  }
  int64_t Int(int col) const override { return sqlite3_column_int64(st_, col); }
  int64_t Changes() const override { return changes_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_ERROR;
  int64_t changes_ = 0;
};

class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection(sqlite3* db, fs::path file) : db_(db), file_(std::move(file)) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  std::unique_ptr<SqlStatement> Prepare(const std::string& sql) override {
    return std::make_unique<SqliteStatement>(db_, sql);
  }
  bool Execute(const std::string& sql) override {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // BEGIN IMMEDIATE takes the file's write lock at once, so a check made inside the
  // transaction still holds when its write follows.
  bool BeginWrite() override { return Execute("BEGIN IMMEDIATE"); }
  bool Commit() override { return Execute("COMMIT"); }
  void Rollback() override { Execute("ROLLBACK"); }
  void SetBusyTimeout(int milliseconds) override { sqlite3_busy_timeout(db_, milliseconds); }
  bool CreateTables() override { return Execute(kSchema); }
  bool HasColumn(const std::string& table, const std::string& column) override {
    SqliteStatement s(db_, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    s.Bind(1, table).Bind(2, column);
    return s.Step() == StepResult::kRow;
  }
  // sqlite3_db_readonly answers 1 for read-only, 0 for writable and -1 when there is no such
  // database, so only 1 counts.
  bool IsReadOnly() override { return sqlite3_db_readonly(db_, "main") == 1; }

  const char* HolderColumns() const override { return "host, boot, pid, start"; }
  const char* HolderRunsCondition() const override { return "holder_runs(host, boot, pid, start)"; }
  const char* HolderIsSelfCondition() const override { return "holder_is_self(host, boot, pid, start)"; }
  HolderValues Holder(int64_t pid) const override { return ProcessHolder(pid); }

  const char* FormatMarker() const override { return kFormat; }
  std::string Location() const override { return file_.string(); }
  bool OnServer() const override { return false; }

  SqlFailure LastFailure() const override { return FailureOf(sqlite3_errcode(db_)); }
  std::string LastMessage() const override { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  fs::path file_;
};

}  // namespace

StoreOpening OpenFileStore(const fs::path& file, FileOpenMode mode, int busy_timeout_ms) {
  StoreOpening opening;
  int flags = SQLITE_OPEN_READWRITE;
  if (mode == FileOpenMode::kNew) {
    std::error_code ec;
    // An error creating the parent directories is not reported here; the open below then fails and
    // reports it.
    fs::create_directories(file.parent_path(), ec);
    flags |= SQLITE_OPEN_CREATE;
  }
  sqlite3* db = nullptr;
  // On failure SQLite may still hand back a handle that carries the error; the code and message
  // are taken from it when present, and it is closed either way.
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    int code = db ? sqlite3_errcode(db) : SQLITE_CANTOPEN;
    opening.failure = FailureOf(code);
    opening.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    return opening;
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // Registered on each connection because the SQL from HolderRunsCondition and
  // HolderIsSelfCondition calls these functions; the 4 is the argument count they take.
  sqlite3_create_function(db, "holder_runs", 4, SQLITE_UTF8, nullptr, SqlHolderRuns, nullptr, nullptr);
  sqlite3_create_function(db, "holder_is_self", 4, SQLITE_UTF8, nullptr, SqlHolderIsSelf, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  opening.connection = std::make_unique<SqliteConnection>(db, file);
  return opening;
}

// Any removal error, including a file that is already gone, is ignored.
void RemoveUnfinishedFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace users
