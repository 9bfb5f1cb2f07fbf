/*
 * Implements the users command, which administers the users database through UserManagementDb.
 * UsersCommand first parses the options and rejects any option that belongs to a different action,
 * then chooses where the database lives: on the record-store server when the setting names one,
 * otherwise in a --db folder or the folder the suite's drive files point to. init creates the
 * database through CreateUsersDatabase; every other action opens the existing database with the
 * access-code setting and then runs one operation, printing a line on success. Failures print the
 * database's last error and return 1, and wrong usage returns through Usage.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "command_options.h"
#include "commands.h"
#include "env/user_management.h"
#include "platform/text.h"
#include "recman/store_choice.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"
#include "users_setup.h"

namespace tools {
namespace {

constexpr const char* kHelp =
    "usage: datmove-tool users [--root DIR] [--db FOLDER] <action> ...\n"
    "\n"
    "Administers the users database (users, their rights to programs and catalogues).\n"
    "\n"
    "actions:\n"
    "  init [--program-drive C:] [--archive-drive D:] [--install-root IVASUITE] [--password-stdin]\n"
    "                                    creates the users database with user 1 (ADMIN)\n"
    "                                    and the installation's program entries\n"
    "  list                              users, their aliases and rights\n"
    "  programs                          the program entries; FILELAV is the entry's\n"
    "                                    FileLav in quotes, '-' when it is null\n"
    "  program PROGRAM --file-lav TEXT | --no-file-lav\n"
    "                                    sets the FileLav of a program entry (full key,\n"
    "                                    such as IVA2020; an empty TEXT is a value) or\n"
    "                                    makes it null\n"
    "  add NAME [--number N] [--alias A] [--password-stdin]\n"
    "                                    adds a user (lowest free number unless given);\n"
    "                                    the password is read from standard input\n"
    "  remove NUMBER                     removes a user and the user's rights\n"
    "  grant NUMBER PROGRAM [CATALOGUES] gives a right to a program (full key, such as\n"
    "                                    IVA2020); CATALOGUES is '*' (all, the default)\n"
    "                                    or codes separated by commas (001,002)\n"
    "  revoke NUMBER PROGRAM             takes the right away\n"
    "  passwd NUMBER                     sets the password read from standard input\n"
    "\n"
    "  --root DIR     the machine root (instead of $DATMOVE_ROOT)\n"
    "  --db FOLDER    the users-database folder (Windows form or host path); by default\n"
    "                 the folder the program finds through the suite folder's DrvUte.ini\n"
    "                 or drvArc.ini (the suite folder comes from the current directory or\n"
    "                 $DATMOVE_CWD)\n"
    "\n"
    "When the record-store setting ($DATMOVE_RECORD_STORE, else the registry value\n"
    "RecordStore) names a PostgreSQL server, the users database is on that server and\n"
    "no folder is used.\n"
    "\n"
    "The access code is $DATMOVE_ACCESS_CODE, or the suite's default. Passwords are never\n"
    "shown. Exit status: 0 done, 1 failure, 2 wrong usage.\n";

// Every wrong-usage message goes out together with the help text.
int Usage(const std::string& error) { return UsageError("users", kHelp, error); }

// Error texts are converted from Cp1252 to UTF-8 before they reach the terminal.
int Failure(const std::string& error) {
  std::fprintf(stderr, "datmove-tool users: %s\n", platform::Cp1252ToUtf8(error).c_str());
  return 1;
}

// Accepts 1 to 6 decimal digits only, with no sign or spaces, so the value is at most 999999 and
// always fits in int32_t; "007" gives 7. A "0" passes here, and the callers reject it themselves.
bool ParseNumber(const std::string& text, int32_t* number) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *number = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  return true;
}

// One line of standard input without its line end.
std::string ReadPasswordLine() {
  std::string line;
  std::getline(std::cin, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Padding is measured on the Cp1252 bytes before conversion, so an accented name that takes more
// bytes in UTF-8 still lines up. Text at or over the width is not cut.
std::string Cell(const std::string& text, size_t width) {
  std::string out = platform::Cp1252ToUtf8(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
  return out;
}

int List(users::UserManagementDb& db) {
  auto users = db.ListUsers();
  // All rights are fetched once and filtered per user below, pairing them on user_number.
  auto rights = db.ListRights(0);
  if (!users || !rights) return Failure(db.LastError());
  std::printf("%-7s%s%s%s\n", "NUMBER", Cell("NAME", 16).c_str(), Cell("ALIAS", 12).c_str(), "RIGHTS");
  for (const users::UmUser& u : *users) {
    std::string granted;
    for (const users::UmRight& r : *rights) {
      if (r.user_number != u.number) continue;
      if (!granted.empty()) granted += ' ';
      granted += r.program_key + "(" + r.catalogues + ")";
    }
    // Temporary users are marked after their rights, separated by a space only when rights precede
    // the mark.
    if (u.temporary) granted += granted.empty() ? "[temporary]" : " [temporary]";
    std::printf("%-7d%s%s%s\n", u.number, Cell(u.name, 16).c_str(), Cell(u.alias, 12).c_str(),
                platform::Cp1252ToUtf8(granted).c_str());
  }
  return 0;
}

int Programs(users::UserManagementDb& db) {
  auto programs = db.GetAllPrograms();
  if (!programs) return Failure(db.LastError());
  std::printf("%-5s%s%s%-5s%-7s%-8s%s%s\n", "ID", Cell("PROGRAM", 12).c_str(), Cell("NAME", 18).c_str(), "CAT", "DRIVE",
              "ARCHIVE", Cell("FILELAV", 12).c_str(), "PATH");
  for (const auto& [key, p] : *programs) {
    // Quoted so that an empty value shows apart from a null one.
    std::string file_lav = p.FileLav ? "\"" + *p.FileLav + "\"" : "-";
    std::printf("%-5lld%s%s%-5d%-7s%-8s%s%s\n", static_cast<long long>(p.Id), Cell(p.FullKey(), 12).c_str(),
                Cell(p.name, 18).c_str(), p.CatLenght, p.Drive.c_str(), p.ArchiveDrive.c_str(),
                Cell(file_lav, 12).c_str(), platform::Cp1252ToUtf8(p.CompletePath).c_str());
  }
  return 0;
}

}  // namespace

int UsersCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  if (!ParseCommandOptions(args,
                           {"--root", "--db", "--number", "--alias", "--program-drive", "--archive-drive",
                            "--install-root", "--file-lav"},
                           {"--password-stdin", "--no-file-lav", "--help"}, &options, &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // words[0] is the action, and any other words are its arguments.
  const std::vector<std::string>& words = options.positional;
  if (words.empty()) return Usage("an action is required");
  const std::string& action = words[0];
  // min and max count the words after the action, so grant's expect(2, 3) accepts 3 or 4 words in
  // total.
  auto expect = [&](size_t min, size_t max) { return words.size() >= min + 1 && words.size() <= max + 1; };
  // Each action-specific option is rejected on the other actions before any database is looked up
  // or opened.
  if (action != "add" && (options.Has("--number") || options.Has("--alias")))
    return Usage("--number and --alias belong to add");
  if (action != "init" &&
      (options.Has("--program-drive") || options.Has("--archive-drive") || options.Has("--install-root")))
    return Usage("--program-drive, --archive-drive and --install-root belong to init");
  if (action != "add" && action != "init" && options.Has("--password-stdin"))
    return Usage("--password-stdin belongs to add and init");
  if (action != "program" && (options.Has("--file-lav") || options.Has("--no-file-lav")))
    return Usage("--file-lav and --no-file-lav belong to program");

  // The machine root of this command (the drive map and the current directory's drive).
  if (options.Has("--root")) ::setenv("DATMOVE_ROOT", PlatformPath(options.Get("--root")).c_str(), 1);

  std::string folder;
  recman::StoreChoice store = recman::ChosenStore();
  // On the server the folder stays empty, and it is still passed to Initialize and to the setup
  // below.
  if (store.postgres) {
    // The component reports a setting it cannot use, without its password.
    if (options.Has("--db")) return Usage("--db names a folder, but the record-store setting names a server");
  } else if (options.Has("--db")) {
    folder = PlatformPath(options.Get("--db"));
  } else {
    std::string location, missing;
    if (!env::LocateUsersDatabase(&location, &missing))
      return Failure("no users database: " + missing + " not found (give --db)");
    folder = env::JoinUsersDatabasePath(location, env::SuiteFolder());
  }

  // init is handled before the database is opened, because it creates the database instead of
  // opening an existing one.
  if (action == "init") {
    if (!expect(0, 0)) return Usage("init takes no words");
    UsersSetup setup;
    setup.users_db_folder = folder;
    setup.program_drive = options.Get("--program-drive", "C:");
    setup.archive_drive = options.Get("--archive-drive", "D:");
    setup.root_path = options.Get("--install-root", "IVASUITE");
    // Without --password-stdin, the first user keeps the setup's default password.
    if (options.Has("--password-stdin")) setup.first_user_password = ReadPasswordLine();
    if (!CreateUsersDatabase(setup, &error)) return Failure(error);
    std::string where =
        store.postgres ? "on the server (" + recman::ConnInfoForDisplay(store.conninfo) + ")" : "in " + folder;
    std::printf("users database created %s; user 1 %s\n", where.c_str(), setup.first_user_name.c_str());
    return 0;
  }

  users::UserManagementDb db(users::PasswordHasher());
  if (!db.Initialize(users::AccessCodeSetting(), folder)) return Failure(db.LastError());

  if (action == "list") {
    if (!expect(0, 0)) return Usage("list takes no words");
    return List(db);
  }
  if (action == "programs") {
    if (!expect(0, 0)) return Usage("programs takes no words");
    return Programs(db);
  }
  if (action == "program") {
    if (!expect(1, 1)) return Usage("program takes one PROGRAM");
    // The two Has calls are equal when both options or neither are given, and either case is wrong
    // usage.
    if (options.Has("--file-lav") == options.Has("--no-file-lav"))
      return Usage("program takes either --file-lav TEXT or --no-file-lav");
    std::optional<std::string> file_lav;
    // An empty --file-lav text becomes an empty value rather than null, so only --no-file-lav
    // clears the field.
    if (options.Has("--file-lav")) file_lav = platform::Utf8ToCp1252(options.Get("--file-lav"));
    if (!db.SetProgramFileLav(words[1], file_lav)) return Failure(db.LastError());
    if (file_lav) {
      std::printf("program %s: FileLav \"%s\"\n", words[1].c_str(), platform::Cp1252ToUtf8(*file_lav).c_str());
    } else {
      std::printf("program %s: FileLav null\n", words[1].c_str());
    }
    return 0;
  }
  if (action == "add") {
    if (!expect(1, 1)) return Usage("add takes one NAME");
    users::UmUser user;
    user.name = platform::Utf8ToCp1252(words[1]);
    user.alias = platform::Utf8ToCp1252(options.Get("--alias"));
    // Without --number the user's number stays at its default and is left to AddUser.
    if (options.Has("--number") && !ParseNumber(options.Get("--number"), &user.number))
      return Usage("--number takes a number");
    if (options.Has("--number") && user.number == 0) return Usage("user numbers start at 1");
    // Without --password-stdin the user is added with an empty password. passwd, by contrast,
    // refuses an empty one.
    std::string password = options.Has("--password-stdin") ? ReadPasswordLine() : std::string();
    if (!db.AddUser(user, password)) return Failure(db.LastError());
    std::printf("user %d %s added\n", user.number, platform::Cp1252ToUtf8(user.name).c_str());
    return 0;
  }

  int32_t number = 0;
  // remove, grant, revoke and passwd all take the user NUMBER as their first word, so it is parsed
  // once here, and zero is refused.
  if (words.size() < 2 || !ParseNumber(words[1], &number) || number == 0) return Usage(action + " takes a user NUMBER");
  if (action == "remove") {
    if (!expect(1, 1)) return Usage("remove takes one NUMBER");
    if (!db.RemoveUser(number)) return Failure(db.LastError());
    std::printf("user %d removed\n", number);
    return 0;
  }
  if (action == "grant") {
    if (!expect(2, 3)) return Usage("grant takes NUMBER PROGRAM [CATALOGUES]");
    // With no CATALOGUES word the right covers all catalogues, written as *.
    std::string catalogues = words.size() > 3 ? words[3] : "*";
    if (!db.GrantProgram(number, words[2], catalogues)) return Failure(db.LastError());
    std::printf("user %d: %s (%s)\n", number, words[2].c_str(), catalogues.c_str());
    return 0;
  }
  if (action == "revoke") {
    if (!expect(2, 2)) return Usage("revoke takes NUMBER PROGRAM");
    if (!db.RevokeProgram(number, words[2])) return Failure(db.LastError());
    std::printf("user %d: %s revoked\n", number, words[2].c_str());
    return 0;
  }
  if (action == "passwd") {
    if (!expect(1, 1)) return Usage("passwd takes one NUMBER");
    std::string password = ReadPasswordLine();
    if (password.empty()) return Failure("empty password");
    if (!db.SetPassword(number, password)) return Failure(db.LastError());
    std::printf("user %d: password set\n", number);
    return 0;
  }
  return Usage("unknown action '" + action + "'");
}

}  // namespace tools
