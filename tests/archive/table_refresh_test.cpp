/*
 * Tests RefreshTables, which compares the program's version and build in LASTVER.INI with the
 * archive's in ArcVer.Ini. When the program's version is past the archive's, or the versions are
 * equal and its build is higher, it copies the files listed in the setup folder's Setup.Xml.
 * Tables entries go to TABELLE, and Release entries go to ARCHIVI for the releases the two
 * versions span. The copy runs under the exclusive lock taken through TableRefreshServices and
 * writes COPYTAB.LOG. The program version and build are recorded in ArcVer.Ini only when every
 * listed file is copied; otherwise an error box is shown.
 */
#include "archive/table_refresh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/context.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/spare_files.h"
#include "platform/text.h"
#include "recman/recman_harness.h"
#include "recman/store_space.h"
#include "support/archive_fixture.h"
#include "support/temp_root.h"

namespace archive {
namespace {

namespace fs = std::filesystem;

// A function-local static lets RecordBox, a free function that cannot reach the fixture, collect
// the boxes; SetUp clears it.
std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}
void RecordBox(int32_t, int32_t style, const std::string& text) {
  // Only the icon bits of the style (mask 0xF0) are compared with the error icon; every other box
  // is tagged "other: ".
  Boxes().push_back(((style & 0xF0) == platform::kMbIconError ? "error: " : "other: ") + text);
}

// The error box text expected whenever some listed file could not be copied.
const std::string kCopyFailed =
    "error: Copia dei files delle tabelle non avvenuta. Riavviare tutte le postazioni client/server e riaccedere "
    "al programma.";

class TableRefreshTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    ArchiveContext& context = Context();
    // The context is reset before the drives are set, so nothing from an earlier test remains.
    context = ArchiveContext{};
    context.archive_drive = "D:";
    context.program_drive = "C:";
    context.program_base = "\\IVASUITE\\2020\\IVA-2020";
    Boxes().clear();
    platform::SetMessageBoxObserver(&RecordBox);
    // The lock counts its calls and grants or refuses as lock_granted_ says, so a test can refuse
    // the lock.
    services_.lock_program_exclusive = [this] {
      ++locks_;
      return lock_granted_;
    };
    services_.unlock_program_exclusive = [this] { ++unlocks_; };
    // The service receives the file before the value, but WriteProfileString takes the value
    // before the file, so the arguments are reordered here.
    services_.write_ini_value = [](const std::string& section, const std::string& key, const std::string& file,
                                   const std::string& value) {
      return platform::WriteProfileString(section, key, value, file);
    };
    // Shared folders used by entries marked VELLDB="Y": files come from the setup one and land in
    // the archive one.
    services_.shared_db_archive_folder = "D:\\IVASUITE\\DBCOMUNE";
    services_.shared_db_setup_folder = "C:\\IVASUITE\\DBCOMUNE_SETUP";
  }
  void TearDown() override {
    // The observer is removed so that boxes shown by later tests are not recorded into this list.
    platform::SetMessageBoxObserver(nullptr);
    Context() = ArchiveContext{};
  }

  // Windows paths on drives C: and D: map onto these folders under the temporary root.
  fs::path ProgramFolder() const { return root_.Drive('c') / "IVASUITE" / "2020" / "IVA-2020"; }
  fs::path Setup() const { return ProgramFolder() / "SETUP"; }
  fs::path ArchiveFolder() const { return root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI"; }
  fs::path Tables() const { return root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "TABELLE"; }
  fs::path Log() const { return ArchiveFolder() / "LOG" / "COPYTAB.LOG"; }

  // The program's version goes in section APPLICATION and the archive's in section ARCHIVE, each
  // with a version and a build.
  void Versions(const std::string& program_version, int program_build, const std::string& archive_version,
                int archive_build) {
    root_.WriteFile(ProgramFolder() / "LASTVER.INI", "[APPLICATION]\r\nVERSION=" + program_version +
                                                         "\r\nBUILD=" + std::to_string(program_build) + "\r\n");
    root_.WriteFile(ArchiveFolder() / "ArcVer.Ini",
                    "[ARCHIVE]\r\nVERSION=" + archive_version + "\r\nBUILD=" + std::to_string(archive_build) + "\r\n");
  }
  void SetupXml(const std::string& inner) { root_.WriteFile(Setup() / "Setup.Xml", "<Files>" + inner + "</Files>"); }
  std::string ArchiveBuild() const {
    // Read through the Windows path, so the check goes through the same drive mapping
    // RefreshTables writes through.
    return platform::GetProfileString("ARCHIVE", "BUILD", "", "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\ArcVer.Ini");
  }
  std::string LogText() const { return testsupport::TempRoot::ReadFile(Log()); }
  // "C:" is the drive of the program folder.
  bool Refresh() { return RefreshTables("C:", services_); }

  TableRefreshServices services_;
  testsupport::MessageRecorder messages_;
  bool lock_granted_ = true;
  int locks_ = 0;
  int unlocks_ = 0;
};

TEST(CompareVersionsTest, Answers) {
  struct Case {
    const char* first;
    const char* second;
    int answer;
  } cases[] = {
      {"1.2.3.4", "1.2.3.4", kVersionEqual}, {"1.2", "1.2.0.0", kVersionEqual},
      {" 1. 2 ", "1.2", kVersionEqual},      {"0.0.0.0", "0.0.0.0", kVersionEqual},
      {"1.10", "1.9", kVersionFirstNewer},   {"2.0.0.1", "2.0.0.0", kVersionFirstNewer},
      {"1.9", "1.10", kVersionSecondNewer},  {"1", "1.0.0.1", kVersionSecondNewer},
      {"", "1.0", kVersionInvalid},          {"1.a", "1.0", kVersionInvalid},
      {"1..2", "1.0", kVersionInvalid},      {"1.0", "-1", kVersionInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.first, c.second), c.answer) << c.first << " / " << c.second;
}

TEST_F(TableRefreshTest, WithoutSetupFolderThereIsNothingToDo) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  // Without a SETUP folder the refresh succeeds with no lock and no log; the test still expects
  // TABELLE to exist afterwards.
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(locks_, 0);
  EXPECT_FALSE(fs::exists(Log()));
  EXPECT_TRUE(fs::is_directory(Tables()));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TableRefreshTest, EqualBuildsCopyNothing) {
  Versions("1.0.0.0", 12, "1.0.0.0", 12);
  root_.WriteFile(Setup() / "TAB1.BTR", "new");
  SetupXml("<Tables><File VALUE=\"TAB1.BTR\"/></Tables>");
  EXPECT_TRUE(Refresh());
  // Same version and same build: no lock is taken and nothing is copied.
  EXPECT_EQ(locks_, 0);
  EXPECT_FALSE(fs::exists(Tables() / "TAB1.BTR"));
  EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(TableRefreshTest, AnArchivePastTheProgramOrAnUnreadableVersionGoesOn) {
  // A newer archive version and an unreadable one both end the refresh with success before the
  // lock; the second pass reuses the first pass's files.
  for (const char* archive_version : {"2.0.0.0", "x.y"}) {
    Versions("1.0.0.0", 13, archive_version, 12);
    root_.WriteFile(Setup() / "TAB1.BTR", "new");
    SetupXml("<Tables><File VALUE=\"TAB1.BTR\"/></Tables>");
    EXPECT_TRUE(Refresh()) << archive_version;
    EXPECT_EQ(locks_, 0) << archive_version;
  }
}

TEST_F(TableRefreshTest, AMissingTableFileFailsAndKeepsTheOldBuild) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  root_.WriteFile(Setup() / "TAB1.BTR", "new table");
  // The first entry is copied, MANCA.BTR is absent, and the entry with an empty VALUE adds no log
  // line, so the log holds exactly two lines.
  SetupXml("<Tables><File VALUE=\"TAB1.BTR\" READONLY=\"Y\"/><File VALUE=\"MANCA.BTR\"/><File VALUE=\"\"/></Tables>");
  EXPECT_FALSE(Refresh());
  EXPECT_EQ(LogText(),
            "OK: copia del file TAB1.BTR avvenuta correttamente\r\n"
            "* Errore: il file MANCA.BTR non \xE8 presente nella cartella setup\r\n");
  // The table copied before the failure stays replaced, while the build stays at 12.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(Tables() / "TAB1.BTR"), "new table");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], kCopyFailed);
  EXPECT_EQ(ArchiveBuild(), "12");
  // The lock is taken and released once even when the refresh fails.
  EXPECT_EQ(locks_, 1);
  EXPECT_EQ(unlocks_, 1);
}

TEST_F(TableRefreshTest, ASuccessfulRefreshRecordsTheProgramVersion) {
  Versions(" 1.0.0.0 ", 13, "1.0.0.0", 12);
  root_.WriteFile(Setup() / "TAB1.BTR", "new table");
  root_.WriteFile(Tables() / "TAB1.BTR", "old table");
  // The old table is read-only, and the copy still replaces it; READONLY="Y" makes the new one
  // read-only again.
  platform::SetFileAttributes("D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\TAB1.BTR", platform::kAttrReadOnly);
  // Attribute names in any case.
  SetupXml("<Tables><File value=\"TAB1.BTR\" ReadOnly=\"Y\"/></Tables>");
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(testsupport::TempRoot::ReadFile(Tables() / "TAB1.BTR"), "new table");
  auto attributes = platform::FileAttributes("D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\TAB1.BTR");
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(*attributes & platform::kAttrReadOnly);
  EXPECT_EQ(ArchiveBuild(), "13");
  EXPECT_EQ(platform::GetProfileString("ARCHIVE", "VERSION", "", "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\ArcVer.Ini"),
            "1.0.0.0");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(unlocks_, 1);
  // No temporary file is left beside the table once the process ends.
  platform::RemoveSpares();
  int files = 0;
  // Only regular files are counted, so TABELLE must hold the table alone.
  for (const auto& entry : fs::directory_iterator(Tables())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(TableRefreshTest, ReleaseFilesReplaceExistingOnesOnlyWithOverwrite) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  root_.WriteFile(Setup() / "KEEP.DAT", "setup keep");
  root_.WriteFile(Setup() / "SUB" / "OVER.DAT", "setup over");
  root_.WriteFile(Setup() / "FRESH.DAT", "setup fresh");
  // KEEP.DAT already exists without OVERWRITE, so it stays untouched and gets no log line.
  // SUB\OVER.DAT is replaced because of OVERWRITE="Y", and FRESH.DAT, which does not exist yet, is
  // copied. A release equal to both versions applies when the build is newer.
  root_.WriteFile(ArchiveFolder() / "KEEP.DAT", "archive keep");
  root_.WriteFile(ArchiveFolder() / "SUB" / "OVER.DAT", "archive over");
  SetupXml(
      "<Tables/><Releases><Release VALUE=\"1.0.0.0\">"
      "<File VALUE=\"KEEP.DAT\"/><File VALUE=\"SUB\\OVER.DAT\" OVERWRITE=\"Y\"/><File VALUE=\"FRESH.DAT\"/>"
      "</Release></Releases>");
  EXPECT_TRUE(Refresh()) << LogText();
  EXPECT_EQ(testsupport::TempRoot::ReadFile(ArchiveFolder() / "KEEP.DAT"), "archive keep");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(ArchiveFolder() / "SUB" / "OVER.DAT"), "setup over");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(ArchiveFolder() / "FRESH.DAT"), "setup fresh");

  std::string log = LogText();
  EXPECT_EQ(log.find("KEEP.DAT"), std::string::npos) << log;
  EXPECT_NE(log.find("OK: copia del file SUB\\OVER.DAT avvenuta correttamente\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("OK: copia del file FRESH.DAT avvenuta correttamente\r\n"), std::string::npos) << log;
  // "--- dd/MM/yyyy hh:mm:ss - Inizio Aggiornamento versione: 1.0.0.0 -----------------------------"
  size_t start = log.find(" - Inizio Aggiornamento versione: 1.0.0.0 -----------------------------\r\n");
  size_t end = log.find(" - Fine   Aggiornamento versione: 1.0.0.0 -----------------------------\r\n");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_EQ(log.compare(0, 4, "--- "), 0);
  // "--- " plus the 19-character "dd/MM/yyyy hh:mm:ss" stamp puts the start text at offset 23; the
  // copy lines fall between the start and end lines.
  EXPECT_EQ(start, 4u + 19u);
  EXPECT_LT(start, log.find("OVER.DAT"));
  EXPECT_GT(end, log.find("FRESH.DAT"));
}

TEST_F(TableRefreshTest, ReleasesApplyBetweenTheArchiveAndTheProgramVersion) {
  // The archive's build 30 is above the program's 5, yet version 1.2 is past 1.0, so the refresh
  // runs and records build 5.
  Versions("1.2.0.0", 5, "1.0.0.0", 30);
  for (const char* name : {"R10.DAT", "R11.DAT", "R12.DAT", "R13.DAT", "SHARED.DAT"})
    root_.WriteFile(Setup() / name, name);
  root_.WriteFile(root_.Drive('c') / "IVASUITE" / "DBCOMUNE_SETUP" / "SHARED.DAT", "shared");
  SetupXml(
      "<Releases>"
      "<Release VALUE=\"1.0\"><File VALUE=\"R10.DAT\"/></Release>"
      "<Release VALUE=\"1.1\"><File VALUE=\"R11.DAT\"/><File VALUE=\"SHARED.DAT\" VELLDB=\"Y\"/></Release>"
      "<Release VALUE=\"1.2\"><File VALUE=\"R12.DAT\"/></Release>"
      "<Release VALUE=\"1.3\"><File VALUE=\"R13.DAT\"/></Release>"
      "<Release VALUE=\"\"><File VALUE=\"R13.DAT\"/></Release>"
      "</Releases>");
  EXPECT_TRUE(Refresh()) << LogText();
  // Release 1.0, the archive's own version, does not apply; 1.1 and 1.2 do; 1.3, past the program,
  // and the release with an empty version do not.
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "R10.DAT"));
  EXPECT_TRUE(fs::exists(ArchiveFolder() / "R11.DAT"));
  EXPECT_TRUE(fs::exists(ArchiveFolder() / "R12.DAT"));
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "R13.DAT"));
  // The VELLDB="Y" file is taken from the shared setup folder into the shared archive folder, not
  // ARCHIVI; the SETUP copy of that name is not used.
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "SHARED.DAT"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(root_.Drive('d') / "IVASUITE" / "DBCOMUNE" / "SHARED.DAT"), "shared");
  EXPECT_EQ(ArchiveBuild(), "5");
}

TEST_F(TableRefreshTest, AReleaseFileOutsideTheSetupFolderIsRefused) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  root_.WriteFile(ProgramFolder() / "SECRET.DAT", "outside");
  // Three paths leave SETUP: one through the parent folder, one from the drive root and one with a
  // drive. Each gets the "impossibile copiare" log line rather than the line for a missing file,
  // and the build stays 12.
  SetupXml(
      "<Releases><Release VALUE=\"1.0.0.0\">"
      "<File VALUE=\"..\\SECRET.DAT\"/><File VALUE=\"\\IVASUITE\\X.DAT\"/><File VALUE=\"C:\\X.DAT\"/>"
      "</Release></Releases>");
  EXPECT_FALSE(Refresh());
  EXPECT_FALSE(fs::exists(ArchiveFolder().parent_path() / "SECRET.DAT"));
  std::string log = LogText();
  EXPECT_NE(log.find("* Errore: impossibile copiare il file ..\\SECRET.DAT\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("* Errore: impossibile copiare il file \\IVASUITE\\X.DAT\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("* Errore: impossibile copiare il file C:\\X.DAT\r\n"), std::string::npos) << log;
  EXPECT_EQ(ArchiveBuild(), "12");
}

TEST_F(TableRefreshTest, OnlyRegularFilesOfTheSetupFolderAreCopied) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  const fs::path outside = root_.path() / "elsewhere";
  root_.WriteFile(outside / "SECRET.DAT", "secret");
  root_.WriteFile(Setup() / "TAB1.BTR", "new table");
  // A link is refused even when it points to a file inside SETUP, as the TWIN.BTR entry below
  // expects.
  fs::create_symlink(outside / "SECRET.DAT", Setup() / "OUT.BTR");
  fs::create_symlink(Setup() / "TAB1.BTR", Setup() / "TWIN.BTR");  // a link, even inside
  fs::create_symlink(outside, Setup() / "SUB");
  // Links to files outside or inside SETUP, a linked folder, a FIFO and a link to a device are
  // each logged as absent from setup; only the regular TAB1.BTR is copied.
  ASSERT_EQ(::mkfifo((Setup() / "PIPE.DAT").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Setup() / "ZERO.DAT");
  SetupXml(
      "<Tables><File VALUE=\"TAB1.BTR\"/><File VALUE=\"OUT.BTR\"/><File VALUE=\"TWIN.BTR\"/></Tables>"
      "<Releases><Release VALUE=\"1.0.0.0\">"
      "<File VALUE=\"SUB\\SECRET.DAT\"/><File VALUE=\"PIPE.DAT\"/><File VALUE=\"ZERO.DAT\"/>"
      "</Release></Releases>");
  EXPECT_FALSE(Refresh());
  std::string log = LogText();
  EXPECT_NE(log.find("OK: copia del file TAB1.BTR avvenuta correttamente\r\n"), std::string::npos) << log;
  for (const char* value : {"OUT.BTR", "TWIN.BTR", "SUB\\SECRET.DAT", "PIPE.DAT", "ZERO.DAT"}) {
    EXPECT_NE(log.find(std::string("* Errore: il file ") + value + " non \xE8 presente nella cartella setup\r\n"),
              std::string::npos)
        << value << "\n"
        << log;
  }
  EXPECT_EQ(testsupport::TempRoot::ReadFile(Tables() / "TAB1.BTR"), "new table");
  EXPECT_FALSE(fs::exists(Tables() / "OUT.BTR"));
  EXPECT_FALSE(fs::exists(Tables() / "TWIN.BTR"));
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "SUB"));
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "PIPE.DAT"));
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "ZERO.DAT"));
  EXPECT_EQ(ArchiveBuild(), "12");
}

TEST_F(TableRefreshTest, ALockThatCannotBeTakenCopiesNothing) {
  // With the lock refused, the refresh fails before anything else: no copy, no log and no unlock.
  lock_granted_ = false;
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  root_.WriteFile(Setup() / "TAB1.BTR", "new");
  SetupXml("<Tables><File VALUE=\"TAB1.BTR\"/></Tables>");
  EXPECT_FALSE(Refresh());
  EXPECT_EQ(unlocks_, 0);
  EXPECT_FALSE(fs::exists(Tables() / "TAB1.BTR"));
  EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(TableRefreshTest, AnUnreadableSetupDescriptionFailsWithoutLogging) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  // Setup.Xml is cut off, so it cannot be parsed.
  root_.WriteFile(Setup() / "Setup.Xml", "<Files><Tables>");
  EXPECT_FALSE(Refresh());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "error: Errore nella lettura del file Setup.Xml");
  EXPECT_FALSE(fs::exists(Log()));
  // One unlock shows the lock was already taken when Setup.Xml was read.
  EXPECT_EQ(unlocks_, 1);
  EXPECT_EQ(ArchiveBuild(), "12");
}

TEST_F(TableRefreshTest, MissingVersionFilesReadAsVersionZero) {
  // No ArcVer.Ini: version 0.0.0.0 and build 0; the program's 0.0.0.0 build 1 refreshes.
  root_.Drive('d');
  root_.WriteFile(ProgramFolder() / "LASTVER.INI", "[APPLICATION]\r\nBUILD=1\r\n");
  root_.WriteFile(Setup() / "TAB1.BTR", "new");
  SetupXml("<Tables><File VALUE=\"TAB1.BTR\"/></Tables>");
  EXPECT_TRUE(Refresh()) << LogText();
  EXPECT_EQ(ArchiveBuild(), "1");
  EXPECT_EQ(platform::GetProfileString("ARCHIVE", "VERSION", "", "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\ArcVer.Ini"),
            "0.0.0.0");
}

// The setup's record files on both stores: on the files they are copied on the disk as
// every other file; on a server they go into the store (nothing on the disk), and the
// setup's other files still go to the disk.
enum class ArchiveStore { kFiles, kServer };

class TableRefreshStoreTest : public TableRefreshTest, public ::testing::WithParamInterface<ArchiveStore> {
 protected:
  void SetUp() override {
    TableRefreshTest::SetUp();
    // Both folders exist before MakeTable writes record files into them.
    fs::create_directories(Setup());
    fs::create_directories(Tables());
    if (GetParam() == ArchiveStore::kServer) {
      archive_store_.postgres = true;
      // The schema is named from the test name with prefix "tr_", so each server test starts from
      // its own fresh schema.
      archive_store_.conninfo = testsupport::PgFreshSchema(
          testsupport::PgSchemaName("tr_", ::testing::UnitTest::GetInstance()->current_test_info()->name()));
      ASSERT_FALSE(archive_store_.conninfo.empty());
    }
  }
  void TearDown() override {
    uint32_t length = 0;
    // The record manager and its store choice are reset before the base fixture restores the
    // context.
    BTRCALL(recman::op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
    recman::ResetStoreChoice();
    TableRefreshTest::TearDown();
  }

  // A record file of names at `path` (Windows form) in the store `choice`.
  void MakeTable(const recman::StoreChoice& choice, const std::string& path, const std::vector<std::string>& names) {
    // The record manager's store choice applies to every call that follows, so each helper sets it
    // before opening a file.
    recman::UseStore(choice);
    recman_test::Block block;
    // The records are 14 bytes, with one key on bytes 1 to 10 that holds the name.
    ASSERT_EQ(0, block.Create(path, recman_test::MakeSpec(14, {{{1, 10, 0x0000}}})));
    ASSERT_EQ(0, block.Open(path));
    for (const std::string& name : names) {
      std::string record = name;
      record.resize(14, ' ');
      ASSERT_EQ(0, block.Insert(record).status) << name;
    }
    ASSERT_EQ(0, block.Close());
  }
  // The names in the record file at `path` of the archive's store, in key order.
  std::string Names(const std::string& path) {
    recman::UseStore(archive_store_);
    recman_test::Block block;
    // A file that fails to open returns its status as text, so a mismatch shows why.
    if (int st = block.Open(path); st != 0) return "status " + std::to_string(st);
    std::string names;
    for (recman_test::Reply r = block.Get(recman::op::kGetFirst, 0); r.status == 0;
         r = block.Get(recman::op::kGetNext, 0)) {
      // Records come in key order; the 10 key bytes are trimmed of blanks and each name ends with
      // ";".
      names += platform::Trim(r.data.substr(0, 10), " ") + ";";
    }
    block.Close();
    return names;
  }

  static constexpr const char* kSetupTable = "C:\\IVASUITE\\2020\\IVA-2020\\SETUP\\CODICI.BTR";
  static constexpr const char* kTable = "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\CODICI.BTR";
  static constexpr const char* kKept = "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\KEPT.BTR";
  static constexpr const char* kReplaced = "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\REPLACED.BTR";
  // Default-constructed, it is the file store; the server case fills it in SetUp.
  recman::StoreChoice archive_store_;  // the files unless the server
};

TEST_P(TableRefreshStoreTest, SetupRecordFilesArriveInTheArchivesStore) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  // The setup files are always record files on the file store, while the archive's existing files
  // go into the store under test.
  const recman::StoreChoice files;
  ASSERT_NO_FATAL_FAILURE(MakeTable(files, kSetupTable, {"ALFA", "BETA"}));
  ASSERT_NO_FATAL_FAILURE(MakeTable(files, "C:\\IVASUITE\\2020\\IVA-2020\\SETUP\\KEPT.BTR", {"NEW"}));
  ASSERT_NO_FATAL_FAILURE(MakeTable(files, "C:\\IVASUITE\\2020\\IVA-2020\\SETUP\\REPLACED.BTR", {"NEW"}));
  ASSERT_NO_FATAL_FAILURE(MakeTable(archive_store_, kKept, {"OLD"}));
  ASSERT_NO_FATAL_FAILURE(MakeTable(archive_store_, kReplaced, {"OLD"}));
  root_.WriteFile(Setup() / "NOTE.TXT", "a text of the setup");
  SetupXml(
      "<Tables><File VALUE=\"CODICI.BTR\" READONLY=\"Y\"/><File VALUE=\"NOTE.TXT\"/></Tables>"
      "<Releases><Release VALUE=\"1.0.0.0\">"
      "<File VALUE=\"KEPT.BTR\"/><File VALUE=\"REPLACED.BTR\" OVERWRITE=\"Y\"/>"
      "</Release></Releases>");
  // RefreshTables writes through the store chosen last, so the archive's store is chosen before
  // the call.
  recman::UseStore(archive_store_);
  EXPECT_TRUE(Refresh()) << LogText();

  EXPECT_EQ(Names(kTable), "ALFA;BETA;");
  // KEPT.BTR exists and has no OVERWRITE, so it keeps "OLD" and is not logged; REPLACED.BTR takes
  // the setup's "NEW".
  EXPECT_EQ(Names(kKept), "OLD;");
  EXPECT_EQ(Names(kReplaced), "NEW;");
  // NOTE.TXT is not a record file and lands on the disk in both stores.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(Tables() / "NOTE.TXT"), "a text of the setup");
  std::string log = LogText();
  for (const char* value : {"CODICI.BTR", "NOTE.TXT", "REPLACED.BTR"}) {
    EXPECT_NE(log.find(std::string("OK: copia del file ") + value + " avvenuta correttamente\r\n"), std::string::npos)
        << value << "\n"
        << log;
  }
  EXPECT_EQ(log.find("KEPT.BTR"), std::string::npos) << log;
  EXPECT_EQ(ArchiveBuild(), "13");
  if (GetParam() == ArchiveStore::kFiles) {
    // On the files the copy is the setup's file byte for byte, read-only.
    EXPECT_EQ(testsupport::TempRoot::ReadFile(Tables() / "CODICI.BTR"),
              testsupport::TempRoot::ReadFile(Setup() / "CODICI.BTR"));
    auto attributes = platform::FileAttributes(kTable);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(*attributes & platform::kAttrReadOnly);
  } else {
    // On the server nothing of the record files is on the disk.
    EXPECT_FALSE(fs::exists(Tables() / "CODICI.BTR"));
    EXPECT_FALSE(fs::exists(ArchiveFolder() / "REPLACED.BTR"));
  }
}

TEST_P(TableRefreshStoreTest, ARecordFileInUseFailsTheRefresh) {
  Versions("1.0.0.0", 13, "1.0.0.0", 12);
  ASSERT_NO_FATAL_FAILURE(MakeTable(recman::StoreChoice{}, kSetupTable, {"NEW"}));
  ASSERT_NO_FATAL_FAILURE(MakeTable(archive_store_, kTable, {"OLD"}));
  SetupXml("<Tables><File VALUE=\"CODICI.BTR\"/></Tables>");
  recman::UseStore(archive_store_);
  recman_test::Block user;  // another program's open file
  // Another handle holds the archive's table open for the whole refresh and is closed right after
  // it.
  ASSERT_EQ(0, user.Open(kTable, -4));
  const bool refreshed = Refresh();
  user.Close();
  if (GetParam() == ArchiveStore::kFiles) {
    // On the files the copy replaces the file on the disk regardless, as it always did.
    EXPECT_TRUE(refreshed) << LogText();
    return;
  }
  EXPECT_FALSE(refreshed);
  EXPECT_NE(LogText().find("* Errore: impossibile copiare il file CODICI.BTR\r\n"), std::string::npos) << LogText();
  EXPECT_EQ(Names(kTable), "OLD;");
  EXPECT_EQ(ArchiveBuild(), "12");
}

INSTANTIATE_TEST_SUITE_P(Stores, TableRefreshStoreTest, ::testing::Values(ArchiveStore::kFiles, ArchiveStore::kServer),
                         [](const ::testing::TestParamInfo<ArchiveStore>& info) {
                           // The instances are named Files and Server in the test names.
                           return info.param == ArchiveStore::kFiles ? "Files" : "Server";
                         });

}  // namespace
}  // namespace archive
