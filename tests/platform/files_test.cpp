/*
 * Tests the file helpers that take DOS-style drive paths such as D:\DATA\A.TXT against a temporary
 * root, where drive D is a host folder and names match without regard to case. FilesTest's SetUp
 * fills D:\Data with eight small files, each holding its own name, plus a folder named Sub.txt.
 * Each test calls the helpers with Windows-style paths and then checks the host folder directly
 * through std::filesystem. Failures are errno values, either returned or left in errno. Several
 * tests also check that no temporary or replaced entry is left behind.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Every file the fixture writes holds its own name, so a file's size equals its name's length:
// a.txt is 5 bytes and name.txt is 8.
class FilesTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // The host folder for D:\Data; the tests spell it DATA, data and Data, and the helpers must
    // resolve every spelling to this one folder.
    data_ = root_.Drive('d') / "Data";
    // The names mix cases and have one, two or no dots, so the wildcard cases can tell *, ? and
    // case folding apart.
    for (const char* name : {"a.txt", "B.TXT", "c.dat", "NAME", "name.txt", "NAMEX", "Name.Old.Bak", "x"}) {
      root_.WriteFile(data_ / name, name);
    }
    // A folder whose name looks like a .txt file, so matching must include folders and the kind
    // and size reports must tell them apart.
    fs::create_directories(data_ / "Sub.txt");
  }
  // The names of the folder in the order it lists them, kept when in `wanted`.
  std::vector<std::string> InFolderOrder(const std::set<std::string>& wanted) const {
    std::vector<std::string> names;
    // directory_iterator lists entries in an unspecified host order; the expected names are
    // gathered in that same order, so FindFiles is held to it.
    for (const auto& entry : fs::directory_iterator(data_)) {
      if (wanted.count(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Host path of D:\Data, set in SetUp before each test.
  fs::path data_;
};

// Keeps the found names in the order FindFiles returned them, so a comparison checks both which
// entries matched and their order.
std::vector<std::string> Names(const std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  for (const FoundFile& f : found) names.push_back(f.name);
  return names;
}

// Each pattern's expected set is put into folder order before comparing, so FindFiles must return
// exactly those matches in listing order.
TEST_F(FilesTest, FindFilesMatchesWildcardsInFolderOrder) {
  struct Case {
    const char* pattern;
    std::set<std::string> expected;
  };
  // *.TXT takes B.TXT and Sub.txt without regard to case. name.* takes the dotless NAME, so *
  // after a dot also matches an empty extension. ?.* takes only one-character stems such as x, and
  // c.d? misses c.dat because ? stands for exactly one character. A pattern ending in a backslash
  // or naming a missing folder finds nothing.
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
  // Sub.txt must be reported as a folder, and name.txt as a file of 8 bytes, the length of its
  // name.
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
  // A zero-byte file, to tell an empty file's size 0 from the -1 of a missing one.
  root_.WriteFile(data_ / "empty.bin", "");
  struct Case {
    const char* path;
    bool exists;
    bool folder;
    int64_t size;
  };
  // The paths differ in case from the host names, and a trailing backslash still names the folder.
  // A path below a regular file (a.txt\x) does not exist. Missing entries report -1, folders 0 and
  // empty files 0, so only -1 marks absence.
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
  // B.txt resolves to the host file B.TXT; a missing file and a folder both read as nullopt.
  EXPECT_EQ(ReadWholeFile("D:\\DATA\\B.txt"), std::optional<std::string>("B.TXT"));
  EXPECT_EQ(ReadWholeFile("D:\\DATA\\nothing"), std::nullopt);
  EXPECT_EQ(ReadWholeFile("D:\\DATA"), std::nullopt);

  // Seven bytes that include a NUL, 0xFF and CR LF, so the write must be binary and must take its
  // length from the string instead of stopping at the NUL.
  std::string bytes("bin\0\xFF\r\n", 7);
  ASSERT_TRUE(WriteFileAtomic("D:\\DATA\\A.TXT", bytes));  // replaces a.txt
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt"), bytes);
  ::chmod((data_ / "a.txt").c_str(), 0640);
  // After the chmod to 0640, the second write must keep the existing file's mode, which is checked
  // below as rw-r-----.
  ASSERT_TRUE(WriteFileAtomic("D:\\DATA\\A.TXT", "again"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt"), "again");
  // Only the permission bits are compared; the type and special bits are masked out.
  EXPECT_EQ(fs::status(data_ / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A name not yet present, containing a space, must be created with the exact case given.
  ASSERT_TRUE(WriteFileAtomic("D:\\DATA\\New File.txt", "new"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "New File.txt"), "new");

  // errno is cleared first, so the ENOENT checked afterwards can only come from the failed write
  // into a missing folder.
  errno = 0;
  EXPECT_FALSE(WriteFileAtomic("D:\\NoFolder\\x.txt", "x"));
  EXPECT_EQ(errno, ENOENT);
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(data_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// The cases run in order and share state: copy.txt, created by the first case, is overwritten by
// the second and kept by the third, and other, created by the fourth, is made read-only after the
// loop.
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
  // Each case gives the errno that CopyFileTo returns (0 on success) and, when target_host is set,
  // what that host file must then hold. Copying x onto X is one file, so it returns EINVAL and
  // leaves x intact.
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
  // The FIFO and the link to /dev/zero sit in the data folder, so the pipe and device cases reach
  // them through drive paths.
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
  // Called without the overwrite argument; EACCES is expected, and other must still hold the x
  // written by the fourth case.
  EXPECT_EQ(CopyFileTo("D:\\DATA\\a.txt", "D:\\DATA\\OTHER"), EACCES);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "other"), "x");
  // The failed copies, including this refused one, must not leave an entry with .tmp in its name.
  for (const auto& entry : fs::directory_iterator(data_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// Anything but a regular file, reached after following links, must be refused with EINVAL: a link
// to a.txt opens, while a FIFO, a link to a device and a folder do not. A missing name sets
// ENOENT. Opening a FIFO for reading would otherwise block until a writer appears.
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
    // errno is reset on each round, so a value left by an earlier case cannot satisfy the check.
    errno = 0;
    std::FILE* file = OpenRegularFileForReading(c.path);
    EXPECT_EQ(file != nullptr, c.error == 0) << c.path;
    if (file == nullptr) {
      EXPECT_EQ(errno, c.error) << c.path;
      continue;
    }
    char bytes[8] = {};
    // Both openable cases reach a.txt, whose five bytes are its own name; the zeroed eight-byte
    // buffer keeps a terminator for the std::string below.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u) << c.path;
    EXPECT_EQ(std::string(bytes), "a.txt");
    std::fclose(file);
  }
}

TEST_F(FilesTest, IsRegularFileInside) {
  // A folder beside the drives holds the file that the escaping links point to, so a lookup that
  // followed one would reach real content.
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
  // Success is 0 and failures are returned as errno values; the source is given in a different
  // case from its host name.
  EXPECT_EQ(RenameWithoutReplacing("D:\\DATA\\A.TXT", "D:\\Data\\a.txt.bad"), 0);
  EXPECT_FALSE(fs::exists(data_ / "a.txt"));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt.bad"), "a.txt");
  // An existing name is never replaced, and the file keeps its own.
  EXPECT_EQ(RenameWithoutReplacing("D:\\DATA\\x", "D:\\Data\\a.txt.bad"), EEXIST);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "a.txt.bad"), "a.txt");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "x"), "x");
  EXPECT_EQ(RenameWithoutReplacing("D:\\DATA\\none", "D:\\Data\\other"), ENOENT);
}

// RemoveFile answers true and then false for the same file. CreateFolder returns 0, then EEXIST
// for the same name in another case, and ENOENT when a parent is missing, so it creates only one
// level.
TEST_F(FilesTest, RemoveAndCreateFolders) {
  EXPECT_TRUE(RemoveFile("D:\\DATA\\X"));
  EXPECT_FALSE(fs::exists(data_ / "x"));
  EXPECT_FALSE(RemoveFile("D:\\DATA\\X"));

  EXPECT_EQ(CreateFolder("D:\\DATA\\NewDir"), 0);
  EXPECT_TRUE(fs::is_directory(data_ / "NewDir"));
  EXPECT_EQ(CreateFolder("D:\\data\\newdir"), EEXIST);
  EXPECT_EQ(CreateFolder("D:\\Missing\\Deeper"), ENOENT);
}

// The attributes follow the host permissions: kAttrReadOnly clears the owner write bit and
// kAttrNormal sets it again. A folder reports kAttrDirectory, and a missing path gives nullopt on
// reading and false on setting.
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

// DATMOVE_CWD is set before the loop, whose forms include an empty drive argument. Every form must
// report a nonzero free count, while Q:, an unmapped drive, gives nullopt.
TEST_F(FilesTest, FreeDiskBytes) {
  ::setenv("DATMOVE_CWD", "D:\\Data", 1);
  for (const char* drive : {"D:", "d", "D:\\", "", "D:\\DATA"}) {
    std::optional<uint64_t> free = FreeDiskBytes(drive);
    ASSERT_TRUE(free) << drive;
    EXPECT_GT(*free, 0u) << drive;
  }
  EXPECT_EQ(FreeDiskBytes("Q:"), std::nullopt);
}

// Sets or clears the immutable flag of a file; false when this process may not (it
// lacks the capability, or the file system keeps no such flag).
bool SetImmutable(const fs::path& file, bool on) {
  // O_NONBLOCK keeps the open from blocking if the path is a FIFO, and read-only access is enough
  // for these ioctls.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first so that only the immutable bit changes; if the read fails, the &&
  // below skips the set.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// The entries of a folder (names), for "nothing was left behind".
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Every output writer puts a new file in place of a symbolic link at its path, whatever
// the link points to, and leaves the link's target as it was.
TEST_F(FilesTest, OutputsReplaceALinkAtTheirPathAndNeverWriteThroughIt) {
  using Writer = std::function<bool(const std::string& path)>;
  // Each writer creates D:\DATA\OUT.TXT in its own way. The CopyFileTo writer first makes a source
  // file holding new, so every writer should leave the same content.
  const std::pair<const char*, Writer> writers[] = {
      {"CreateInPlace",
       [](const std::string& path) {
         int error = 0;
         std::FILE* file = CreateInPlace(path, &error);
         if (file == nullptr) return false;
         const bool written = std::fputs("new", file) >= 0;
         return std::fclose(file) == 0 && written;
       }},
      {"WriteFileAtomic", [](const std::string& path) { return WriteFileAtomic(path, "new"); }},
      {"CopyFileTo",
       [this](const std::string& path) {
         root_.WriteFile(data_ / "source", "new");
         return CopyFileTo("D:\\DATA\\source", path) == 0;
       }},
  };
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere / "folder");
  root_.WriteFile(elsewhere / "file", "kept");
  root_.WriteFile(elsewhere / "read-only", "kept");
  ::chmod((elsewhere / "file").c_str(), 0600);
  ::chmod((elsewhere / "read-only").c_str(), 0444);
  // The links cover a writable file, a read-only file, a folder and a missing target; none of them
  // may be followed, opened or allowed to make the write fail.
  const std::pair<const char*, fs::path> links[] = {
      {"to a file", elsewhere / "file"},
      {"to a read-only file", elsewhere / "read-only"},
      {"to a folder", elsewhere / "folder"},
      {"dangling", elsewhere / "none"},
  };
  // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
  // 022, for example, a new file is expected to get 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const auto& [writer, write] : writers) {
    for (const auto& [label, target] : links) {
      const fs::path at = data_ / "out.txt";
      // The out.txt from the previous round is removed so the next link can be made in its place.
      fs::remove(at);
      fs::create_symlink(target, at);
      EXPECT_TRUE(write("D:\\DATA\\OUT.TXT")) << writer << ", link " << label;
      EXPECT_FALSE(fs::is_symlink(at)) << writer << ", link " << label;
      EXPECT_EQ(testsupport::TempRoot::ReadFile(at), "new") << writer << ", link " << label;
      // The link's target gave nothing to the new file, not even its permissions.
      if (std::string(writer) != "CopyFileTo") {
        // Only CreateInPlace and WriteFileAtomic are held to the plain umask mode; CopyFileTo is
        // checked for content alone.
        EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, static_cast<fs::perms>(0666 & ~mask))
            << writer << ", link " << label;
      }
    }
  }
  // Everything outside must be untouched: both files still hold kept, the folder stays empty and
  // the dangling target still does not exist.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(elsewhere / "file"), "kept");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(elsewhere / "read-only"), "kept");
  EXPECT_TRUE(fs::is_empty(elsewhere / "folder"));
  EXPECT_FALSE(fs::exists(elsewhere / "none"));
}

TEST_F(FilesTest, CreateInPlaceReplacesAnOlderFileAndRefusesWhatMayNotBeReplaced) {
  // An older file: a new, empty one takes its name and its permissions; the old inode
  // (still reachable through a second name) is never written.
  root_.WriteFile(data_ / "log.txt", "old rows");
  ::chmod((data_ / "log.txt").c_str(), 0640);
  // The hard link keeps the old inode reachable under another name, which lets the test see
  // whether that inode was written.
  fs::create_hard_link(data_ / "log.txt", data_ / "second name");
  EXPECT_EQ(CheckReplaceable("D:\\DATA\\LOG.TXT"), 0);
  int error = -1;
  std::FILE* file = CreateInPlace("D:\\DATA\\LOG.TXT", &error);
  // On failure, the errno that CreateInPlace stored is printed as text.
  ASSERT_NE(file, nullptr) << std::strerror(error);
  std::fclose(file);
  // The new file is empty yet has the old file's 0640 mode, whereas in the link test a new file
  // gets the plain umask mode.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "log.txt"), "");
  EXPECT_EQ(fs::status(data_ / "log.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / "second name"), "old rows");

  root_.WriteFile(data_ / "read-only.txt", "kept");
  ::chmod((data_ / "read-only.txt").c_str(), 0444);
  root_.WriteFile(data_ / "plain file", "kept");
  struct Case {
    const char* label;
    const char* path;
    int error;
  };
  // Each case must fail with the same errno in both CheckReplaceable and CreateInPlace, and
  // neither call may create or remove an entry.
  std::vector<Case> cases = {
      {"a folder in its place", "D:\\DATA\\Sub.txt", EISDIR},
      {"a read-only file", "D:\\DATA\\read-only.txt", EACCES},
      {"no folder", "D:\\DATA\\None\\log.txt", ENOENT},
      {"a file as its folder", "D:\\DATA\\plain file\\log.txt", ENOTDIR},
  };
  root_.WriteFile(data_ / "immutable.txt", "kept");
  // Setting the flag needs a capability this process may lack, so the immutable case is added only
  // when the flag was set.
  const bool immutable = SetImmutable(data_ / "immutable.txt", true);
  if (immutable) cases.push_back({"an immutable file", "D:\\DATA\\immutable.txt", EPERM});
  // Taken after every fixture file exists, so a leftover temporary entry or a removed file changes
  // the set.
  const std::set<std::string> before = Entries(data_);
  for (const Case& c : cases) {
    EXPECT_EQ(CheckReplaceable(c.path), c.error) << c.label;
    error = 0;
    EXPECT_EQ(CreateInPlace(c.path, &error), nullptr) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
  // The flag is cleared before the final checks; while it is set, the file cannot be removed or
  // renamed.
  if (immutable) SetImmutable(data_ / "immutable.txt", false);
  // Nothing was replaced and nothing left behind.
  EXPECT_EQ(Entries(data_), before);
  for (const char* name : {"read-only.txt", "plain file", "immutable.txt"})
    EXPECT_EQ(testsupport::TempRoot::ReadFile(data_ / name), "kept") << name;
  EXPECT_TRUE(fs::is_directory(data_ / "Sub.txt"));

  // CheckFolderTakesNewFile uses the same errno scheme for the folder alone and, like the other
  // checks, leaves the folder's entries unchanged.
  EXPECT_EQ(CheckFolderTakesNewFile("D:\\DATA"), 0);
  EXPECT_EQ(CheckFolderTakesNewFile("D:\\DATA\\None"), ENOENT);
  EXPECT_EQ(CheckFolderTakesNewFile("D:\\DATA\\plain file"), ENOTDIR);
  EXPECT_EQ(Entries(data_), before);
}

// IdentityOf works from an open stream, so changes made by path show up through the same FILE*.
TEST_F(FilesTest, IdentityTellsAFileChangedOrReplaced) {
  const fs::path path = data_ / "export";
  root_.WriteFile(path, "0123456789");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const std::optional<FileIdentity> seen = IdentityOf(file);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->size, 10);
  EXPECT_EQ(IdentityOf(file), seen);

  // Same length, new content: the time of the change differs.
  const timespec earlier[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // Only the modification time is moved, and UTIME_OMIT leaves the access time alone. The identity
  // must differ even though the size and content do not.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), earlier, 0), 0);
  const std::optional<FileIdentity> touched = IdentityOf(file);
  EXPECT_NE(touched, seen);
  // Truncating to 4 bytes changes the size, and the identity must differ from the touched one as
  // well.
  ASSERT_EQ(::truncate(path.c_str(), 4), 0);
  EXPECT_EQ(IdentityOf(file)->size, 4);
  EXPECT_NE(IdentityOf(file), touched);
  std::fclose(file);

  // Another file under the same name.
  root_.WriteFile(data_ / "other", "0123456789");
  std::FILE* first = std::fopen(path.c_str(), "rb");
  const std::optional<FileIdentity> before = IdentityOf(first);
  // rename puts other's inode under the path while first stays open on the old inode, so a stream
  // opened afresh reports a different inode.
  fs::rename(data_ / "other", path);
  std::FILE* second = std::fopen(path.c_str(), "rb");
  EXPECT_NE(IdentityOf(second)->inode, before->inode);
  std::fclose(first);
  std::fclose(second);
  // A null stream gives nullopt.
  EXPECT_EQ(IdentityOf(nullptr), std::nullopt);
}

// For ENOENT the text must match strerror exactly; for EACCES it only has to be non-empty.
TEST(Files, ErrorDescription) {
  EXPECT_EQ(ErrorDescription(ENOENT), std::strerror(ENOENT));
  EXPECT_FALSE(ErrorDescription(EACCES).empty());
}

}  // namespace
}  // namespace platform
