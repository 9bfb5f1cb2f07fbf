/*
 * Tests the mapping between Windows-style paths and a host tree under the temporary machine root,
 * where each drive letter is a lowercase folder below "drives". The fixture builds a mixed-case
 * tree on drive D and a Windows folder on drive C, so that case-insensitive lookups have existing
 * components to match. Each test compares HostPath, WindowsPath or CurrentDirectory against paths
 * built from root_. The current-directory tests steer the result through the DATMOVE_CWD variable,
 * the process working directory and a program folder recorded in the registry, and put the working
 * directory back after use.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry.h"
#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // The mixed-case components IvaSuite, Archivi and file.TXT are what folded lookups must
    // recover: a resolved path keeps the spelling on disk, not the spelling asked for.
    root_.WriteFile(root_.Drive('d') / "IvaSuite" / "2020" / "Archivi" / "file.TXT", "x");
    // C:\WINDOWS in the last drive case resolves to this folder.
    fs::create_directories(root_.path() / "drives" / "c" / "Windows");
  }
  // Builds the expected host path from a path relative to the machine root, so cases can be
  // written as plain relative strings.
  fs::path Host(const std::string& rel) const { return root_.path() / rel; }
};

struct Resolution {
  const char* windows;
  const char* host;  // below the machine root
};

TEST_F(PathsTest, ResolvesDrivePathsWithoutRegardToCase) {
  // Each case pairs a Windows path with the host path it must resolve to. Either slash works, and
  // repeated or trailing separators collapse, e.g. "D:\\\\IvaSuite\\\\\\2020" gives
  // drives/d/IvaSuite/2020. The drive letter folds to lowercase. "." and ".." are applied to the
  // text, so "Missing\\.." cancels out even though Missing does not exist.
  const Resolution cases[] = {
      {"D:\\IVASUITE\\2020\\ARCHIVI\\FILE.txt", "drives/d/IvaSuite/2020/Archivi/file.TXT"},
      {"d:/ivasuite/2020/archivi", "drives/d/IvaSuite/2020/Archivi"},
      {"D:\\ivasuite/2020\\Archivi/", "drives/d/IvaSuite/2020/Archivi"},
      {"D:\\\\IvaSuite\\\\\\2020", "drives/d/IvaSuite/2020"},
      // Components that do not exist keep the case given, also below a resolved one.
      {"D:\\IVASUITE\\Nuovo\\Sub.Txt", "drives/d/IvaSuite/Nuovo/Sub.Txt"},
      {"D:\\IVASUITE\\2020\\ARCHIVI\\NEW\\file.txt", "drives/d/IvaSuite/2020/Archivi/NEW/file.txt"},
      {"D:\\IVASUITE\\2020\\..\\2020\\.\\ARCHIVI", "drives/d/IvaSuite/2020/Archivi"},
      {"D:\\Missing\\..\\IVASUITE", "drives/d/IvaSuite"},
      // ".." stops at the drive's root.
      {"D:\\..\\..\\etc\\passwd", "drives/d/etc/passwd"},
      {"D:\\IVASUITE\\..\\..\\..\\x", "drives/d/x"},
      {"D:", "drives/d"},
      {"d:\\", "drives/d"},
      {"E:\\Data\\X.DAT", "drives/e/Data/X.DAT"},
      {"C:\\WINDOWS\\kps.ini", "drives/c/Windows/kps.ini"},
  };
  for (const Resolution& c : cases) {
    // The Windows path is streamed into the message to label a failing case.
    EXPECT_EQ(HostPath(c.windows), Host(c.host)) << c.windows;
  }
}

TEST_F(PathsTest, ResolvesAbsoluteHostPathsBelowTheirExistingPart) {
  // Host-absolute paths are matched without regard to case too: DRIVES/D/ivasuite/2020 takes the
  // spelling on disk, while the new name NEW.TXT keeps its own.
  std::string mixed = root_.path().string() + "/DRIVES/D/ivasuite/2020/NEW.TXT";
  EXPECT_EQ(HostPath(mixed), Host("drives/d/IvaSuite/2020/NEW.TXT"));
  EXPECT_EQ(HostPath("/"), fs::path("/"));
  // ".." above the filesystem root stays at "/".
  EXPECT_EQ(HostPath("/../.."), fs::path("/"));
}

TEST_F(PathsTest, RelativePathsFollowTheCurrentDirectory) {
  ::setenv("DATMOVE_CWD", "d:/ivasuite", 1);
  // The drive letter from DATMOVE_CWD is upper-cased and slashes become backslashes, but the rest
  // keeps the case given; it is not looked up.
  EXPECT_EQ(CurrentDirectory(), "D:\\ivasuite");
  // Relative paths are joined to that directory before resolving. A leading backslash starts at
  // the drive's root, and an empty path stands for the directory itself.
  const Resolution cases[] = {
      {"2020\\archivi", "drives/d/IvaSuite/2020/Archivi"},
      {"\\IVASUITE\\2020", "drives/d/IvaSuite/2020"},
      {"..\\Other", "drives/d/Other"},
      {"", "drives/d/IvaSuite"},
  };
  for (const Resolution& c : cases) {
    EXPECT_EQ(HostPath(c.windows), Host(c.host)) << c.windows;
  }
  ::setenv("DATMOVE_CWD", "E:", 1);
  // A bare drive letter as current directory means its root, so "x.txt" lands directly in
  // drives/e.
  EXPECT_EQ(CurrentDirectory(), "E:\\");
  EXPECT_EQ(HostPath("x.txt"), Host("drives/e/x.txt"));
}

TEST_F(PathsTest, CurrentDirectoryTranslatesTheWorkingDirectory) {
  fs::path saved = fs::current_path();
  // Inside a drive folder the working directory translates back to a Windows path with the case on
  // disk.
  fs::current_path(Host("drives/d/IvaSuite/2020"));
  std::string inside = CurrentDirectory();
  // Outside every drive folder, and with no program folder recorded, the current directory is C:\.
  fs::current_path("/");
  std::string outside = CurrentDirectory();
  fs::current_path(saved);
  EXPECT_EQ(inside, "D:\\IvaSuite\\2020");
  EXPECT_EQ(outside, "C:\\");
}

TEST_F(PathsTest, OutsideTheDrivesTheRunStartsInTheRecordedProgramFolder) {
  fs::path saved = fs::current_path();
  fs::current_path("/");
  // At first no program folder is recorded.
  EXPECT_EQ(RecordedProgramFolder(), "");
  // Each recorded value is paired with the current directory it yields while the working directory
  // is outside the drives. A drive path is used with its letter upper-cased and its separators
  // turned into backslashes; anything else falls back to C:\.
  const std::pair<const char*, const char*> recorded[] = {
      {"C:\\IVASUITE\\2020\\IVA-2020", "C:\\IVASUITE\\2020\\IVA-2020"},
      {"c:/ivasuite", "C:\\ivasuite"},
      {"/home/someone", "C:\\"},  // no drive path: not used
      {"", "C:\\"},
  };
  for (const auto& [value, current] : recorded) {
    // Each write replaces the previous value, so every case is seen on its own.
    ASSERT_TRUE(RegistryWriteString(RegHive::LocalMachine, kProgramFolderKey, kProgramFolderValue, value));
    EXPECT_EQ(CurrentDirectory(), current) << value;
  }
  ASSERT_TRUE(RegistryWriteString(RegHive::LocalMachine, kProgramFolderKey, kProgramFolderValue, "C:\\IVASUITE"));
  // DATMOVE_CWD still comes first, and so does a working directory under a drive.
  ::setenv("DATMOVE_CWD", "E:\\X", 1);
  // The order shown: DATMOVE_CWD first, then a working directory under a drive, then the recorded
  // folder.
  EXPECT_EQ(CurrentDirectory(), "E:\\X");
  ::unsetenv("DATMOVE_CWD");
  fs::current_path(Host("drives/d/IvaSuite/2020"));
  EXPECT_EQ(CurrentDirectory(), "D:\\IvaSuite\\2020");
  fs::current_path(saved);
}

TEST_F(PathsTest, WindowsPathOfHostPaths) {
  fs::path elsewhere = root_.path() / "share";
  fs::create_directories(elsewhere / "Sub");
  // Drive x is a symlink to a folder outside "drives"; WindowsPath must still map paths under that
  // folder to X:.
  fs::create_symlink(elsewhere, root_.path() / "drives" / "x");
  // A path translates only when it lies under drives/ followed by a single letter. The drives
  // folder itself, a longer folder name, a path that ".." leads out of the drives, and paths
  // elsewhere all give an empty string.
  const std::pair<fs::path, std::string> cases[] = {
      {Host("drives/d/IvaSuite/2020"), "D:\\IvaSuite\\2020"},
      {Host("drives/d"), "D:\\"},
      {Host("drives/d/IvaSuite/../IvaSuite/./2020"), "D:\\IvaSuite\\2020"},
      {Host("drives/d/Missing/File.txt"), "D:\\Missing\\File.txt"},
      {elsewhere / "Sub", "X:\\Sub"},
      {elsewhere, "X:\\"},
      {Host("drives"), ""},
      {Host("drives/../registry.reg"), ""},
      {Host("drives/longname/x"), ""},
      {fs::path("/usr/bin"), ""},
  };
  for (const auto& [host, windows] : cases) {
    EXPECT_EQ(WindowsPath(host), windows) << host;
  }
  // A drive mapped by a symlink resolves through it.
  EXPECT_EQ(HostPath("x:\\SUB\\New.txt"), Host("drives/x/Sub/New.txt"));
}

TEST(Paths, MachineRootAndFixedFolders) {
  testsupport::TempRoot root;
  // Constructing a TempRoot on its own is enough for MachineRoot to report its path.
  EXPECT_EQ(MachineRoot(), root.path());
  // The drive letter is lowercased: Q maps to drives/q.
  EXPECT_EQ(DriveFolder('Q'), root.path() / "drives" / "q");
  EXPECT_EQ(WindowsDirectory(), "C:\\WINDOWS");
  EXPECT_EQ(TempFolder(), "C:\\TEMP");
}

TEST(Paths, SameNameIgnoringCaseFoldsWindows1252Letters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Folding covers the Windows-1252 letter pairs noted beside the cases, but not the symbol pair ÷
  // ×. A string does not match a longer one that starts with it.
  const Case cases[] = {
      {"ARCHIVI", "archivi", true},
      {"Iva-2020", "IVA-2020", true},
      {"\xE8", "\xC8", true},                          // è È
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true},  // š œ ž ÿ
      {"\xF7", "\xD7", false},                         // ÷ ×
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
  // FoldNameCase upper-cases, using the same pairs as the comparison.
  EXPECT_EQ(FoldNameCase("Ab\xE8z.txt"), "AB\xC8Z.TXT");
}

}  // namespace
}  // namespace platform
