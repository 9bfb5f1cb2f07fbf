// The suite's user-management component, local replacement: a users database holding
// users, aliases, program entries, rights to programs and catalogues, running programs
// and exclusive program locks. It is the SQLite file kUsersDatabaseFileName in the
// users-database folder, or, when the record-store setting names a PostgreSQL server
// (recman::ChosenStore()), tables on that server that every workstation shares. The
// members keep the names and answers of the component the program was written against
// (Initialize, LastError, GetAllPrograms, NewUserTemp, Login, ...); a member that the
// component would raise an error from answers nothing (std::nullopt) here, with the
// reason in LastError().
//
// Running programs, exclusive locks and temporary users record their holder: in the
// file the holding process (host, boot, pid and the pid's start time), on the server
// the holder's server session. A holder that no longer lives (a process on this
// machine that ended, a server session that closed or died with its workstation) is
// released by ReleaseLockFiles and ignored by every check, so a killed run never locks
// the others out. A file's holders on other machines cannot be checked and count as
// running.
//
// Secrets: passwords and the access code are kept only as salted hashes made by the
// SecretHasher the component is given; no member returns, logs or puts them into
// LastError.
//
// The database layout is described in doc/users-database.md.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace users {

class SqlConnection;

constexpr char kUsersDatabaseFileName[] = "UTENTI.DB";
// The suite's fixed access code unless $DATMOVE_ACCESS_CODE names another one.
constexpr char kDefaultAccessCode[] = "460158";
// The access code setting: $DATMOVE_ACCESS_CODE when set and not empty, else the default.
std::string AccessCodeSetting();

// Temporary users take the numbers kFirstTemporaryUser + 1 .. + kMaxTemporaryUsers;
// permanent users are numbered 1 .. kLastPermanentUser.
constexpr int32_t kLastPermanentUser = 899;
constexpr int32_t kFirstTemporaryUser = 900;
constexpr int32_t kMaxTemporaryUsers = 99;

// The salted, slow hash that keeps passwords and the access code (users/secret_hasher.h
// gives the program's one).
class SecretHasher {
 public:
  virtual ~SecretHasher() = default;
  enum class Strength {
    kLight,     // for what is no secret (a temporary user's name) or cannot be guessed
    kModerate,  // the access code, checked at every program start
    kStrong,    // a person's password
  };
  // A self-describing salted hash of `secret`; nothing when hashing fails.
  virtual std::optional<std::string> Hash(const std::string& secret, Strength strength) const = 0;
  // Whether `secret` gives `hash`. False for an empty or malformed hash.
  virtual bool Verify(const std::string& hash, const std::string& secret) const = 0;
  // A fresh random secret nobody knows.
  virtual std::string RandomSecret() const = 0;
};

// A program entry: where a program of the suite and its data live (members as the
// user-management component names them).
struct ProgramEntry {
  int64_t Id = 0;    // 0: not in the database (GetUnknownProgram of a key it lacks)
  std::string Key;   // "IVA"
  std::string Year;  // "2020", or empty for a program without year
  std::string name;
  int32_t CatLenght = 0;     // length of the catalogue codes; 0: no catalogue checks
  std::string Icon16x16;     // path of the program's small icon, may be empty
  std::string DatiDrive;     // "D:"
  std::string Drive;         // program drive, "C:"
  std::string CompletePath;  // "\IVASUITE\2020\IVA-2020"
  std::string FileName;      // the program's executable, "IVA2020.EXE"
  std::string ArchiveDrive;
  std::string KeyDrive;
  // The company folder of the program's loads when set; an empty text is a value too.
  std::optional<std::string> FileLav;
  // The program key with year: key followed by year ("IVA2020").
  std::string FullKey() const { return Key + Year; }
};

struct UmUser {
  int32_t number = 0;
  std::string name;
  std::string alias;
  bool ipovedente = false;
  bool maximize_window = false;
  bool resize_window = false;
  bool resize_grid = false;
  int32_t brightness = 0;
  bool temporary = false;
};

// A user's right to one program: the program's full key and its catalogues, "*" for
// every catalogue or codes separated by commas ("001,002").
struct UmRight {
  int32_t user_number = 0;
  std::string program_key;
  std::string catalogues;
};

// Program entries keyed by the upper-cased full key.
using ProgramEntryMap = std::map<std::string, ProgramEntry>;

class UserManagementDb {
 public:
  // `hasher` must outlive the component.
  explicit UserManagementDb(const SecretHasher& hasher);
  ~UserManagementDb();
  UserManagementDb(const UserManagementDb&) = delete;
  UserManagementDb& operator=(const UserManagementDb&) = delete;

  // Creates a new users database in `folder` (Windows form or host path; the folder is
  // created) that accepts `access_code`; on the server (the folder is not used) its
  // tables are made when the schema lacks them. False when the database exists or
  // cannot be made.
  bool Create(const std::string& access_code, const std::string& folder);

  // Opens the users database of `folder` (on the server: the server's; the folder is not
  // used). False when it is missing, locked beyond the busy timeout, damaged, of an
  // unknown format, or does not accept `access_code`; when the record-store setting
  // cannot be used or its server cannot be reached (LastError names the server
  // without any password).
  // The server's tables are made on first use when the schema lacks them.
  // A database made before program entries had `file_lav` gains that column here when
  // it can be written; until then every entry's file_lav reads as null.
  bool Initialize(const std::string& access_code, const std::string& folder);
  bool IsOpen() const { return db_ != nullptr; }
  // Whether there is a users database to open: the file of `folder`, or on the server a
  // made one. Leaves the component closed; false with LastError when the server cannot
  // be reached.
  bool Exists(const std::string& folder);
  void Close();
  // How long a call waits for another process's write to finish (default 5000 ms).
  void SetBusyTimeout(int milliseconds);

  const std::string& LastError() const { return last_error_; }

  // ---- The component's members ----

  // Every program entry, keyed by full key.
  std::optional<ProgramEntryMap> GetAllPrograms();
  // A new temporary user owned by this process, with every catalogue of program
  // `program_id`; its password is its name. Temporary users of processes that no longer
  // run are removed first. Nothing when 99 temporary users are in use.
  std::optional<std::string> NewUserTemp(int64_t program_id);
  // Signs `name` in when the password matches; the user becomes CurrentUser().
  bool Login(const std::string& name, const std::string& password);
  std::optional<UmUser> CurrentUser();
  // Makes `number` the user on whose behalf locks are taken when the suite signed the
  // user in already (a run handed a user number); no password is asked.
  void SetSessionUser(int32_t number);
  std::optional<UmUser> GetUserByNumber(int32_t number);
  // Empty when the user is unknown.
  std::string GetAlias(int32_t number);
  // The programs the user has a right to.
  std::optional<ProgramEntryMap> GetUserPrograms(int32_t number);
  // The entry of `key` (full key) when the database has it, whatever the rights; else an
  // entry with id 0 whose key is `key`.
  ProgramEntry GetUnknownProgram(const std::string& key);
  // -9999 when the user is unknown, -10000 when the database cannot be read.
  int32_t GetUserBrightness(const std::string& name);
  bool GetUserResizeGrid(const std::string& name);
  // Drops the running rows, exclusive locks of `program_key` whose holder on this
  // machine no longer runs. False on a database failure.
  bool ReleaseLockFiles(const std::string& program_key);
  bool LockFileExists(const std::string& lock_name);
  // The name of the user holding the lock, empty when none.
  std::string GetLockUserName(const std::string& lock_name);
  // Registers this process as running `program_key` for `user`. Refused (false, and
  // `error_raised` false) when the user has no right to the program or another process
  // holds the program's exclusive lock; false with `error_raised` true on a database
  // failure.
  bool StartProgram(bool& error_raised, int pid, const std::string& program_key, const UmUser& user);
  // Removes this process's running row of `program_key`, and the user when it is this
  // process's temporary user. False on a database failure.
  bool EndProgram(const std::string& program_key, const UmUser& user);
  // Takes the exclusive lock `lock_name` on program `program_key` for the current user.
  // False when another process holds it or another process runs the program.
  bool LockProgram(const std::string& lock_name, int64_t program_id, const std::string& program_key);
  // Releases this process's exclusive lock of `program_key` (lock name key + ".lck").
  void UnlockProgram(const std::string& program_key);
  // True when the user has a right to a program whose key (without year) is
  // `key_without_year` that covers `catalogue`.
  bool IsEnabledCatalogue(int32_t user_number, const std::string& catalogue, const std::string& key_without_year);

  // ---- Administration ----

  // Adds a permanent user; number 0 takes the lowest free number. False when the name
  // or number is taken or the number is not a permanent user's. An empty password
  // gives a random one nobody knows (the user can sign in only by number).
  bool AddUser(UmUser& user, const std::string& password);
  bool SetPassword(int32_t number, const std::string& password);
  // Removes the user and the user's rights. False when there is no such user.
  bool RemoveUser(int32_t number);
  std::optional<std::vector<UmUser>> ListUsers();
  // Adds the entry, or replaces the one with the same key and year (keeping its id and
  // the rights to it), file_lav included. Sets program.id.
  bool PutProgram(ProgramEntry& program);
  // Sets the file_lav of the entry with full key `program_key` (any case); std::nullopt
  // makes it null. False when there is no such entry.
  bool SetProgramFileLav(const std::string& program_key, const std::optional<std::string>& file_lav);
  // Grants (or replaces) the user's right to the program with full key `program_key`.
  bool GrantProgram(int32_t number, const std::string& program_key, const std::string& catalogues);
  bool RevokeProgram(int32_t number, const std::string& program_key);
  std::optional<std::vector<UmRight>> ListRights(int32_t number);

 private:
  std::optional<std::string> HashPassword(const std::string& password) const;
  // Connects to the chosen store; false with LastError (`what` and the reason).
  bool OpenStore(const std::string& folder, bool create, const std::string& what);
  bool Fail(const std::string& what);
  bool FailSql(const std::string& what);
  // The store's SQL conditions on a row's holder columns.
  std::string HolderRuns() const;
  std::string HolderIsSelf() const;
  bool ReleaseDeadHolders(const std::string& program_key);
  std::optional<ProgramEntryMap> QueryPrograms(const std::string& sql, int32_t number);
  // The program columns to select, file_lav last (NULL while the table lacks it).
  std::string ProgramColumns();
  // Whether `programs` has its file_lav column (looked up again until it has).
  bool HasFileLav();
  // Adds the file_lav column to a database made without it; false with LastError
  // naming `what` when the database cannot be written now.
  bool AddFileLavColumn(const std::string& what);

  const SecretHasher& hasher_;
  std::unique_ptr<SqlConnection> db_;
  int busy_timeout_ms_ = 5000;
  std::string last_error_;
  int32_t current_user_ = 0;
  bool has_file_lav_ = false;
};

}  // namespace users
