/*
 * Checks the env settings readers against files in a temporary root: ReadIniText's section and key
 * matching on raw text, ReadRegistryValue's handling of each registry value type, InstallationRoot
 * with its warning box, ReadIniValue and WriteIniValue round trips with the write-failure message,
 * and the two switches DebugMessagesOn and ProfileSwitchOn. The SettingsTest fixture saves the
 * global archive context in SetUp and restores it in TearDown. It also binds its own EnvState for
 * the test's life and records every message box, so each test can assert exactly which boxes
 * appeared. Registry data is written as a .reg export file under the temporary root, always behind
 * the editor header line.
 */
#include "env/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "archive/context.h"
#include "env/box_recorder.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "platform/message_box.h"
#include "support/temp_root.h"

namespace env {
namespace {

namespace fs = std::filesystem;
using envtest::BoxRecorder;
using envtest::MessageRecord;

// Every registry file the fixture writes starts with this header and a blank line, in CRLF form
// like the rest of the test texts.
const std::string kRegHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
// Section header under which InstallationRoot looks up a drive; tests append one value line after
// it, such as "D:"="IVASUITE".
const std::string kRootSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath]\r\n";

TEST(ReadIniTextTest, Cases) {
  struct Case {
    const char* label;
    std::string text;
    const char* section;
    const char* key;
    bool found;
    std::string value;
  };
  // The cases fix the matching rules. Section and key names compare in any case. The key is the
  // whole trimmed text before the first = and the value is the trimmed rest. The first matching
  // line wins. A later section header deselects the section until it comes back. The brackets must
  // enclose the name exactly, with no blanks inside.
  const Case cases[] = {
      {"blanks around, any case", "[A]\r\nk = v\r\n", "a", "K", true, "v"},
      {"last line without line end", "[Instance]\r\nName=SRV01", "Instance", "Name", true, "SRV01"},
      {"first match wins", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", true, "1"},
      {"value keeps later =", "[A]\r\nconn = a=b;c=d \r\n", "A", "conn", true, "a=b;c=d"},
      {"empty value is found", "[A]\r\nk=\r\n", "A", "k", true, ""},
      {"other section deselects", "[A]\r\n[B]\r\nk=b\r\n", "A", "k", false, "unchanged"},
      {"section comes back", "[A]\r\nx=1\r\n[B]\r\nk=b\r\n[a]\r\nk=a\r\n", "A", "k", true, "a"},
      {"section line trimmed", "  [A]  \r\n  k=v\r\n", "A", "k", true, "v"},
      {"blanks inside brackets count", "[ A ]\r\nk=v\r\n", "A", "k", false, "unchanged"},
      {"key outside any section", "k=v\r\n[A]\r\n", "A", "k", false, "unchanged"},
      {"a line without = is skipped", "[A]\r\nk\r\nk=v\r\n", "A", "k", true, "v"},
      {"key is the whole part before the first =", "[A]\r\nkk=v\r\n", "A", "k", false, "unchanged"},
      {"not a section line without closing bracket", "[A]\r\n[B\r\nk=v\r\n", "A", "k", true, "v"},
      {"LF line ends", "[A]\nk=v\n", "A", "k", true, "v"},
      {"empty text", "", "A", "k", false, "unchanged"},
      {"Windows-1252 letters compare in any case", "[CITT\xC0]\r\nk=v\r\n", "citt\xE0", "k", true, "v"},
  };
  for (const Case& c : cases) {
    // The value starts as "unchanged" so a miss proves ReadIniText leaves the out value untouched,
    // not just that it returns false.
    std::string value = "unchanged";
    EXPECT_EQ(ReadIniText(c.text, c.section, c.key, value), c.found) << c.label;
    EXPECT_EQ(value, c.value) << c.label;
  }
}

// Fixture for tests that touch files; saving and restoring the archive context lets a test change
// the archive drive or program base without affecting the next test.
class SettingsTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override { saved_ = archive::Context(); }
  void TearDown() override { archive::Context() = saved_; }
  void WriteRegistry(const std::string& body) const {
    // Every write replaces the whole file, so a test writes all its sections in one call.
    root_.WriteFile(root_.path() / "registry.reg", kRegHeader + body);
  }
  // Collects every message box shown while the test runs; assertions read boxes() from it.
  BoxRecorder recorder_;
  // The test's own env state, bound while it lives.
  EnvState env_;
  // Declared after env_, so the binding is made after env_ is built and undone before env_ is
  // destroyed.
  EnvStateBinding env_binding_{env_};
  archive::ArchiveContext saved_;
};

TEST_F(SettingsTest, ReadRegistryValueByType) {
  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\X]\r\n"
      "\"text\"=\"IVASUITE\"\r\n"
      "\"bare\"=hex(1):49,56,41\r\n"
      "\"two\"=hex(1):41,00,00\r\n"
      "\"expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"bytes\"=hex:01,02,ff\r\n"
      "\"number\"=dword:0000000a\r\n"
      "\"negative\"=dword:ffffffff\r\n"
      "\"big\"=hex(5):01,00,00,00\r\n"
      "\"multi\"=hex(7):61,00,00,00,00,00\r\n"
      "\"long\"=\"" +
      std::string(1500, 'x') + "\"\r\n");
  using Kind = RegistryValue::Kind;
  struct Case {
    const char* name;
    Kind kind;
    std::string text;
    int32_t number;
  };
  // A text value loses at most one trailing NUL, so "two" keeps one. A hex(2) value comes back
  // unexpanded, and plain hex bytes come back as raw text. A dword is signed, so ffffffff reads as
  // -1. A multi-string value reads as nothing. Text longer than 1024 characters is cut to 1024.
  const Case cases[] = {
      {"text", Kind::kText, "IVASUITE", 0},
      {"bare", Kind::kText, "IVA", 0},                 // stored without its NUL: returned whole
      {"two", Kind::kText, std::string("A\0", 2), 0},  // only one final NUL goes
      {"expand", Kind::kText, "%A%", 0},
      {"bytes", Kind::kText, "\x01\x02\xFF", 0},
      {"number", Kind::kNumber, "", 10},
      {"negative", Kind::kNumber, "", -1},
      {"big", Kind::kNumber, "", 1},  // the 4 bytes read little-endian whatever the type says
      {"multi", Kind::kNothing, "", 0},
      {"long", Kind::kText, std::string(1024, 'x'), 0},
      {"missing", Kind::kNothing, "", 0},
  };
  for (const Case& c : cases) {
    RegistryValue v = ReadRegistryValue(platform::RegHive::LocalMachine, "X", c.name);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.text, c.text) << c.name;
    EXPECT_EQ(v.number, c.number) << c.name;
  }
  // AsText renders a number as its decimal digits, and an absent key gives the empty string;
  // neither case shows a box.
  EXPECT_EQ(ReadRegistryValue(platform::RegHive::LocalMachine, "X", "number").AsText(), "10");
  EXPECT_EQ(ReadRegistryValue(platform::RegHive::LocalMachine, "Y", "text").AsText(), "");
  EXPECT_TRUE(recorder_.boxes().empty());
}

// The drive lookup ignores the case of the drive letter. An absent drive returns empty and shows
// one warning box naming the drive, even when the drive part is only a colon.
TEST_F(SettingsTest, InstallationRootAndItsWarning) {
  WriteRegistry(kRootSection + "\"D:\"=\"IVASUITE\"\r\n");
  EXPECT_EQ(InstallationRoot("D:"), "IVASUITE");
  EXPECT_EQ(InstallationRoot("d:"), "IVASUITE");
  EXPECT_TRUE(recorder_.boxes().empty());
  EXPECT_EQ(InstallationRoot("E:"), "");
  EXPECT_EQ(InstallationRoot(":"), "");
  ASSERT_EQ(recorder_.boxes().size(), 2u);
  EXPECT_EQ(recorder_.boxes()[0].text, "Nel drive E: non \xE8 stata eseguita nessuna installazione del programma");
  EXPECT_EQ(recorder_.boxes()[0].style, platform::kMbIconWarning);
  EXPECT_EQ(recorder_.boxes()[1].text, "Nel drive : non \xE8 stata eseguita nessuna installazione del programma");
}

// With no registry file at all, values read as nothing and InstallationRoot still shows its single
// warning.
TEST_F(SettingsTest, MissingRegistryFileReadsAsEmpty) {
  EXPECT_EQ(ReadRegistryValue(platform::RegHive::LocalMachine, kInstalledRootKey, "D:").kind,
            RegistryValue::Kind::kNothing);
  EXPECT_EQ(InstallationRoot("D:"), "");
  EXPECT_EQ(recorder_.boxes().size(), 1u);  // the warning only
}

// root_.Drive('d') maps D: to a folder in the temporary root so the Windows-style path resolves. A
// missing file reads as empty. Section and key match in any case. Passing 100 as the fourth
// argument cuts the 150-character value to 99 characters.
TEST_F(SettingsTest, IniValuesReadAndWritten) {
  root_.Drive('d');
  const std::string file = "D:\\prova.ini";
  EXPECT_EQ(ReadIniValue("S", "k", file), "");  // missing file
  ASSERT_TRUE(WriteIniValue("S", "k", file, "valore"));
  ASSERT_TRUE(WriteIniValue("S", "long", file, std::string(150, 'y')));
  EXPECT_EQ(ReadIniValue("s", "K", file), "valore");
  EXPECT_EQ(ReadIniValue("S", "long", file, 100), std::string(99, 'y'));
  EXPECT_EQ(ReadIniValue("S", "other", file), "");
  EXPECT_TRUE(recorder_.boxes().empty());
}

// A plain file stands where the folder should be, so the write beneath it fails. The failure
// returns false and shows message 90045, with %1, %2 and %3 filled with the file, the key and the
// value.
TEST_F(SettingsTest, FailedIniWriteShowsMessage90045) {
  LoadMessageRecords({MessageRecord(90045, platform::kMbIconWarning, "Errore scrittura file %1 chiave %2 valore %3")});
  root_.WriteFile(root_.Drive('d') / "plain", "a file, not a folder");
  const std::string file = "D:\\plain\\x.ini";
  EXPECT_FALSE(WriteIniValue("ARCHIVE", "BUILD", file, "13"));
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].number, 90045);
  EXPECT_EQ(recorder_.boxes()[0].text, "Errore scrittura file D:\\plain\\x.ini chiave BUILD valore 13");
}

// Options.ini is looked up in the installed root that the registry gives for the archive drive,
// here D:\IVASUITE. Its AbilitaMessaggiDebug turns debug on with any non-empty value other than 0.
// A kpscapture.ini naming a program under [Ambiente] turns it on even over a 0 in Options.ini.
TEST_F(SettingsTest, DebugMessagesSwitch) {
  WriteRegistry(kRootSection + "\"D:\"=\"IVASUITE\"\r\n");
  archive::Context().archive_drive = "D:";
  const fs::path kps = root_.Drive('c') / "WINDOWS" / "kpscapture.ini";
  const fs::path options = root_.Drive('d') / "IVASUITE" / "Options.ini";
  struct Case {
    const char* label;
    const char* kpscapture;  // nullptr: no file
    const char* options;     // nullptr: no file
    bool on;
  };
  const Case cases[] = {
      {"no files", nullptr, nullptr, false},
      {"debug 0", nullptr, "[OPTIONS]\r\nAbilitaMessaggiDebug=0\r\n", false},
      {"debug 1", nullptr, "[OPTIONS]\r\nAbilitaMessaggiDebug=1\r\n", true},
      {"debug any text", nullptr, "[options]\r\nabilitamessaggidebug=si\r\n", true},
      {"debug empty", nullptr, "[OPTIONS]\r\nAbilitaMessaggiDebug=\r\n", false},
      {"kpscapture names a program", "[Ambiente]\r\nprogramma=DATMOVE\r\n", "[OPTIONS]\r\nAbilitaMessaggiDebug=0\r\n",
       true},
      {"kpscapture empty value", "[Ambiente]\r\nprogramma=\r\n", nullptr, false},
  };
  for (const Case& c : cases) {
    // Both files are removed first, so each case sees only the files it writes itself.
    fs::remove(kps);
    fs::remove(options);
    if (c.kpscapture) root_.WriteFile(kps, c.kpscapture);
    if (c.options) root_.WriteFile(options, c.options);
    EXPECT_EQ(DebugMessagesOn(), c.on) << c.label;
  }
  EXPECT_TRUE(recorder_.boxes().empty());
}

// The switch follows whether profile.ini exists in ARCHIVI\CFG under the archive drive plus
// program base. An archive drive that is not there turns the switch off without showing any box.
TEST_F(SettingsTest, ProfileSwitch) {
  archive::ArchiveContext& context = archive::Context();
  context.archive_drive = "D:";
  context.program_base = "\\IVASUITE\\2020\\IVA-2020";
  const fs::path cfg = root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "CFG";
  fs::create_directories(cfg);
  EXPECT_FALSE(ProfileSwitchOn());
  root_.WriteFile(cfg / "profile.ini", "");
  EXPECT_TRUE(ProfileSwitchOn());  // any case of the name

  context.archive_drive = "Q:";  // a drive that is not there
  EXPECT_FALSE(ProfileSwitchOn());
  EXPECT_TRUE(recorder_.boxes().empty());
}

// The line is the current date and time, a dash, the bracketed tag and the text; the regex checks
// only the shape, since the clock values change from run to run.
TEST(ProfileErrorLineTest, Format) {
  std::string line = ProfileErrorLine("Periferica non disponibile");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d\d/\d\d/\d{4} \d\d\.\d\d\.\d\d - \[EsisteFileProfileINI\] Periferica non disponibile)")))
      << line;
}

}  // namespace
}  // namespace env
