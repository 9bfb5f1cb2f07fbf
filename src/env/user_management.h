// The program's client of the suite's user-management component (the users database
// of users/user_management_db.h): where the users database lives, the connection,
// the sign-in by user number or as a temporary user, the program entries that say where
// the programs' data live, the program's registration as running, its exclusive lock,
// the catalogue rights and the sign-out. Failures are shown through this client's own
// message table; after one of its errors (fatal_messages.h) the program ends (Shutdown,
// exit status 2).
//
// What the client keeps for the run (UserManagementRunState) is part of the run's env
// state (env_state.h): the calls below use the bound one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "users/user_management_db.h"

#include "archive/table_refresh.h"

namespace env {

// Procedure number of the VAT-return program and the program name the run signs in with.
constexpr int16_t kVatReturnProcedure = 18;
constexpr char kProgramNameDatmove[] = "DATMOVE";

// Numbers of this client's message table.
constexpr int32_t kMsgOtherUsers = 90012;          // warning
constexpr int32_t kMsgExclusiveOperation = 95052;  // warning, %1 = lock holder
constexpr int32_t kMsgCallFailed = 95158;          // error, %1 = call, %2 = reason
constexpr int32_t kMsgProgramMissing = 95184;      // error, %1 = program
constexpr int32_t kMsgTooManyUsers = 95185;        // error
constexpr int32_t kMsgNoAccess = 95187;            // warning, %1 = user, %2 = access
constexpr int32_t kMsgGrantHint = 95188;           // information, %1 = user number, %2 = right
constexpr int32_t kMsgSignInRefused = 95189;       // warning, %1 = user name

// A program entry (members as the component names them): the users database's own.
using ProgramEntry = users::ProgramEntry;

// The signed-in user as the run knows it. The password is never kept.
struct CurrentUserRecord {
  int16_t Number = 0;
  std::string name;
  std::string Alias;  // empty after a temporary-user start
  bool Ipovedente = false;
  bool MaximizeWindow = false;
  bool ResizeWindow = false;
  bool ResizeGrid = false;
  int32_t Brightness = 0;
  // Filled by the start-up hook ReadProgramSettings from the program entry.
  std::string ArchiveDrive;
  std::string KeyDrive;
};

// The start-up hooks of the program that the sign-in calls back (module STARTPR_).
struct UserManagementHooks {
  // Takes the archive drive and other settings from the program entry into the user's
  // record.
  std::function<void(CurrentUserRecord& user)> read_program_settings;
  // Consulted when the users database gives the user no right to the program: true
  // grants access on the program's own terms. Given whether to show a message.
  std::function<bool(bool show_message)> extra_access_check;
};
void SetUserManagementHooks(UserManagementHooks hooks);

// The client's run state: the connection to the users database, the signed-in user and
// the program entry taken at sign-in.
struct UserManagementRunState {
  std::unique_ptr<users::UserManagementDb> db;
  std::optional<users::UmUser> user;  // the current user object
  CurrentUserRecord record;
  bool by_number = false;
  bool started = false;
  bool timing_profile = false;
  int16_t procedure = kVatReturnProcedure;
  int16_t year_mode = 1;
  std::string key_with_year;
  std::string key_without_year;
  std::string program_name;
  ProgramEntry entry;
  std::string icon;
  std::string data_drive;
  std::optional<users::ProgramEntryMap> programs;  // the user's programs, once per run
  UserManagementHooks hooks;
};

// ---- Locations ----

// The current directory cut just after the first "\" found from its 4th character on
// ("D:\SUITE\BIN" gives "D:\SUITE\"); the whole directory with a final "\" when there is
// none.
std::string SuiteFolder();
// `DbUtenti` of [Drive] in the suite folder's "DrvUte.ini" (when the file exists), else
// `ArchiviUNC` of [Drive] in "drvArc.ini". False with `missing_file` (the path of
// "drvArc.ini") when that is needed and missing. No message.
bool LocateUsersDatabase(std::string* location, std::string* missing_file);
// As LocateUsersDatabase; a missing "drvArc.ini" shows the error box naming it and ends
// the program.
std::string UsersDatabaseLocation();
// The location followed by `suite_folder` without its drive.
std::string JoinUsersDatabasePath(const std::string& location, const std::string& suite_folder);
// The location followed by the suite folder without its drive ("\\SRV\DATA" and
// "D:\SUITE\" give "\\SRV\DATA\SUITE\").
std::string UsersDatabasePath();

// ---- Sign-in and sign-out ----

// Opens the users database in `users_db_path` with the suite's access code (the
// platform's access-code setting). Failure: message 95158 (error; the program ends) and
// false.
bool ConnectUserManagement(const std::string& users_db_path);

// Signs the run in. For the program name "DATMOVE" (and "ACCESSO_CF"; a name holding
// "Temp#" counts as "ACCESSO_CF") as a new temporary user; for any other name as
// `user_name` with `password`. Then checks the program entry, the program's exclusive
// lock (95052) and registers the program as running. False when nobody is signed in.
bool StartUserSession(int16_t procedure, int16_t year_mode, const std::string& program_name,
                      const std::string& user_name = "", const std::string& password = "");

// Signs the run in as the person `user_name` with `password` (checked as the users
// database checks every sign-in), registering the program as `program_name`; otherwise
// as StartUserSession. A refused name or password shows 95189. After a refused right
// (95187, here and in IsCatalogueEnabled) message 95188 names the command that grants
// it. False when nobody is signed in.
bool StartNamedUserSession(int16_t procedure, int16_t year_mode, const std::string& program_name,
                           const std::string& user_name, const std::string& password);

// Attaches the run to the user whose number the run holds (archive::Context()
// .user_number), connecting first (UsersDatabasePath()). A user the database does not
// know, or without a right to the program, shows 95187 (warning) and sets the run's
// user number to 0. No StartProgram, no exclusive-lock check, no EndProgram at exit.
// True when the user was attached.
bool AttachUserByNumber(int16_t procedure, int16_t year_mode, bool run_startup_hook);

// The entry of the program key of (procedure, year mode); with a non-empty prefix and a
// year mode other than 0 the key is the prefix followed by the key without its last 4
// characters. From the user's programs (cached once per run), else the database's entry
// of that key, else an entry with Id 0 and that Key.
ProgramEntry GetProgramEntry(int16_t procedure, int16_t year_mode, const std::string& key_prefix = "");

// Signs the program out (EndProgram) when it was started, or always with `force`. A
// failure shows the warning "DiveraruZadovi.EndProgram " + the reason.
void EndUserSession(bool force);

// ---- Program keys, locks, rights ----

// The key of a procedure (18 gives "IVA") followed by "2020" for year mode 1, "2019" for
// any other non-zero year mode, nothing for 0. Procedure -1 is the current program.
std::string ProgramKey(int16_t procedure, int16_t year_mode);
// Takes the exclusive lock key + ".lck" (procedure -1: the current program, key with
// year). False with message 90012 when other users are in the program.
bool LockProgramExclusive(int16_t procedure, int16_t year_mode);
void UnlockProgramExclusive(int16_t procedure, int16_t year_mode);
// Whether the user may use catalogue `catalogue` of the program (procedure 0: the
// current program). Only checked when the entry's CatLenght is above 0. A refusal with
// `show_message` shows 95187.
bool IsCatalogueEnabled(const std::string& catalogue, int16_t procedure, int16_t year_mode, bool show_message);

// Shows message `number` of this client's table with "%1"/"%2" replaced; after a message
// that ends the run (EndsTheRun) the program ends. Returns the box's answer.
int ShowUserManagementMessage(int32_t number, const std::string& first = "", const std::string& second = "");
// The text and style of a number of the table (any other number: empty text, error).
std::string UserManagementMessageText(int32_t number, const std::string& first, const std::string& second);
int32_t UserManagementMessageStyle(int32_t number);

// The services the table refresh takes from here: the current program's exclusive lock
// (procedure -1, year mode 0), WriteIniValue, and the shared database's folders from the
// entry of procedure 16, year mode 0 (ArchiveDrive + CompletePath, and Drive +
// CompletePath + "_SETUP").
archive::TableRefreshServices MakeTableRefreshServices();

// ---- Accessors ----

CurrentUserRecord CurrentUser();
std::string ProgramName();           // the name given at sign-in
ProgramEntry CurrentProgramEntry();  // the entry taken at sign-in
std::string ProgramIcon();           // the entry's Icon16x16
std::string DataDrive();             // the entry's DatiDrive
bool SignedInByNumber();
bool ProgramStarted();
bool TimingProfileOn();

}  // namespace env
