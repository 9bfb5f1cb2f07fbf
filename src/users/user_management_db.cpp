/*
 * Keeps users, programs, rights, running programs and locks in one SQL store, either a server
 * schema or a single file, depending on recman::ChosenStore(). Create and Initialize open the
 * store through OpenStore: Initialize checks the format marker and the access code in the meta
 * table, and it may add the file_lav column. Every other method runs queries through Stmt on the
 * open connection. A failure stores a message in last_error_ through Fail or FailSql, and the
 * method returns false, nullopt or a sentinel value. Changes that take several steps run inside a
 * WriteTransaction, so they roll back unless committed. Rows in running, locks and temporary users
 * carry the holder of a process, and the HolderRuns and HolderIsSelf conditions use it to clear
 * the rows of dead processes and to tell this process's rows from those of others.
 */
#include "users/user_management_db.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"
#include "recman/store_choice.h"
#include "users/pg_connection.h"
#include "users/sqlite_connection.h"

namespace users {
namespace fs = std::filesystem;

namespace {

// Every program column but file_lav, which ProgramColumns() adds as the last one.
constexpr char kProgramColumns[] =
    "p.id, p.key, p.year, p.name, p.cat_lenght, p.icon16x16, p.dati_drive, p.drive, p.complete_path, "
    "p.file_name, p.archive_drive, p.key_drive";
// The order must match the column indexes 0 to 8 in ReadUser. The password hash is never selected
// with these columns.
constexpr char kUserColumns[] =
    "number, name, alias, ipovedente, maximize_window, resize_window, resize_grid, brightness, temporary";

// One statement of the open store, with the binding shapes the logic uses.
class Stmt {
 public:
  // The statement is prepared when the Stmt is built. Parameter numbers match the ?N markers in
  // the SQL text, and each Bind returns *this so that calls can be chained.
  Stmt(SqlConnection& db, const std::string& sql) : s_(db.Prepare(sql)) {}

  Stmt& Bind(int i, const std::string& v) {
    s_->Bind(i, v);
    return *this;
  }
  Stmt& Bind(int i, int64_t v) {
    s_->Bind(i, v);
    return *this;
  }
  Stmt& BindOptional(int i, const std::optional<std::string>& v) {
    s_->BindOptional(i, v);
    return *this;
  }
  // The four holder values, from parameter `first` on.
  Stmt& BindHolder(int first, const HolderValues& h) {
    // Fills four consecutive parameters with host, boot, pid and key. For example, BindHolder(6,
    // h) fills ?6 to ?9, so the SQL must list the HolderColumns() names in those same positions.
    return Bind(first, h.host).Bind(first + 1, h.boot).Bind(first + 2, h.pid).Bind(first + 3, h.key);
  }
  StepResult Step() { return s_->Step(); }
  std::string Text(int col) const { return s_->Text(col); }
  std::optional<std::string> OptionalText(int col) const { return s_->OptionalText(col); }
  int64_t Int(int col) const { return s_->Int(col); }
  int64_t Changes() const { return s_->Changes(); }

 private:
  // The statement is released when the Stmt goes out of scope. This is why several callers put
  // their Stmt inside braces before the next step.
  std::unique_ptr<SqlStatement> s_;
};

constexpr StepResult kRow = StepResult::kRow;
constexpr StepResult kDone = StepResult::kDone;

// Reads the columns in the order of kProgramColumns. Column 12 is always present because
// ProgramColumns() adds either p.file_lav or NULL there, so a store without that column gives an
// empty FileLav.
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

// Flag columns become true for any non-zero value. The number and brightness columns are narrowed
// from int64 to int32.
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
  // Compares upper-cased, trimmed items. For example, the list "A, b" with catalogue "B" gives the
  // items "A" and then "B", so the result is true. An empty list gives one empty item, and an
  // empty item never matches. An empty catalogue is covered only by "*". Because the loop runs
  // while start <= size, the empty item after a trailing comma is also checked.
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

// Matches names that are exactly "TEMP" plus two digits after trimming and upper-casing. For
// example, " temp07" is a match, but "TEMP7" and "TEMP007" are not.
bool IsTemporaryName(const std::string& name) {
  std::string upper = platform::AsciiUpper(TrimField(name));
  return upper.size() == 6 && upper.compare(0, 4, "TEMP") == 0 && upper[4] >= '0' && upper[4] <= '9' &&
         upper[5] >= '0' && upper[5] <= '9';
}

// Pads the slot number to two digits, so 7 gives "TEMP07" and 42 gives "TEMP42".
std::string TemporaryName(int slot) {
  std::string digits = std::to_string(slot);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return "TEMP" + digits;
}

// Adds a backslash only when the folder is not empty and does not already end in a separator. For
// example, "C:\data" becomes "C:\data\" plus the file name, while an empty folder gives the file
// name alone. The result goes through platform::HostPath.
fs::path DatabaseFile(const std::string& folder) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  return platform::HostPath(joined + kUsersDatabaseFileName);
}

// The local time as "YYYY-MM-DD HH:MM:SS", the form of started_at and locked_at.
std::string LocalTimestamp() {
  // localtime_r writes into a local struct instead of shared static storage. The format gives 19
  // characters, which fit in the 32-byte buffer.
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Turns a connection failure into the user-facing text. Only kLost keeps the driver message,
// inside brackets. Other kinds of failure pass the message through unchanged.
std::string Reason(SqlFailure failure, const std::string& message) {
  switch (failure) {
    case SqlFailure::kBusy:
      return "archivio utenti bloccato da un altro processo";
    case SqlFailure::kDamaged:
      return "archivio utenti danneggiato";
    case SqlFailure::kNoAccess:
      return "archivio utenti non accessibile";
    case SqlFailure::kLost:
      return "connessione al server dell'archivio utenti interrotta (" + message + ")";
    default:
      return message;
  }
}

// A write transaction of the store (BeginWrite); rolled back unless committed.
class WriteTransaction {
 public:
  // ok_ records whether BeginWrite succeeded. Commit sets done_ even when the commit fails, so
  // after a failed commit the destructor does not roll back. A caller that needs a rollback then
  // must do it itself, as AddFileLavColumn does.
  explicit WriteTransaction(SqlConnection& db) : db_(db), ok_(db.BeginWrite()) {}
  ~WriteTransaction() {
    if (ok_ && !done_) db_.Rollback();
  }
  bool ok() const { return ok_; }
  bool Commit() {
    done_ = true;
    return db_.Commit();
  }

 private:
  SqlConnection& db_;
  bool ok_;
  bool done_ = false;
};

}  // namespace

std::string AccessCodeSetting() {
  const char* code = std::getenv("DATMOVE_ACCESS_CODE");
  // A set but empty variable counts as unset and gives kDefaultAccessCode.
  return code && *code ? std::string(code) : std::string(kDefaultAccessCode);
}

UserManagementDb::UserManagementDb(const SecretHasher& hasher) : hasher_(hasher) {}

UserManagementDb::~UserManagementDb() { Close(); }

// Besides the connection, clears the logged-in user and the cached file_lav flag, since the next
// store opened may be different.
void UserManagementDb::Close() {
  db_.reset();
  current_user_ = 0;
  has_file_lav_ = false;
}

// The value is kept for later opens by OpenStore and is also applied at once to a connection that
// is already open.
void UserManagementDb::SetBusyTimeout(int milliseconds) {
  busy_timeout_ms_ = milliseconds;
  if (db_) db_->SetBusyTimeout(busy_timeout_ms_);
}

// A person's password; an empty one becomes a random secret nobody knows.
std::optional<std::string> UserManagementDb::HashPassword(const std::string& password) const {
  // An empty password is replaced by a random secret hashed with kLight. A password that is not
  // empty is hashed with kStrong. A failed hash gives nullopt.
  if (password.empty()) return hasher_.Hash(hasher_.RandomSecret(), SecretHasher::Strength::kLight);
  return hasher_.Hash(password, SecretHasher::Strength::kStrong);
}

// Always returns false. Callers that return other types use the comma operator, as in "return
// Fail(...), std::nullopt".
bool UserManagementDb::Fail(const std::string& what) {
  last_error_ = what;
  return false;
}

// Adds the reason taken from the connection's last failure, or says the store is not open.
bool UserManagementDb::FailSql(const std::string& what) {
  if (!db_) return Fail(what + ": archivio utenti non aperto");
  return Fail(what + ": " + Reason(db_->LastFailure(), db_->LastMessage()));
}

// Both return SQL condition text that callers paste into WHERE clauses. db_ is dereferenced
// without a check, so the store must be open.
std::string UserManagementDb::HolderRuns() const { return db_->HolderRunsCondition(); }
std::string UserManagementDb::HolderIsSelf() const { return db_->HolderIsSelfCondition(); }

// ---- Opening ----

bool UserManagementDb::OpenStore(const std::string& folder, bool create, const std::string& what) {
  // Closes first, so a failed open leaves no connection behind. For a file, creating refuses a
  // path that already exists, and opening requires a regular file. The error_code overloads keep
  // filesystem errors from throwing: an error reads as "missing".
  Close();
  recman::StoreChoice choice = recman::ChosenStore();
  StoreOpening opening;
  if (choice.postgres) {
    if (!choice.error.empty()) return Fail(what + ": impostazione del server non valida: " + choice.error);
    opening = OpenServerStore(choice.conninfo, busy_timeout_ms_);
  } else {
    fs::path file = DatabaseFile(folder);
    std::error_code ec;
    if (create && fs::exists(file, ec)) return Fail("l'archivio utenti " + file.string() + " esiste gia'");
    if (!create && !fs::is_regular_file(file, ec)) return Fail("archivio utenti " + file.string() + " non trovato");
    opening = OpenFileStore(file, create ? FileOpenMode::kNew : FileOpenMode::kExisting, busy_timeout_ms_);
  }
  // On failure, Reason turns the opening's failure kind and message into the text.
  if (!opening.connection) return Fail(what + ": " + Reason(opening.failure, opening.message));
  db_ = std::move(opening.connection);
  return true;
}

// For a file store, only checks that the file exists, without opening it. For a server, it opens
// the store through OpenStore, which drops any connection already open, looks for the format row
// in meta, and leaves the object closed. A query failure records an error and returns false.
bool UserManagementDb::Exists(const std::string& folder) {
  if (!recman::ChosenStore().postgres) {
    std::error_code ec;
    return fs::exists(DatabaseFile(folder), ec);
  }
  if (!OpenStore(folder, false, "apertura archivio utenti")) return false;
  Stmt s(*db_, "SELECT 1 FROM meta WHERE name = 'format'");
  StepResult rc = s.Step();
  if (rc != kRow && rc != kDone) FailSql("apertura archivio utenti");
  Close();
  return rc == kRow;
}

// The access code is hashed with kModerate. The tables, the check for existing data and the two
// meta rows are all done in one write transaction. After a successful commit the store is closed
// and opened again through Initialize, which checks the same access code.
bool UserManagementDb::Create(const std::string& access_code, const std::string& folder) {
  std::optional<std::string> code_hash;
  if (!OpenStore(folder, true, "creazione archivio utenti")) return false;
  code_hash = hasher_.Hash(access_code, SecretHasher::Strength::kModerate);
  if (!code_hash) {
    Close();
    return Fail("impossibile proteggere il codice di accesso");
  }
  bool ok;
  bool exists = false;
  {
    WriteTransaction tx(*db_);
    ok = tx.ok() && db_->CreateTables();
    if (ok) {
      // A server keeps one users database per schema: a second one is refused.
      Stmt present(*db_, "SELECT 1 FROM meta LIMIT 1");
      StepResult rc = present.Step();
      // A row means meta already holds data: exists is set and the creation fails. Any result
      // other than kDone also counts as failure.
      exists = rc == kRow;
      ok = rc == kDone;
    }
    if (ok) {
      Stmt put(*db_, "INSERT INTO meta(name, value) VALUES ('format', ?1), ('access_code', ?2)");
      ok = put.Bind(1, std::string(db_->FormatMarker())).Bind(2, *code_hash).Step() == kDone;
    }
    // Commit runs only if every step before it succeeded. Otherwise the WriteTransaction
    // destructor rolls back when the braces close, before Close() runs.
    ok = ok && tx.Commit();
  }
  if (!ok) {
    // The location and the server flag are read before Close(), because db_ is reset by Close().
    std::string location = db_->Location();
    bool on_server = db_->OnServer();
    if (exists) {
      Fail("l'archivio utenti " + location + " esiste gia'");
    } else {
      FailSql("creazione archivio utenti");
    }
    Close();
    // A file left by the failed creation is removed after Close(), so the connection no longer
    // holds it open.
    if (!on_server) RemoveUnfinishedFile(location);
    return false;
  }
  Close();
  return Initialize(access_code, folder);
}

bool UserManagementDb::Initialize(const std::string& access_code, const std::string& folder) {
  // Opens an existing store. Any failure after that closes it again, so on a false result no
  // connection stays open.
  if (!OpenStore(folder, false, "apertura archivio utenti")) return false;

  std::string format, code_hash;
  {
    Stmt meta(*db_, "SELECT name, value FROM meta WHERE name IN ('format', 'access_code')");
    StepResult rc;
    while ((rc = meta.Step()) == kRow) {
      (meta.Text(0) == "format" ? format : code_hash) = meta.Text(1);
    }
    if (rc != kDone) {
      FailSql("lettura archivio utenti");
      Close();
      return false;
    }
  }
  // On a server, an empty meta means this schema holds no users database. In a file, an empty
  // format instead falls through to the unknown-format check.
  if (format.empty() && db_->OnServer()) {
    std::string location = db_->Location();
    Close();
    return Fail("archivio utenti " + location + " non trovato");
  }
  if (format != db_->FormatMarker()) {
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
  // has_file_lav_ is reset before the check so that HasFileLav asks the store. The column is not
  // added on a read-only store. If adding it fails, the error is cleared and Initialize still
  // returns true.
  if (!HasFileLav() && !db_->IsReadOnly() && !AddFileLavColumn("aggiornamento archivio utenti")) last_error_.clear();
  return true;
}

// Only a true answer is cached. While the answer is false, every call asks the store again, so a
// column added by another process is found on a later call.
bool UserManagementDb::HasFileLav() {
  if (has_file_lav_) return true;
  has_file_lav_ = db_->HasColumn("programs", "file_lav");
  return has_file_lav_;
}

// Runs the check and the ALTER in one write transaction. HasFileLav is asked again inside the
// transaction, so a column added meanwhile is not added twice.
bool UserManagementDb::AddFileLavColumn(const std::string& what) {
  WriteTransaction tx(*db_);
  if (!tx.ok()) return FailSql(what);
  // Another process may have added it since this connection looked.
  if (!HasFileLav() && !db_->Execute("ALTER TABLE programs ADD COLUMN file_lav TEXT")) return FailSql(what);
  // Commit has already marked the transaction done, so the rollback here is explicit and the
  // cached flag is reset.
  if (!tx.Commit()) {
    FailSql(what);
    db_->Rollback();
    has_file_lav_ = false;
    return false;
  }
  has_file_lav_ = true;
  return true;
}
// Always gives 13 columns, with p.file_lav or NULL last, so ReadProgram can read index 12 either
// way.
std::string UserManagementDb::ProgramColumns() {
  return std::string(kProgramColumns) + (HasFileLav() ? ", p.file_lav" : ", NULL");
}

// ?1 is bound only when number is not zero; GetAllPrograms passes 0 and its SQL has no parameters.
// Entries are keyed by the upper-cased FullKey().
std::optional<ProgramEntryMap> UserManagementDb::QueryPrograms(const std::string& sql, int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(*db_, sql);
  if (number != 0) s.Bind(1, static_cast<int64_t>(number));
  ProgramEntryMap programs;
  StepResult rc;
  while ((rc = s.Step()) == kRow) {
    ProgramEntry p = ReadProgram(s);
    programs.emplace(platform::AsciiUpper(p.FullKey()), std::move(p));
  }
  if (rc != kDone) return FailSql("lettura programmi"), std::nullopt;
  return programs;
}

std::optional<ProgramEntryMap> UserManagementDb::GetAllPrograms() {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  return QueryPrograms("SELECT " + ProgramColumns() + " FROM programs p ORDER BY p.id", 0);
}

std::optional<ProgramEntryMap> UserManagementDb::GetUserPrograms(int32_t number) {
  // User 0 has no programs: the result is an empty map, not an error, even when no store is open.
  if (number == 0) return ProgramEntryMap{};
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  return QueryPrograms("SELECT " + ProgramColumns() +
                           " FROM programs p JOIN rights r ON r.program_id = p.id"
                           " WHERE r.user_number = ?1 ORDER BY p.id",
                       number);
}

ProgramEntry UserManagementDb::GetUnknownProgram(const std::string& key) {
  if (db_) {
    // key || year is compared without regard to case. For example, key "ABC" with year "2020"
    // matches "abc2020".
    Stmt s(*db_, "SELECT " + ProgramColumns() + " FROM programs p WHERE p.key || p.year = ?1 COLLATE NOCASE LIMIT 1");
    s.Bind(1, key);
    if (s.Step() == kRow) return ReadProgram(s);
  }
  // Used when there is no store, no matching row or a failed query: the entry has only Key set,
  // and no error is recorded.
  ProgramEntry unknown;
  unknown.Key = key;
  return unknown;
}

// Everything runs in one write transaction. The steps are: check that the program exists, delete
// temporary users whose holder no longer runs, collect the numbers used in (kFirstTemporaryUser,
// kFirstTemporaryUser + kMaxTemporaryUsers], and take the lowest free slot. Then it inserts the
// user with this process as holder, plus a right to the program for every catalogue. For example,
// if only slots 1 and 2 are used, slot 3 gives the name "TEMP03" and the number
// kFirstTemporaryUser + 3.
std::optional<std::string> UserManagementDb::NewUserTemp(int64_t program_id) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  WriteTransaction tx(*db_);
  if (!tx.ok()) return FailSql("NewUserTemp"), std::nullopt;
  {
    Stmt program(*db_, "SELECT 1 FROM programs WHERE id = ?1");
    StepResult rc = program.Bind(1, program_id).Step();
    if (rc == kDone) return Fail("programma " + std::to_string(program_id) + " non trovato"), std::nullopt;
    if (rc != kRow) return FailSql("NewUserTemp"), std::nullopt;
  }
  // Deleting dead temporary users first frees their numbers for the slot search below.
  if (!db_->Execute("DELETE FROM users WHERE temporary = 1 AND NOT " + HolderRuns()))
    return FailSql("NewUserTemp"), std::nullopt;
  std::set<int32_t> used;
  {
    Stmt s(*db_, "SELECT number FROM users WHERE number > ?1 AND number <= ?2");
    s.Bind(1, static_cast<int64_t>(kFirstTemporaryUser))
        .Bind(2, static_cast<int64_t>(kFirstTemporaryUser + kMaxTemporaryUsers));
    StepResult rc;
    while ((rc = s.Step()) == kRow) used.insert(static_cast<int32_t>(s.Int(0)));
    if (rc != kDone) return FailSql("NewUserTemp"), std::nullopt;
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
  // The password hash is made from the name itself, so Login accepts the name as the password.
  std::optional<std::string> hash = hasher_.Hash(name, SecretHasher::Strength::kLight);
  if (!hash) return Fail("impossibile proteggere la password"), std::nullopt;
  int32_t number = kFirstTemporaryUser + slot;
  Stmt add(*db_, std::string("INSERT INTO users(number, name, password_hash, temporary, ") + db_->HolderColumns() +
                     ") VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?7)");
  add.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Bind(3, *hash).BindHolder(4, db_->Holder(::getpid()));
  if (add.Step() != kDone) return FailSql("NewUserTemp"), std::nullopt;
  Stmt right(*db_, "INSERT INTO rights(user_number, program_id, catalogues) VALUES (?1, ?2, '*')");
  if (right.Bind(1, static_cast<int64_t>(number)).Bind(2, program_id).Step() != kDone)
    return FailSql("NewUserTemp"), std::nullopt;
  if (!tx.Commit()) return FailSql("NewUserTemp"), std::nullopt;
  return name;
}

// The name is trimmed and then matched exactly. An unknown name and a wrong password give the same
// message. current_user_ changes only on success, so a failed login keeps the previous user.
bool UserManagementDb::Login(const std::string& name, const std::string& password) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(*db_, "SELECT number, password_hash FROM users WHERE name = ?1");
  StepResult rc = s.Bind(1, TrimField(name)).Step();
  if (rc == kDone) return Fail("utente o password non validi");
  if (rc != kRow) return FailSql("Login");
  if (!hasher_.Verify(s.Text(1), password)) return Fail("utente o password non validi");
  current_user_ = static_cast<int32_t>(s.Int(0));
  return true;
}

// Sets the user without checking the store.
void UserManagementDb::SetSessionUser(int32_t number) { current_user_ = number; }

std::optional<UmUser> UserManagementDb::CurrentUser() {
  if (current_user_ == 0) return Fail("nessun utente collegato"), std::nullopt;
  return GetUserByNumber(current_user_);
}

std::optional<UmUser> UserManagementDb::GetUserByNumber(int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(*db_, std::string("SELECT ") + kUserColumns + " FROM users WHERE number = ?1");
  StepResult rc = s.Bind(1, static_cast<int64_t>(number)).Step();
  if (rc == kDone) return Fail("utente " + std::to_string(number) + " non trovato"), std::nullopt;
  if (rc != kRow) return FailSql("GetUserByNumber"), std::nullopt;
  return ReadUser(s);
}

// Returns an empty alias on any failure. GetUserByNumber has already recorded the error.
std::string UserManagementDb::GetAlias(int32_t number) {
  std::optional<UmUser> user = GetUserByNumber(number);
  return user ? user->alias : std::string();
}

// Returns sentinel values: -10000 when the store is not open or the query fails, and -9999 when
// the user is not found.
int32_t UserManagementDb::GetUserBrightness(const std::string& name) {
  if (!db_) return Fail("archivio utenti non aperto"), -10000;
  Stmt s(*db_, "SELECT brightness FROM users WHERE name = ?1");
  StepResult rc = s.Bind(1, TrimField(name)).Step();
  if (rc == kDone) return Fail("utente " + name + " non trovato"), -9999;
  if (rc != kRow) return FailSql("UserBrightness"), -10000;
  return static_cast<int32_t>(s.Int(0));
}

// Returns false both for a failure and for a missing user, and records no error.
bool UserManagementDb::GetUserResizeGrid(const std::string& name) {
  if (!db_) return false;
  Stmt s(*db_, "SELECT resize_grid FROM users WHERE name = ?1");
  return s.Bind(1, TrimField(name)).Step() == kRow && s.Int(0) != 0;
}

// Deletes, for one program, the running rows and locks whose holder no longer runs. A lock matches
// by its program_key or by the name key + ".lck"; for example, "ABC2020" also matches
// "ABC2020.lck". It opens no transaction of its own, and the lock delete runs only if the running
// delete succeeded.
bool UserManagementDb::ReleaseDeadHolders(const std::string& program_key) {
  Stmt running(*db_, "DELETE FROM running WHERE program_key = ?1 AND NOT " + HolderRuns());
  Stmt locks(*db_,
             "DELETE FROM locks WHERE (program_key = ?1 OR name = CAST(?1 AS TEXT) || '.lck') AND NOT " + HolderRuns());
  return running.Bind(1, program_key).Step() == kDone && locks.Bind(1, program_key).Step() == kDone;
}

bool UserManagementDb::ReleaseLockFiles(const std::string& program_key) {
  if (!db_) return Fail("archivio utenti non aperto");
  WriteTransaction tx(*db_);
  // The whole cleanup commits as one write transaction.
  if (!tx.ok() || !ReleaseDeadHolders(program_key) || !tx.Commit()) return FailSql("ReleaseLockFiles");
  return true;
}

bool UserManagementDb::LockFileExists(const std::string& lock_name) {
  if (!db_) return false;
  // Only a lock whose holder still runs counts, so a lock left by a dead process reads as absent.
  // The result is also false when no store is open or the query fails.
  Stmt s(*db_, "SELECT 1 FROM locks WHERE name = ?1 AND " + HolderRuns());
  return s.Bind(1, lock_name).Step() == kRow;
}

std::string UserManagementDb::GetLockUserName(const std::string& lock_name) {
  if (!db_) return {};
  // Unlike LockFileExists, this does not check whether the holder is still running.
  Stmt s(*db_, "SELECT user_name FROM locks WHERE name = ?1");
  return s.Bind(1, lock_name).Step() == kRow ? s.Text(0) : std::string();
}

// error_raised stays true for a missing store or a SQL failure. It is set to false for success and
// for the two refusals: the user has no right, or another process holds an exclusive lock. The
// running row records the pid passed in, not this process's pid.
bool UserManagementDb::StartProgram(bool& error_raised, int pid, const std::string& program_key, const UmUser& user) {
  error_raised = true;
  if (!db_) return Fail("archivio utenti non aperto");
  WriteTransaction tx(*db_);
  if (!tx.ok() || !ReleaseDeadHolders(program_key)) return FailSql("StartProgram");
  {
    Stmt right(*db_,
               "SELECT 1 FROM rights r JOIN programs p ON p.id = r.program_id"
               " WHERE r.user_number = ?1 AND p.key || p.year = ?2 COLLATE NOCASE");
    StepResult rc = right.Bind(1, static_cast<int64_t>(user.number)).Bind(2, program_key).Step();
    if (rc == kDone) {
      error_raised = false;
      return Fail("L'utente " + user.name + " non e' abilitato al programma " + program_key);
    }
    if (rc != kRow) return FailSql("StartProgram");
  }
  {
    // HolderIsSelf lets this process's own exclusive lock pass, so it does not block its own
    // start.
    Stmt lock(*db_, "SELECT user_name FROM locks WHERE name = CAST(?1 AS TEXT) || '.lck' AND NOT " + HolderIsSelf());
    StepResult rc = lock.Bind(1, program_key).Step();
    if (rc == kRow) {
      error_raised = false;
      return Fail("E' in corso un'operazione esclusiva sugli archivi dall'utente: " + lock.Text(0));
    }
    if (rc != kDone) return FailSql("StartProgram");
  }
  Stmt add(*db_, std::string("INSERT INTO running(program_key, user_number, user_name, ") + db_->HolderColumns() +
                     ", started_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  add.Bind(1, program_key).Bind(2, static_cast<int64_t>(user.number)).Bind(3, user.name);
  // Parameters ?4 to ?7 take the holder and ?8 takes started_at.
  add.BindHolder(4, db_->Holder(pid)).Bind(8, LocalTimestamp());
  if (add.Step() != kDone || !tx.Commit()) return FailSql("StartProgram");
  error_raised = false;
  return true;
}

bool UserManagementDb::EndProgram(const std::string& program_key, const UmUser& user) {
  if (!db_) return Fail("archivio utenti non aperto");
  // Deletes only the running rows that this process holds for this user and program. The two
  // deletes are separate statements with no transaction, and deleting nothing is not an error.
  Stmt s(*db_, "DELETE FROM running WHERE program_key = ?1 AND user_number = ?2 AND " + HolderIsSelf());
  if (s.Bind(1, program_key).Bind(2, static_cast<int64_t>(user.number)).Step() != kDone) return FailSql("EndProgram");
  // A temporary user lives for its process's session.
  Stmt temporary(*db_, "DELETE FROM users WHERE number = ?1 AND temporary = 1 AND " + HolderIsSelf());
  if (temporary.Bind(1, static_cast<int64_t>(user.number)).Step() != kDone) return FailSql("EndProgram");
  return true;
}

// Runs in one write transaction. It clears dead holders of program_key, refuses when another
// process holds lock_name or runs the program, and then writes the lock for this process. The lock
// stores current_user_, which may be 0, and its name; the name is left empty when it is not found.
bool UserManagementDb::LockProgram(const std::string& lock_name, int64_t program_id, const std::string& program_key) {
  if (!db_) return Fail("archivio utenti non aperto");
  WriteTransaction tx(*db_);
  if (!tx.ok() || !ReleaseDeadHolders(program_key)) return FailSql("LockProgram");
  {
    Stmt lock(*db_, "SELECT user_name FROM locks WHERE name = ?1 AND NOT " + HolderIsSelf());
    StepResult rc = lock.Bind(1, lock_name).Step();
    if (rc == kRow) return Fail("programma bloccato dall'utente " + lock.Text(0));
    if (rc != kDone) return FailSql("LockProgram");
  }
  {
    // Only the first other user found is named in the message.
    Stmt others(*db_, "SELECT user_name FROM running WHERE program_key = ?1 AND NOT " + HolderIsSelf() + " LIMIT 1");
    StepResult rc = others.Bind(1, program_key).Step();
    if (rc == kRow) return Fail("il programma e' in uso dall'utente " + others.Text(0));
    if (rc != kDone) return FailSql("LockProgram");
  }
  std::string user_name;
  if (current_user_ != 0) {
    Stmt name(*db_, "SELECT name FROM users WHERE number = ?1");
    if (name.Bind(1, static_cast<int64_t>(current_user_)).Step() == kRow) user_name = name.Text(0);
  }
  // A lock of that name left now is this process's own: the new one replaces it.
  Stmt old(*db_, "DELETE FROM locks WHERE name = ?1");
  if (old.Bind(1, lock_name).Step() != kDone) return FailSql("LockProgram");
  Stmt add(*db_, std::string("INSERT INTO locks(name, program_id, program_key, user_number, user_name, ") +
                     db_->HolderColumns() + ", locked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  add.Bind(1, lock_name).Bind(2, program_id).Bind(3, program_key).Bind(4, static_cast<int64_t>(current_user_));
  // Parameters ?6 to ?9 take this process's holder and ?10 takes locked_at.
  add.Bind(5, user_name).BindHolder(6, db_->Holder(::getpid())).Bind(10, LocalTimestamp());
  if (add.Step() != kDone || !tx.Commit()) return FailSql("LockProgram");
  return true;
}

void UserManagementDb::UnlockProgram(const std::string& program_key) {
  if (!db_) return;
  // Removes only this process's locks for the program. A failure is recorded in last_error_ but
  // nothing reports it to the caller.
  Stmt s(*db_, "DELETE FROM locks WHERE (program_key = ?1 OR name = CAST(?1 AS TEXT) || '.lck') AND " + HolderIsSelf());
  if (s.Bind(1, program_key).Step() != kDone) FailSql("UnlockProgram");
}

bool UserManagementDb::IsEnabledCatalogue(int32_t user_number, const std::string& catalogue,
                                          const std::string& key_without_year) {
  if (!db_) return Fail("archivio utenti non aperto");
  // Matches p.key without the year, so the user's rights to several years of the same program may
  // be checked. The result is true as soon as any list covers the catalogue; for example, the list
  // "A,B" covers catalogue "b".
  Stmt s(*db_,
         "SELECT r.catalogues FROM rights r JOIN programs p ON p.id = r.program_id"
         " WHERE r.user_number = ?1 AND p.key = ?2");
  s.Bind(1, static_cast<int64_t>(user_number)).Bind(2, key_without_year);
  StepResult rc;
  while ((rc = s.Step()) == kRow) {
    if (CataloguesCover(s.Text(0), catalogue)) return true;
  }
  if (rc != kDone) return FailSql("IsEnabledCatalogue");
  return false;
}

// ---- Administration ----

bool UserManagementDb::AddUser(UmUser& user, const std::string& password) {
  // The checks come before the write: the name must not be empty or a reserved TEMPnn name, and
  // the number must be in 0..kLastPermanentUser, where 0 means the first free number is picked.
  // The password is hashed before the write transaction begins. The caller's user gets the final
  // number, the trimmed name and temporary = false only after the commit.
  if (!db_) return Fail("archivio utenti non aperto");
  std::string name = TrimField(user.name);
  if (name.empty()) return Fail("nome utente vuoto");
  if (IsTemporaryName(name)) return Fail("il nome " + name + " e' riservato agli utenti temporanei");
  if (user.number < 0 || user.number > kLastPermanentUser)
    return Fail("numero utente fuori dall'intervallo 1-" + std::to_string(kLastPermanentUser));
  std::optional<std::string> hash = HashPassword(password);
  if (!hash) return Fail("impossibile proteggere la password");
  WriteTransaction tx(*db_);
  if (!tx.ok()) return FailSql("AddUser");
  int32_t number = user.number;
  if (number == 0) {
    Stmt s(*db_, "SELECT number FROM users WHERE number <= ?1 ORDER BY number");
    s.Bind(1, static_cast<int64_t>(kLastPermanentUser));
    number = 1;
    StepResult rc;
    while ((rc = s.Step()) == kRow && s.Int(0) == number) ++number;
    // Stopping on a row (a gap) or on kDone is normal; any other result is a failure.
    if (rc != kRow && rc != kDone) return FailSql("AddUser");
    if (number > kLastPermanentUser) return Fail("nessun numero utente libero");
  }
  // Refuses when either the number or the trimmed name is already used.
  Stmt taken(*db_, "SELECT number FROM users WHERE number = ?1 OR name = ?2");
  StepResult rc = taken.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Step();
  if (rc == kRow) return Fail("utente gia' presente (numero " + std::to_string(taken.Int(0)) + ")");
  if (rc != kDone) return FailSql("AddUser");
  Stmt add(*db_,
           "INSERT INTO users(number, name, alias, password_hash, ipovedente, maximize_window, resize_window,"
           " resize_grid, brightness) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  add.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Bind(3, user.alias).Bind(4, *hash);
  add.Bind(5, static_cast<int64_t>(user.ipovedente)).Bind(6, static_cast<int64_t>(user.maximize_window));
  add.Bind(7, static_cast<int64_t>(user.resize_window)).Bind(8, static_cast<int64_t>(user.resize_grid));
  add.Bind(9, static_cast<int64_t>(user.brightness));
  if (add.Step() != kDone || !tx.Commit()) return FailSql("AddUser");
  user.number = number;
  user.name = name;
  user.temporary = false;
  return true;
}

bool UserManagementDb::SetPassword(int32_t number, const std::string& password) {
  if (!db_) return Fail("archivio utenti non aperto");
  std::optional<std::string> hash = HashPassword(password);
  if (!hash) return Fail("impossibile proteggere la password");
  // Only permanent users match. A temporary or unknown number changes no row and is reported as
  // not found.
  Stmt s(*db_, "UPDATE users SET password_hash = ?2 WHERE number = ?1 AND temporary = 0");
  if (s.Bind(1, static_cast<int64_t>(number)).Bind(2, *hash).Step() != kDone) return FailSql("SetPassword");
  if (s.Changes() == 0) return Fail("utente " + std::to_string(number) + " non trovato");
  return true;
}

bool UserManagementDb::RemoveUser(int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto");
  // Removes permanent and temporary users alike. No row removed means the number was not found.
  Stmt s(*db_, "DELETE FROM users WHERE number = ?1");
  if (s.Bind(1, static_cast<int64_t>(number)).Step() != kDone) return FailSql("RemoveUser");
  if (s.Changes() == 0) return Fail("utente " + std::to_string(number) + " non trovato");
  return true;
}

std::optional<std::vector<UmUser>> UserManagementDb::ListUsers() {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(*db_, std::string("SELECT ") + kUserColumns + " FROM users ORDER BY number");
  std::vector<UmUser> users;
  StepResult rc;
  while ((rc = s.Step()) == kRow) users.push_back(ReadUser(s));
  if (rc != kDone) return FailSql("ListUsers"), std::nullopt;
  return users;
}

bool UserManagementDb::PutProgram(ProgramEntry& program) {
  if (!db_) return Fail("archivio utenti non aperto");
  if (TrimField(program.Key).empty()) return Fail("chiave del programma vuota");
  // A store without file_lav gets the column before the write, so the INSERT can name it.
  if (!HasFileLav() && !AddFileLavColumn("PutProgram")) return false;
  // A new entry takes the number after the highest one, as the file's row ids go; in
  // one write transaction so that two processes never pick the same.
  WriteTransaction tx(*db_);
  if (!tx.ok()) return FailSql("PutProgram");
  // On a new (key, year), id becomes the highest id + 1; for example, ids 1, 2, 5 give 6, and an
  // empty table gives 1. An existing (key, year) keeps its id and has its other fields replaced.
  Stmt s(*db_,
         "INSERT INTO programs(id, key, year, name, cat_lenght, icon16x16, dati_drive, drive, complete_path,"
         " file_name, archive_drive, key_drive, file_lav)"
         " VALUES ((SELECT COALESCE(MAX(id), 0) + 1 FROM programs), ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
         " ON CONFLICT(key, year) DO UPDATE SET name = excluded.name, cat_lenght = excluded.cat_lenght,"
         " icon16x16 = excluded.icon16x16, dati_drive = excluded.dati_drive, drive = excluded.drive,"
         " complete_path = excluded.complete_path, file_name = excluded.file_name,"
         " archive_drive = excluded.archive_drive, key_drive = excluded.key_drive, file_lav = excluded.file_lav");
  s.Bind(1, program.Key).Bind(2, program.Year).Bind(3, program.name).Bind(4, static_cast<int64_t>(program.CatLenght));
  s.Bind(5, program.Icon16x16).Bind(6, program.DatiDrive).Bind(7, program.Drive).Bind(8, program.CompletePath);
  s.Bind(9, program.FileName).Bind(10, program.ArchiveDrive).Bind(11, program.KeyDrive);
  s.BindOptional(12, program.FileLav);
  if (s.Step() != kDone) return FailSql("PutProgram");
  // The id is read back because an update keeps the old one. program.Id is set only after the
  // commit.
  Stmt id(*db_, "SELECT id FROM programs WHERE key = ?1 AND year = ?2");
  if (id.Bind(1, program.Key).Bind(2, program.Year).Step() != kRow) return FailSql("PutProgram");
  int64_t program_id = id.Int(0);
  if (!tx.Commit()) return FailSql("PutProgram");
  program.Id = program_id;
  return true;
}

bool UserManagementDb::SetProgramFileLav(const std::string& program_key, const std::optional<std::string>& file_lav) {
  if (!db_) return Fail("archivio utenti non aperto");
  if (!HasFileLav() && !AddFileLavColumn("SetProgramFileLav")) return false;
  // An empty optional stores NULL. Every row whose key || year matches without regard to case is
  // updated.
  Stmt s(*db_, "UPDATE programs SET file_lav = ?2 WHERE key || year = ?1 COLLATE NOCASE");
  if (s.Bind(1, program_key).BindOptional(2, file_lav).Step() != kDone) return FailSql("SetProgramFileLav");
  if (s.Changes() == 0) return Fail("programma " + program_key + " non trovato");
  return true;
}

bool UserManagementDb::GrantProgram(int32_t number, const std::string& program_key, const std::string& catalogues) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt user(*db_, "SELECT 1 FROM users WHERE number = ?1");
  StepResult rc = user.Bind(1, static_cast<int64_t>(number)).Step();
  if (rc == kDone) return Fail("utente " + std::to_string(number) + " non trovato");
  if (rc != kRow) return FailSql("GrantProgram");
  Stmt program(*db_, "SELECT id FROM programs WHERE key || year = ?1 COLLATE NOCASE");
  rc = program.Bind(1, program_key).Step();
  if (rc == kDone) return Fail("programma " + program_key + " non trovato");
  if (rc != kRow) return FailSql("GrantProgram");
  // A blank list becomes "*", which means all catalogues; otherwise the trimmed list is stored, so
  // " A,B " becomes "A,B".
  std::string list = TrimField(catalogues).empty() ? "*" : TrimField(catalogues);
  // The user and program checks and this upsert run as separate statements, with no transaction.
  // An existing right has its catalogue list replaced.
  Stmt put(*db_,
           "INSERT INTO rights(user_number, program_id, catalogues) VALUES (?1, ?2, ?3)"
           " ON CONFLICT(user_number, program_id) DO UPDATE SET catalogues = excluded.catalogues");
  if (put.Bind(1, static_cast<int64_t>(number)).Bind(2, program.Int(0)).Bind(3, list).Step() != kDone)
    return FailSql("GrantProgram");
  return true;
}

bool UserManagementDb::RevokeProgram(int32_t number, const std::string& program_key) {
  if (!db_) return Fail("archivio utenti non aperto");
  Stmt s(*db_,
         "DELETE FROM rights WHERE user_number = ?1 AND program_id IN"
         " (SELECT id FROM programs WHERE key || year = ?2 COLLATE NOCASE)");
  if (s.Bind(1, static_cast<int64_t>(number)).Bind(2, program_key).Step() != kDone) return FailSql("RevokeProgram");
  // Zero deleted rows is reported as failure.
  if (s.Changes() == 0) return Fail("nessun diritto al programma " + program_key);
  return true;
}

std::optional<std::vector<UmRight>> UserManagementDb::ListRights(int32_t number) {
  if (!db_) return Fail("archivio utenti non aperto"), std::nullopt;
  Stmt s(*db_,
         "SELECT r.user_number, p.key || p.year, r.catalogues FROM rights r JOIN programs p ON p.id = r.program_id"
         " WHERE ?1 = 0 OR r.user_number = ?1 ORDER BY r.user_number, p.id");
  s.Bind(1, static_cast<int64_t>(number));
  std::vector<UmRight> rights;
  StepResult rc;
  while ((rc = s.Step()) == kRow) rights.push_back(UmRight{static_cast<int32_t>(s.Int(0)), s.Text(1), s.Text(2)});
  if (rc != kDone) return FailSql("ListRights"), std::nullopt;
  return rights;
}

}  // namespace users
