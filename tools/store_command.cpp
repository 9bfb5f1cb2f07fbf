/*
 * Implements the store command's two actions: where reports which record store the setting selects
 * and checks that a named server answers, and copy moves an archive between the machine's files
 * and a PostgreSQL server. StoreCommand parses the options, applies --root through the environment
 * and dispatches. Copy keeps a fixed order: resolve the server and the users-database folder, copy
 * each record file, copy the users database, and only then, with --switch, write the registry
 * setting. A failure at any step returns 1 before the later steps run, so the setting changes only
 * after both copies have succeeded.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "env/user_management.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recman/store_choice.h"
#include "recman/store_copy.h"
#include "recman/store_space.h"
#include "users/users_copy.h"

namespace tools {
namespace {

// Written whole for --help, and handed to UsageError with every wrong-usage message.
constexpr const char* kHelp =
    "usage: datmove-tool store where [--root DIR]\n"
    "       datmove-tool store copy --to server|files [--server CONNINFO] [--replace] [--switch]\n"
    "                               [--db FOLDER] [--root DIR]\n"
    "\n"
    "where: tells which record store the programs use: the files of the machine root, or\n"
    "the PostgreSQL server that $DATMOVE_RECORD_STORE or the registry value RecordStore\n"
    "(HKEY_LOCAL_MACHINE\\SOFTWARE\\ZizuDovazOvav_Ezaz\\datmove) names; exit status 1 when\n"
    "that server cannot be reached or used.\n"
    "\n"
    "copy: copies every record file of the archive from one store to the other: to the\n"
    "server from the files under the machine root's drive folders, or back from the server\n"
    "into those folders. Each file keeps its specification and every record its position;\n"
    "a file that a program has open is not copied (the copy stops there).\n"
    "Then it copies the users database (UTENTI.DB on the files, its tables on the server):\n"
    "the users with their password hashes (never a password in clear), the access code's\n"
    "hash, the program entries and the rights; not the running programs, exclusive locks\n"
    "and temporary users, which belong to the programs running on the source store. A\n"
    "source store without a users database is said and skipped.\n"
    "\n"
    "  --server CONNINFO  the server (a libpq connection string or URI, without password:\n"
    "                     libpq reads it from ~/.pgpass or a service file); default the\n"
    "                     record-store setting\n"
    "  --replace          replace record files and the users database the target store\n"
    "                     already holds (default: stop); a users database in use by\n"
    "                     running programs is never replaced\n"
    "  --switch           after the copy, set the registry value so that the programs use\n"
    "                     the target store\n"
    "  --db FOLDER        the users-database folder on the files (Windows form or host\n"
    "                     path); by default the folder the program finds through the\n"
    "                     suite folder's DrvUte.ini or drvArc.ini\n"
    "  --root DIR         the machine root (default $DATMOVE_ROOT)\n"
    "\n"
    "Exit status: 0 done, 1 failure, 2 wrong usage.\n";

int Usage(const std::string& error) { return UsageError("store", kHelp, error); }

// The server a --server option or the setting names; false with the reason otherwise.
bool ServerChoice(const CommandOptions& options, recman::StoreChoice* server, std::string* error) {
  // The option is passed by overwriting the record-store environment variable before ChosenStore
  // is read, so the choice names it. The variable then stays set for the rest of the process, so a
  // later --switch message always adds the warning about the variable.
  if (options.Has("--server")) ::setenv(recman::kRecordStoreVariable, options.Get("--server").c_str(), 1);
  *server = recman::ChosenStore();
  // Copy always pairs the files with a server, so without one there is no store on either side.
  if (!server->postgres) {
    *error = "no server: give --server or set the record-store setting";
    return false;
  }
  // A server is named, but its setting carries an error, so it cannot be used as source or target.
  if (!server->error.empty()) {
    *error = "the server setting cannot be used: " + server->error;
    return false;
  }
  return true;
}

int Where() {
  // Three outcomes: no server means the files and exit 0; an unusable server setting gives exit 1;
  // a usable one is printed for display and then has to answer CheckStore, otherwise exit 1.
  recman::StoreChoice choice = recman::ChosenStore();
  if (!choice.postgres) {
    std::printf("files of the machine root\n");
  } else if (!choice.error.empty()) {
    std::printf("server setting that cannot be used: %s\n", choice.error.c_str());
    return 1;
  } else {
    std::printf("server %s\n", recman::ConnInfoForDisplay(choice.conninfo).c_str());
    // A server that does not answer is no store the programs can use.
    std::string reason;
    if (!recman::CheckStore(&reason)) {
      std::fprintf(stderr, "datmove-tool store: %s\n", reason.c_str());
      return 1;
    }
  }
  return 0;
}

// The users database after the record files; 0 when copied or when the source has none.
int CopyUsers(const std::string& folder, const std::string& conninfo, bool to_server, bool replace) {
  users::UsersCopyCounts counts;
  std::string error;
  // Only kCopied and kNoSource count as success; the default branch takes every other result as a
  // failure.
  switch (users::CopyUsersDatabaseBetweenStores(folder, conninfo, to_server, replace, &counts, &error)) {
    case users::UsersCopyResult::kCopied:
      // The plural endings follow each count, so 1 user, 3 programs and 0 rights print as "1 user,
      // 3 program entries, 0 rights".
      std::printf("users database: %lld user%s, %lld program entr%s, %lld right%s copied to the %s\n",
                  static_cast<long long>(counts.users), counts.users == 1 ? "" : "s",
                  static_cast<long long>(counts.programs), counts.programs == 1 ? "y" : "ies",
                  static_cast<long long>(counts.rights), counts.rights == 1 ? "" : "s", to_server ? "server" : "files");
      return 0;
    case users::UsersCopyResult::kNoSource:
      // The store named here is the source: when copying to the server the missing database is on
      // the files, and the other way round.
      std::printf("users database: none in the %s; nothing copied\n", to_server ? "files" : "server");
      return 0;
    default:
      // The users-copy error text is converted from Cp1252 before printing, unlike the record-copy
      // errors printed in Copy.
      std::fprintf(stderr, "datmove-tool store: %s\n", platform::Cp1252ToUtf8(error).c_str());
      std::fprintf(stderr,
                   "datmove-tool store: the users database was not copied; the programs still use the store "
                   "they used\n");
      return 1;
  }
}

int Copy(const CommandOptions& options) {
  const std::string to = options.Get("--to");
  // A missing --to or any other value is reported as wrong usage before any store is touched.
  if (to != "server" && to != "files") return Usage("--to takes server or files");
  recman::StoreChoice server;
  std::string error;
  // The server is needed in both directions, since it is either the source or the target.
  if (!ServerChoice(options, &server, &error)) {
    std::fprintf(stderr, "datmove-tool store: %s\n", error.c_str());
    return 1;
  }
  std::string users_folder;
  // The users folder is resolved before any record file is copied, so a folder that cannot be
  // found fails before anything is written to the target.
  if (options.Has("--db")) {
    users_folder = PlatformPath(options.Get("--db"));
  } else {
    std::string location, missing;
    if (!env::LocateUsersDatabase(&location, &missing)) {
      std::fprintf(stderr, "datmove-tool store: no users-database folder: %s not found (give --db)\n", missing.c_str());
      return 1;
    }
    users_folder = env::JoinUsersDatabasePath(location, env::SuiteFolder());
  }
  const recman::StoreChoice files;  // the machine's folders
  // For --to server the source is the default-constructed files choice and the target is the
  // server; for --to files the roles swap.
  const recman::StoreChoice& from = to == "server" ? files : server;
  const recman::StoreChoice& target = to == "server" ? server : files;

  std::vector<std::string> names;
  // Any nonzero result from listing is a failure, and error carries the reason.
  if (recman::ListStoreFiles(from, &names, &error) != 0) {
    std::fprintf(stderr, "datmove-tool store: %s\n", error.c_str());
    return 1;
  }
  int64_t total = 0;
  for (const std::string& name : names) {
    int64_t records = 0;
    // The loop stops at the first file that fails; files already copied stay in the target,
    // because nothing here undoes them.
    if (recman::CopyStoreFile(name, from, target, options.Has("--replace"), &records, &error) != 0) {
      std::fprintf(stderr, "datmove-tool store: %s\n", error.c_str());
      std::fprintf(stderr, "datmove-tool store: the copy stopped; the programs still use the store they used\n");
      return 1;
    }
    // Each file's record count is right-aligned in 8 columns before its name, and is also added to
    // the total printed after the loop.
    std::printf("%8lld  %s\n", static_cast<long long>(records), name.c_str());
    total += records;
  }
  std::printf("%zu record file%s, %lld record%s copied to the %s\n", names.size(), names.size() == 1 ? "" : "s",
              static_cast<long long>(total), total == 1 ? "" : "s", to == "server" ? "server" : "files");
  // The server's connection string is passed in both directions, and to_server tells the
  // direction; --replace applies to the users database as it did to the record files.
  if (CopyUsers(users_folder, server.conninfo, to == "server", options.Has("--replace")) != 0) return 1;
  if (options.Has("--switch")) {
    // Switching to the server stores its connection string; switching to the files stores an empty
    // value.
    const std::string value = to == "server" ? server.conninfo : "";
    if (!platform::RegistryWriteString(platform::RegHive::LocalMachine, recman::kRecordStoreKey,
                                       recman::kRecordStoreValue, value)) {
      std::fprintf(stderr, "datmove-tool store: the registry cannot be written; the setting is unchanged\n");
      return 1;
    }
    // The warning depends on whether the environment variable is set at this point, which includes
    // a --server option that set it earlier in this run.
    std::printf("the programs now use the %s%s\n", to == "server" ? "server" : "files",
                std::getenv(recman::kRecordStoreVariable) != nullptr
                    ? " (but $DATMOVE_RECORD_STORE, set here, wins over the registry)"
                    : "");
  }
  return 0;
}

}  // namespace

// --to, --server, --root and --db take a value; --replace, --switch and --help are flags.
int StoreCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  if (!ParseCommandOptions(args, {"--to", "--server", "--root", "--db"}, {"--replace", "--switch", "--help"}, &options,
                           &error)) {
    return Usage(error);
  }
  // Help is checked before the action count, so "store --help" with no action prints the text; the
  // help command in tool_main sends exactly that.
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // --root goes into DATMOVE_ROOT before either action runs, so the store and folder lookups that
  // follow see the given root.
  if (options.Has("--root")) ::setenv("DATMOVE_ROOT", PlatformPath(options.Get("--root")).c_str(), 1);
  if (options.positional.size() != 1) return Usage("give where or copy");
  if (options.positional[0] == "where") return Where();
  if (options.positional[0] == "copy") return Copy(options);
  return Usage("unknown action '" + options.positional[0] + "'");
}

}  // namespace tools
