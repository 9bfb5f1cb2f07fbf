/*
 * Manages the run's sign-in to the users database: connecting, signing a user in by name or
 * attaching one by number, finding program entries and their keys, checking program and catalogue
 * rights, taking the exclusive program lock and ending the session. The state lives in the
 * user-management part of the env state. Each entry point works on the bound state or, when none
 * is bound, on a local fresh state dropped on return, and then acts as if nobody had signed in.
 * StartUserSession needs a connection made before it; the key, user and entry it stores feed the
 * later lookups, the -1 procedure shorthand and EndUserSession.
 */
#include "env/user_management.h"

#include <memory>
#include <optional>

#include "archive/context.h"
#include "env/env_state.h"
#include "env/fatal_messages.h"
#include "env/messages.h"
#include "env/settings.h"
#include "env/shutdown.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace env {
namespace {

// A program name that contains this marker anywhere is treated as ACCESSO_CF.
constexpr char kTemporaryMarker[] = "Temp#";
constexpr char kAccessoCf[] = "ACCESSO_CF";
constexpr char kWorkArchiveAccess[] = "all'archivio di lavoro";

// The bound run state; nullptr when no env state is bound.
UserManagementRunState* BoundState() {
  EnvState* env = BoundEnvState();
  return env == nullptr ? nullptr : &env->user_management;
}

// The bound run state, or `detached` (a fresh state the caller drops afterwards) when
// none is bound: the call then acts as on a run where nobody signed in.
UserManagementRunState& StateOr(UserManagementRunState& detached) {
  UserManagementRunState* bound = BoundState();
  return bound != nullptr ? *bound : detached;
}

bool Connected(const UserManagementRunState& s) { return s.db != nullptr && s.db->IsOpen(); }

std::string LastError(const UserManagementRunState& s) { return s.db ? s.db->LastError() : std::string(); }

// The key of a procedure without year. Procedure 18 is the VAT-return program; the
// other keys are this installation's names for the programs the run looks at.
std::string BareKey(int16_t procedure) {
  switch (procedure) {
    case 11:
      return "FCA";
    case 16:
      return "VELLDB";  // the suite's shared database
    case 18:
      return "IVA";
    case 48:
      return "ISA";
    default:
      break;
  }
  // Any other procedure from 1 to 49 gets "PRG" and two digits: 7 gives "PRG07" and 23 gives
  // "PRG23". Outside that range the key is empty.
  if (procedure < 1 || procedure > 49) return "";
  std::string digits = std::to_string(procedure);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return "PRG" + digits;
}

// Loads the user's programs once a user is known; false when they cannot be read.
bool LoadPrograms(UserManagementRunState& s) {
  // The programs are loaded once per user, and the sign-in calls reset the cache when the user
  // changes. A failed read is not cached, so the next call tries again.
  if (s.programs) return true;
  if (!Connected(s) || !s.user) return false;
  std::optional<users::ProgramEntryMap> programs = s.db->GetUserPrograms(s.user->number);
  if (!programs) return false;
  s.programs = std::move(programs);
  return true;
}

bool UserHasProgram(UserManagementRunState& s, const std::string& key) {
  // The key is upper-cased before the lookup, so "iva2020" is looked up as "IVA2020".
  return LoadPrograms(s) && s.programs->count(platform::AsciiUpper(key)) != 0;
}

// After a refused right: the command that grants it, for a user the database knows.
void ShowGrantHint(int32_t user_number, const std::string& program_key, const std::string& catalogue) {
  // A user numbered 0 or below gets no hint.
  if (user_number <= 0) return;
  // The second fill-in is the key followed by the catalogue when there is one, e.g. "IVA2020 C1".
  ShowUserManagementMessage(kMsgGrantHint, std::to_string(user_number),
                            catalogue.empty() ? program_key : program_key + " " + catalogue);
}

// The user's right to the program, or the program's own extra right.
bool CheckProgramRight(UserManagementRunState& s, const std::string& key) {
  if (UserHasProgram(s, key)) return true;
  const UserManagementHooks& hooks = s.hooks;
  // A yes from the hook, asked with true, grants the right with no message.
  if (hooks.extra_access_check && hooks.extra_access_check(true)) return true;
  ShowUserManagementMessage(kMsgNoAccess, s.record.name, "al programma " + key);
  ShowGrantHint(s.record.Number, key, "");
  return false;
}

void CopyUser(UserManagementRunState& s, const users::UmUser& user) {
  CurrentUserRecord& r = s.record;
  // The number is narrowed to 16 bits, the width of the record and of the archive context's user
  // number.
  r.Number = static_cast<int16_t>(user.number);
  r.name = user.name;
  r.Ipovedente = user.ipovedente;
  r.MaximizeWindow = user.maximize_window;
  r.ResizeWindow = user.resize_window;
  r.Brightness = user.brightness;
  r.ResizeGrid = user.resize_grid;
}

int WarningBox(const std::string& text) {
  platform::Beep();
  return platform::MessageBox(text, kProgramTitle, platform::kMbOk | platform::kMbIconWarning);
}

// Step 8 of a sign-in and step 3 of an attach: the hook, the icon, the data drive and the
// timing-profile switch.
void FinishSignIn(UserManagementRunState& s, bool run_hook) {
  // An attach may skip the hook, but the icon, the data drive and the profile switch are taken
  // every time; ProfileSwitchOn may append to its log here.
  if (run_hook && s.hooks.read_program_settings) s.hooks.read_program_settings(s.record);
  s.icon = s.entry.Icon16x16;
  s.data_drive = s.entry.DatiDrive;
  s.timing_profile = ProfileSwitchOn();
}

}  // namespace

void SetUserManagementHooks(UserManagementHooks hooks) {
  // Without a bound state the hooks are dropped.
  if (UserManagementRunState* s = BoundState()) s->hooks = std::move(hooks);
}

// ---- Messages ----

std::string UserManagementMessageText(int32_t number, const std::string& first, const std::string& second) {
  // %1 and %2 are filled from first and second; an unknown number returns "" without any filling.
  std::string text;
  switch (number) {
    case kMsgOtherUsers:
      text = "Funzione non attivabile. Ci sono altri utenti!";
      break;
    case kMsgExclusiveOperation:
      text = "E' in corso un'operazione esclusiva sugli archivi dall'utente: %1";
      break;
    case kMsgCallFailed:
      text = "Errore chiamata %1\r\n(%2)";
      break;
    case kMsgProgramMissing:
      text = "Il programma %1 non \xE8 presente nella Diveraru Zadovi.";
      break;
    case kMsgTooManyUsers:
      text = "Numero utenti superiore a 99.";
      break;
    case kMsgNoAccess:
      text = "L'utente %1 non ha l'accesso %2 nella Diveraru Zadovi.";
      break;
    case kMsgGrantHint:
      text = "L'accesso si concede con: datmove-tool users grant %1 %2";
      break;
    case kMsgSignInRefused:
      text = "Utente %1 o password non validi: nessun trasferimento eseguito.";
      break;
    default:
      return "";
  }
  MessageTexts texts;
  texts[0] = first;
  texts[1] = second;
  return FillPlaceholders(text, texts);
}

int32_t UserManagementMessageStyle(int32_t number) {
  switch (number) {
    case kMsgOtherUsers:
    case kMsgExclusiveOperation:
    case kMsgNoAccess:
    case kMsgSignInRefused:
      return platform::kMbOk | platform::kMbIconWarning;
    case kMsgGrantHint:
      return platform::kMbOk | platform::kMbIconInfo;
    default:
      return platform::kMbOk | platform::kMbIconError;
  }
}

int ShowUserManagementMessage(int32_t number, const std::string& first, const std::string& second) {
  int32_t style = UserManagementMessageStyle(number);
  platform::Beep();
  // The number goes with the box. For a number that EndsTheRun selects, Shutdown then throws
  // FatalMessageEnd, so the answer is not returned.
  int answer = platform::MessageBox(UserManagementMessageText(number, first, second), kProgramTitle, style, number);
  if (EndsTheRun(number)) Shutdown();
  return answer;
}

// ---- Locations ----

std::string SuiteFolder() {
  // E.g. "C:\SUITE\PRG18" gives "C:\SUITE\". A folder of three characters or less, or one with no
  // further "\" ("C:\", "C:\SUITE"), is kept whole with a "\" added when it lacks one.
  std::string cwd = platform::CurrentDirectory();
  size_t slash = cwd.size() > 3 ? cwd.find('\\', 3) : std::string::npos;
  if (slash != std::string::npos) return cwd.substr(0, slash + 1);
  if (cwd.empty() || cwd.back() != '\\') cwd += '\\';
  return cwd;
}

bool LocateUsersDatabase(std::string* location, std::string* missing_file) {
  std::string suite = SuiteFolder();
  std::string drvute = suite + "DrvUte.ini";
  location->clear();
  // DbUtenti of DrvUte.ini wins; a missing file or an empty value falls back to ArchiviUNC of
  // drvArc.ini.
  if (platform::PathExists(drvute)) *location = ReadIniValue("Drive", "DbUtenti", drvute, 100);
  if (!location->empty()) return true;
  std::string drvarc = suite + "drvArc.ini";
  // Only a missing drvArc.ini is a failure; an empty ArchiviUNC still succeeds with an empty
  // location.
  if (!platform::PathExists(drvarc)) {
    *missing_file = drvarc;
    return false;
  }
  *location = ReadIniValue("Drive", "ArchiviUNC", drvarc, 100);
  return true;
}

std::string UsersDatabaseLocation() {
  std::string location, missing;
  if (LocateUsersDatabase(&location, &missing)) return location;
  // A missing settings file ends the program, because Shutdown throws and the return below is not
  // reached.
  platform::Beep();
  platform::MessageBox("File " + missing + " non trovato.\r\n" +
                           "E' necessario disinstallare dal pannello di controllo il programma\r\n" +
                           "Diveraru Zadovi e reinstallare una qualsiasi procedura.",
                       kProgramTitle, platform::kMbOk | platform::kMbIconError);
  Shutdown();
  return "";
}

std::string JoinUsersDatabasePath(const std::string& location, const std::string& suite_folder) {
  std::string head = location;
  std::string tail = suite_folder;
  // The suite folder loses its drive, the location loses trailing slashes, and exactly one "\"
  // joins them: "X:\DATA\" and "C:\SUITE\" give "X:\DATA\SUITE\".
  if (tail.size() >= 2 && tail[1] == ':') tail.erase(0, 2);
  while (!head.empty() && (head.back() == '\\' || head.back() == '/')) head.pop_back();
  if (tail.empty() || tail.front() != '\\') tail.insert(tail.begin(), '\\');
  return head + tail;
}

std::string UsersDatabasePath() { return JoinUsersDatabasePath(UsersDatabaseLocation(), SuiteFolder()); }

// ---- Sign-in and sign-out ----

namespace {

bool Connect(UserManagementRunState& s, const std::string& users_db_path) {
  // A new database object replaces any earlier one. On a failed Initialize the reason is taken
  // before the reset, which leaves Connected false.
  s.db = std::make_unique<users::UserManagementDb>(users::PasswordHasher());
  if (!s.db->Initialize(users::AccessCodeSetting(), users_db_path)) {
    std::string reason = s.db->LastError();
    s.db.reset();
    ShowUserManagementMessage(kMsgCallFailed, "DiveraruZadovi.Initialize", reason);
    return false;
  }
  return true;
}

ProgramEntry EntryOf(UserManagementRunState& s, int16_t procedure, int16_t year_mode, const std::string& key_prefix) {
  std::string key = ProgramKey(procedure, year_mode);
  // With a prefix and a year mode the last four characters are cut and the prefix is put in front:
  // prefix "X" and "IVA2020" give "XIVA".
  if (!key_prefix.empty() && year_mode != 0) key = key_prefix + key.substr(0, key.size() >= 4 ? key.size() - 4 : 0);
  if (LoadPrograms(s)) {
    auto item = s.programs->find(platform::AsciiUpper(key));
    if (item != s.programs->end()) return item->second;
  }
  // The lookup tries the user's programs first, then the database's entry for an unknown program,
  // and without a connection an entry holding only the key.
  if (Connected(s)) return s.db->GetUnknownProgram(key);
  ProgramEntry unknown;
  unknown.Key = key;
  return unknown;
}

}  // namespace

bool ConnectUserManagement(const std::string& users_db_path) {
  // Without a bound state the connection goes into the fresh state and is dropped on return.
  UserManagementRunState detached;
  return Connect(StateOr(detached), users_db_path);
}

namespace {

// How StartSession signs in.
enum class SignInAs {
  kProgramRule,  // a temporary user for "DATMOVE" and "ACCESSO_CF", else the name given
  kNamedUser,    // the name and password given, whatever the program (a person's sign-in)
};

bool StartSession(int16_t procedure, int16_t year_mode, const std::string& program_name,
                  const std::string& user_name, const std::string& password, SignInAs sign_in_as);

}  // namespace

bool StartUserSession(int16_t procedure, int16_t year_mode, const std::string& program_name,
                      const std::string& user_name, const std::string& password) {
  return StartSession(procedure, year_mode, program_name, user_name, password, SignInAs::kProgramRule);
}

bool StartNamedUserSession(int16_t procedure, int16_t year_mode, const std::string& program_name,
                           const std::string& user_name, const std::string& password) {
  return StartSession(procedure, year_mode, program_name, user_name, password, SignInAs::kNamedUser);
}

namespace {

bool StartSession(int16_t procedure, int16_t year_mode, const std::string& program_name,
                  const std::string& user_name, const std::string& password, SignInAs sign_in_as) {
  UserManagementRunState detached;
  UserManagementRunState& s = StateOr(detached);
  // Names with the temporary marker are stored as ACCESSO_CF, which the program rule below
  // recognises.
  s.program_name = program_name.find(kTemporaryMarker) != std::string::npos ? kAccessoCf : program_name;
  s.procedure = procedure;
  s.year_mode = year_mode;
  s.key_with_year = ProgramKey(procedure, year_mode);
  s.key_without_year = ProgramKey(procedure, 0);
  // StartSession does not connect; a connection must already exist.
  if (!Connected(s)) {
    ShowUserManagementMessage(kMsgCallFailed, "DiveraruZadovi.Interface", "archivio utenti non collegato");
    return false;
  }

  std::string login_name = user_name;
  std::string login_password = password;
  const bool named = sign_in_as == SignInAs::kNamedUser;
  // Under the program rule DATMOVE and ACCESSO_CF sign in as a new temporary user made for the
  // program's id, whose name is also its password; the given name and password are not used.
  if (!named && (s.program_name == kProgramNameDatmove || s.program_name == kAccessoCf)) {
    std::optional<users::ProgramEntryMap> all = s.db->GetAllPrograms();
    // A failed read and a missing key both lead to the same message, which carries the procedure
    // and the year mode.
    auto item = all ? all->find(platform::AsciiUpper(s.key_with_year)) : users::ProgramEntryMap::iterator{};
    if (!all || item == all->end()) {
      ShowUserManagementMessage(kMsgProgramMissing, "ID ProgramKey = " + std::to_string(procedure) +
                                                        "  ID ProcAnno = " + std::to_string(year_mode));
      return false;
    }
    std::optional<std::string> temporary = s.db->NewUserTemp(item->second.Id);
    if (!temporary) {
      ShowUserManagementMessage(kMsgTooManyUsers);
      return false;
    }
    login_name = *temporary;
    login_password = *temporary;
  }
  // A refused login stays silent under the program rule; only a named sign-in shows the message
  // with the name.
  if (!s.db->Login(login_name, login_password)) {
    if (named) ShowUserManagementMessage(kMsgSignInRefused, login_name);
    return false;
  }

  std::optional<users::UmUser> user = s.db->CurrentUser();
  if (!user) {
    ShowUserManagementMessage(kMsgCallFailed, "DiveraruZadovi.CurrentUser", LastError(s));
    return false;
  }
  // The program cache and the record are reset before the copy, so nothing of an earlier sign-in
  // survives.
  s.user = user;
  s.by_number = false;
  s.programs.reset();
  s.record = CurrentUserRecord{};
  CopyUser(s, *user);
  // A person signed in by name stamps the declarations with the alias, as a user
  // handed over by number does.
  if (named) s.record.Alias = s.db->GetAlias(user->number);
  s.entry = EntryOf(s, procedure, year_mode, "");
  // The entry must carry the requested key and year, e.g. "IVA" + "2020" for "IVA2020".
  if (s.entry.Key + s.entry.Year != s.key_with_year) {
    ShowUserManagementMessage(kMsgProgramMissing, kProgramTitle);
    return false;
  }

  int32_t brightness = s.db->GetUserBrightness(user->name);
  // These two returns are taken as a failed read: a warning is shown and brightness falls back to
  // 0, and the sign-in goes on.
  if (brightness == -10000 || brightness == -9999) {
    WarningBox("Errore chiamata DiveraruZadovi.UserBrightness (Get) " + LastError(s));
    brightness = 0;
  }
  s.record.Brightness = brightness;
  s.record.ResizeGrid = s.db->GetUserResizeGrid(user->name);

  if (!CheckProgramRight(s, s.key_with_year)) return false;

  std::string lock_name = s.key_with_year + ".lck";
  // The program's lock files are released first; a lock file still present afterwards belongs to
  // another user's exclusive operation, whose user name is shown.
  if (!s.db->ReleaseLockFiles(s.key_with_year)) {
    ShowUserManagementMessage(kMsgCallFailed, "DiveraruZadovi.ReleaseLockFiles", LastError(s));
    return false;
  }
  if (s.db->LockFileExists(lock_name)) {
    ShowUserManagementMessage(kMsgExclusiveOperation, s.db->GetLockUserName(lock_name));
    return false;
  }

  bool error_raised = false;
  // error_raised tells a call error, shown with the last error, from a refusal, shown as a warning
  // with its text.
  if (!s.db->StartProgram(error_raised, platform::ProcessId(), s.key_with_year, *user)) {
    if (error_raised) {
      ShowUserManagementMessage(kMsgCallFailed, "DiveraruZadovi.StartProgram", LastError(s));
    } else {
      WarningBox(LastError(s));
    }
    return false;
  }
  // The number is published in the archive context, where AttachUserByNumber reads it.
  archive::Context().user_number = s.record.Number;
  FinishSignIn(s, true);
  // started is set last, so EndUserSession(false) ends the program only after a complete sign-in.
  s.started = true;
  return true;
}

}  // namespace

bool AttachUserByNumber(int16_t procedure, int16_t year_mode, bool run_startup_hook) {
  UserManagementRunState detached;
  UserManagementRunState& s = StateOr(detached);
  // The number comes from the archive context, and each failure below sets it back to 0.
  int16_t number = archive::Context().user_number;
  s.procedure = procedure;
  s.year_mode = year_mode;
  s.key_with_year = ProgramKey(procedure, year_mode);
  s.key_without_year = ProgramKey(procedure, 0);
  // Unlike StartSession, this call makes its own connection, to the path derived from the suite
  // folder.
  if (!Connect(s, UsersDatabasePath())) {
    archive::Context().user_number = 0;
    return false;
  }
  std::optional<users::UmUser> user = s.db->GetUserByNumber(number);
  if (!user) {
    ShowUserManagementMessage(kMsgNoAccess, "n. " + std::to_string(number), "al programma " + s.key_with_year);
    archive::Context().user_number = 0;
    return false;
  }
  s.user = user;
  // by_number makes catalogue checks read the user again; the database session is set to this user
  // because no login took place.
  s.by_number = true;
  s.programs.reset();
  s.db->SetSessionUser(number);
  s.record = CurrentUserRecord{};
  CopyUser(s, *user);
  s.record.Alias = s.db->GetAlias(number);

  s.entry = EntryOf(s, procedure, year_mode, "");
  if (!CheckProgramRight(s, s.key_with_year)) {
    archive::Context().user_number = 0;
    return false;
  }
  // started stays unset, so EndUserSession(false) does not end the program for an attached user.
  FinishSignIn(s, run_startup_hook);
  return true;
}

ProgramEntry GetProgramEntry(int16_t procedure, int16_t year_mode, const std::string& key_prefix) {
  UserManagementRunState detached;
  return EntryOf(StateOr(detached), procedure, year_mode, key_prefix);
}

void EndUserSession(bool force) {
  UserManagementRunState detached;
  UserManagementRunState& s = StateOr(detached);
  // Without force only a started program is ended. started is cleared first so that a second call
  // does nothing. Force still needs a connection and a user, and a failed end only warns.
  if (!force && !s.started) return;
  s.started = false;
  if (!Connected(s) || !s.user) return;
  if (!s.db->EndProgram(s.key_with_year, *s.user)) WarningBox("DiveraruZadovi.EndProgram " + LastError(s));
}

// ---- Program keys, locks, rights ----

std::string ProgramKey(int16_t procedure, int16_t year_mode) {
  // Procedure -1 means the current program: the stored key, or one built from the stored procedure
  // and year mode. With no bound state, the fresh state's procedure 0 gives "".
  if (procedure == -1) {
    const UserManagementRunState* s = BoundState();
    const UserManagementRunState fresh;
    if (s == nullptr) s = &fresh;
    if (!s->key_with_year.empty()) return s->key_with_year;
    return ProgramKey(s->procedure, s->year_mode);
  }
  std::string key = BareKey(procedure);
  // Year mode 1 adds "2020" and any other non-zero mode adds "2019": 18 gives "IVA2020" with mode
  // 1 and "IVA2019" with mode 2.
  if (year_mode == 1) return key + "2020";
  if (year_mode != 0) return key + "2019";
  return key;
}

bool LockProgramExclusive(int16_t procedure, int16_t year_mode) {
  UserManagementRunState detached;
  UserManagementRunState& s = StateOr(detached);
  std::string key = ProgramKey(procedure, year_mode);
  int64_t id = 0;
  // For the current program the id comes only from the loaded programs and stays 0 when the key is
  // not there; other procedures go through EntryOf, which may ask the database.
  if (procedure == -1) {
    if (LoadPrograms(s)) {
      auto item = s.programs->find(platform::AsciiUpper(key));
      if (item != s.programs->end()) id = item->second.Id;
    }
  } else {
    id = EntryOf(s, procedure, year_mode, "").Id;
  }
  // The lock file is the key plus ".lck", the name StartSession checks. Any failure, a missing
  // connection included, shows the other-users message.
  if (!Connected(s) || !s.db->LockProgram(key + ".lck", id, key)) {
    ShowUserManagementMessage(kMsgOtherUsers);
    return false;
  }
  return true;
}

void UnlockProgramExclusive(int16_t procedure, int16_t year_mode) {
  UserManagementRunState* s = BoundState();
  // Nothing happens without a bound, connected state, and the result of the unlock is not looked
  // at.
  if (s != nullptr && Connected(*s)) s->db->UnlockProgram(ProgramKey(procedure, year_mode));
}

bool IsCatalogueEnabled(const std::string& catalogue, int16_t procedure, int16_t year_mode, bool show_message) {
  UserManagementRunState detached;
  UserManagementRunState& s = StateOr(detached);
  // Procedure 0 means the signed-in program's entry and key.
  ProgramEntry entry = procedure == 0 ? s.entry : EntryOf(s, procedure, year_mode, "");
  // An entry with no catalogue length has no per-catalogue rights, so every catalogue is enabled.
  if (entry.CatLenght <= 0) return true;
  std::string key = procedure == 0 ? s.key_without_year : ProgramKey(procedure, 0);
  if (!entry.Key.empty()) key = entry.Key;
  int32_t number = s.user ? s.user->number : 0;
  // A user attached by number is read again from the database before the check.
  if (s.by_number && Connected(s)) {
    std::optional<users::UmUser> again = s.db->GetUserByNumber(number);
    if (again) number = again->number;
  }
  // No connection or a user number of 0 means not enabled.
  bool enabled = Connected(s) && number != 0 && s.db->IsEnabledCatalogue(number, catalogue, key);
  if (!enabled && show_message) {
    ShowUserManagementMessage(kMsgNoAccess, s.record.name, kWorkArchiveAccess);
    ShowGrantHint(number, procedure == 0 ? s.key_with_year : ProgramKey(procedure, year_mode), catalogue);
  }
  return enabled;
}

archive::TableRefreshServices MakeTableRefreshServices() {
  archive::TableRefreshServices services;
  // The services act on the current program (-1) through the bound state present when they run,
  // not when they are made.
  services.lock_program_exclusive = [] { return LockProgramExclusive(-1, 0); };
  services.unlock_program_exclusive = [] { UnlockProgramExclusive(-1, 0); };
  services.write_ini_value = [](const std::string& section, const std::string& key, const std::string& file,
                                const std::string& value) { return WriteIniValue(section, key, file, value); };
  // The shared database's entry (procedure 16) gives the archive folder (archive drive + path) and
  // the setup folder (drive + path + "_SETUP"); with no path both stay at the services' defaults.
  ProgramEntry shared = GetProgramEntry(16, 0, "");
  if (!shared.CompletePath.empty()) {
    services.shared_db_archive_folder = shared.ArchiveDrive + shared.CompletePath;
    services.shared_db_setup_folder = shared.Drive + shared.CompletePath + "_SETUP";
  }
  return services;
}

// ---- Accessors ----

// With no state bound: what a fresh state holds.
CurrentUserRecord CurrentUser() {
  // Each accessor reads the bound state and, without one, answers what a fresh state holds.
  const UserManagementRunState* s = BoundState();
  return s != nullptr ? s->record : CurrentUserRecord{};
}
std::string ProgramName() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr ? s->program_name : std::string();
}
ProgramEntry CurrentProgramEntry() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr ? s->entry : ProgramEntry{};
}
std::string ProgramIcon() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr ? s->icon : std::string();
}
std::string DataDrive() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr ? s->data_drive : std::string();
}
bool SignedInByNumber() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr && s->by_number;
}
bool ProgramStarted() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr && s->started;
}
bool TimingProfileOn() {
  const UserManagementRunState* s = BoundState();
  return s != nullptr && s->timing_profile;
}

}  // namespace env
