/*
 * Tests a registry kept in a text file, registry.reg under the machine root, in the format of
 * exported registry files. RegistryTest hooks the message box observer so that parse errors shown
 * to the user can be counted and inspected. Each test writes the file directly, then reads through
 * RegistryRead, RegistryValueCount or DefaultPrinterName. The read cases check the decoded type
 * and bytes of each kind of value; other tests check error reporting, reloading after a change,
 * writing back, and creating the root.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "support/temp_root.h"

namespace platform {

// gtest uses this overload to print RegValue in failure messages, with the type as a number and
// the bytes in hex.
void PrintTo(const RegValue& v, std::ostream* out) {
  *out << "type " << static_cast<uint32_t>(v.type) << " bytes";
  for (unsigned char c : v.bytes) *out << ' ' << std::hex << static_cast<int>(c) << std::dec;
}

namespace {

namespace fs = std::filesystem;

// A function-local static, so the recorded texts last across calls; SetUp clears it for each test.
std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}
// Matches the observer signature; the two numbers are ignored and only the text is kept.
void RecordBox(int32_t, int32_t, const std::string& text) { Boxes().push_back(text); }

// UTF-16LE with its byte-order mark, from UTF-8 (code points below U+10000).
std::string Utf16File(const std::string& utf8) {
  // Decodes one-, two- or three-byte UTF-8 sequences and writes each code point as two
  // little-endian bytes after the FF FE mark, e.g. "à" (C3 A0) becomes E0 00.
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    if (c < 0x80) {
      cp = c, i += 1;
    } else if (c < 0xE0) {
      cp = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F), i += 2;
    } else {
      cp = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F), i += 3;
    }
    out.push_back(static_cast<char>(cp & 0xFF));
    out.push_back(static_cast<char>(cp >> 8));
  }
  return out;
}

// Builds a byte string from ints so that NULs and high bytes can be listed directly.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

class RegistryTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // Clears what an earlier test recorded and installs the recorder; TearDown removes it so later
    // code does not write into Boxes.
    Boxes().clear();
    SetMessageBoxObserver(RecordBox);
  }
  void TearDown() override { SetMessageBoxObserver(nullptr); }
  // The registry file sits directly in the machine root.
  fs::path File() const { return root_.path() / "registry.reg"; }
  void Write(const std::string& content) const { root_.WriteFile(File(), content); }
};

// The key path shared by many read cases; lookups ignore its case.
constexpr const char* kRootKey = "SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath";

struct ReadCase {
  const char* label;
  std::string file;
  RegHive hive;
  const char* subkey;
  const char* name;
  // nullopt when no value should be found.
  std::optional<RegValue> expected;
};

// The two accepted headers. Version 5 files may be UTF-8 or UTF-16LE, while REGEDIT4 bytes are
// read as Windows-1252.
const std::string kV5 = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kV4 = "REGEDIT4\r\n\r\n";
const std::string kMachineRoot = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath]\r\n";

TEST_F(RegistryTest, ParsesTheExportFormat) {
  using T = RegType;
  // Strings come back as Windows-1252 bytes plus a terminating NUL. "\\\\" in the file gives one
  // backslash and \" gives a quote, so C:\Perchè "x" is 13 bytes plus the NUL, 14. A dword is four
  // little-endian bytes, so dword:1234 gives 34 12 00 00. Version 5 hex(2) is converted from
  // UTF-16, REGEDIT4 hex(7) keeps its bytes, and hex(1) is taken as given, with or without its
  // NUL.
  const ReadCase cases[] = {
      {"REGEDIT4 string", kV4 + kMachineRoot + "\"D:\"=\"IVASUITE\"\r\n", RegHive::LocalMachine, kRootKey,
       "D:", RegValue{T::String, std::string("IVASUITE\0", 9)}},
      {"version 5 UTF-8 with escapes and accents", kV5 + kMachineRoot + "\"D:\"=\"C:\\\\Perch\xC3\xA8 \\\"x\\\"\"\r\n",
       RegHive::LocalMachine, kRootKey, "D:", RegValue{T::String, std::string("C:\\Perch\xE8 \"x\"\0", 14)}},
      {"version 5 UTF-16LE", Utf16File(kV5 + kMachineRoot + "\"E:\"=\"Citt\xC3\xA0\"\r\n"), RegHive::LocalMachine,
       kRootKey, "E:", RegValue{T::String, std::string("Citt\xE0\0", 6)}},
      {"REGEDIT4 bytes are ANSI", kV4 + kMachineRoot + "\"D:\"=\"Citt\xE0\"\r\n", RegHive::LocalMachine, kRootKey,
       "D:", RegValue{T::String, std::string("Citt\xE0\0", 6)}},
      {"dword", kV5 + "[HKEY_CURRENT_USER\\Software\\X]\r\n\"N\"=dword:0000000a\r\n", RegHive::CurrentUser,
       "Software\\X", "N", RegValue{T::Dword, Bytes({0x0a, 0, 0, 0})}},
      {"dword of few digits", kV4 + "[HKEY_CURRENT_USER\\X]\r\n\"N\"=dword:1234\r\n", RegHive::CurrentUser, "X", "N",
       RegValue{T::Dword, Bytes({0x34, 0x12, 0, 0})}},
      {"binary", kV5 + "[HKEY_LOCAL_MACHINE\\X]\r\n\"B\"=hex:01,02,ff\r\n", RegHive::LocalMachine, "X", "B",
       RegValue{T::Binary, Bytes({1, 2, 0xff})}},
      {"hex over continued lines",
       kV4 + "[HKEY_LOCAL_MACHINE\\X]\r\n\"B\"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n\"C\"=\"after\"\r\n",
       RegHive::LocalMachine, "X", "B", RegValue{T::Binary, Bytes({1, 2, 3, 4, 5})}},
      {"value after a continued one",
       kV4 + "[HKEY_LOCAL_MACHINE\\X]\r\n\"B\"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n\"C\"=\"after\"\r\n",
       RegHive::LocalMachine, "X", "C", RegValue{T::String, std::string("after\0", 6)}},
      {"version 5 expandable string in UTF-16",
       kV5 + "[HKEY_LOCAL_MACHINE\\X]\r\n\"P\"=hex(2):25,00,41,00,25,00,5c,00,00,00\r\n", RegHive::LocalMachine, "X",
       "P", RegValue{T::ExpandString, std::string("%A%\\\0", 5)}},
      {"REGEDIT4 multi-string kept as given", kV4 + "[HKEY_LOCAL_MACHINE\\X]\r\n\"M\"=hex(7):61,00,62,00,00\r\n",
       RegHive::LocalMachine, "X", "M", RegValue{T::MultiString, std::string("a\0b\0\0", 5)}},
      {"string stored without its NUL", kV5 + kMachineRoot + "\"D:\"=hex(1):49,56,41\r\n", RegHive::LocalMachine,
       kRootKey, "D:", RegValue{T::String, "IVA"}},
      {"string stored with its NUL", kV5 + kMachineRoot + "\"D:\"=hex(1):49,56,41,00\r\n", RegHive::LocalMachine,
       kRootKey, "D:", RegValue{T::String, std::string("IVA\0", 4)}},
      {"default value", kV4 + "[HKEY_CLASSES_ROOT\\.pdf]\r\n@=\"AcroExch\"\r\n", RegHive::ClassesRoot, ".pdf", "",
       RegValue{T::String, std::string("AcroExch\0", 9)}},
      {"abbreviated hive, names in other case, comments",
       kV4 + "; exported\r\n[HKLM\\Software\\Zizu]\r\n; a value\r\n\"Root\"=\"x\"\r\n", RegHive::LocalMachine,
       "\\SOFTWARE\\zizu\\", "ROOT", RegValue{T::String, std::string("x\0", 2)}},
      {"HKCU and blanks around =", kV4 + "[HKCU\\A]\r\n\"v\" = \"w\"\r\n", RegHive::CurrentUser, "A", "v",
       RegValue{T::String, std::string("w\0", 2)}},
      {"LF line ends", "REGEDIT4\n\n[HKEY_USERS\\A]\n\"v\"=\"w\"\n", RegHive::Users, "A", "v",
       RegValue{T::String, std::string("w\0", 2)}},
      {"later value of the same name wins", kV4 + "[HKLM\\A]\r\n\"v\"=\"1\"\r\n[HKLM\\A]\r\n\"V\"=\"2\"\r\n",
       RegHive::LocalMachine, "A", "v", RegValue{T::String, std::string("2\0", 2)}},
      {"value removed", kV4 + "[HKLM\\A]\r\n\"v\"=\"1\"\r\n\"v\"=-\r\n", RegHive::LocalMachine, "A", "v", std::nullopt},
      {"key removed", kV4 + "[HKLM\\A\\B]\r\n\"v\"=\"1\"\r\n[-HKLM\\A]\r\n", RegHive::LocalMachine, "A\\B", "v",
       std::nullopt},
      {"missing value", kV4 + "[HKLM\\A]\r\n\"v\"=\"1\"\r\n", RegHive::LocalMachine, "A", "w", std::nullopt},
      {"missing key", kV4 + "[HKLM\\A]\r\n\"v\"=\"1\"\r\n", RegHive::LocalMachine, "B", "v", std::nullopt},
      {"other hive", kV4 + "[HKLM\\A]\r\n\"v\"=\"1\"\r\n", RegHive::CurrentUser, "A", "v", std::nullopt},
      {"blank file", "\r\n", RegHive::LocalMachine, "A", "v", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    Write(c.file);
    std::optional<RegValue> got = RegistryRead(c.hive, c.subkey, c.name);
    // Also accepted: HKLM and HKCU abbreviations, @ for the default value, and a trailing
    // backslash that continues hex onto the next line. "-" deletes a value and [-key] deletes a
    // key with its subkeys, and a repeated key and value name replaces the earlier value.
    EXPECT_EQ(got, c.expected) << c.label;
  }
  // None of these files is reported as broken.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RegistryTest, MissingFileReadsAsEmptyWithoutMessage) {
  // Without registry.reg every read is empty and nothing is reported.
  EXPECT_EQ(RegistryRead(RegHive::LocalMachine, kRootKey, "D:"), std::nullopt);
  EXPECT_EQ(DefaultPrinterName(), "");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RegistryTest, BrokenFileRaisesAMessageAndReadsAsEmpty) {
  const std::pair<std::string, int> cases[] = {
      {"[HKLM\\A]\r\n\"v\"=\"1\"\r\n", 1},                    // no header
      {kV4 + "[HKLM\\A]\r\n\"v\"=\"1\"\r\nnonsense\r\n", 5},  // a stray line
      {kV4 + "\"v\"=\"1\"\r\n", 3},                           // a value before any key
      {kV4 + "[HKLM\\A]\r\n\"v\"=dword:xyz\r\n", 4},          // bad number
      {kV4 + "[HKLM\\A]\r\n\"v\"=dword:123456789\r\n", 4},    // too many digits
      {kV4 + "[HKLM\\A]\r\n\"v\"=\"open\r\n", 4},             // unterminated text
      {kV4 + "[HKLM\\A]\r\n\"v\"=hex:1,zz\r\n", 4},           // bad byte
      {kV4 + "[HKLM\\A]\r\n\"v\"=hex:01,\\", 4},              // continuation past the end
      {kV4 + "[HKEY_NOWHERE\\A]\r\n\"v\"=\"1\"\r\n", 3},      // unknown hive
      {kV4 + "[HKLM\\A\r\n", 3},                              // unclosed key
  };
  for (const auto& [content, line] : cases) {
    Boxes().clear();
    Write(content);
    // An error makes the whole file read as empty, not just the bad line.
    EXPECT_EQ(RegistryRead(RegHive::LocalMachine, "A", "v"), std::nullopt) << content;
    ASSERT_EQ(Boxes().size(), 1u) << content;
    // The message must name the file's path as well as the line.
    EXPECT_NE(Boxes()[0].find(File().string()), std::string::npos) << Boxes()[0];
    EXPECT_NE(Boxes()[0].find("riga " + std::to_string(line) + ":"), std::string::npos) << Boxes()[0];
    // The same broken content is reported once.
    EXPECT_EQ(RegistryRead(RegHive::LocalMachine, "A", "v"), std::nullopt);
    EXPECT_EQ(Boxes().size(), 1u);
  }
}

TEST_F(RegistryTest, BrokenFileIsNotOverwritten) {
  // The stray line makes the file impossible to parse.
  std::string broken = kV4 + "[HKLM\\A]\r\nnonsense\r\n";
  Write(broken);
  // Writing refuses to replace a file it cannot parse, so the content stays as it was.
  EXPECT_FALSE(RegistryWriteString(RegHive::LocalMachine, "A", "v", "x"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(File()), broken);
}

TEST_F(RegistryTest, ReloadsWhenTheFileChanges) {
  Write(kV4 + "[HKLM\\A]\r\n\"v\"=\"one\"\r\n");
  EXPECT_EQ(RegistryRead(RegHive::LocalMachine, "A", "v")->bytes, std::string("one\0", 4));
  Write(kV4 + "[HKLM\\A]\r\n\"v\"=\"two\"\r\n");  // same size, same second
  // The new value must be seen even though the size and the time to the second are unchanged.
  EXPECT_EQ(RegistryRead(RegHive::LocalMachine, "A", "v")->bytes, std::string("two\0", 4));
  fs::remove(File());
  // Removing the file empties the registry again.
  EXPECT_EQ(RegistryRead(RegHive::LocalMachine, "A", "v"), std::nullopt);
}

TEST_F(RegistryTest, WritesKeepTheOtherKeysAndReadBack) {
  // Starts from a UTF-16LE version 5 file holding another hive and value types that a rewrite must
  // keep.
  Write(Utf16File(kV5 + kMachineRoot + "\"D:\"=\"IVASUITE\"\r\n\r\n[HKEY_CURRENT_USER\\Keep]\r\n" +
                  "\"Bin\"=hex:00,01,02\r\n\"Multi\"=hex(7):61,00,00,00,00,00\r\n\"N\"=dword:00000007\r\n"));
  // Quotes, backslashes, Windows-1252 bytes, empty text, a line break and an embedded NUL must all
  // round-trip; each read returns the text plus one NUL.
  const std::string texts[] = {"C:\\A\\\"quoted\"", "Perch\xE9 \x80", "", "line\r\nbreak", std::string("a\0b", 3)};
  for (const std::string& text : texts) {
    ASSERT_TRUE(RegistryWriteString(RegHive::LocalMachine, "SOFTWARE\\New\\Key", "Text", text));
    std::optional<RegValue> got = RegistryRead(RegHive::LocalMachine, "software\\new\\key", "TEXT");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, RegType::String);
    EXPECT_EQ(got->bytes, text + std::string(1, '\0'));
  }
  ASSERT_TRUE(RegistryWriteDword(RegHive::LocalMachine, "SOFTWARE\\New\\Key", "Count", 0x89abcdefu));
  // Value names match without regard to case, so this replaces the existing D: value and keeps its
  // spelling.
  ASSERT_TRUE(RegistryWriteString(RegHive::LocalMachine, kRootKey, "d:", "IVA2"));  // replaces "D:"

  std::string written = testsupport::TempRoot::ReadFile(File());
  // A rewrite uses the REGEDIT4 header, whatever the file's format was before.
  EXPECT_EQ(written.rfind("REGEDIT4\r\n", 0), 0u);
  // Dwords are written as eight lowercase hex digits.
  EXPECT_NE(written.find("\"Count\"=dword:89abcdef\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\"D:\"=\"IVA2\"\r\n"), std::string::npos) << written;

  // A fresh parse of what was written (the cache is bypassed by a copy elsewhere).
  const std::pair<std::pair<RegHive, std::pair<const char*, const char*>>, RegValue> expected[] = {
      {{RegHive::LocalMachine, {kRootKey, "D:"}}, RegValue{RegType::String, std::string("IVA2\0", 5)}},
      {{RegHive::CurrentUser, {"Keep", "Bin"}}, RegValue{RegType::Binary, Bytes({0, 1, 2})}},
      {{RegHive::CurrentUser, {"Keep", "Multi"}}, RegValue{RegType::MultiString, std::string("a\0\0", 3)}},
      {{RegHive::CurrentUser, {"Keep", "N"}}, RegValue{RegType::Dword, Bytes({7, 0, 0, 0})}},
      {{RegHive::LocalMachine, {"SOFTWARE\\New\\Key", "Count"}},
       RegValue{RegType::Dword, Bytes({0xef, 0xcd, 0xab, 0x89})}},
  };
  // A second TempRoot becomes the machine root, so the reads below parse its copy of registry.reg.
  testsupport::TempRoot other;
  other.WriteFile(other.path() / "registry.reg", written);
  // The multi-string, written as UTF-16 in the version 5 file, comes back as single bytes: "a" and
  // two NULs.
  for (const auto& [where, value] : expected) {
    std::optional<RegValue> got = RegistryRead(where.first, where.second.first, where.second.second);
    ASSERT_TRUE(got) << where.second.second;
    EXPECT_EQ(*got, value) << where.second.second;
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RegistryTest, WriteCreatesTheFileAndTheRoot) {
  testsupport::TempRoot outer;
  fs::path nested = outer.path() / "not" / "yet";
  ::setenv("DATMOVE_ROOT", nested.c_str(), 1);
  // With DATMOVE_ROOT pointing at folders that do not exist yet, the write creates them and the
  // file.
  ASSERT_TRUE(RegistryWriteString(RegHive::CurrentUser, "A", "v", "w"));
  EXPECT_TRUE(fs::exists(nested / "registry.reg"));
  EXPECT_EQ(RegistryRead(RegHive::CurrentUser, "A", "v")->bytes, std::string("w\0", 2));
}

TEST_F(RegistryTest, DefaultPrinterIsTheDeviceUpToTheComma) {
  // The printer name is the Device string up to its first comma; a missing, empty or non-string
  // Device gives an empty name.
  const std::pair<std::string, std::string> cases[] = {
      {"\"Device\"=\"HP LaserJet 4,winspool,Ne00:\"", "HP LaserJet 4"},
      {"\"Device\"=\"PDF\"", "PDF"},
      {"\"Device\"=\"\"", ""},
      {"\"Other\"=\"PDF\"", ""},
      {"\"Device\"=dword:00000001", ""},
  };
  for (const auto& [line, printer] : cases) {
    // Each case rewrites the file, so only its own line is present.
    Write(kV5 + "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows]\r\n" + line + "\r\n");
    EXPECT_EQ(DefaultPrinterName(), printer) << line;
  }
}

TEST_F(RegistryTest, ValueCountOfAKey) {
  // Counts the values of one key only: 0 without a file, for another hive, or for a key that has
  // no values.
  EXPECT_EQ(RegistryValueCount(RegHive::LocalMachine, kRootKey), 0u);  // no file
  Write(kV5 + kMachineRoot + "\"D:\"=\"IVASUITE\"\r\n\"E:\"=\"ALTRO\"\r\n\r\n[HKEY_CURRENT_USER\\Empty]\r\n");
  EXPECT_EQ(RegistryValueCount(RegHive::LocalMachine, kRootKey), 2u);
  EXPECT_EQ(RegistryValueCount(RegHive::LocalMachine, "software\\zizudovazovav_ezaz\\installedprocinfo\\rootpath"), 2u);
  EXPECT_EQ(RegistryValueCount(RegHive::CurrentUser, kRootKey), 0u);  // another hive
  EXPECT_EQ(RegistryValueCount(RegHive::CurrentUser, "Empty"), 0u);
  // RegistryFilePath is the absolute path of registry.reg in the root.
  EXPECT_EQ(RegistryFilePath(), fs::absolute(root_.path() / "registry.reg"));
}

}  // namespace
}  // namespace platform
