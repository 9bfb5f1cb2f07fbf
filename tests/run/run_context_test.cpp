/*
 * Checks how a run's context is derived from its command line, and how the context then answers
 * path and switch questions from its fields. Most tests build the context through FromLine, so
 * they exercise splitting and derivation together. A few tests call the word parsers directly.
 * Word N of the line is words[N-1], so word 4, the company, is words[3].
 */
#include "run/run_context.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/command_line.h"
#include "run/startup.h"

namespace run {
namespace {

// Splits the line by kCommandWords and derives the context from the resulting words; the count
// that SplitCommandLine writes back is ignored.
RunContext FromLine(const std::string& line) {
  int count = 0;
  std::vector<std::string> words;
  SplitCommandLine(count, words, kCommandWords, line);
  return DeriveRunContext(words);
}

TEST(RunContextTest, CommandLines) {
  struct Case {
    const char* line;
    const char* program_drive;
    const char* archive_drive;
    const char* export_path;  // ExportFilePath("")
    const char* company_code;
    int16_t user_number;
    const char* mode;
    bool no_locks;
  };
  // Drive words keep only their first letter, in its own case, plus a colon, so "cdrive" gives
  // "c:". In the export word a tilde stands for a blank, "/" becomes "\", and the folder always
  // ends in a backslash; a bare drive such as "E" names its root. A company word outside 1 to 999
  // falls back to "001". The mode is "1" when word 8 gives a user number. No locks are taken only
  // when word 9 is 1 and that user number is not zero.
  const Case cases[] = {
      {"C D C:\\EXPORT~DATI\\IVA 1 0 0 1 5 1", "C:", "D:", "C:\\EXPORT DATI\\IVA\\", "001", 5, "1", true},
      {"cdrive dd C:\\EXPORT\\ 7 1 1 0 0 1", "c:", "d:", "C:\\EXPORT\\", "007", 0, "0", false},  // 9 without user
      {"C D E 12 0 0 1 3 0", "C:", "D:", "E:\\", "012", 3, "1", false},
      {"C D E:\\ 12 0 0 1 3 0", "C:", "D:", "E:\\", "012", 3, "1", false},
      {"C D E: 0 0 0 1 3 2", "C:", "D:", "E:\\", "001", 3, "1", false},
      {"C D ~X\\A~B~ 1000 0 0 1 3 1", "C:", "D:", " :\\A B \\", "001", 3, "1", true},
      // "/" separates like "\".
      {"C D C:/EXPORT/DATI 1 0 0 1 5 1", "C:", "D:", "C:\\EXPORT\\DATI\\", "001", 5, "1", true},
      {"C D c:\\export/dati~x/ 1 0 0 1 5 1", "C:", "D:", "c:\\export\\dati x\\", "001", 5, "1", true},
      {"C D E:/ 12 0 0 1 3 0", "C:", "D:", "E:\\", "012", 3, "1", false},
      {"C D C:\\X  7 0 0 1 5 1", "C:", "D:", "C:\\X\\", "001", 1, "1", false},  // two blanks: words shift
      {"-EMBEDDING", ":", ":", ":\\", "001", 0, "0", false},
      {"", ":", ":", ":\\", "001", 0, "0", false},
  };
  for (const Case& c : cases) {
    RunContext context = FromLine(c.line);
    EXPECT_EQ(context.program_drive, c.program_drive) << c.line;
    EXPECT_EQ(context.archive_drive, c.archive_drive) << c.line;
    EXPECT_EQ(context.ExportFilePath(""), c.export_path) << c.line;
    EXPECT_EQ(CompanyCodeOf(context.words[3]), c.company_code) << c.line;
    EXPECT_EQ(context.company_code, "001") << c.line;  // taken from word 4 only after the start checks
    EXPECT_EQ(context.user_number, c.user_number) << c.line;
    EXPECT_EQ(context.UserNumberMode(), c.mode) << c.line;
    EXPECT_EQ(context.TakesNoLocks(), c.no_locks) << c.line;
  }
}

// The export folder is kept as a drive letter without its colon and a directory that begins and
// ends with a backslash. ExportFilePath joins the drive, a colon, the directory and the file name.
TEST(RunContextTest, ExportFilesAreAddressedFromTheExportFolder) {
  RunContext context = FromLine("C D C:\\EXPORT~DATI\\IVA 1 0 0 1 5 1");
  EXPECT_EQ(context.ExportFilePath("IVADAT"), "C:\\EXPORT DATI\\IVA\\IVADAT");
  EXPECT_EQ(context.export_folder.drive, "C");
  EXPECT_EQ(context.export_folder.directory, "\\EXPORT DATI\\IVA\\");
}

// Only a leading letter counts as a drive: an empty word, a tilde, a digit, a backslash or a colon
// in first place gives kNoDrive. After a drive and colon must come a separator or nothing.
TEST(RunContextTest, WhatKeepsWordThreeFromNamingAFolder) {
  const std::pair<const char*, ExportWordFault> cases[] = {
      {"C:\\EXPORT", ExportWordFault::kNone},
      {"C:/EXPORT", ExportWordFault::kNone},
      {"c:\\export~dati\\iva", ExportWordFault::kNone},
      {"E", ExportWordFault::kNone},   // the root of drive E
      {"E:", ExportWordFault::kNone},  // the same
      {"E:\\", ExportWordFault::kNone},
      {"", ExportWordFault::kNoDrive},
      {"~", ExportWordFault::kNoDrive},
      {"~X\\A", ExportWordFault::kNoDrive},
      {"1", ExportWordFault::kNoDrive},
      {"\\EXPORT", ExportWordFault::kNoDrive},
      {":\\EXPORT", ExportWordFault::kNoDrive},
      // What a shell leaves of C:\EXPORT and C:\EXPORT~DATI\IVA given unquoted.
      {"C:EXPORT", ExportWordFault::kNoSeparatorAfterDrive},
      {"C:EXPORT~DATIIVA", ExportWordFault::kNoSeparatorAfterDrive},
      {"C:~", ExportWordFault::kNoSeparatorAfterDrive},
  };
  for (const auto& [word, fault] : cases) EXPECT_EQ(ExportWordFaultOf(word), fault) << word;
}

// The leading numeric text is read as a number, exponent and fraction included, and checked
// against 1 to 999 before it is cut to its integer part and zero-padded. So "7.9" gives "007" and
// "1e2" gives "100", but "999.5" lies above 999 and falls back to "001".
TEST(RunContextTest, CompanyCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "001"},
      {"1000", "001"},
      {"abc", "001"},
      {"7", "007"},
      {"12", "012"},
      {"999", "999"},
      {"0012", "012"},
      {"12abc", "012"},
      {"-5", "001"},
      {"", "001"},
      {"0.5", "001"},
      {"7.9", "007"},
      {"1e2", "100"},
      {"999.5", "001"},
      {"1\\..\\..", "001"},
      {"5\\..", "005"},
      {"99999999999999999999", "001"},
  };
  for (const auto& [word, code] : cases) EXPECT_EQ(CompanyCodeOf(word), code) << word;
}

// A fraction is rounded half to even, so "2.5" gives 2 and "3.5" gives 4. A value outside the
// int16_t range, or a word with no leading number, gives 0.
TEST(RunContextTest, UserNumberIsASixteenBitValue) {
  const std::pair<const char*, int16_t> cases[] = {
      {"5", 5},           {"0", 0},      {"abc", 0},         {"7x", 7},  {"-3", -3}, {"32767", 32767}, {"32768", 0},
      {"-32768", -32768}, {"-32769", 0}, {"99999999999", 0}, {"2.5", 2}, {"3.5", 4}, {"1e999", 0},     {"", 0},
      {"+12", 12},        {"0005", 5},
  };
  for (const auto& [word, number] : cases) EXPECT_EQ(Int16Value(word), number) << word;
}

// Words 5, 6 and 7 are kept as raw text, and word 9 sets lock_switch. Word 9 counts by numeric
// value, so "1.0" with user 5 takes no locks.
TEST(RunContextTest, SwitchesOfWordsFiveToNine) {
  RunContext context = FromLine("C D E 1 1 01 1 5 1.0");
  EXPECT_TRUE(context.OptionRowsOn());
  EXPECT_TRUE(context.AccumulateOn());  // numeric value 1
  EXPECT_TRUE(context.LogOutputOn());
  EXPECT_TRUE(context.TakesNoLocks());
  context = FromLine("C D E 1 01 x 2 0 1");
  EXPECT_FALSE(context.OptionRowsOn());  // the text must be "1"
  EXPECT_FALSE(context.AccumulateOn());
  EXPECT_FALSE(context.LogOutputOn());
  EXPECT_TRUE(context.lock_switch);
  EXPECT_FALSE(context.TakesNoLocks());  // without a user number the run still locks
  context.user_number = 7;               // the user who signed in: word 8 still gave none
  EXPECT_FALSE(context.TakesNoLocks());
  EXPECT_EQ(context.option_rows, "01");
  EXPECT_EQ(context.accumulate_option, "x");
  EXPECT_EQ(context.log_output, "2");
}

// Words 1 to 7 must be present and non-empty. A double blank leaves word 5 empty, and a line of
// six words lacks word 7.
TEST(RunContextTest, BlankWordCheck) {
  EXPECT_FALSE(AnyRequiredWordBlank(FromLine("C D E 1 0 0 1 0 0")));
  EXPECT_FALSE(AnyRequiredWordBlank(FromLine("C D E 1 0 0 1")));  // words 8 and 9 are not checked
  EXPECT_TRUE(AnyRequiredWordBlank(FromLine("C D E 1  0 1 0 0")));
  EXPECT_TRUE(AnyRequiredWordBlank(FromLine("C D E 1 0 0")));
  EXPECT_TRUE(AnyRequiredWordBlank(FromLine("-EMBEDDING")));
}

// Every folder hangs off program_base without a drive. The log, work, temp, settings and company
// folders lie under the archive folder, and the tables folder lies beside it. Only ProgramFolder
// prefixes the program drive.
TEST(RunContextTest, PathsOfTheDataModel) {
  RunContext context = FromLine("C D E 1 0 0 1 5 1");
  context.program_base = ProgramBaseFor("IVASUITE");
  EXPECT_EQ(context.program_base, "\\IVASUITE\\2020\\IVA-2020");
  EXPECT_EQ(context.ArchiveFolder(), "\\IVASUITE\\2020\\IVA-2020\\ARCHIVI");
  EXPECT_EQ(context.LogFolder(), "\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\LOG");
  EXPECT_EQ(context.WorkFolder(), "\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\ELAB");
  EXPECT_EQ(context.TempFolder(), "\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\TMP");
  EXPECT_EQ(context.SettingsFolder(), "\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\CFG");
  EXPECT_EQ(context.CompanyFolderPattern(), "\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\xxx");
  EXPECT_EQ(context.TablesFolder(), "\\IVASUITE\\2020\\IVA-2020\\TABELLE");
  EXPECT_EQ(context.ProgramFolder(), "C:\\IVASUITE\\2020\\IVA-2020");
}

}  // namespace
}  // namespace run
