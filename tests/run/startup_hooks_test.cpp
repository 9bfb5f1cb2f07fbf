/*
 * Exercises the start-up hooks that build archive paths, read program settings and decide whether
 * last year's data still wait for conversion. HooksTest copies the process-wide archive context,
 * sets drive letters and the program base, and restores the copy afterwards, so every test starts
 * from the same paths. InstalledHooksTest runs an external tool to build an installation, then
 * attaches user 1, loads dictionaries and opens record sets before each test, and closes them in
 * reverse order. The conversion tests add last year's program, data file, marker or options flag
 * one at a time to show how each changes the answer.
 */
#include "run/startup_hooks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/box_recorder.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "env/user_management.h"
#include "support/dictionary_fixture.h"
#include "support/previous_year.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace run {
namespace {

namespace fs = std::filesystem;

// root_.Drive maps a drive letter onto a folder under the temporary root, which is where files
// written for the D: and C: paths land.
class HooksTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // The context is global, so it is copied before any field changes and TearDown can put back
    // exactly what was there.
    saved_ = archive::Context();
    archive::ArchiveContext& context = archive::Context();
    context.archive_drive = "D:";
    context.program_drive = "C:";
    context.program_base = "\\IVASUITE\\2020\\IVA-2020";
    // The disk space check starts enabled so the NOSPACE test can see it switch off.
    context.skip_disk_space_check = false;
  }
  void TearDown() override { archive::Context() = saved_; }
  archive::ArchiveContext saved_;
  // The test's own env state, bound while it lives.
  env::EnvState env_;
  // Declared after env_, so env_ is built before it is bound and outlives the binding on
  // destruction.
  env::EnvStateBinding env_binding_{env_};
  StartupHooks hooks_;
  envtest::BoxRecorder recorder_;
};

TEST_F(HooksTest, FixedAnswers) {
  EXPECT_EQ(UserArchivePath("007"), "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\007");
  // An empty user number falls back to folder 001.
  EXPECT_EQ(UserArchivePath(""), "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001");
  EXPECT_EQ(ExtraArchiveFolder(), "");
  EXPECT_FALSE(ExtraAccessCheck(true));
  EXPECT_FALSE(ExtraAccessCheck(false));
  EXPECT_EQ(ConversionMarkerPath(), "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\FLAGCONV.TXT");
  // Before any settings are read, no code maps to a folder, whether it is empty or longer than
  // three letters, so every lookup gives an empty path.
  for (const char* code : {"ARC", "TAB", "PRG", "TMP", "DB_", "OLD", "", "IVAX"})
    EXPECT_EQ(hooks_.OtherProgramArchivePath(code, "IVA181.BTR"), "") << code;
  EXPECT_EQ(hooks_.ProgramArchiveFolder("ARC"), "");
}

TEST_F(HooksTest, InstallSetsTheArchiveHooks) {
  // Installing stores callbacks in the global context; calling through them shows they reach the
  // hooks, which still answer empty.
  InstallStartupHooks(hooks_);
  const archive::ArchiveContext& context = archive::Context();
  ASSERT_TRUE(context.other_program_archive_path);
  ASSERT_TRUE(context.extra_archive_folder);
  EXPECT_EQ(context.extra_archive_folder(), "");
  EXPECT_EQ(context.other_program_archive_path("ARC", "X.BTR"), "");
}

TEST_F(HooksTest, NoSpaceMarkerSwitchesTheDiskCheckOff) {
  env::CurrentUserRecord user;
  ReadProgramSettings(user);  // no program entry known: the run's archive drive stays
  EXPECT_EQ(archive::Context().archive_drive, "D:");
  EXPECT_FALSE(archive::Context().skip_disk_space_check);
  // Only the presence of an empty NOSPACE.INI in the CFG folder of the run's archive matters, and
  // it takes effect when the settings are read again.
  root_.WriteFile(root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "CFG" / "NOSPACE.INI", "");
  ReadProgramSettings(user);
  EXPECT_TRUE(archive::Context().skip_disk_space_check);
}

// The demo installation of datmove-tool, signed in as user 1, with the dictionaries
// loaded and the record sets open: what the start-up leaves before the export files are
// examined.
class InstalledHooksTest : public HooksTest {
 protected:
  void SetUp() override {
    HooksTest::SetUp();
    // The tool path and the root are quoted for the shell, and all output is discarded, so a
    // failure shows only in the exit status.
    std::string command =
        std::string("'") + DATMOVE_TOOL_BINARY + "' install --root '" + root_.path().string() + "' >/dev/null 2>&1";
    int rc = std::system(command.c_str());
    // WIFEXITED is tested first so WEXITSTATUS is read only for a child that exited rather than
    // one killed by a signal.
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << command;
    ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\2020\\IVA-2020", 1);
    // The previous-year program entry is added before the hooks are installed and the user is
    // attached.
    AddPreviousYearEntry();
    env::InstallMessageServices();
    InstallStartupHooks(hooks_);
    // The user number is set in the context before the attach that uses it.
    archive::Context().user_number = 1;
    // recorder_ collects the message boxes shown, and its text is printed on failure to show why
    // the attach was refused.
    ASSERT_TRUE(env::AttachUserByNumber(env::kVatReturnProcedure, 1, true)) << recorder_.AllText();
    // Both field dictionaries load before either set of descriptors, and record sets open only
    // after all four succeed.
    ASSERT_TRUE(archive::LoadFieldDictionary("IVA", "C:"));
    ASSERT_TRUE(archive::LoadFieldDictionary("DMV", "C:"));
    ASSERT_TRUE(archive::LoadDescriptors("IVA"));
    ASSERT_TRUE(archive::LoadDescriptors("DMV"));
    archive::OpenRecordSets();
    // The front page is made current so tests can check that a conversion check leaves it
    // unchanged.
    archive::SetCurrentTable(schema::front_page::kTable);
  }
  void TearDown() override {
    // Teardown undoes set-up in reverse: files, record sets, dictionary, and the message raiser,
    // before the base restores the context.
    archive::CloseAllFiles();
    archive::CloseRecordSets();
    archive::ResetDictionary();
    archive::SetMessageRaiser(nullptr);
    HooksTest::TearDown();
  }
  // The program entry of the 2019 edition (procedure 18, year mode 2), a right of user 1
  // to it; its program file is not installed.
  void AddPreviousYearEntry() { testsupport::AddPreviousYearProgram(); }
  // The previous-year program folder sits on C: and its archive on D:, in the same layout as the
  // current year.
  fs::path Previous() const { return root_.Drive('c') / "IVASUITE" / "2019" / "IVA-2019"; }
  fs::path PreviousArchive() const { return root_.Drive('d') / "IVASUITE" / "2019" / "IVA-2019" / "ARCHIVI"; }
  // The previous year's program and a company folder whose table-181 file holds
  // `records` records.
  void InstallPreviousYear(const std::string& company, int records) {
    // Only the file's existence matters here; PreviousYearProgramNotInstalled removes it to change
    // the answer.
    root_.WriteFile(Previous() / "IVA2019.EXE", "MZ");
    // Each image is 12 spaces, "181" and 85 copies of a letter that differs per record, 100
    // characters in all.
    std::vector<std::string> images;
    // Key 1 of the file as the dictionary describes it: "181" at offset 12.
    for (int i = 0; i < records; ++i) images.push_back(std::string(12, ' ') + "181" + std::string(85, 'a' + i));
    fs::create_directories(PreviousArchive() / company);
    // The file is written at the program-style path, with D: and backslashes, inside the company
    // folder created just above.
    ASSERT_TRUE(testsupport::WriteRecordFile("D:\\IVASUITE\\2019\\IVA-2019\\ARCHIVI\\" + company + "\\IVA181.BTR", 100,
                                             false, {{{{13, 3, 256 | 1, 0}}}}, images));
  }
};

TEST_F(InstalledHooksTest, ReadProgramSettingsTookTheEntry) {
  // After set-up, the current user's archive drive is D: and its key drive is taken from the
  // program entry for the procedure and user 1.
  EXPECT_EQ(env::CurrentUser().ArchiveDrive, "D:");
  EXPECT_EQ(env::CurrentUser().KeyDrive, env::GetProgramEntry(env::kVatReturnProcedure, 1).KeyDrive);
  // Program codes compare without regard to case; until a conversion check finds a company, the
  // folder ends in xxx.
  EXPECT_EQ(hooks_.ProgramArchiveFolder("IVA"), "D:\\IVASUITE\\2019\\IVA-2019\\ARCHIVI\\xxx");
  EXPECT_EQ(hooks_.ProgramArchiveFolder("iva"), "D:\\IVASUITE\\2019\\IVA-2019\\ARCHIVI\\xxx");
}

TEST_F(InstalledHooksTest, NoPreviousYearNoConversion) {
  // With no previous-year data folder there is nothing to convert, and neither the previous-year
  // folder nor the current table is touched.
  EXPECT_FALSE(hooks_.ConversionNeeded(schema::previous_year::kTable));
  EXPECT_EQ(hooks_.PreviousYearFolder(), "");
  EXPECT_EQ(archive::CurrentTable(), schema::front_page::kTable);
}

TEST_F(InstalledHooksTest, PreviousYearDataWaitForConversion) {
  InstallPreviousYear("003", 1);
  // A different table is made current first, so the restore after the check can be seen.
  archive::SetCurrentTable(schema::section_a::kTable);
  EXPECT_TRUE(hooks_.ConversionNeeded(schema::previous_year::kTable)) << recorder_.AllText();
  // The company folder holding the file becomes the previous-year folder, and both path hooks now
  // point into it.
  EXPECT_EQ(hooks_.PreviousYearFolder(), "003");
  EXPECT_EQ(archive::CurrentTable(), schema::section_a::kTable);  // restored
  EXPECT_EQ(hooks_.ProgramArchiveFolder("IVA"), "D:\\IVASUITE\\2019\\IVA-2019\\ARCHIVI\\003");
  EXPECT_EQ(hooks_.OtherProgramArchivePath("IVA", "IVA181.BTR"),
            "D:\\IVASUITE\\2019\\IVA-2019\\ARCHIVI\\003\\IVA181.BTR");
}

TEST_F(InstalledHooksTest, AnEmptyPreviousYearFileIsNoConversion) {
  // A table-181 file with no records is not enough to need a conversion.
  InstallPreviousYear("001", 0);
  EXPECT_FALSE(hooks_.ConversionNeeded(schema::previous_year::kTable)) << recorder_.AllText();
}

TEST_F(InstalledHooksTest, PreviousYearProgramNotInstalled) {
  InstallPreviousYear("001", 1);
  // Removing only the program turns the answer to false, even though the data are still there.
  fs::remove(Previous() / "IVA2019.EXE");
  EXPECT_FALSE(hooks_.ConversionNeeded(schema::previous_year::kTable));
}

TEST_F(InstalledHooksTest, ConversionMarkerSaysDone) {
  InstallPreviousYear("001", 1);
  // This marker in the current year's archive folder means the conversion is done, and no
  // previous-year folder is recorded.
  root_.WriteFile(root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "FLAGCONV.TXT", "");
  EXPECT_FALSE(hooks_.ConversionNeeded(schema::previous_year::kTable));
  EXPECT_EQ(hooks_.PreviousYearFolder(), "");
}

TEST_F(InstalledHooksTest, ConversionFlagOfTable70SaysDone) {
  InstallPreviousYear("001", 1);
  (void)archive::LoadTableRecord(schema::options::kTable);
  // CONVERTED is set to 1 in the options record image and the record is inserted; a result of 0
  // means the insert succeeded.
  archive::FindRecordSet(schema::options::kTable)->CampoInteger(schema::options::CONVERTED.offset, 1);
  std::string position, key_back;
  ASSERT_EQ(archive::InsertRecord(position, 1, key_back), 0) << recorder_.AllText();
  // With the image and position cleared, ConversionNeeded can only find the flag in the stored
  // record.
  archive::ClearRecordImage(schema::options::kTable);
  archive::ClearRecordPosition(schema::options::kTable);
  EXPECT_FALSE(hooks_.ConversionNeeded(schema::previous_year::kTable));
}

}  // namespace
}  // namespace run
