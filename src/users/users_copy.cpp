/*
 * Copies a users database's setup from one SqlConnection store into another by reading it whole
 * into memory and then writing it out. ReadSetup collects the meta values (without the format
 * marker), permanent users, program entries and rights as rows of optional texts, with integer
 * columns kept as decimal text. WriteSetup makes or empties the target's tables, writes the
 * target's own format marker and then every row. CopyUsersDatabase holds the source in its
 * writers' transaction for the whole copy and always rolls it back; the target's transaction is
 * committed only when every step succeeded. CopyUsersDatabaseBetweenStores opens the file and the
 * server and picks the direction.
 */
#include "users/users_copy.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "users/pg_connection.h"
#include "users/sqlite_connection.h"
#include "users/user_management_db.h"

namespace users {
namespace fs = std::filesystem;

namespace {

// The busy timeout given to both stores that CopyUsersDatabaseBetweenStores opens.
constexpr int kBusyTimeoutMs = 5000;

// One row: its values in column order, null where absent.
using Row = std::vector<std::optional<std::string>>;

// The source's rows, held between the read and the write. Rows move by position, so each vector's
// rows have exactly the columns of the insert statement it names.
struct Setup {
  std::vector<Row> meta;      // name, value (not the format marker)
  std::vector<Row> users;     // kUserInsert's columns
  std::vector<Row> programs;  // kProgramInsert's columns
  std::vector<Row> rights;    // kRightInsert's columns
};

// Temporary users are left out because they belong to live processes of the source store. The
// column order must match kUserInsert's ?1..?9 and kUserIntegers.
constexpr char kUserSelect[] =
    "SELECT number, name, alias, password_hash, ipovedente, maximize_window, resize_window, resize_grid, brightness"
    " FROM users WHERE temporary = 0 ORDER BY number";
// The temporary column is fixed to 0, since only permanent users are ever read.
constexpr char kUserInsert[] =
    "INSERT INTO users(number, name, alias, password_hash, ipovedente, maximize_window, resize_window, resize_grid,"
    " brightness, temporary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0)";
// ReadSetup appends file_lav or NULL and the FROM clause, so every program row has the 13 columns
// kProgramInsert binds, however old the source is.
constexpr char kProgramSelect[] =
    "SELECT id, key, year, name, cat_lenght, icon16x16, dati_drive, drive, complete_path, file_name, archive_drive,"
    " key_drive, ";  // then file_lav, or NULL in a database made before it
// Ids are written as they were read, so the copied rights, which name programs by program_id,
// still point at the same entries.
constexpr char kProgramInsert[] =
    "INSERT INTO programs(id, key, year, name, cat_lenght, icon16x16, dati_drive, drive, complete_path, file_name,"
    " archive_drive, key_drive, file_lav) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
// The join keeps only the rights of permanent users; rights of temporary users would name users
// that are not copied.
constexpr char kRightSelect[] =
    "SELECT r.user_number, r.program_id, r.catalogues FROM rights r JOIN users u ON u.number = r.user_number"
    " WHERE u.temporary = 0 ORDER BY r.user_number, r.program_id";
constexpr char kRightInsert[] = "INSERT INTO rights(user_number, program_id, catalogues) VALUES (?1, ?2, ?3)";

// Which columns of a row read as integers (the rest are texts).
constexpr bool kUserIntegers[] = {true, false, false, false, true, true, true, true, true};
// ReadRows and WriteRows take each array's length as N, the number of columns they read or bind.
// So each array needs one entry per column: 9 for users, 13 for programs, 3 for rights.
constexpr bool kProgramIntegers[] = {true,  false, false, false, true,  false, false,
                                     false, false, false, false, false, false};
constexpr bool kRightIntegers[] = {true, true, false};

// Gives "what (location)" followed by ": message" only when the connection has a last message.
std::string Failure(const std::string& what, SqlConnection& db) {
  std::string text = what + " (" + db.Location() + ")";
  if (!db.LastMessage().empty()) text += ": " + db.LastMessage();
  return text;
}

// Every row of `sql`; false on a failure.
template <size_t N>
bool ReadRows(SqlConnection& db, const std::string& sql, const bool (&integers)[N], std::vector<Row>* rows) {
  // Integer columns are read as integers and kept as their decimal text, so a mixed row fits one
  // vector; WriteRows turns them back with std::stoll. A null stays std::nullopt rather than
  // becoming empty text, so a null file_lav and an empty one stay distinct through the copy.
  std::unique_ptr<SqlStatement> s = db.Prepare(sql);
  StepResult rc;
  while ((rc = s->Step()) == StepResult::kRow) {
    Row row;
    for (size_t c = 0; c < N; ++c) {
      const int column = static_cast<int>(c);
      if (s->IsNull(column)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(integers[c] ? std::to_string(s->Int(column)) : s->Text(column));
      }
    }
    rows->push_back(std::move(row));
  }
  // Any step result other than done after the rows makes the whole read fail; rows already read
  // stay in *rows.
  return rc == StepResult::kDone;
}

// Prepares a fresh statement for each row and binds column c to parameter ?(c+1). A row shorter
// than N binds only the columns it has.
template <size_t N>
bool WriteRows(SqlConnection& db, const std::string& sql, const bool (&integers)[N], const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::unique_ptr<SqlStatement> s = db.Prepare(sql);
    for (size_t c = 0; c < N && c < row.size(); ++c) {
      const int index = static_cast<int>(c) + 1;
      if (!row[c]) {
        s->BindNull(index);
      } else if (integers[c]) {
        s->Bind(index, static_cast<int64_t>(std::stoll(*row[c])));
      } else {
        s->Bind(index, *row[c]);
      }
    }
    // Stops at the first insert that fails; the rows written before it are undone by the caller's
    // rollback of the target.
    if (s->Step() != StepResult::kDone) return false;
  }
  return true;
}

// The first column of the one row of `sql` as an integer; nothing on a failure.
std::optional<int64_t> Count(SqlConnection& db, const std::string& sql) {
  // Used only for count(*) queries, which give exactly one row.
  std::unique_ptr<SqlStatement> s = db.Prepare(sql);
  if (s->Step() != StepResult::kRow) return std::nullopt;
  return s->Int(0);
}

// Reads the source's setup; kNoSource when it holds no users database.
UsersCopyResult ReadSetup(SqlConnection& from, Setup* setup, std::string* error) {
  std::vector<Row> meta;
  constexpr bool kMetaIntegers[] = {false, false};
  // Meta is read first because it decides whether the source is a users database at all.
  if (!ReadRows(from, "SELECT name, value FROM meta ORDER BY name", kMetaIntegers, &meta)) {
    // A file whose tables are missing is no users database either.
    if (!from.OnServer() && !from.HasColumn("meta", "name")) return UsersCopyResult::kNoSource;
    *error = Failure("the users database cannot be read", from);
    return UsersCopyResult::kFailed;
  }
  // Set once the format row is seen. A meta table without a format row counts as no users database
  // (kNoSource), not as a failure.
  bool formatted = false;
  for (Row& row : meta) {
    // The format row is checked against this store's marker and never copied; WriteSetup writes
    // the target's own marker instead.
    if (row[0] == std::string("format")) {
      if (row[1] != std::string(from.FormatMarker())) {
        *error = "the users database " + from.Location() + " has an unknown format";
        return UsersCopyResult::kFailed;
      }
      formatted = true;
    } else {
      setup->meta.push_back(std::move(row));
    }
  }
  if (!formatted) return UsersCopyResult::kNoSource;
  // A source made before program entries had file_lav selects NULL in its place, so its entries
  // arrive with a null file_lav.
  const std::string programs = std::string(kProgramSelect) +
                               (from.HasColumn("programs", "file_lav") ? "file_lav" : "NULL") +
                               " FROM programs ORDER BY id";
  if (!ReadRows(from, kUserSelect, kUserIntegers, &setup->users) ||
      !ReadRows(from, programs, kProgramIntegers, &setup->programs) ||
      !ReadRows(from, kRightSelect, kRightIntegers, &setup->rights)) {
    *error = Failure("the users database cannot be read", from);
    return UsersCopyResult::kFailed;
  }
  return UsersCopyResult::kCopied;
}

// Writes the setup into the target, inside its writers' transaction.
UsersCopyResult WriteSetup(SqlConnection& to, const Setup& setup, bool replace, std::string* error) {
  // The tables are made first when the target lacks them, as for a new file or a server schema
  // without them.
  if (!to.HasColumn("meta", "name") && !to.CreateTables()) {
    *error = Failure("the users database's tables cannot be made", to);
    return UsersCopyResult::kFailed;
  }
  // Any meta row at all means the target already holds a users database.
  const std::optional<int64_t> present = Count(to, "SELECT count(*) FROM meta");
  if (!present) {
    *error = Failure("the users database cannot be read", to);
    return UsersCopyResult::kFailed;
  }
  if (*present > 0) {
    if (!replace) {
      *error = "the target store already holds a users database " + to.Location();
      return UsersCopyResult::kTargetExists;
    }
    // Counts running rows, locks and temporary users whose holder still lives, summed. For
    // example, one live run and nothing else gives 1, so the target is refused with kTargetInUse.
    // Rows of dead holders do not block the copy and are deleted below.
    const std::string live = to.HolderRunsCondition();
    const std::optional<int64_t> holders =
        Count(to, "SELECT (SELECT count(*) FROM running WHERE " + live + ") + (SELECT count(*) FROM locks WHERE " +
                      live + ") + (SELECT count(*) FROM users WHERE temporary <> 0 AND " + live + ")");
    if (!holders) {
      *error = Failure("the users database cannot be read", to);
      return UsersCopyResult::kFailed;
    }
    if (*holders > 0) {
      *error = "the users database " + to.Location() + " is in use by running programs";
      return UsersCopyResult::kTargetInUse;
    }
    // Running rows and locks are deleted first, then rights before the users and programs they
    // name, and meta last.
    if (!to.Execute("DELETE FROM locks") || !to.Execute("DELETE FROM running") || !to.Execute("DELETE FROM rights") ||
        !to.Execute("DELETE FROM users") || !to.Execute("DELETE FROM programs") || !to.Execute("DELETE FROM meta")) {
      *error = Failure("the users database cannot be emptied", to);
      return UsersCopyResult::kFailed;
    }
  }
  // A file made before program entries had file_lav gains it, as an open that can
  // write does.
  if (!to.HasColumn("programs", "file_lav") && !to.Execute("ALTER TABLE programs ADD COLUMN file_lav TEXT")) {
    *error = Failure("the users database cannot be updated", to);
    return UsersCopyResult::kFailed;
  }
  constexpr bool kMetaIntegers[] = {false, false};
  // The target's own format marker goes first, followed by the copied meta values, so the target
  // always reads as a users database of its own store.
  std::vector<Row> meta = {Row{std::string("format"), std::string(to.FormatMarker())}};
  meta.insert(meta.end(), setup.meta.begin(), setup.meta.end());
  // Tables are written in the order meta, users, programs, rights. Any failure returns kFailed,
  // and the caller rolls the target back.
  if (!WriteRows(to, "INSERT INTO meta(name, value) VALUES (?1, ?2)", kMetaIntegers, meta) ||
      !WriteRows(to, kUserInsert, kUserIntegers, setup.users) ||
      !WriteRows(to, kProgramInsert, kProgramIntegers, setup.programs) ||
      !WriteRows(to, kRightInsert, kRightIntegers, setup.rights)) {
    *error = Failure("the users database cannot be written", to);
    return UsersCopyResult::kFailed;
  }
  return UsersCopyResult::kCopied;
}

// Appends a backslash unless the folder already ends in either separator, then turns the Windows
// form into a host path. For example, "D:\DATI" becomes "D:\DATI\UTENTI.DB" before conversion, and
// an empty folder gives the bare file name.
fs::path DatabaseFile(const std::string& folder) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  return platform::HostPath(joined + kUsersDatabaseFileName);
}

}  // namespace

// Counts are reset first, so every result other than kCopied leaves them at zero.
UsersCopyResult CopyUsersDatabase(SqlConnection& from, SqlConnection& to, bool replace, UsersCopyCounts* counts,
                                  std::string* error) {
  *counts = UsersCopyCounts();
  if (!from.BeginWrite()) {
    *error = Failure("the users database cannot be held for the copy", from);
    return UsersCopyResult::kFailed;
  }
  Setup setup;
  UsersCopyResult result = ReadSetup(from, &setup, error);
  // The target is touched only when the read found a users database; kNoSource and kFailed from
  // ReadSetup pass through unchanged.
  if (result == UsersCopyResult::kCopied) {
    if (!to.BeginWrite()) {
      *error = Failure("the users database cannot be written", to);
      result = UsersCopyResult::kFailed;
    } else {
      result = WriteSetup(to, setup, replace, error);
      if (result != UsersCopyResult::kCopied) {
        // Rolling back leaves the target exactly as it was, so a refused or failed copy never
        // leaves it half written or emptied.
        to.Rollback();
      } else if (!to.Commit()) {
        *error = Failure("the users database cannot be written", to);
        result = UsersCopyResult::kFailed;
      }
    }
  }
  from.Rollback();
  // The counts are the rows read, reported only once the target has committed them.
  if (result == UsersCopyResult::kCopied) {
    counts->users = static_cast<int64_t>(setup.users.size());
    counts->programs = static_cast<int64_t>(setup.programs.size());
    counts->rights = static_cast<int64_t>(setup.rights.size());
  }
  return result;
}

UsersCopyResult CopyUsersDatabaseBetweenStores(const std::string& folder, const std::string& conninfo, bool to_server,
                                               bool replace, UsersCopyCounts* counts, std::string* error) {
  *counts = UsersCopyCounts();
  const fs::path file = DatabaseFile(folder);
  std::error_code ec;
  // With the error_code overload, a failing existence check reads as false instead of throwing, so
  // it counts as a missing file.
  const bool file_existed = fs::exists(file, ec);
  // A copy to the server with no file has nothing to copy, so the function returns before any
  // connection is made.
  if (to_server && !file_existed) return UsersCopyResult::kNoSource;

  // The server is opened before the file, so an unreachable server returns before a new file could
  // be created.
  StoreOpening server = OpenServerStore(conninfo, kBusyTimeoutMs);
  if (!server.connection) {
    *error = server.message;
    return UsersCopyResult::kFailed;
  }
  // A copy into a missing file creates it (kNew).
  StoreOpening local = OpenFileStore(file, file_existed ? FileOpenMode::kExisting : FileOpenMode::kNew, kBusyTimeoutMs);
  if (!local.connection) {
    *error = "the users database " + file.string() + " cannot be opened: " + local.message;
    return UsersCopyResult::kFailed;
  }
  const UsersCopyResult result = to_server
                                     ? CopyUsersDatabase(*local.connection, *server.connection, replace, counts, error)
                                     : CopyUsersDatabase(*server.connection, *local.connection, replace, counts, error);
  // The connection is reset first so the file is closed before it is removed. Only a file created
  // by this call is removed, never one that already existed.
  if (!file_existed && result != UsersCopyResult::kCopied) {
    local.connection.reset();
    RemoveUnfinishedFile(file);
  }
  return result;
}

}  // namespace users
