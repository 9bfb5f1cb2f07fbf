/*
 * Tests for the installer: `Install` reads the dictionary and message sources from a data folder
 * and writes several things under a temporary root. On the program drive it writes the compiled
 * field tables. On the archive drive it writes the .BTR tables and the archive folders. It also
 * writes registry values, profile ini files and a demo user with a program entry.
 * `CheckInstallOptions` validates the options and normalises them in place, `LayoutOf` derives
 * every folder from them, and `DemoCommandLine` formats the options as the program's command line.
 * Each fixture test starts from a fresh `TempRootTest` root whose drive letters map to folders
 * (`root_.Drive`). The command tests run the built tool through the shell and check its exit
 * status and standard output.
 */
#include "installation.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "platform/paths.h"
#include "dictionary_compiler.h"
#include "dictionary_source.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// IVA set: archive file 1 with record length 10 and key 1 of length 4, and table 1 of length 10
// with field 1 at offset 0, length 4 and field 2 at offset 4, length 6; the dictionary-load test
// reads these numbers back.
constexpr const char* kIva =
    "set IVA\n"
    "file 1 IVA001.BTR ARC reclen=10\n"
    "key 1 1 1:4:0:99\n"
    "table 1 file=1 len=10\n"
    "field 1 1 0 4 1\n"
    "field 1 2 4 6 1\n";
// DMV set: table 801 with file=0 and one eight-byte field of type 2; its table number must not
// reappear in IVA, as SetsMayNotShareATable checks.
constexpr const char* kDmv =
    "set DMV\n"
    "table 801 file=0 len=8\n"
    "field 801 1 0 8 2\n";
constexpr const char* kMessages = "90067 48 Pulsanti non ammessi.\n95149 48 Cartella %1 non trovata in %2.\n";

// SetUp writes both dictionary sources and the messages under root/data and sets only
// `data_folder`, so every other option keeps its default: program drive C, archive drive D, root
// IVASUITE and company 001, as the first test finds.
class InstallationTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    data_ = root_.path() / "data";
    root_.WriteFile(data_ / "dictionary" / "iva.dict", kIva);
    root_.WriteFile(data_ / "dictionary" / "dmv.dict", kDmv);
    root_.WriteFile(data_ / "messages.txt", kMessages);
    options_.data_folder = data_.string();
  }

  // `progress_` is cleared so a second `Run` in one test does not stack its progress lines on the
  // first run's.
  bool Run(std::string* error) {
    progress_.clear();
    return Install(options_, &progress_, error);
  }

  fs::path Host(const std::string& drive_relative, char drive) const { return root_.Drive(drive) / drive_relative; }

  fs::path data_;
  InstallOptions options_;
  std::vector<std::string> progress_;
};

TEST_F(InstallationTest, CreatesTheWholeInstallation) {
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;

  const fs::path program = root_.Drive('C') / "IVASUITE" / "2020" / "IVA-2020";
  const fs::path base = root_.Drive('D') / "IVASUITE" / "2020" / "IVA-2020";
  for (const char* name : {"VET_IVA.TAB", "ILI_IVA.TAB", "VET_DMV.TAB", "ILI_DMV.TAB"}) {
    EXPECT_TRUE(fs::is_regular_file(program / name)) << name;
  }
  for (const char* name : {"FIL_IVA.BTR", "IND_IVA.BTR", "TAB_IVA.BTR", "CMB_IVA.BTR", "FIL_DMV.BTR", "IND_DMV.BTR",
                           "TAB_DMV.BTR", "CMB_DMV.BTR", "MSGTAB.BTR"}) {
    EXPECT_TRUE(fs::is_regular_file(base / "TABELLE" / name)) << name;
  }
  for (const char* name : {"001", "LOG", "ELAB", "TMP", "CFG"}) {
    EXPECT_TRUE(fs::is_directory(base / "ARCHIVI" / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(root_.Drive('C') / "EXPORT"));
  EXPECT_TRUE(fs::is_empty(root_.Drive('C') / "EXPORT"));

  // The field-description files are the compiled sets.
  DictionarySource iva;
  // Compiling the same source in-process gives the expected bytes, so the comparison follows the
  // compiler without fixed expected contents.
  ASSERT_TRUE(ParseDictionarySource(kIva, "iva.dict", "IVA", &iva).empty());
  CompiledDictionary compiled = CompileDictionary(iva);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(program / "VET_IVA.TAB"), compiled.field_descriptors);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(program / "ILI_IVA.TAB"), compiled.field_index);

  // The value is read under the archive drive "D:" and holds the root folder name with its
  // terminating NUL, not the full path.
  std::optional<platform::RegValue> root_path = platform::RegistryRead(
      platform::RegHive::LocalMachine, "SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath", "D:");
  ASSERT_TRUE(root_path.has_value());
  EXPECT_EQ(root_path->type, platform::RegType::String);
  EXPECT_EQ(root_path->bytes, std::string("IVASUITE") + '\0');
  EXPECT_FALSE(platform::DefaultPrinterName().empty());
  // The programs started outside the drives start in the program folder.
  EXPECT_EQ(platform::RecordedProgramFolder(), "C:\\IVASUITE\\2020\\IVA-2020");

  // Both ini files sit in the suite folder on the program drive and name the archive drive for the
  // user database and the archives.
  EXPECT_EQ(platform::GetProfileString("Drive", "DbUtenti", "", "C:\\IVASUITE\\DrvUte.ini"), "D:");
  EXPECT_EQ(platform::GetProfileString("Drive", "ArchiviUNC", "", "C:\\IVASUITE\\drvArc.ini"), "D:");

  // The user database opens in the users folder on the archive drive; the demo user's IVA2020
  // entry splits the install into program drive, archive drive and the drive-less program base.
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "D:\\IVASUITE\\")) << db.LastError();
  std::optional<users::UmUser> user = db.GetUserByNumber(kDemoUserNumber);
  ASSERT_TRUE(user.has_value());
  std::optional<users::ProgramEntryMap> programs = db.GetUserPrograms(kDemoUserNumber);
  ASSERT_TRUE(programs.has_value());
  ASSERT_EQ(programs->count("IVA2020"), 1u);
  const users::ProgramEntry& entry = programs->at("IVA2020");
  EXPECT_EQ(entry.Drive, "C:");
  EXPECT_EQ(entry.ArchiveDrive, "D:");
  EXPECT_EQ(entry.CompletePath, "\\IVASUITE\\2020\\IVA-2020");
}

// The program's own dictionary load reads what the install wrote.
TEST_F(InstallationTest, TheProgramLoadsTheInstalledDictionary) {
  // Adds table 300, a child of table 1 with a flag key and one coded field with a value list; the
  // load below shows each value padded to the field length of 10, so "ALFA" becomes "ALFA" plus
  // six spaces.
  root_.WriteFile(data_ / "dictionary" / "iva.dict",
                  std::string(kIva) +
                      "table 300 file=1 len=10 parent=1 flagkey=4\nfield 300 1 0 10 1 coded\n"
                      "values 300 1 desc=Lista ALFA BETA\n");
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;
  // The archive context and the dictionary are process-wide. The context is saved and pointed at
  // the installed drives and base, and the dictionary and message loader are reset so only the
  // installed files are read; both are restored at the end.
  archive::ArchiveContext& context = archive::Context();
  archive::ArchiveContext saved = context;
  context.archive_drive = "D:";
  context.program_drive = "C:";
  context.program_base = "\\IVASUITE\\2020\\IVA-2020";
  archive::ResetDictionary();
  archive::SetMessageLoader(nullptr);
  ASSERT_TRUE(archive::LoadFieldDictionary("IVA", "C:"));
  ASSERT_TRUE(archive::LoadFieldDictionary("DMV", "C:"));
  ASSERT_TRUE(archive::LoadDescriptors("IVA"));
  ASSERT_TRUE(archive::LoadDescriptors("DMV"));

  EXPECT_EQ(archive::TableFile(1), 1);
  EXPECT_EQ(archive::TableLength(300), 10);
  EXPECT_EQ(archive::ParentTable(300), 1);
  EXPECT_TRUE(archive::IsMovementTable(300));
  EXPECT_EQ(archive::TableLength(801), 8);
  EXPECT_EQ(archive::FieldCount(1), 2);
  EXPECT_EQ(archive::FieldCount(801), 1);
  archive::FieldDescriptorInfo field;
  ASSERT_TRUE(archive::FieldDescriptorOf(1, 2, field));
  EXPECT_EQ(field.offset, 4);
  EXPECT_EQ(field.length, 6);
  ASSERT_TRUE(archive::FieldDescriptorOf(801, 1, field));
  EXPECT_EQ(field.type, 2);
  EXPECT_EQ(archive::KeyLength(1, 1), 4);
  const archive::ComboEntry* combo = archive::FindCombo(300, 1);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->value_list, "ALFA      BETA      ");
  archive::ResetDictionary();
  context = saved;
}

// An archive holding only the empty folders of a previous install does not count as holding files,
// so the second run needs no force.
TEST_F(InstallationTest, ARepeatedInstallOverAnEmptyArchiveNeedsNoForce) {
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;
  ASSERT_TRUE(Run(&error)) << error;
}

// After a first install, a file in company folder 001 makes the next run fail, and the removed
// MSGTAB.BTR is not written back, which shows the check comes before any write. With force, the
// run deletes the file but keeps its folder and writes the tables again.
TEST_F(InstallationTest, RefusesAnArchiveWithFilesUnlessForced) {
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;
  const fs::path declaration = root_.Drive('D') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "001" / "IVA001.BTR";
  root_.WriteFile(declaration, "user data");
  const fs::path message_file = root_.Drive('D') / "IVASUITE" / "2020" / "IVA-2020" / "TABELLE" / "MSGTAB.BTR";
  fs::remove(message_file);

  EXPECT_FALSE(Run(&error));
  EXPECT_NE(error.find("the archive D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI already holds files (001/IVA001.BTR)"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("--force"), std::string::npos);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(declaration), "user data");
  EXPECT_FALSE(fs::exists(message_file)) << "nothing may be written when the install is refused";

  options_.force = true;
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_FALSE(fs::exists(declaration));
  EXPECT_TRUE(fs::is_directory(declaration.parent_path()));
  EXPECT_TRUE(fs::exists(message_file));
}

TEST_F(InstallationTest, SourceFaultsStopBeforeAnythingIsWritten) {
  root_.WriteFile(data_ / "dictionary" / "dmv.dict", std::string(kDmv) + "field 801 3 0 1 1\n");
  std::string error;
  EXPECT_FALSE(Run(&error));
  EXPECT_NE(error.find("dmv.dict:4: field 801.3 does not follow field 801.1 (expected progressive 2)"),
            std::string::npos)
      << error;
  EXPECT_FALSE(fs::exists(root_.path() / "drives"));
  EXPECT_FALSE(fs::exists(root_.path() / "registry.reg"));
}

// Table 1 is declared in iva.dict too; the whole error is exactly this one message, naming both
// sets.
TEST_F(InstallationTest, SetsMayNotShareATable) {
  root_.WriteFile(data_ / "dictionary" / "dmv.dict", "set DMV\ntable 1 file=0 len=4\n");
  std::string error;
  EXPECT_FALSE(Run(&error));
  EXPECT_EQ(error, "table 1 is in both sets IVA and DMV");
}

// A lower-case 'e' is accepted as drive E. Company "12" becomes folder 012, and "g:/dati export"
// becomes G:\dati export. On the command line the space turns into '~' and the company is printed
// without leading zeros.
TEST_F(InstallationTest, OtherDrivesRootAndCompany) {
  options_.program_drive = 'e';
  options_.archive_drive = 'F';
  options_.root_path = "\\SUITE\\";
  options_.company = "12";
  options_.export_folder = "g:/dati export";
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_TRUE(fs::is_regular_file(root_.Drive('E') / "SUITE" / "2020" / "IVA-2020" / "VET_IVA.TAB"));
  EXPECT_TRUE(fs::is_directory(root_.Drive('F') / "SUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "012"));
  EXPECT_TRUE(fs::is_directory(root_.Drive('G') / "dati export"));
  EXPECT_TRUE(fs::is_regular_file(root_.Drive('E') / "SUITE" / "DrvUte.ini"));
  std::optional<platform::RegValue> root_path = platform::RegistryRead(
      platform::RegHive::LocalMachine, "SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath", "F:");
  ASSERT_TRUE(root_path.has_value());
  EXPECT_EQ(root_path->bytes, std::string("SUITE") + '\0');
  EXPECT_EQ(platform::RecordedProgramFolder(), "E:\\SUITE\\2020\\IVA-2020");
  ASSERT_TRUE(CheckInstallOptions(options_, &error));
  EXPECT_EQ(DemoCommandLine(options_, 1), "E F G:\\dati~export 12 0 0 0 1 0");
}

// Each case is either accepted or refused with an exact message. A root of "..", one with a ".."
// part, one with a drive, or an empty root is refused. The company must be 1 to 999. The export
// folder needs a drive letter and may hold neither '~', which stands for a space on the command
// line, nor "..".
TEST(InstallOptionsTest, ChecksAndNormalises) {
  struct Case {
    char program, archive;
    const char* root;
    const char* company;
    const char* export_folder;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {'C', 'D', "IVASUITE", "001", "C:\\EXPORT", nullptr},
      {'1', 'D', "IVASUITE", "001", "C:\\EXPORT", "a drive is one letter A to Z"},
      {'C', 'D', "..", "001", "C:\\EXPORT", "root path '..' is not a path of plain folder names"},
      {'C', 'D', "A\\..\\B", "001", "C:\\EXPORT", "root path 'A\\..\\B' is not a path of plain folder names"},
      {'C', 'D', "D:\\X", "001", "C:\\EXPORT", "root path 'D:\\X' is not a path of plain folder names"},
      {'C', 'D', "", "001", "C:\\EXPORT", "root path '' is not a path of plain folder names"},
      {'C', 'D', "IVASUITE", "0", "C:\\EXPORT", "company '0' is not a number 1 to 999"},
      {'C', 'D', "IVASUITE", "1000", "C:\\EXPORT", "company '1000' is not a number 1 to 999"},
      {'C', 'D', "IVASUITE", "abc", "C:\\EXPORT", "company 'abc' is not a number 1 to 999"},
      {'C', 'D', "IVASUITE", "001", "EXPORT", "export folder 'EXPORT' is not a Windows path such as C:\\EXPORT"},
      {'C', 'D', "IVASUITE", "001", "C:\\A~B",
       "export folder 'C:\\A~B' holds a name that cannot be passed on the command line"},
      {'C', 'D', "IVASUITE", "001", "C:\\..\\X",
       "export folder 'C:\\..\\X' holds a name that cannot be passed on the command line"},
  };
  for (const Case& c : cases) {
    InstallOptions options;
    options.program_drive = c.program;
    options.archive_drive = c.archive;
    options.root_path = c.root;
    options.company = c.company;
    options.export_folder = c.export_folder;
    std::string error;
    bool ok = CheckInstallOptions(options, &error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.root << " " << c.company << " " << c.export_folder;
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_TRUE(ok) << error;
    }
  }
}

// The check normalises in place: "7" becomes "007" and "c:/export dati/iva" becomes "C:\export
// dati\iva". `LayoutOf` then joins the drives C and D and the root IVASUITE with "2020\IVA-2020"
// into each folder below. A bare drive root such as "e:\" keeps its backslash.
TEST(InstallOptionsTest, LayoutAndCommandLine) {
  InstallOptions options;
  options.company = "7";
  options.export_folder = "c:/export dati/iva";
  std::string error;
  ASSERT_TRUE(CheckInstallOptions(options, &error)) << error;
  EXPECT_EQ(options.company, "007");
  EXPECT_EQ(options.export_folder, "C:\\export dati\\iva");
  InstallLayout layout = LayoutOf(options);
  EXPECT_EQ(layout.program_base, "\\IVASUITE\\2020\\IVA-2020");
  EXPECT_EQ(layout.suite_folder, "C:\\IVASUITE\\");
  EXPECT_EQ(layout.users_folder, "D:\\IVASUITE\\");
  EXPECT_EQ(layout.program_folder, "C:\\IVASUITE\\2020\\IVA-2020");
  EXPECT_EQ(layout.tables_folder, "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE");
  EXPECT_EQ(layout.company_folder, "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\007");
  EXPECT_EQ(DemoCommandLine(options, 1), "C D C:\\export~dati\\iva 7 0 0 0 1 0");

  options.export_folder = "e:\\";
  ASSERT_TRUE(CheckInstallOptions(options, &error)) << error;
  EXPECT_EQ(options.export_folder, "E:\\");
}

// The command as the demo script runs it: its last line is the command line of a run.
struct Result {
  // Stays -1 when the command could not be started or did not end with a normal exit.
  int status = -1;
  std::string out;
};

Result RunTool(const std::string& arguments) {
  Result result;
  // Standard error is thrown away, so `out` holds only standard output; the arguments go through
  // the shell unquoted and so split at spaces.
  std::string command = std::string(DATMOVE_TOOL_BINARY) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  // `WEXITSTATUS` means something only after a normal exit, so a tool killed by a signal gives -1.
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Trailing newlines are dropped first, so "a\nb\n" gives "b" rather than an empty string; text
// without a newline comes back whole.
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t newline = trimmed.rfind('\n');
  return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

class InstallCommandTest : public testsupport::TempRootTest {};

// Runs the real tool on its reference data under root/machine. The last output line must be the
// demo command line for company 1, and the dump must read back one record of TAB_DMV.BTR.
TEST_F(InstallCommandTest, ReferenceDataInstallsAndEndsWithTheCommandLine) {
  const std::string root = (root_.path() / "machine").string();
  Result first = RunTool("install --root " + root);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(LastLine(first.out), "C D C:\\EXPORT 1 0 0 0 1 0");
  EXPECT_TRUE(fs::is_regular_file(fs::path(root) / "drives" / "d" / "IVASUITE" / "2020" / "IVA-2020" / "TABELLE" /
                                  "MSGTAB.BTR"));

  // The dump lists what the install wrote.
  Result dump = RunTool("dump " + root + "/drives/d/IVASUITE/2020/IVA-2020/TABELLE/TAB_DMV.BTR --text --limit 1");
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_NE(dump.out.find("record length 54"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("1 record listed"), std::string::npos) << dump.out;

  // A file under ARCHIVI/LOG, outside any company folder, is enough to make a plain install exit
  // 1; `--force` then exits 0 and prints the same command line.
  root_.WriteFile(fs::path(root) / "drives" / "d" / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG" / "X.TXT",
                  "log");
  EXPECT_EQ(RunTool("install --root " + root).status, 1);
  Result forced = RunTool("install --root " + root + " --force");
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(LastLine(forced.out), "C D C:\\EXPORT 1 0 0 0 1 0");
}

// Usage faults exit with 2: an option without its value, company 0, a two-letter drive, an extra
// argument, and other subcommands missing their arguments.
TEST_F(InstallCommandTest, WrongUsageExitsWithTwo) {
  EXPECT_EQ(RunTool("install --company").status, 2);
  EXPECT_EQ(RunTool("install --company 0").status, 2);
  EXPECT_EQ(RunTool("install --program-drive CD").status, 2);
  EXPECT_EQ(RunTool("install extra").status, 2);
  EXPECT_EQ(RunTool("dict --source").status, 2);
  EXPECT_EQ(RunTool("messages --source x").status, 2);
  EXPECT_EQ(RunTool("dump").status, 2);
}

}  // namespace
}  // namespace tools

namespace {

// The data folder: the setting names it alone; without it the tool finds one that holds
// the dictionaries (here the source tree's, whatever the build folder).
TEST(DataFolderTest, TheSettingWinsAndTheDefaultHoldsTheDictionaries) {
  // The setting is overwritten each time, and one naming a missing folder yields "" rather than a
  // fallback. Once it is unset, the default search must still find a folder holding
  // dictionary/iva.dict.
  testsupport::TempRoot root;
  const std::filesystem::path data = root.path() / "reference";
  std::filesystem::create_directories(data / "dictionary");
  ::setenv(tools::kDataFolderVariable, data.c_str(), 1);
  EXPECT_EQ(tools::FindDataFolder(), data.string());
  ::setenv(tools::kDataFolderVariable, (root.path() / "missing").c_str(), 1);
  EXPECT_EQ(tools::FindDataFolder(), "") << "a setting that names no data folder is not passed over";
  ::unsetenv(tools::kDataFolderVariable);
  const std::string found = tools::FindDataFolder();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(found) / "dictionary" / "iva.dict")) << found;
}

}  // namespace
