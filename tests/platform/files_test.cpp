#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    data_ = root_.Drive('d') / "Data";
    for (const char* name : {"a.txt", "B.TXT", "c.dat", "NAME", "name.txt", "NAMEX", "Name.Old.Bak", "x"}) {
      root_.WriteFile(data_ / name, name);
    }
    fs::create_directories(data_ / "Sub.txt");
  }
  // The names of the folder in the order it lists them, kept when in `wanted`.
  std::vector<std::string> InFolderOrder(const std::set<std::string>& wanted) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_)) {
      if (wanted.count(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  fs::path data_;
};

std::vector<std::string> Names(const std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  for (const FoundFile& f : found) names.push_back(f.name);
  return names;
}

TEST_F(FilesTest, FindFilesMatchesWildcardsInFolderOrder) {
  struct Case {
    const char* pattern;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"D:\\DATA\\*.TXT", {"a.txt", "B.TXT", "name.txt", "Sub.txt"}},
      {"d:/data/name.*", {"NAME", "name.txt", "Name.Old.Bak"}},
      {"D:\\Data\\NAME.OLD.*", {"Name.Old.Bak"}},
      {"D:\\Data\\?.*", {"a.txt", "B.TXT", "c.dat", "x"}},
      {"D:\\Data\\*", {"a.txt", "B.TXT", "c.dat", "NAME", "name.txt", "NAMEX", "Name.Old.Bak", "x", "Sub.txt"}},
      {"D:\\Data\\*.*", {"a.txt", "B.TXT", "c.dat", "NAME", "name.txt", "NAMEX", "Name.Old.Bak", "x", "Sub.txt"}},
      {"D:\\Data\\n*e*", {"NAME", "name.txt", "NAMEX", "Name.Old.Bak"}},
      {"D:\\Data\\NAMEX", {"NAMEX"}},
      {"D:\\Data\\c.da?", {"c.dat"}},
      {"D:\\Data\\c.d?", {}},
      {"D:\\Data\\*.none", {}},
      {"D:\\Data\\", {}},
      {"D:\\Missing\\*", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(FindFiles(c.pattern)), InFolderOrder(c.expected)) << c.pattern;
  }
}

TEST_F(FilesTest, FindFilesGivesKindAndSize) {
  std::vector<FoundFile> found = FindFiles("D:\\DATA\\*.txt");
  auto sub = std::find_if(found.begin(), found.end(), [](const FoundFile& f) { return f.name == "Sub.txt"; });
  auto file = std::find_if(found.begin(), found.end(), [](const FoundFile& f) { return f.name == "name.txt"; });
  ASSERT_NE(sub, found.end());
  ASSERT_NE(file, found.end());
  EXPECT_TRUE(sub->is_folder);
  EXPECT_FALSE(file->is_folder);
  EXPECT_EQ(file->size, 8);
}

TEST_F(FilesTest, ExistenceKindAndSize) {
  root_.WriteFile(data_ / "empty.bin", "");
  struct Case {
    const char* path;
    bool exists;
    bool folder;
    int64_t size;
  };
  const Case cases[] = {
      {"D:\\DATA\\A.TXT", true, false, 5},     {"D:\\Data\\EMPTY.BIN", true, false, 0},
      {"D:\\Data\\missing", false, false, -1}, {"D:\\DATA", true, true, 0},
      {"D:\\DATA\\", true, true, 0},           {"D:\\Data\\a.txt\\x", false, false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
    EXPECT_EQ(IsFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(FileSize(c.path), c.size) << c.path;
  }
}

TEST_F(FilesTest, ReadAndAtomicWrite) {
  EXPECT_EQ(ReadWholeFile("D:\\DATA\\B.txt"), std::optional<std::string>("B.TXT"));
  EXPECT_EQ(ReadWholeFile("D:\\DATA\\nothing"), std::nullopt);
  EXPECT_EQ(ReadWholeFile("D:\\DATA"), std::nullopt);

  std::string bytes("bin\0\xFF\r\n", 7);
  ASSERT_TRUE(WriteFileAtomic("D:\\DATA\\A.TXT", bytes));  // replaces a.txt
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt"), bytes);
  ::chmod((data_ / "a.txt").c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomic("D:\\DATA\\A.TXT", "again"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt"), "again");
  EXPECT_EQ(fs::status(data_ / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_TRUE(WriteFileAtomic("D:\\DATA\\New File.txt", "new"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "New File.txt"), "new");

  errno = 0;
  EXPECT_FALSE(WriteFileAtomic("D:\\NoFolder\\x.txt", "x"));
  EXPECT_EQ(errno, ENOENT);
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(data_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(FilesTest, CopyFileTo) {
  struct Case {
    const char* label;
    const char* source;
    const char* target;
    bool overwrite;
    int error;
    const char* target_host;  // below Data; nullptr: not checked
    const char* content;
  };
  const Case cases[] = {
      {"new target", "D:\\DATA\\A.TXT", "D:\\Data\\copy.txt", true, 0, "copy.txt", "a.txt"},
      {"overwrite", "D:\\DATA\\c.dat", "D:\\Data\\COPY.TXT", true, 0, "copy.txt", "c.dat"},
      {"no overwrite keeps the target", "D:\\DATA\\x", "d:\\data\\copy.txt", false, EEXIST, "copy.txt", "c.dat"},
      {"no overwrite, new target", "D:\\DATA\\x", "D:\\Data\\other", false, 0, "other", "x"},
      {"missing source", "D:\\DATA\\none", "D:\\Data\\t", true, ENOENT, nullptr, nullptr},
      {"folder source", "D:\\DATA\\Sub.txt", "D:\\Data\\t", true, EISDIR, nullptr, nullptr},
      {"folder target", "D:\\DATA\\x", "D:\\Data\\Sub.txt", true, EISDIR, nullptr, nullptr},
      {"missing target folder", "D:\\DATA\\x", "D:\\None\\t", true, ENOENT, nullptr, nullptr},
      {"onto itself", "D:\\DATA\\x", "D:\\Data\\X", true, EINVAL, "x", "x"},
      // Neither is read: a pipe would wait for a writer forever, a device never ends.
      {"pipe source", "D:\\DATA\\pipe", "D:\\Data\\t", true, EINVAL, nullptr, nullptr},
      {"device source", "D:\\DATA\\zero", "D:\\Data\\t", true, EINVAL, nullptr, nullptr},
  };
  ASSERT_EQ(::mkfifo((data_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", data_ / "zero");
  for (const Case& c : cases) {
    EXPECT_EQ(CopyFileTo(c.source, c.target, c.overwrite), c.error) << c.label;
    if (c.target_host) {
      EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / c.target_host), c.content) << c.label;
    }
  }
  // A read-only target is not replaced.
  ::chmod((data_ / "other").c_str(), 0444);
  EXPECT_EQ(CopyFileTo("D:\\DATA\\a.txt", "D:\\DATA\\OTHER"), EACCES);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "other"), "x");
  for (const auto& entry : fs::directory_iterator(data_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(FilesTest, OpenRegularFileForReadingNeverWaits) {
  ASSERT_EQ(::mkfifo((data_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", data_ / "zero");
  fs::create_symlink(data_ / "a.txt", data_ / "link to a");
  struct Case {
    const char* path;
    int error;  // 0: opened
  };
  const Case cases[] = {
      {"D:\\DATA\\A.TXT", 0},     {"D:\\Data\\LINK TO A", 0},  // a link to a regular file is one
      {"D:\\Data\\pipe", EINVAL}, {"D:\\Data\\zero", EINVAL}, {"D:\\Data\\Sub.txt", EINVAL}, {"D:\\Data\\none", ENOENT},
  };
  for (const Case& c : cases) {
    errno = 0;
    std::FILE* file = OpenRegularFileForReading(c.path);
    EXPECT_EQ(file != nullptr, c.error == 0) << c.path;
    if (file == nullptr) {
      EXPECT_EQ(errno, c.error) << c.path;
      continue;
    }
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u) << c.path;
    EXPECT_EQ(std::string(bytes), "a.txt");
    std::fclose(file);
  }
}

TEST_F(FilesTest, IsRegularFileInside) {
  const fs::path outside = root_.path() / "outside";
  root_.WriteFile(outside / "secret", "secret");
  root_.WriteFile(data_ / "Sub.txt" / "Inner.xml", "inner");
  fs::create_symlink(outside / "secret", data_ / "out.xml");
  fs::create_symlink(data_ / "a.txt", data_ / "in.xml");  // a link, even to a file beside it
  fs::create_symlink(outside, data_ / "LinkDir");
  fs::create_symlink("/dev/zero", data_ / "zero");
  ASSERT_EQ(::mkfifo((data_ / "pipe").c_str(), 0600), 0);
  // A drive mapped by a link to the folder: the folder itself may be reached that way.
  fs::create_symlink(data_, root_.path() / "drives" / "e");

  struct Case {
    const char* folder;
    const char* name;
    bool inside;
  };
  const Case cases[] = {
      {"D:\\Data", "a.txt", true},
      {"D:\\DATA\\", "A.TXT", true},
      {"d:/data", "sub.txt\\inner.XML", true},
      {"E:\\", "a.txt", true},
      {"D:\\Data", "Sub.txt", false},          // a folder
      {"D:\\Data", "out.xml", false},          // a link out of the folder
      {"D:\\Data", "in.xml", false},           // a link inside it
      {"D:\\Data", "LinkDir\\secret", false},  // through a linked folder
      {"D:\\Data", "zero", false},
      {"D:\\Data", "pipe", false},
      {"D:\\Data", "none", false},
      {"D:\\Data", "..\\Data\\a.txt", false},
      {"D:\\Data", "Sub.txt\\..\\a.txt", false},
      {"D:\\Data", ".\\a.txt", false},
      {"D:\\Data", "Sub.txt\\\\Inner.xml", false},
      {"D:\\Data", "\\a.txt", false},
      {"D:\\Data", "D:\\Data\\a.txt", false},
      {"D:\\Data", "", false},
      {"D:\\Missing", "a.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRegularFileInside(c.folder, c.name), c.inside) << c.folder << " " << c.name;
  }
}

TEST_F(FilesTest, RenameWithoutReplacing) {
  EXPECT_EQ(RenameWithoutReplacing("D:\\DATA\\A.TXT", "D:\\Data\\a.txt.bad"), 0);
  EXPECT_FALSE(fs::exists(data_ / "a.txt"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt.bad"), "a.txt");
  // An existing name is never replaced, and the file keeps its own.
  EXPECT_EQ(RenameWithoutReplacing("D:\\DATA\\x", "D:\\Data\\a.txt.bad"), EEXIST);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt.bad"), "a.txt");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "x"), "x");
  EXPECT_EQ(RenameWithoutReplacing("D:\\DATA\\none", "D:\\Data\\other"), ENOENT);
}

TEST_F(FilesTest, RemoveAndCreateFolders) {
  EXPECT_TRUE(RemoveFile("D:\\DATA\\X"));
  EXPECT_FALSE(fs::exists(data_ / "x"));
  EXPECT_FALSE(RemoveFile("D:\\DATA\\X"));

  EXPECT_EQ(CreateFolder("D:\\DATA\\NewDir"), 0);
  EXPECT_TRUE(fs::is_directory(data_ / "NewDir"));
  EXPECT_EQ(CreateFolder("D:\\data\\newdir"), EEXIST);
  EXPECT_EQ(CreateFolder("D:\\Missing\\Deeper"), ENOENT);
}

TEST_F(FilesTest, Attributes) {
  EXPECT_EQ(FileAttributes("D:\\DATA\\A.TXT"), std::optional<uint32_t>(kAttrNormal));
  EXPECT_EQ(FileAttributes("D:\\DATA"), std::optional<uint32_t>(kAttrDirectory));
  EXPECT_EQ(FileAttributes("D:\\DATA\\none"), std::nullopt);

  ASSERT_TRUE(SetFileAttributes("D:\\DATA\\A.TXT", kAttrReadOnly));
  EXPECT_EQ(FileAttributes("D:\\DATA\\A.TXT"), std::optional<uint32_t>(kAttrReadOnly));
  EXPECT_EQ(fs::status(data_ / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  ASSERT_TRUE(SetFileAttributes("D:\\DATA\\A.TXT", kAttrNormal));
  EXPECT_EQ(FileAttributes("D:\\DATA\\A.TXT"), std::optional<uint32_t>(kAttrNormal));
  EXPECT_NE(fs::status(data_ / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(SetFileAttributes("D:\\DATA\\none", kAttrNormal));
}

TEST_F(FilesTest, FreeDiskBytes) {
  ::setenv("DATMOVE_CWD", "D:\\Data", 1);
  for (const char* drive : {"D:", "d", "D:\\", "", "D:\\DATA"}) {
    std::optional<uint64_t> free = FreeDiskBytes(drive);
    ASSERT_TRUE(free) << drive;
    EXPECT_GT(*free, 0u) << drive;
  }
  EXPECT_EQ(FreeDiskBytes("Q:"), std::nullopt);
}

TEST(Files, ErrorDescription) {
  EXPECT_EQ(ErrorDescription(ENOENT), std::strerror(ENOENT));
  EXPECT_FALSE(ErrorDescription(EACCES).empty());
}

}  // namespace
}  // namespace platform
