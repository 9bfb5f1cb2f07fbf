/*
 * Implements the check subcommand: it runs datmove on a private copy of the machine root, so the
 * run works on copies rather than on the live archive, then reports what the run wrote.
 * CheckCommand validates the options and export folder against the live root, makes a scratch
 * folder whose Cleanup removes it unless --keep, copies the root, and points DATMOVE_ROOT, the
 * copy-on-open source and the record-store setting at the copy before RunDatmove spawns the run.
 * OutcomeLogs is taken before and after the run; only logs whose size, inode or modification time
 * changed are printed, followed by the run's captured output with scratch paths turned back into
 * live ones.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "env/user_management.h"
#include "installation.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "recman/copy_on_open.h"
#include "recman/store_choice.h"
#include "recman/store_copy.h"
#include "scratch_root.h"
#include "users/users_copy.h"

// Passed to posix_spawnp so the run inherits the variables CheckCommand sets with setenv.
extern char** environ;

namespace tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "usage: datmove-tool check [--root DIR] [--company N] [--user N] [--program-drive X]\n"
    "                          [--archive-drive X] [--option-rows] [--accumulate] [--keep]\n"
    "                          EXPORT_FOLDER\n"
    "\n"
    "Runs the whole transfer of the export folder as datmove would, on the live archive,\n"
    "and changes nothing: the archive, the registers, the logs and the settings stay as\n"
    "they are. The run is made by datmove itself in a private copy of the machine root\n"
    "(in the temporary folder): its settings, registry, folders and small files are\n"
    "copied at the start, and each record file of the archive only when the run opens\n"
    "it, read-only from the live one (on the files as a consistent snapshot, on the\n"
    "server record by record). No lock of the live archive is taken: a run on it is\n"
    "not held up.\n"
    "\n"
    "Prints, for each outcome log the run writes, a line '==> PATH <==' naming it as the\n"
    "run would, then the log's lines (converted from Windows-1252 to UTF-8, lines ended by\n"
    "LF), then what the run printed on standard output and standard error (paths in the\n"
    "copy named as in the live root, unless --keep). An undo journal that an\n"
    "interrupted run left in the live root is not applied by the copy.\n"
    "\n"
    "  EXPORT_FOLDER      the export folder: a Windows-form path (C:\\EXPORT) or a host\n"
    "                     path under a drive folder of the machine root\n"
    "  --root DIR         the machine root (default $DATMOVE_ROOT)\n"
    "  --company N        company code, 1 to 999 (default 1)\n"
    "  --user N           user number, 0 to 999 (default 1); 0 signs in as a temporary\n"
    "                     user\n"
    "  --program-drive X  drive of the program folder (default C)\n"
    "  --archive-drive X  drive of the archive (default D)\n"
    "  --option-rows      the run's option-rows switch (word 5) set to 1\n"
    "  --accumulate       the run's accumulate option (word 6) set to 1\n"
    "  --keep             keep the private machine root and tell where it is\n"
    "\n"
    "Exit status: the status the run would end with (0 done, 1 a start check or a refused\n"
    "export, 2 a fatal fault, 4 some records not transferred, 130 interrupted); 1 also\n"
    "when the check cannot be made, 2 also wrong usage.\n";

int Usage(const std::string& error) { return UsageError("check", kHelp, error); }

// Prints the message converted from Windows-1252 to UTF-8 and returns 1, the status the help gives
// for a check that cannot be made.
int Fail(const std::string& error) {
  std::fprintf(stderr, "datmove-tool check: %s\n", platform::Cp1252ToUtf8(error).c_str());
  return 1;
}

// Accepts one letter with or without a colon: "d", "D" and "d:" all give 'D', as clearing bit 0x20
// upper-cases an ASCII letter.
bool ParseDrive(const std::string& text, char* drive) {
  std::string letter = text;
  if (letter.size() == 2 && letter[1] == ':') letter.resize(1);
  if (letter.size() != 1 || !((letter[0] >= 'A' && letter[0] <= 'Z') || (letter[0] >= 'a' && letter[0] <= 'z')))
    return false;
  *drive = static_cast<char>(letter[0] & ~0x20);
  return true;
}

// The export folder as the run's word 3 takes it: drive first, "~" for a blank.
bool ExportWord(const std::string& given, std::string* word, std::string* error) {
  std::string folder = platform::Utf8ToCp1252(given);
  // A colon as second character marks a Windows-form path, which is taken as given.
  const bool windows_form = folder.size() >= 2 && folder[1] == ':';
  if (!windows_form) {
    // A host path is normalised and mapped to its drive; an empty answer means it lies under no
    // drive folder of the root in force, which is still the live one when CheckCommand calls this.
    folder = platform::WindowsPath(fs::path(PlatformPath(folder)).lexically_normal());
    if (folder.empty()) {
      *error = "the export folder " + given + " lies on no drive of the machine root";
      return false;
    }
  }
  if (folder.find('~') != std::string::npos) {
    *error = "the export folder cannot hold '~' (the run reads it as a blank)";
    return false;
  }
  // Blanks become '~': "C:\MY EXPORT" becomes "C:\MY~EXPORT", so the folder travels as one
  // argument word.
  for (char& c : folder)
    if (c == ' ') c = '~';
  *word = folder;
  return true;
}

// datmove beside this program, else the one on PATH.
std::string DatmoveProgram() {
  std::error_code ec;
  // Where this program's own executable is; on any error the bare name is returned and
  // posix_spawnp looks it up on PATH.
  const fs::path here = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = here.parent_path() / "datmove";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "datmove";
}

// Any change of size, inode or modification time in nanoseconds makes a log count as written by
// the run; the inode also catches a log replaced by another file.
struct LogState {
  uintmax_t size = 0;
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const LogState&) const = default;
};

bool IsOutcomeLog(const fs::path& path) {
  // Compared after FoldNameCase against upper-case forms: the name must start with IMPOR or IMPANT
  // and end with .TXT, inside a folder named LOG.
  const std::string name = platform::FoldNameCase(path.filename().string());
  const std::string folder = platform::FoldNameCase(path.parent_path().filename().string());
  const bool log_name = (name.rfind("IMPOR", 0) == 0 || name.rfind("IMPANT", 0) == 0) && name.size() > 4 &&
                        name.compare(name.size() - 4, 4, ".TXT") == 0;
  return log_name && folder == "LOG";
}

// The outcome logs under the drives of the machine root `root` (a copy: no links).
std::map<fs::path, LogState> OutcomeLogs(const fs::path& root) {
  std::map<fs::path, LogState> logs;
  std::error_code ec;
  // A directory error ends the walk quietly, keeping the logs found so far.
  for (auto it = fs::recursive_directory_iterator(root / "drives", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || !IsOutcomeLog(it->path())) continue;
    struct stat st = {};
    // A file that cannot be stat-ed is left out.
    if (::stat(it->path().c_str(), &st) != 0) continue;
    // Seconds times 10^9 plus nanoseconds: 2 s and 5 ns give 2000000005.
    logs[it->path()] = LogState{static_cast<uintmax_t>(st.st_size), st.st_ino,
                                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return logs;
}

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the bytes as they are, CR included.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs datmove with `words`, its standard output and error into the files given.
// The run's exit status; 128 + the signal when a signal ended it; -1 when it did not start.
int RunDatmove(const std::vector<std::string>& words, const fs::path& out, const fs::path& err) {
  const std::string program = DatmoveProgram();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The run's output and error go to files, truncated first and readable only by their owner.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawnp answers with an error number instead of setting errno; any non-zero answer means
  // the run did not start.
  const int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  // An interrupt from the terminal reaches the run too; the check waits for its end,
  // reports it and cleans up.
  struct sigaction ignore = {}, old_int = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &old_int);
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGINT (2) gives 130, the interrupted status in the help.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Prepares the copy of the records' users and files on a server: a placeholder for
// every record file, the users database as a file. In the machine root in force.
bool PrepareServerCopy(const recman::StoreChoice& store, const std::vector<std::string>& names, std::string* error) {
  if (!AddServerPlaceholders(names, error)) return false;
  std::string location, missing;
  // Without a known users database location nothing is copied and the run reports what is missing.
  if (!env::LocateUsersDatabase(&location, &missing)) return true;  // the run will say what is missing
  const std::string folder = env::JoinUsersDatabasePath(location, env::SuiteFolder());
  users::UsersCopyCounts counts;
  // The users database is read from the server into a file of the copy; a missing source is not a
  // failure.
  switch (users::CopyUsersDatabaseBetweenStores(folder, store.conninfo, false, true, &counts, error)) {
    case users::UsersCopyResult::kCopied:
    case users::UsersCopyResult::kNoSource:
      return true;
    default:
      *error = "the users database cannot be read from the server: " + *error;
      return false;
  }
}

}  // namespace

int CheckCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  // Options in the first list take a value; those in the second are switches.
  if (!ParseCommandOptions(args, {"--root", "--company", "--user", "--program-drive", "--archive-drive"},
                           {"--option-rows", "--accumulate", "--keep", "--help"}, &options, &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.positional.size() != 1) return Usage(options.positional.empty() ? "give the export folder" : "give one export folder");
  int company = 1, user = kDemoUserNumber;
  char program_drive = 'C', archive_drive = 'D';
  if (options.Has("--company") && !ParseOptionNumber(options.Get("--company"), 3, 1, 999, &company))
    return Usage("--company takes a number from 1 to 999");
  if (options.Has("--user") && !ParseOptionNumber(options.Get("--user"), 3, 0, 999, &user))
    return Usage("--user takes a number from 0 to 999");
  if (options.Has("--program-drive") && !ParseDrive(options.Get("--program-drive"), &program_drive))
    return Usage("--program-drive takes a drive letter");
  if (options.Has("--archive-drive") && !ParseDrive(options.Get("--archive-drive"), &archive_drive))
    return Usage("--archive-drive takes a drive letter");

  // Set before MachineRoot reads it, so --root decides which root is live.
  if (options.Has("--root")) ::setenv("DATMOVE_ROOT", PlatformPath(options.Get("--root")).c_str(), 1);
  const fs::path live = platform::MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(live / "drives", ec)) return Fail("no machine root at " + live.string() + " (no drives folder)");
  std::string export_word;
  // Checked against the live root, before DATMOVE_ROOT points at the copy; the Windows-form word
  // it gives names the same folder in the copy.
  if (!ExportWord(options.positional[0], &export_word, &error)) return Usage(error);
  // Taken while paths are still those of the live root, and handed to the run as DATMOVE_CWD.
  const std::string current_directory = platform::CurrentDirectory();
  const recman::StoreChoice store = recman::ChosenStore();
  // A server setting that cannot be used stops the check before anything is copied.
  if (store.postgres && !store.error.empty()) return Fail("the record-store setting cannot be used: " + store.error);
  std::vector<std::string> server_files;
  // The server's record files are listed now, so their placeholders can be made in the copy later.
  if (store.postgres && recman::ListStoreFiles(store, &server_files, &error) != 0) return Fail(error);

  std::string scratch_template = (fs::temp_directory_path(ec) / "datmove-check-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so scratch_template then holds the folder it made.
  if (::mkdtemp(scratch_template.data()) == nullptr) return Fail("cannot make a folder in the temporary folder");
  const fs::path scratch = scratch_template;
  const fs::path run_out = scratch / "run.out", run_err = scratch / "run.err";
  // Its destructor runs on each return below, Fail included, so the copy is removed or, with
  // --keep, its place printed.
  struct Cleanup {
    fs::path scratch;
    bool keep;
    ~Cleanup() {
      if (keep) {
        std::fprintf(stderr, "datmove-tool check: the private machine root is kept: %s\n", scratch.c_str());
      } else {
        RemoveScratchRoot(scratch);
      }
    }
  } cleanup{scratch, options.Has("--keep")};

  if (!CopyMachineRoot(live, scratch, store.postgres, &error)) return Fail(error);
  // From here on every path of this process and of the run is in the copy.
  ::setenv("DATMOVE_ROOT", scratch.c_str(), 1);
  ::setenv("DATMOVE_CWD", current_directory.c_str(), 1);
  // Called after DATMOVE_ROOT moves, so the placeholders and the users file land in the copy.
  if (store.postgres && !PrepareServerCopy(store, server_files, &error)) return Fail(error);
  // Each record file is filled on its first open from this source: the server's connection setting
  // after its prefix, or the live root's path.
  const std::string source =
      store.postgres ? std::string(recman::kCopyOnOpenServerPrefix) + store.conninfo : live.string();
  ::setenv(recman::kCopyOnOpenVariable, source.c_str(), 1);
  ::setenv(recman::kRecordStoreVariable, "", 1);  // the copies are files
  ::setenv("DATMOVE_OPEN", "", 1);
  ::unsetenv("DATMOVE_CRASH_AT");

  char company_word[8];
  // Three digits: company 7 gives "007".
  std::snprintf(company_word, sizeof company_word, "%03d", company);
  // Nine words in order: program drive, archive drive, export folder, company, option rows,
  // accumulate, 0, user, 0.
  const std::vector<std::string> words = {std::string(1, program_drive), std::string(1, archive_drive), export_word,
                                          company_word, options.Has("--option-rows") ? "1" : "0",
                                          options.Has("--accumulate") ? "1" : "0", "0", std::to_string(user), "0"};
  // Logs copied from the live root are listed first, so only those the run writes or changes are
  // printed.
  const std::map<fs::path, LogState> before = OutcomeLogs(scratch);
  const int status = RunDatmove(words, run_out, run_err);
  // Only a run that did not start gives a negative value; the run's own failures pass through as
  // its status.
  if (status < 0) return Fail("cannot start " + DatmoveProgram());

  for (const auto& [path, state] : OutcomeLogs(scratch)) {
    auto old = before.find(path);
    if (old != before.end() && old->second == state) continue;  // not written by the run
    // Named in Windows form, as the run names it.
    std::printf("==> %s <==\n", platform::Cp1252ToUtf8(platform::WindowsPath(path)).c_str());
    std::string text = platform::Cp1252ToUtf8(ReadAll(path));
    std::string lines;
    // CRs are dropped and a missing final LF is added, so every printed log ends with a line end.
    for (char c : text)
      if (c != '\r') lines.push_back(c);
    if (!lines.empty() && lines.back() != '\n') lines.push_back('\n');
    std::fputs(lines.c_str(), stdout);
  }
  // The run names its logs where a run on the live root would have them.
  const auto named_live = [&](std::string text) {
    if (options.Has("--keep")) return text;
    const std::string from = scratch.string(), to = live.string();
    // The search resumes after the inserted text, so a live path that contains the scratch path is
    // not replaced a second time.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  std::fputs(named_live(ReadAll(run_out)).c_str(), stdout);
  // Standard output is flushed before the run's error text is written, so on a shared terminal the
  // logs and the run's output come first.
  std::fflush(stdout);
  std::fputs(named_live(ReadAll(run_err)).c_str(), stderr);
  // The run's own status; Cleanup then removes the copy unless --keep.
  return status;
}

}  // namespace tools
