/*
 * Implements the install command. It turns the command options into InstallOptions, validates and
 * normalizes them with CheckInstallOptions, finds the data folder, optionally selects and checks a
 * PostgreSQL record store, and then calls Install. Two choices reach later code through
 * environment variables, DATMOVE_ROOT for the machine root and the record-store variable for the
 * store. Both are set before Install so that all its writes land there. The record-store registry
 * value is written only after Install succeeds. The command prints Install's progress lines even
 * on failure; on success it then prints the machine root, the DATMOVE_CWD setting and, last, the
 * demo command line.
 */
#include <cstdio>
#include <cstdlib>

#include "command_options.h"
#include "commands.h"
#include "installation.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recman/store_choice.h"
#include "recman/store_space.h"

namespace tools {
namespace {

// Printed in full for --help, and handed to UsageError with every usage error.
constexpr const char* kHelp =
    "usage: datmove-tool install [--root DIR] [--program-drive C] [--archive-drive D]\n"
    "                            [--root-path IVASUITE] [--company 001]\n"
    "                            [--export-folder C:\\EXPORT] [--data DIR] [--force]\n"
    "                            [--store CONNINFO]\n"
    "\n"
    "Creates a complete demo installation in the machine root: the drive folders, the\n"
    "registry (installation root of the archive drive, a default printer when there is\n"
    "none), the suite folder with DrvUte.ini and drvArc.ini, the users database with the\n"
    "program entry IVA2020 and the demo user 1, the program folder with the VET_ and ILI_\n"
    "files of the sets IVA and DMV, the tables folder with their FIL_, IND_, TAB_, CMB_\n"
    "files and MSGTAB.BTR, the archive folder with the company folder and LOG, ELAB, TMP,\n"
    "CFG, and the export folder. The last line of output is the command line of a demo\n"
    "run (the nine words of datmove); run it with DATMOVE_CWD set to the program folder\n"
    "so that the program finds its suite folder.\n"
    "\n"
    "  --root DIR            the machine root (default $DATMOVE_ROOT)\n"
    "  --program-drive X     drive of the program folder (default C)\n"
    "  --archive-drive X     drive of the archive and tables folders (default D)\n"
    "  --root-path P         installation root folder on the drives (default IVASUITE)\n"
    "  --company N           company archive folder, 1 to 999 (default 001)\n"
    "  --export-folder PATH  folder of the export files (default C:\\EXPORT)\n"
    "  --data DIR            the source tree's data folder (dictionary/, messages.txt);\n"
    "                        found by default next to the executable's ancestors\n"
    "  --store CONNINFO      keep the archive's record files and the users database on\n"
    "                        that PostgreSQL server (a libpq connection string or URI,\n"
    "                        without password) and name it in the machine root's registry\n"
    "                        (value RecordStore), so that the programs use it\n"
    "  --force               replace an installation whose archive already holds files:\n"
    "                        the archive folder is emptied (the export folder and the\n"
    "                        users database are kept)\n"
    "\n"
    "Exit status: 0 installed, 1 failure (nothing changed when the archive holds files\n"
    "and --force is not given), 2 wrong usage.\n";

int Usage(const std::string& error) { return UsageError("install", kHelp, error); }

// Leaves *drive untouched when the option is absent, so the InstallOptions default stays. Whether
// the letter is A to Z is checked later by CheckInstallOptions, which also uppercases it.
bool DriveOption(const CommandOptions& options, const std::string& name, char* drive) {
  if (!options.Has(name)) return true;
  std::string value = options.Get(name);
  // A trailing colon is dropped, so 'D:' and 'D' both give 'D'; any longer value, such as 'DD',
  // fails below.
  if (value.size() == 2 && value[1] == ':') value.pop_back();
  if (value.size() != 1) return false;
  *drive = value[0];
  return true;
}

}  // namespace

int InstallCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  // The first list holds options that take a value, the second bare flags.
  if (!ParseCommandOptions(args,
                           {"--root", "--program-drive", "--archive-drive", "--root-path", "--company",
                            "--export-folder", "--data", "--store"},
                           {"--force", "--help"}, &options, &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!options.positional.empty()) return Usage("unexpected word '" + options.positional[0] + "'");

  InstallOptions install;
  if (!DriveOption(options, "--program-drive", &install.program_drive) ||
      !DriveOption(options, "--archive-drive", &install.archive_drive)) {
    return Usage("a drive is one letter, such as C");
  }
  // Get returns the current InstallOptions default when the option is absent. Text values go to
  // CP1252, the encoding the installation code works in; its errors are converted back to UTF-8.
  install.root_path = platform::Utf8ToCp1252(options.Get("--root-path", install.root_path));
  install.company = options.Get("--company", install.company);
  install.export_folder = platform::Utf8ToCp1252(options.Get("--export-folder", install.export_folder));
  install.force = options.Has("--force");
  // This call also normalizes install in place: uppercase drives, a trimmed root path, a
  // three-digit company and a canonical export folder. Its errors count as wrong usage.
  if (!CheckInstallOptions(install, &error)) return Usage(platform::Cp1252ToUtf8(error));

  // An empty result from FindDataFolder means no data folder was found.
  install.data_folder = options.Has("--data") ? PlatformPath(options.Get("--data")) : FindDataFolder();
  if (install.data_folder.empty()) {
    std::fprintf(stderr,
                 "datmove-tool install: no data folder (data/dictionary) found above the executable; "
                 "give --data\n");
    return 1;
  }
  // The machine root of this command: the drive map and the registry live there.
  if (options.Has("--root")) ::setenv("DATMOVE_ROOT", PlatformPath(options.Get("--root")).c_str(), 1);
  // The store of every record file and of the users database this command makes.
  if (options.Has("--store")) {
    ::setenv(recman::kRecordStoreVariable, options.Get("--store").c_str(), 1);
    // ChosenStore reads the variable just set. A value that does not select PostgreSQL is refused,
    // as is one it reports an error for.
    const recman::StoreChoice store = recman::ChosenStore();
    if (!store.postgres) return Usage("--store takes a connection string");
    if (!store.error.empty()) return Usage("--store: " + store.error);
    std::string reason;
    // A failed store check stops the command before Install touches the machine.
    if (!recman::CheckStore(&reason)) {
      std::fprintf(stderr, "datmove-tool install: %s\n", reason.c_str());
      return 1;
    }
  }

  std::vector<std::string> progress;
  // Progress is printed whether or not Install succeeded, so the user sees how far it got before
  // the error.
  bool done = Install(install, &progress, &error);
  for (const std::string& line : progress) std::printf("%s\n", platform::Cp1252ToUtf8(line).c_str());
  if (!done) {
    std::fprintf(stderr, "datmove-tool install: %s\n", platform::Cp1252ToUtf8(error).c_str());
    return 1;
  }
  // The store is named in the registry only once the installation exists; a failed write still
  // gives status 1 with the files already in place.
  if (options.Has("--store") && !platform::RegistryWriteString(platform::RegHive::LocalMachine, recman::kRecordStoreKey,
                                                               recman::kRecordStoreValue, options.Get("--store"))) {
    std::fprintf(stderr, "datmove-tool install: the registry cannot be written (record-store setting)\n");
    return 1;
  }
  // install was already normalized by CheckInstallOptions above, so this layout matches the one
  // Install built from its own normalized copy.
  InstallLayout layout = LayoutOf(install);
  std::printf("machine root %s\n", platform::MachineRoot().string().c_str());
  std::printf("run from the program folder: DATMOVE_CWD='%s'\n", platform::Cp1252ToUtf8(layout.program_folder).c_str());
  // The last line of output is the nine words of the demo run, for the demo user.
  std::printf("%s\n", platform::Cp1252ToUtf8(DemoCommandLine(install, kDemoUserNumber)).c_str());
  return 0;
}

}  // namespace tools
