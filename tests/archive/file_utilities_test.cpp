/*
 * Checks work-file path building, existence and length queries, copying, free-space lookup and
 * text cleaning. The fixture tests share the archive context with user number 7 and a drive D
 * mapped inside a TempRoot. Free-space results come from a query hook that a test can replace, and
 * the hook is cleared after each test. Errors are expected to come back as return values, and the
 * recorder confirms path building raises no messages.
 */
#include "archive/file_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/context.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/archive_fixture.h"
#include "support/temp_root.h"

namespace {

// This is the archive folder that WorkFilePath puts its per-kind subfolders under in these cases.
constexpr const char* kArchive = "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI";

class FileUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SetTestContext();
    // User number 7 becomes the "007" suffix in the expected paths.
    archive::Context().user_number = 7;
    root_.Drive('d');
  }
  // Removes any injected free-space hook so it does not carry into later tests.
  void TearDown() override { archive::SetFreeSpaceQuery(nullptr); }

  testsupport::TempRoot root_;
  testsupport::MessageRecorder messages_;
};

TEST_F(FileUtilitiesTest, WorkFilePathByKindAndUserFlag) {
  struct Case {
    int kind;
    const char* base;
    const char* extension;
    bool without_user;
    std::string expected;
  };
  const std::string archive = kArchive;
  // Kinds 0 to 3 map to LOG, ELAB, TMP and CFG under the archive, and kind 9 puts the file at the
  // drive root. Unless without_user is set, the user number is appended as three digits. A leading
  // dot on the extension is optional.
  const Case cases[] = {
      {0, "COPYTAB", "LOG", true, archive + "\\LOG\\COPYTAB.LOG"},
      {0, "COPYTAB", "LOG", false, archive + "\\LOG\\COPYTAB007.LOG"},
      {1, "IMPOR", ".TXT", false, archive + "\\ELAB\\IMPOR007.TXT"},
      {2, "WORK", "TMP", true, archive + "\\TMP\\WORK.TMP"},
      {3, "PROFILE", ".INI", true, archive + "\\CFG\\PROFILE.INI"},
      {9, "LOOSE", "TXT", false, "D:\\LOOSE007.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(archive::WorkFilePath(c.kind, c.base, c.extension, c.without_user), c.expected);
    // The folder exists afterwards.
    std::string folder = c.expected.substr(0, c.expected.rfind('\\'));
    // A drive root such as "D:" names a folder only with a trailing backslash, so one is added
    // when the folder is two characters long.
    EXPECT_TRUE(platform::IsFolder(folder.size() == 2 ? folder + "\\" : folder));
  }
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(FileUtilitiesTest, WorkFilePathUsesTheLastThreeDigitsOfTheUser) {
  archive::Context().user_number = 12;
  // 12 is zero-padded to 012.
  EXPECT_EQ(archive::WorkFilePath(0, "IMPANT", "TXT", false), std::string(kArchive) + "\\LOG\\IMPANT012.TXT");
}

TEST_F(FileUtilitiesTest, ExistenceAndLength) {
  root_.WriteFile(root_.Drive('d') / "dati" / "vuoto.txt", "");
  root_.WriteFile(root_.Drive('d') / "dati" / "cinque.txt", "12345");

  EXPECT_TRUE(archive::FileExists("D:\\DATI\\VUOTO.TXT"));  // letter case does not matter
  EXPECT_TRUE(archive::FileExists("D:\\dati"));             // a folder counts
  // The wildcards * and ? are matched against the folder's entries.
  EXPECT_TRUE(archive::FileExists("D:\\dati\\*.txt"));
  EXPECT_TRUE(archive::FileExists("D:\\dati\\c?nque.txt"));
  EXPECT_FALSE(archive::FileExists("D:\\dati\\*.pdf"));
  EXPECT_FALSE(archive::FileExists("D:\\dati\\manca.txt"));
  EXPECT_FALSE(archive::FileExists(""));

  EXPECT_TRUE(archive::FolderExists("D:\\dati\\"));
  EXPECT_TRUE(archive::FolderExists("D:\\dati"));
  EXPECT_FALSE(archive::FolderExists("D:\\altro\\"));
  EXPECT_FALSE(archive::FolderExists(""));

  EXPECT_EQ(archive::FileLength("D:\\dati\\vuoto.txt"), 0);
  EXPECT_EQ(archive::FileLength("D:\\dati\\cinque.txt"), 5);
  // -1 marks a missing file or an empty path, distinct from 0 for an existing empty file.
  EXPECT_EQ(archive::FileLength("D:\\dati\\manca.txt"), -1);
  EXPECT_EQ(archive::FileLength(""), -1);
}

TEST_F(FileUtilitiesTest, CopyFileOverwritesAndReportsErrors) {
  root_.WriteFile(root_.Drive('d') / "a.txt", "nuovo");
  root_.WriteFile(root_.Drive('d') / "b.txt", "vecchio contenuto");
  EXPECT_EQ(archive::CopyFile("D:\\a.txt", "D:\\b.txt"), 0);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(root_.Drive('d') / "b.txt"), "nuovo");
  // A failed copy returns non-zero and creates no target file.
  EXPECT_NE(archive::CopyFile("D:\\manca.txt", "D:\\c.txt"), 0);
  EXPECT_FALSE(archive::FileExists("D:\\c.txt"));
}

TEST_F(FileUtilitiesTest, FreeDiskSpaceKeepsSixtyFourBitsAndAsksForTheDrive) {
  std::string asked;
  // The hook records which drive was asked for and returns 5 GiB plus 3 bytes, above 32 bits.
  // Getting exactly 5368709123 back proves no bits are lost.
  archive::SetFreeSpaceQuery([&](const std::string& drive) -> std::optional<uint64_t> {
    asked = drive;
    return uint64_t{5} * 1024 * 1024 * 1024 + 3;
  });
  EXPECT_EQ(archive::FreeDiskSpace("D:"), 5368709123.0);
  EXPECT_EQ(asked, "D:");
  // A bare letter is turned into "e:" before the query.
  archive::FreeDiskSpace("e");
  EXPECT_EQ(asked, "e:");

  // When the query yields nullopt, the result is 0.
  archive::SetFreeSpaceQuery([](const std::string&) -> std::optional<uint64_t> { return std::nullopt; });
  EXPECT_EQ(archive::FreeDiskSpace("D:"), 0.0);
}

TEST_F(FileUtilitiesTest, FreeDiskSpaceOfARealDrive) { EXPECT_GT(archive::FreeDiskSpace("D:"), 0.0); }

TEST(FileUtilitiesTextTest, RemoveSpacesAndIsBlank) {
  EXPECT_EQ(archive::RemoveSpaces(" 12 345 6 "), "123456");
  EXPECT_EQ(archive::RemoveSpaces(""), "");
  EXPECT_TRUE(archive::IsBlank(""));
  EXPECT_TRUE(archive::IsBlank("   "));
  EXPECT_FALSE(archive::IsBlank(" X "));
}

TEST(FileUtilitiesTextTest, PrintableTextBlanksWhatNoTextLineMayHold) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  const std::string printable = archive::PrintableText(every);
  ASSERT_EQ(printable.size(), 256u);
  for (int byte = 0; byte < 256; ++byte) {
    // Control bytes below 0x20, 0x7F and the five listed bytes become spaces, and every other byte
    // passes through with the length kept.
    const bool blanked =
        byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    EXPECT_EQ(static_cast<unsigned char>(printable[byte]), blanked ? 0x20 : byte) << byte;
  }
  // CR, LF and NUL each become one space, so all 18 characters remain.
  EXPECT_EQ(archive::PrintableText(std::string("RSSMRA\r\n| 9999 |\0X", 18)), "RSSMRA  | 9999 | X");
}

}  // namespace
