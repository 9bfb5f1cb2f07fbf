/*
 * Tests the INI reader and writer against a settings file on drive D. The file mixes CR LF line
 * ends, blanks around keys and values, a bracketed section with inner blanks, comments, a line
 * without '=', a key given twice in different case, and no line end after its last line. Reads
 * call GetProfileString with a default and a buffer size. Writes call WriteProfileString, compare
 * the whole file byte for byte, and then read the value back.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const std::string kSettings =
    "; suite settings\r\n"
    "[Drive]\r\n"
    "DbUtenti = D:\\UTENTI \r\n"
    "Empty=\r\n"
    "\r\n"
    "[ OPTIONS ]\r\n"
    "AbilitaMessaggiDebug=1\r\n"
    "Quoted=\"  x  \"\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "Twice=first\r\n"
    "twice=second\r\n"
    "[Other]\r\n"
    "DbUtenti=other";

class ProfileTest : public testsupport::TempRootTest {
 protected:
  // Each test starts from the same settings file; tests name it in other cases, and it is resolved
  // without regard to case.
  void SetUp() override { root_.WriteFile(root_.Drive('d') / "Cfg" / "Settings.ini", kSettings); }
  fs::path Host(const std::string& rel) const { return root_.path() / rel; }
};

TEST_F(ProfileTest, ReadsValuesAsThePrivateProfileReader) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    size_t size;
    const char* expected;
  };
  // Section and key names match without regard to case. Blanks around names and values are
  // trimmed, while quotes keep the blanks inside them. Commented lines and lines without '=' are
  // not seen, and the first of two matching keys wins. The size counts a terminating NUL: with 4,
  // D:\UTENTI is cut to three characters, with 1 to nothing, and a default is cut the same way.
  const Case cases[] = {
      {"Drive", "DbUtenti", "", 100, "D:\\UTENTI"},
      {"DRIVE", "dbutenti", "", 100, "D:\\UTENTI"},
      {"options", "ABILITAMESSAGGIDEBUG", "", 100, "1"},
      {"Drive", "Empty", "def", 100, ""},
      {"Drive", "Missing", "def", 100, "def"},
      {"Nowhere", "DbUtenti", "def", 100, "def"},
      {"OPTIONS", "Commented", "", 100, ""},
      {"OPTIONS", "NoEquals", "def", 100, "def"},
      {"OPTIONS", "Quoted", "", 100, "  x  "},
      {"OPTIONS", "TWICE", "", 100, "first"},
      {"Other", "DbUtenti", "", 100, "other"},
      {"Drive", "DbUtenti", "", 4, "D:\\"},
      {"Drive", "DbUtenti", "", 1, ""},
      {"Drive", "Missing", "default", 4, "def"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetProfileString(c.section, c.key, c.def, "D:\\CFG\\SETTINGS.INI", c.size), c.expected)
        << c.section << "/" << c.key << " size " << c.size;
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
  // A missing file, or a drive with no folder such as Q, gives the default.
  EXPECT_EQ(GetProfileString("Drive", "DbUtenti", "none", "D:\\CFG\\NOTHERE.INI"), "none");
  EXPECT_EQ(GetProfileString("Drive", "DbUtenti", "none", "Q:\\X.INI"), "none");
}

TEST_F(ProfileTest, NameWithoutFolderIsInTheWindowsDirectory) {
  root_.WriteFile(root_.Drive('c') / "Windows" / "KpsCapture.ini", "[Ambiente]\nprogramma=DATMOVE\n");
  // A name without a folder is read and written in C:\Windows, where it is found without regard to
  // case as KpsCapture.ini.
  EXPECT_EQ(GetProfileString("Ambiente", "programma", "", "kpscapture.ini", 100), "DATMOVE");
  ASSERT_TRUE(WriteProfileString("Ambiente", "altro", "1", "kpscapture.ini"));
  // The new key follows the last key of its section and uses the file's LF ends.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(Host("drives/c/Windows/KpsCapture.ini")),
            "[Ambiente]\nprogramma=DATMOVE\naltro=1\n");
}

TEST_F(ProfileTest, WritesKeepEveryOtherLine) {
  struct Case {
    const char* label;
    std::optional<std::string> before;  // nothing: no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  // Each case starts from no file or from the given content. A replaced line is rewritten as
  // key=value without blanks, keeping the existing key's spelling. New keys go after the section's
  // last key, before blank lines, and new sections follow a blank line. The file's line end and
  // UTF-8 mark are kept, with CR LF for new or empty files, and a missing final line end is added
  // before appending. Line breaks in a value become two blanks.
  const Case cases[] = {
      {"replace a key, other lines byte for byte", kSettings, "drive", "DBUTENTI", "E:\\U",
       "; suite settings\r\n[Drive]\r\nDbUtenti=E:\\U\r\nEmpty=\r\n\r\n[ OPTIONS ]\r\n"
       "AbilitaMessaggiDebug=1\r\nQuoted=\"  x  \"\r\n;Commented=1\r\nNoEquals\r\nTwice=first\r\n"
       "twice=second\r\n[Other]\r\nDbUtenti=other"},
      {"new key at the end of its section", kSettings, "Drive", "Nuovo", "7",
       "; suite settings\r\n[Drive]\r\nDbUtenti = D:\\UTENTI \r\nEmpty=\r\nNuovo=7\r\n\r\n[ OPTIONS ]\r\n"
       "AbilitaMessaggiDebug=1\r\nQuoted=\"  x  \"\r\n;Commented=1\r\nNoEquals\r\nTwice=first\r\n"
       "twice=second\r\n[Other]\r\nDbUtenti=other"},
      {"new key in the last section without final line end", kSettings, "OTHER", "k", "v", kSettings + "\r\nk=v\r\n"},
      {"new section appended", kSettings, "APPLICATION", "VERSION", "1.2.3.4",
       kSettings + "\r\n\r\n[APPLICATION]\r\nVERSION=1.2.3.4\r\n"},
      {"LF file stays LF", std::string("[A]\nx=1\n"), "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
      {"LF file, replaced key", std::string("[A]\nx=1\ny=2\n"), "a", "X", "3", "[A]\nx=3\ny=2\n"},
      {"new file uses CR LF", std::nullopt, "APPLICATION", "Build", "12", "[APPLICATION]\r\nBuild=12\r\n"},
      {"empty file", std::string(""), "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"line breaks in a value stay on one line", std::nullopt, "S", "k", "a\r\nb", "[S]\r\nk=a  b\r\n"},
      {"UTF-8 mark kept", std::string("\xEF\xBB\xBF[S]\r\nk=1\r\n"), "s", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
  };
  for (const Case& c : cases) {
    fs::path file = Host("drives/d/Cfg/Write.ini");
    // Removing the file first makes each case independent of the one before.
    fs::remove(file);
    if (c.before) root_.WriteFile(file, *c.before);
    ASSERT_TRUE(WriteProfileString(c.section, c.key, c.value, "d:\\cfg\\Write.ini")) << c.label;
    EXPECT_EQ(testsupport::TempRoot::ReadFile(file), c.after) << c.label;
    // Reading back gives the written value, except for the line-break case, which reads as the two
    // stored blanks.
    EXPECT_EQ(GetProfileString(c.section, c.key, "?", "D:\\Cfg\\Write.ini"),
              std::string(c.value) == "a\r\nb" ? "a  b" : c.value)
        << c.label;
  }
}

TEST_F(ProfileTest, WriteFailsWhereTheFileCannotBeWritten) {
  // A missing folder makes the write fail; it is not created.
  EXPECT_FALSE(WriteProfileString("S", "k", "v", "D:\\NoFolder\\X.INI"));
  fs::path file = Host("drives/d/Cfg/Settings.ini");
  ::chmod(file.c_str(), 0444);
  // With the file read-only the write fails, and the original content stays byte for byte.
  EXPECT_FALSE(WriteProfileString("Drive", "DbUtenti", "x", "D:\\Cfg\\Settings.ini"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(file), kSettings);
}

}  // namespace
}  // namespace platform
