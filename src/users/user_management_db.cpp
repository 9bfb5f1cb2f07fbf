#include "users/user_management_db.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"

namespace users {
namespace fs = std::filesystem;

namespace {

constexpr char kFormat[] = "datmove-users 1";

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

// Every program column but file_lav, which ProgramColumns() adds as the last one.
constexpr char kProgramColumns[] =
    "p.id, p.key, p.year, p.name, p.cat_lenght, p.icon16x16, p.dati_drive, p.drive, p.complete_path, "
    "p.file_name, p.archive_drive, p.key_drive";
constexpr char kUserColumns[] =
    "number, name, alias, ipovedente, maximize_window, resize_window, resize_grid, brightness, temporary";

// ---- The holding process ----

struct Holder {
  std::string host;
  std::string boot;
  int64_t pid = 0;
  int64_t start = 0;  // the pid's start time in clock ticks after boot
};

std::string ReadFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

const std::string& BootId() {
  static const std::string boot = ReadFirstLine("/proc/sys/kernel/random/boot_id");
  return boot;
}

// Field 22 of /proc/<pid>/stat; -1 when the process does not exist.
int64_t ProcessStart(int64_t pid) {
  std::string stat = ReadFirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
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

Holder SelfHolder(int64_t pid) {
  static const std::string host = HostName();
  return Holder{host, BootId(), pid, ProcessStart(pid)};
}

Holder SelfHolder() { return SelfHolder(::getpid()); }

bool HolderRuns(const Holder& h) {
  static const std::string host = HostName();
  if (h.host != host) return true;  // another machine: cannot tell
  if (h.boot != BootId()) return false;
  if (h.pid <= 0) return false;
  if (::kill(static_cast<pid_t>(h.pid), 0) != 0 && errno != EPERM) return false;
  return ProcessStart(h.pid) == h.start;
}

Holder HolderFromArgs(sqlite3_value** argv) {
  auto text = [](sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  return Holder{text(argv[0]), text(argv[1]), sqlite3_value_int64(argv[2]), sqlite3_value_int64(argv[3])};
}

// SQL holder_runs(host, boot, pid, start).
void SqlHolderRuns(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, HolderRuns(HolderFromArgs(argv)) ? 1 : 0);
}

// SQL holder_is_self(host, boot, pid, start).
void SqlHolderIsSelf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Holder h = HolderFromArgs(argv);
  Holder self = SelfHolder();
  sqlite3_result_int(ctx, h.host == self.host && h.boot == self.boot && h.pid == self.pid ? 1 : 0);
}

// ---- SQLite helpers ----

class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr); }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  Stmt& Bind(int i, const std::string& s) {
    sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Binds NULL for std::nullopt; an empty text stays a text.
  Stmt& BindOptional(int i, const std::optional<std::string>& s) {
    if (s) return Bind(i, *s);
    sqlite3_bind_null(st_, i);
    return *this;
  }
  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& BindHolder(int first, const Holder& h) {
    return Bind(first, h.host).Bind(first + 1, h.boot).Bind(first + 2, h.pid).Bind(first + 3, h.start);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (!ok()) return rc_;
    return sqlite3_step(st_);
  }
  std::string Text(int col) const {
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, col)) : std::string();
  }
  std::optional<std::string> OptionalText(int col) const {
    if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::nullopt;
    return Text(col);
  }
  int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

ProgramEntry ReadProgram(const Stmt& s) {
  ProgramEntry p;
  p.Id = s.Int(0);
  p.Key = s.Text(1);
  p.Year = s.Text(2);
  p.name = s.Text(3);
  p.CatLenght = static_cast<int32_t>(s.Int(4));
  p.Icon16x16 = s.Text(5);
  p.DatiDrive = s.Text(6);
  p.Drive = s.Text(7);
  p.CompletePath = s.Text(8);
  p.FileName = s.Text(9);
  p.ArchiveDrive = s.Text(10);
  p.KeyDrive = s.Text(11);
  p.FileLav = s.OptionalText(12);
  return p;
}

UmUser ReadUser(const Stmt& s) {
  UmUser u;
  u.number = static_cast<int32_t>(s.Int(0));
  u.name = s.Text(1);
  u.alias = s.Text(2);
  u.ipovedente = s.Int(3) != 0;
  u.maximize_window = s.Int(4) != 0;
  u.resize_window = s.Int(5) != 0;
  u.resize_grid = s.Int(6) != 0;
  u.brightness = static_cast<int32_t>(s.Int(7));
  u.temporary = s.Int(8) != 0;
  return u;
}

// Names and lists come from settings and forms: blanks and tabs around them do not count.
std::string TrimField(const std::string& text) { return platform::Trim(text, " \t"); }

// True when a comma-separated catalogue list ("*" for all) covers `catalogue`.
bool CataloguesCover(const std::string& list, const std::string& catalogue) {
  std::string wanted = platform::AsciiUpper(TrimField(catalogue));
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = platform::AsciiUpper(TrimField(list.substr(start, comma - start)));
    if (item == "*" || (!item.empty() && item == wanted)) return true;
    start = comma + 1;
  }
  return false;
}

bool IsTemporaryName(const std::string& name) {
  std::string upper = platform::AsciiUpper(TrimField(name));
  return upper.size() == 6 && upper.compare(0, 4, "TEMP") == 0 && upper[4] >= '0' && upper[4] <= '9' &&
         upper[5] >= '0' && upper[5] <= '9';
}

std::string TemporaryName(int slot) {
  std::string digits = std::to_string(slot);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return "TEMP" + digits;
}

fs::path DatabaseFile(const std::string& folder) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  return platform::HostPath(joined + kUsersDatabaseFileName);
}

// A write transaction taken at once (BEGIN IMMEDIATE); rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) {
    rc_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~WriteTransaction() {
    if (rc_ == SQLITE_OK && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  bool Commit() {
    done_ = true;
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_;
  int rc_;
  bool done_ = false;
};

}  // namespace

std::string AccessCodeSetting() {
  const char* code = std::getenv("DATMOVE_ACCESS_CODE");
  return code && *code ? std::string(code) : std::string(kDefaultAccessCode);
}

UserManagementDb::UserManagementDb(const SecretHasher& hasher) : hasher_(hasher) {}

UserManagementDb::~UserManagementDb() { Close(); }

void UserManagementDb::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  current_user_ = 0;
  has_file_lav_ = false;
}

void UserManagementDb::SetBusyTimeout(int milliseconds) {
  busy_timeout_ms_ = milliseconds;
  if (db_ != nullptr) sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

// A person's password; an empty one becomes a random secret nobody knows.
std::optional<std::string> UserManagementDb::HashPassword(const std::string& password) const {
  if (password.empty()) return hasher_.Hash(hasher_.RandomSecret(), SecretHasher::Strength::kLight);
  return hasher_.Hash(password, SecretHasher::Strength::kStrong);
}

bool UserManagementDb::Fail(const std::string& what) {
  last_error_ = what;
  return false;
}

bool UserManagementDb::FailSql(const std::string& what) {
  int code = db_ ? sqlite3_errcode(db_) : SQLITE_ERROR;
  std::string reason;
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: reason = "archivio utenti bloccato da un altro processo"; break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: reason = "archivio utenti danneggiato"; break;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: reason = "archivio utenti non accessibile"; break;
    default: reason = db_ ? sqlite3_errmsg(db_) : "archivio utenti non aperto"; break;
  }
  return Fail(what + ": " + reason);
}

bool UserManagementDb::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool UserManagementDb::Create(const std::string& access_code, const std::string& folder) {
  Close();
  fs::path file = DatabaseFile(folder);
  std::error_code ec;
  if (fs::exists(file, ec)) return Fail("l'archivio utenti " + file.string() + " esiste gia'");
  fs::create_directories(file.parent_path(), ec);
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    FailSql("creazione archivio utenti");
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
  std::optional<std::string> code_hash = hasher_.Hash(access_code, SecretHasher::Strength::kModerate);
  if (!code_hash) {
    Close();
    return Fail("impossibile proteggere il codice di accesso");
  }
  bool ok = Exec("BEGIN IMMEDIATE") && Exec(kSchema);
  if (ok) {
    Stmt put(db_, "INSERT INTO meta(name, value) VALUES ('format', ?1), ('access_code', ?2)");
    ok = put.Bind(1, std::string(kFormat)).Bind(2, *code_hash).Step() == SQLITE_DONE;
  }
  ok = ok && Exec("COMMIT");
  if (!ok) {
    FailSql("creazione archivio utenti");
    Close();
    fs::remove(file, ec);
    return false;
  }
  Close();
  return Initialize(access_code, folder);
}

bool UserManagementDb::Initialize(const std::string& access_code, const std::string& folder) {
  Close();
  fs::path file = DatabaseFile(folder);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Fail("archivio utenti " + file.string() + " non trovato");
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    FailSql("apertura archivio utenti");
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
  sqlite3_create_function(db_, "holder_runs", 4, SQLITE_UTF8, nullptr, SqlHolderRuns, nullptr, nullptr);
  sqlite3_create_function(db_, "holder_is_self", 4, SQLITE_UTF8, nullptr, SqlHolderIsSelf, nullptr, nullptr);
  Exec("PRAGMA foreign_keys = ON");

  std::string format, code_hash;
  {
    Stmt meta(db_, "SELECT name, value FROM meta WHERE name IN ('format', 'access_code')");
    int rc;
    while ((rc = meta.Step()) == SQLITE_ROW) {
      (meta.Text(0) == "format" ? format : code_hash) = meta.Text(1);
    }
    if (rc != SQLITE_DONE) {
      FailSql("lettura archivio utenti");
      Close();
      return false;
    }
  }
  if (format != kFormat) {
    Close();
    return Fail("archivio utenti di formato sconosciuto");
  }
  if (!hasher_.Verify(code_hash, access_code)) {
    Close();
    return Fail("codice di accesso non valido");
  }
  // A database that cannot be written now (read-only file, another writer beyond the
  // busy timeout) stays usable: its entries read file_lav as null until a later open
  // adds the column.
  has_file_lav_ = false;
  if (!HasFileLav() && !sqlite3_db_readonly(db_, "main") && !AddFileLavColumn("aggiornamento archivio utenti"))
    last_error_.clear();
  return true;
}

bool UserManagementDb::HasFileLav() {
  if (has_file_lav_) return true;
  Stmt s(db_, "SELECT 1 FROM pragma_table_info('programs') WHERE name = 'file_lav'");
  has_file_lav_ = s.Step() == SQLITE_ROW;
  return has_file_lav_;
}

bool UserManagementDb::AddFileLavColumn(const std::string& what) {
  WriteTransaction tx(db_);
  if (!tx.ok()) return FailSql(what);
  // Another process may have added it since this connection looked.
  if (!HasFileLav() && !Exec("ALTER TABLE programs ADD COLUMN file_lav TEXT")) return FailSql(what);
  if (!tx.Commit()) {
    FailSql(what);
    Exec("ROLLBACK");
    has_file_lav_ = false;
    return false;
  }
  has_file_lav_ = true;
  return true;
}

std::string UserManagementDb::ProgramColumns() {
  return std::string(kProgramColumns) + (HasFileLav() ? ", p.file_lav" : ", NULL");
}

std::optional<ProgramEntryMap> UserManagementDb::QueryPrograms(const std::string& sql, int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(db_, sql);
  if (number != 0) s.Bind(1, static_cast<int64_t>(number));
  ProgramEntryMap programs;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ProgramEntry p = ReadProgram(s);
    programs.emplace(platform::AsciiUpper(p.FullKey()), std::move(p));
  }
  if (rc != SQLITE_DONE) return FailSql("lettura programmi"), std::nullopt;
  return programs;
}

std::optional<ProgramEntryMap> UserManagementDb::GetAllPrograms() {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  return QueryPrograms("SELECT " + ProgramColumns() + " FROM programs p ORDER BY p.id", 0);
}

std::optional<ProgramEntryMap> UserManagementDb::GetUserPrograms(int32_t number) {
  if (number == 0) return ProgramEntryMap{};
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  return QueryPrograms("SELECT " + ProgramColumns() +
                           " FROM programs p JOIN rights r ON r.program_id = p.id"
                           " WHERE r.user_number = ?1 ORDER BY p.id",
                       number);
}

ProgramEntry UserManagementDb::GetUnknownProgram(const std::string& key) {
  if (db_) {
    Stmt s(db_, "SELECT " + ProgramColumns() + " FROM programs p WHERE p.key || p.year = ?1 COLLATE NOCASE LIMIT 1");
    s.Bind(1, key);
    if (s.Step() == SQLITE_ROW) return ReadProgram(s);
  }
  ProgramEntry unknown;
  unknown.Key = key;
  return unknown;
}

std::optional<std::string> UserManagementDb::NewUserTemp(int64_t program_id) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  WriteTransaction tx(db_);
  if (!tx.ok()) return FailSql("NewUserTemp"), std::nullopt;
  {
    Stmt program(db_, "SELECT 1 FROM programs WHERE id = ?1");
    int rc = program.Bind(1, program_id).Step();
    if (rc == SQLITE_DONE) return Fail("programma " + std::to_string(program_id) + " non trovato"), std::nullopt;
    if (rc != SQLITE_ROW) return FailSql("NewUserTemp"), std::nullopt;
  }
  if (!Exec("DELETE FROM users WHERE temporary = 1 AND NOT holder_runs(host, boot, pid, start)"))
    return FailSql("NewUserTemp"), std::nullopt;
  std::set<int32_t> used;
  {
    Stmt s(db_, "SELECT number FROM users WHERE number > ?1 AND number <= ?2");
    s.Bind(1, static_cast<int64_t>(kFirstTemporaryUser))
        .Bind(2, static_cast<int64_t>(kFirstTemporaryUser + kMaxTemporaryUsers));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) used.insert(static_cast<int32_t>(s.Int(0)));
    if (rc != SQLITE_DONE) return FailSql("NewUserTemp"), std::nullopt;
  }
  int slot = 0;
  for (int n = 1; n <= kMaxTemporaryUsers; ++n) {
    if (used.count(kFirstTemporaryUser + n) == 0) {
      slot = n;
      break;
    }
  }
  if (slot == 0) return Fail("Numero utenti superiore a 99."), std::nullopt;
  std::string name = TemporaryName(slot);
  std::optional<std::string> hash = hasher_.Hash(name, SecretHasher::Strength::kLight);
  if (!hash) return Fail("impossibile proteggere la password"), std::nullopt;
  int32_t number = kFirstTemporaryUser + slot;
  Holder self = SelfHolder();
  Stmt add(db_,
           "INSERT INTO users(number, name, password_hash, temporary, host, boot, pid, start)"
           " VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?7)");
  add.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Bind(3, *hash).BindHolder(4, self);
  if (add.Step() != SQLITE_DONE) return FailSql("NewUserTemp"), std::nullopt;
  Stmt right(db_, "INSERT INTO rights(user_number, program_id, catalogues) VALUES (?1, ?2, '*')");
  if (right.Bind(1, static_cast<int64_t>(number)).Bind(2, program_id).Step() != SQLITE_DONE)
    return FailSql("NewUserTemp"), std::nullopt;
  if (!tx.Commit()) return FailSql("NewUserTemp"), std::nullopt;
  return name;
}

bool UserManagementDb::Login(const std::string& name, const std::string& password) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(db_, "SELECT number, password_hash FROM users WHERE name = ?1");
  int rc = s.Bind(1, TrimField(name)).Step();
  if (rc == SQLITE_DONE) return Fail("utente o password non validi");
  if (rc != SQLITE_ROW) return FailSql("Login");
  if (!hasher_.Verify(s.Text(1), password)) return Fail("utente o password non validi");
  current_user_ = static_cast<int32_t>(s.Int(0));
  return true;
}

void UserManagementDb::SetSessionUser(int32_t number) { current_user_ = number; }

std::optional<UmUser> UserManagementDb::CurrentUser() {
  if (current_user_ == 0) return Fail("nessun utente collegato"), std::nullopt;
  return GetUserByNumber(current_user_);
}

std::optional<UmUser> UserManagementDb::GetUserByNumber(int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(db_, std::string("SELECT ") + kUserColumns + " FROM users WHERE number = ?1");
  int rc = s.Bind(1, static_cast<int64_t>(number)).Step();
  if (rc == SQLITE_DONE) return Fail("utente " + std::to_string(number) + " non trovato"), std::nullopt;
  if (rc != SQLITE_ROW) return FailSql("GetUserByNumber"), std::nullopt;
  return ReadUser(s);
}

std::string UserManagementDb::GetAlias(int32_t number) {
  std::optional<UmUser> user = GetUserByNumber(number);
  return user ? user->alias : std::string();
}

int32_t UserManagementDb::GetUserBrightness(const std::string& name) {
  if (!db_) return Fail("archivio utenti non aperto"), -10000;
  Stmt s(db_, "SELECT brightness FROM users WHERE name = ?1");
  int rc = s.Bind(1, TrimField(name)).Step();
  if (rc == SQLITE_DONE) return Fail("utente " + name + " non trovato"), -9999;
  if (rc != SQLITE_ROW) return FailSql("UserBrightness"), -10000;
  return static_cast<int32_t>(s.Int(0));
}

bool UserManagementDb::GetUserResizeGrid(const std::string& name) {
  if (!db_) return false;
  Stmt s(db_, "SELECT resize_grid FROM users WHERE name = ?1");
  return s.Bind(1, TrimField(name)).Step() == SQLITE_ROW && s.Int(0) != 0;
}

bool UserManagementDb::ReleaseDeadHolders(const std::string& program_key) {
  Stmt running(db_, "DELETE FROM running WHERE program_key = ?1 AND NOT holder_runs(host, boot, pid, start)");
  Stmt locks(db_,
             "DELETE FROM locks WHERE (program_key = ?1 OR name = ?1 || '.lck')"
             " AND NOT holder_runs(host, boot, pid, start)");
  return running.Bind(1, program_key).Step() == SQLITE_DONE && locks.Bind(1, program_key).Step() == SQLITE_DONE;
}

bool UserManagementDb::ReleaseLockFiles(const std::string& program_key) {
  if (!db_) return Fail("archivio utenti non aperto");
  WriteTransaction tx(db_);
  if (!tx.ok() || !ReleaseDeadHolders(program_key) || !tx.Commit()) return FailSql("ReleaseLockFiles");
  return true;
}

bool UserManagementDb::LockFileExists(const std::string& lock_name) {
  if (!db_) return false;
  Stmt s(db_, "SELECT 1 FROM locks WHERE name = ?1 AND holder_runs(host, boot, pid, start)");
  return s.Bind(1, lock_name).Step() == SQLITE_ROW;
}

std::string UserManagementDb::GetLockUserName(const std::string& lock_name) {
  if (!db_) return {};
  Stmt s(db_, "SELECT user_name FROM locks WHERE name = ?1");
  return s.Bind(1, lock_name).Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool UserManagementDb::StartProgram(bool& error_raised, int pid, const std::string& program_key,
                                    const UmUser& user) {
  error_raised = true;
  if (!db_) return Fail("archivio utenti non aperto");
  WriteTransaction tx(db_);
  if (!tx.ok() || !ReleaseDeadHolders(program_key)) return FailSql("StartProgram");
  {
    Stmt right(db_,
               "SELECT 1 FROM rights r JOIN programs p ON p.id = r.program_id"
               " WHERE r.user_number = ?1 AND p.key || p.year = ?2 COLLATE NOCASE");
    int rc = right.Bind(1, static_cast<int64_t>(user.number)).Bind(2, program_key).Step();
    if (rc == SQLITE_DONE) {
      error_raised = false;
      return Fail("L'utente " + user.name + " non e' abilitato al programma " + program_key);
    }
    if (rc != SQLITE_ROW) return FailSql("StartProgram");
  }
  {
    Stmt lock(db_, "SELECT user_name FROM locks WHERE name = ?1 || '.lck' AND NOT holder_is_self(host, boot, pid, start)");
    int rc = lock.Bind(1, program_key).Step();
    if (rc == SQLITE_ROW) {
      error_raised = false;
      return Fail("E' in corso un'operazione esclusiva sugli archivi dall'utente: " + lock.Text(0));
    }
    if (rc != SQLITE_DONE) return FailSql("StartProgram");
  }
  Stmt add(db_,
           "INSERT INTO running(program_key, user_number, user_name, host, boot, pid, start, started_at)"
           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, datetime('now', 'localtime'))");
  add.Bind(1, program_key).Bind(2, static_cast<int64_t>(user.number)).Bind(3, user.name);
  add.BindHolder(4, SelfHolder(pid));
  if (add.Step() != SQLITE_DONE || !tx.Commit()) return FailSql("StartProgram");
  error_raised = false;
  return true;
}

bool UserManagementDb::EndProgram(const std::string& program_key, const UmUser& user) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(db_,
         "DELETE FROM running WHERE program_key = ?1 AND user_number = ?2"
         " AND holder_is_self(host, boot, pid, start)");
  if (s.Bind(1, program_key).Bind(2, static_cast<int64_t>(user.number)).Step() != SQLITE_DONE)
    return FailSql("EndProgram");
  // A temporary user lives for its process's session.
  Stmt temporary(db_, "DELETE FROM users WHERE number = ?1 AND temporary = 1 AND holder_is_self(host, boot, pid, start)");
  if (temporary.Bind(1, static_cast<int64_t>(user.number)).Step() != SQLITE_DONE) return FailSql("EndProgram");
  return true;
}

bool UserManagementDb::LockProgram(const std::string& lock_name, int64_t program_id, const std::string& program_key) {
  if (!db_) return Fail("archivio utenti non aperto");
  WriteTransaction tx(db_);
  if (!tx.ok() || !ReleaseDeadHolders(program_key)) return FailSql("LockProgram");
  {
    Stmt lock(db_, "SELECT user_name FROM locks WHERE name = ?1 AND NOT holder_is_self(host, boot, pid, start)");
    int rc = lock.Bind(1, lock_name).Step();
    if (rc == SQLITE_ROW) return Fail("programma bloccato dall'utente " + lock.Text(0));
    if (rc != SQLITE_DONE) return FailSql("LockProgram");
  }
  {
    Stmt others(db_,
                "SELECT user_name FROM running WHERE program_key = ?1"
                " AND NOT holder_is_self(host, boot, pid, start) LIMIT 1");
    int rc = others.Bind(1, program_key).Step();
    if (rc == SQLITE_ROW) return Fail("il programma e' in uso dall'utente " + others.Text(0));
    if (rc != SQLITE_DONE) return FailSql("LockProgram");
  }
  std::string user_name;
  if (current_user_ != 0) {
    Stmt name(db_, "SELECT name FROM users WHERE number = ?1");
    if (name.Bind(1, static_cast<int64_t>(current_user_)).Step() == SQLITE_ROW) user_name = name.Text(0);
  }
  Stmt add(db_,
           "INSERT OR REPLACE INTO locks(name, program_id, program_key, user_number, user_name, host, boot, pid,"
           " start, locked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, datetime('now', 'localtime'))");
  add.Bind(1, lock_name).Bind(2, program_id).Bind(3, program_key).Bind(4, static_cast<int64_t>(current_user_));
  add.Bind(5, user_name).BindHolder(6, SelfHolder());
  if (add.Step() != SQLITE_DONE || !tx.Commit()) return FailSql("LockProgram");
  return true;
}

void UserManagementDb::UnlockProgram(const std::string& program_key) {
  if (!db_) return;
  Stmt s(db_,
         "DELETE FROM locks WHERE (program_key = ?1 OR name = ?1 || '.lck')"
         " AND holder_is_self(host, boot, pid, start)");
  if (s.Bind(1, program_key).Step() != SQLITE_DONE) FailSql("UnlockProgram");
}

bool UserManagementDb::IsEnabledCatalogue(int32_t user_number, const std::string& catalogue,
                                          const std::string& key_without_year) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(db_,
         "SELECT r.catalogues FROM rights r JOIN programs p ON p.id = r.program_id"
         " WHERE r.user_number = ?1 AND p.key = ?2");
  s.Bind(1, static_cast<int64_t>(user_number)).Bind(2, key_without_year);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (CataloguesCover(s.Text(0), catalogue)) return true;
  }
  if (rc != SQLITE_DONE) return FailSql("IsEnabledCatalogue");
  return false;
}

// ---- Administration ----

bool UserManagementDb::AddUser(UmUser& user, const std::string& password) {
  if (!db_) return Fail("archivio utenti non aperto");
  std::string name = TrimField(user.name);
  if (name.empty()) return Fail("nome utente vuoto");
  if (IsTemporaryName(name)) return Fail("il nome " + name + " e' riservato agli utenti temporanei");
  if (user.number < 0 || user.number > kLastPermanentUser)
    return Fail("numero utente fuori dall'intervallo 1-" + std::to_string(kLastPermanentUser));
  std::optional<std::string> hash = HashPassword(password);
  if (!hash) return Fail("impossibile proteggere la password");
  WriteTransaction tx(db_);
  if (!tx.ok()) return FailSql("AddUser");
  int32_t number = user.number;
  if (number == 0) {
    Stmt s(db_, "SELECT number FROM users WHERE number <= ?1 ORDER BY number");
    s.Bind(1, static_cast<int64_t>(kLastPermanentUser));
    number = 1;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW && s.Int(0) == number) ++number;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FailSql("AddUser");
    if (number > kLastPermanentUser) return Fail("nessun numero utente libero");
  }
  Stmt taken(db_, "SELECT number FROM users WHERE number = ?1 OR name = ?2");
  int rc = taken.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Step();
  if (rc == SQLITE_ROW) return Fail("utente gia' presente (numero " + std::to_string(taken.Int(0)) + ")");
  if (rc != SQLITE_DONE) return FailSql("AddUser");
  Stmt add(db_,
           "INSERT INTO users(number, name, alias, password_hash, ipovedente, maximize_window, resize_window,"
           " resize_grid, brightness) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  add.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Bind(3, user.alias).Bind(4, *hash);
  add.Bind(5, static_cast<int64_t>(user.ipovedente)).Bind(6, static_cast<int64_t>(user.maximize_window));
  add.Bind(7, static_cast<int64_t>(user.resize_window)).Bind(8, static_cast<int64_t>(user.resize_grid));
  add.Bind(9, static_cast<int64_t>(user.brightness));
  if (add.Step() != SQLITE_DONE || !tx.Commit()) return FailSql("AddUser");
  user.number = number;
  user.name = name;
  user.temporary = false;
  return true;
}

bool UserManagementDb::SetPassword(int32_t number, const std::string& password) {
  if (!db_) return Fail("archivio utenti non aperto");
  std::optional<std::string> hash = HashPassword(password);
  if (!hash) return Fail("impossibile proteggere la password");
  Stmt s(db_, "UPDATE users SET password_hash = ?2 WHERE number = ?1 AND temporary = 0");
  if (s.Bind(1, static_cast<int64_t>(number)).Bind(2, *hash).Step() != SQLITE_DONE) return FailSql("SetPassword");
  if (sqlite3_changes(db_) == 0) return Fail("utente " + std::to_string(number) + " non trovato");
  return true;
}

bool UserManagementDb::RemoveUser(int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(db_, "DELETE FROM users WHERE number = ?1");
  if (s.Bind(1, static_cast<int64_t>(number)).Step() != SQLITE_DONE) return FailSql("RemoveUser");
  if (sqlite3_changes(db_) == 0) return Fail("utente " + std::to_string(number) + " non trovato");
  return true;
}

std::optional<std::vector<UmUser>> UserManagementDb::ListUsers() {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(db_, std::string("SELECT ") + kUserColumns + " FROM users ORDER BY number");
  std::vector<UmUser> users;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) users.push_back(ReadUser(s));
  if (rc != SQLITE_DONE) return FailSql("ListUsers"), std::nullopt;
  return users;
}

bool UserManagementDb::PutProgram(ProgramEntry& program) {
  if (!db_) return Fail("archivio utenti non aperto");
  if (TrimField(program.Key).empty()) return Fail("chiave del programma vuota");
  if (!HasFileLav() && !AddFileLavColumn("PutProgram")) return false;
  Stmt s(db_,
         "INSERT INTO programs(key, year, name, cat_lenght, icon16x16, dati_drive, drive, complete_path,"
         " file_name, archive_drive, key_drive, file_lav)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
         " ON CONFLICT(key, year) DO UPDATE SET name = excluded.name, cat_lenght = excluded.cat_lenght,"
         " icon16x16 = excluded.icon16x16, dati_drive = excluded.dati_drive, drive = excluded.drive,"
         " complete_path = excluded.complete_path, file_name = excluded.file_name,"
         " archive_drive = excluded.archive_drive, key_drive = excluded.key_drive, file_lav = excluded.file_lav");
  s.Bind(1, program.Key).Bind(2, program.Year).Bind(3, program.name).Bind(4, static_cast<int64_t>(program.CatLenght));
  s.Bind(5, program.Icon16x16).Bind(6, program.DatiDrive).Bind(7, program.Drive).Bind(8, program.CompletePath);
  s.Bind(9, program.FileName).Bind(10, program.ArchiveDrive).Bind(11, program.KeyDrive);
  s.BindOptional(12, program.FileLav);
  if (s.Step() != SQLITE_DONE) return FailSql("PutProgram");
  Stmt id(db_, "SELECT id FROM programs WHERE key = ?1 AND year = ?2");
  if (id.Bind(1, program.Key).Bind(2, program.Year).Step() != SQLITE_ROW) return FailSql("PutProgram");
  program.Id = id.Int(0);
  return true;
}

bool UserManagementDb::SetProgramFileLav(const std::string& program_key, const std::optional<std::string>& file_lav) {
  if (!db_) return Fail("archivio utenti non aperto");
  if (!HasFileLav() && !AddFileLavColumn("SetProgramFileLav")) return false;
  Stmt s(db_, "UPDATE programs SET file_lav = ?2 WHERE key || year = ?1 COLLATE NOCASE");
  if (s.Bind(1, program_key).BindOptional(2, file_lav).Step() != SQLITE_DONE) return FailSql("SetProgramFileLav");
  if (sqlite3_changes(db_) == 0) return Fail("programma " + program_key + " non trovato");
  return true;
}

bool UserManagementDb::GrantProgram(int32_t number, const std::string& program_key, const std::string& catalogues) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt user(db_, "SELECT 1 FROM users WHERE number = ?1");
  int rc = user.Bind(1, static_cast<int64_t>(number)).Step();
  if (rc == SQLITE_DONE) return Fail("utente " + std::to_string(number) + " non trovato");
  if (rc != SQLITE_ROW) return FailSql("GrantProgram");
  Stmt program(db_, "SELECT id FROM programs WHERE key || year = ?1 COLLATE NOCASE");
  rc = program.Bind(1, program_key).Step();
  if (rc == SQLITE_DONE) return Fail("programma " + program_key + " non trovato");
  if (rc != SQLITE_ROW) return FailSql("GrantProgram");
  std::string list = TrimField(catalogues).empty() ? "*" : TrimField(catalogues);
  Stmt put(db_, "INSERT OR REPLACE INTO rights(user_number, program_id, catalogues) VALUES (?1, ?2, ?3)");
  if (put.Bind(1, static_cast<int64_t>(number)).Bind(2, program.Int(0)).Bind(3, list).Step() != SQLITE_DONE)
    return FailSql("GrantProgram");
  return true;
}

bool UserManagementDb::RevokeProgram(int32_t number, const std::string& program_key) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(db_,
         "DELETE FROM rights WHERE user_number = ?1 AND program_id IN"
         " (SELECT id FROM programs WHERE key || year = ?2 COLLATE NOCASE)");
  if (s.Bind(1, static_cast<int64_t>(number)).Bind(2, program_key).Step() != SQLITE_DONE)
    return FailSql("RevokeProgram");
  if (sqlite3_changes(db_) == 0) return Fail("nessun diritto al programma " + program_key);
  return true;
}

std::optional<std::vector<UmRight>> UserManagementDb::ListRights(int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(db_,
         "SELECT r.user_number, p.key || p.year, r.catalogues FROM rights r JOIN programs p ON p.id = r.program_id"
         " WHERE ?1 = 0 OR r.user_number = ?1 ORDER BY r.user_number, p.id");
  s.Bind(1, static_cast<int64_t>(number));
  std::vector<UmRight> rights;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    rights.push_back(UmRight{static_cast<int32_t>(s.Int(0)), s.Text(1), s.Text(2)});
  if (rc != SQLITE_DONE) return FailSql("ListRights"), std::nullopt;
  return rights;
}

}  // namespace users
