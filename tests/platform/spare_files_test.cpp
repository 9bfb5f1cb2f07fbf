#include "platform/spare_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class SpareFilesTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    folder_ = root_.Drive('d') / "ARCHIVI";
    fs::create_directories(folder_);
  }
  void TearDown() override { RemoveSpares(); }

  std::string Read(const std::string& name) const { return testsupport::TempRoot::ReadFile(folder_ / name); }
  static bool Save(const std::string& name, const std::string& bytes) {
    return WriteFileAtomic("D:\\ARCHIVI\\" + name, bytes);
  }
  // The folder's spare files (hidden names included).
  std::vector<std::string> SpareNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (IsSpareName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

TEST_F(SpareFilesTest, RewritesKeepEveryFilesOwnContent) {
  // Files created, then replaced in turn many times: replaced inodes are reused for
  // later saves (after the pool of spares ran dry more than once), so a mix-up would
  // show as one file holding another's content, a stale tail as old bytes past the new.
  std::map<std::string, std::string> expected;
  const int rounds = 3 * kSparesPerFolder;
  for (int round = 0; round < rounds; ++round) {
    for (const char* name : {"COLORDATA0001.XML", "COLORDATA0002.XML", "Iva.ini"}) {
      const int size = (round * 37) % 500;  // growing and shrinking
      std::string bytes = std::string(name) + " round " + std::to_string(round) + std::string(size, 'x');
      ASSERT_TRUE(Save(name, bytes)) << name << " round " << round;
      expected[name] = bytes;
      for (const auto& [file, content] : expected) ASSERT_EQ(Read(file), content) << file << " round " << round;
    }
  }
  ASSERT_TRUE(Save("Short.xml", "long content first"));
  ASSERT_TRUE(Save("Short.xml", "s"));  // a shorter rewrite leaves no tail of the old
  EXPECT_EQ(Read("Short.xml"), "s");
  // A read-only file's replaced inode becomes the spare: the next saves still succeed.
  ASSERT_TRUE(Save("Ro.txt", "ro 1"));
  ::chmod((folder_ / "Ro.txt").c_str(), 0444);
  ASSERT_TRUE(Save("Ro.txt", "ro 2"));
  ASSERT_TRUE(Save("Short.xml", "after read-only"));
  EXPECT_EQ(Read("Short.xml"), "after read-only");
  EXPECT_EQ(Read("Ro.txt"), "ro 2");
  EXPECT_EQ(fs::status(folder_ / "Ro.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(CopyFileTo("D:\\ARCHIVI\\Iva.ini", "D:\\ARCHIVI\\COLORDATA0001.XML"), 0);
  EXPECT_EQ(Read("COLORDATA0001.XML"), expected["Iva.ini"]);
}

TEST_F(SpareFilesTest, ReplacedInodesAreReused) {
  // Many saves of one file cycle through the folder's spares: the file is always one of
  // a bounded set of inodes instead of a new one per save. Inode numbers can be recycled
  // by the file system, birth times cannot.
  std::set<std::pair<int64_t, uint32_t>> births;
  for (int save = 0; save < 4 * kSparesPerFolder; ++save) {
    ASSERT_TRUE(Save("Cycled.xml", "save " + std::to_string(save)));
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, (folder_ / "Cycled.xml").c_str(), 0, STATX_BTIME, &sx), 0);
    if (!(sx.stx_mask & STATX_BTIME)) GTEST_SKIP() << "the file system keeps no birth times";
    births.insert({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec});
  }
  EXPECT_LE(births.size(), static_cast<size_t>(kSparesPerFolder + 1));
  EXPECT_LE(SpareNames().size(), static_cast<size_t>(kSparesPerFolder));
  EXPECT_EQ(Read("Cycled.xml"), "save " + std::to_string(4 * kSparesPerFolder - 1));
}

TEST_F(SpareFilesTest, AReaderOfTheOldFileKeepsReadingIt) {
  ASSERT_TRUE(Save("A.XML", "first version of A"));
  ASSERT_TRUE(Save("A.XML", "second version of A"));  // the first one's inode is now spare
  const int reader = ::open((folder_ / "A.XML").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(Save("A.XML", "third"));                       // the reader's inode becomes a spare...
  for (int save = 0; save < 3 * kSparesPerFolder; ++save) {  // ...and is never rewritten while open
    ASSERT_TRUE(Save("B.XML", "other " + std::to_string(save)));
  }
  char buffer[64] = {};
  const ssize_t n = ::pread(reader, buffer, sizeof buffer - 1, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "second version of A");
  EXPECT_EQ(Read("A.XML"), "third");
  EXPECT_EQ(Read("B.XML"), "other " + std::to_string(3 * kSparesPerFolder - 1));
}

TEST_F(SpareFilesTest, AnotherNameOfTheOldFileKeepsItsContent) {
  ASSERT_TRUE(Save("Linked.txt", "shared content"));
  fs::create_hard_link(folder_ / "Linked.txt", root_.path() / "elsewhere.txt");
  ASSERT_TRUE(Save("Linked.txt", "new content"));
  for (int save = 0; save < 3 * kSparesPerFolder; ++save) ASSERT_TRUE(Save("Next.txt", "n" + std::to_string(save)));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(root_.path() / "elsewhere.txt"), "shared content");
  EXPECT_EQ(Read("Linked.txt"), "new content");
  EXPECT_EQ(Read("Next.txt"), "n" + std::to_string(3 * kSparesPerFolder - 1));
}

TEST_F(SpareFilesTest, SparesAreHiddenFromListingsAndGoAtExit) {
  ASSERT_TRUE(Save("X.TXT", "1"));
  ASSERT_TRUE(Save("X.TXT", "2"));
  ASSERT_EQ(SpareNames().size(), 1u);
  for (const FoundFile& found : FindFiles("D:\\ARCHIVI\\*")) EXPECT_FALSE(IsSpareName(found.name)) << found.name;

  // A child that saves and exits removes its own spare and leaves this process's.
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = Save("Y.TXT", "1") && Save("Y.TXT", "2");
    std::exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read("Y.TXT"), "2");
  EXPECT_EQ(SpareNames().size(), 1u);

  RemoveSpares();
  EXPECT_TRUE(SpareNames().empty());
  ASSERT_TRUE(Save("X.TXT", "3"));  // a later save makes a new one
  EXPECT_EQ(Read("X.TXT"), "3");
}

}  // namespace
}  // namespace platform
