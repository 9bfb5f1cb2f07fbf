/*
 * Tests FindNameIgnoringCase, which returns a folder entry's real name for a name given in any
 * case, together with the names it keeps between calls, which ForgetFolderNames drops. Each test
 * starts with nothing kept and a folder D:\ARCHIVI holding a few files and a subfolder. Most
 * changes are made in a forked child, so this process learns of them only from the kernel. Later
 * lookups must see creations, removals, renames in and out, exchanges, case twins and a folder
 * replaced under the same path. HostPath must use the names found.
 */
#include "platform/folder_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FolderNamesTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // Names kept by an earlier test would hide this test's fresh folder, so they are dropped here
    // and again in TearDown.
    ForgetFolderNames();
    folder_ = root_.Drive('d') / "ARCHIVI";
    fs::create_directories(folder_ / "Sub2");
    // One name contains a non-ASCII byte and is looked up below through its Windows-1252 case
    // partner.
    for (const char* name : {"COLORDATA0001.XML", "Iva011.btr", "\xC8lite.txt", "Sub"}) Touch(name);
  }
  void TearDown() override { ForgetFolderNames(); }

  void Touch(const std::string& name) const { std::ofstream(folder_ / name) << "x"; }

  // Runs `change` in a child process: the kernel, not this process, reports it.
  static void InAnotherProcess(const std::function<void()>& change) {
    // The child runs change and leaves through _exit, which skips the exit handlers it inherited;
    // a nonzero exit, as in the fork test, fails the assertion.
    pid_t pid = fork();
    if (pid == 0) {
      change();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::optional<std::string> Find(const std::string& name) const { return FindNameIgnoringCase(folder_, name); }

  fs::path folder_;
};

TEST_F(FolderNamesTest, FindsEntriesWithoutRegardToCase) {
  struct Case {
    const char* asked;
    std::optional<std::string> found;
  };
  // A trailing space or an empty name matches nothing, so names are compared whole, not by prefix
  // or after trimming.
  const Case cases[] = {
      {"colordata0001.xml", "COLORDATA0001.XML"},
      {"IVA011.BTR", "Iva011.btr"},
      {"\xE8LITE.TXT", "\xC8lite.txt"},  // Windows-1252 letters fold too
      {"sub2", "Sub2"},
      {"COLORDATA0002.XML", std::nullopt},
      {"Iva011.btr ", std::nullopt},
      {"", std::nullopt},
  };
  for (int round = 0; round < 2; ++round) {  // read afresh, then from what is kept
    for (const Case& c : cases) EXPECT_EQ(Find(c.asked), c.found) << c.asked << " round " << round;
  }
  EXPECT_EQ(FindNameIgnoringCase(folder_ / "Missing", "x"), std::nullopt);
  EXPECT_EQ(FindNameIgnoringCase(folder_ / "Iva011.btr", "x"), std::nullopt);  // not a folder
}

TEST_F(FolderNamesTest, SeesChangesOtherProcessesMakeAfterTheFirstLookup) {
  // Both lookups run before the child acts, so the folder's names are already kept when it changes
  // them.
  ASSERT_EQ(Find("colordata0002.xml"), std::nullopt);
  ASSERT_EQ(Find("iva011.btr"), "Iva011.btr");

  InAnotherProcess([&] {
    std::ofstream(folder_ / "ColorData0002.xml") << "x";
    fs::remove(folder_ / "Iva011.btr");
    fs::rename(folder_ / "COLORDATA0001.XML", folder_ / "Colordata0003.Xml");
    std::ofstream(root_.path() / "outside.txt") << "x";
    fs::rename(root_.path() / "outside.txt", folder_ / "Moved.In");
    fs::rename(folder_ / "\xC8lite.txt", root_.path() / "away.txt");
  });

  EXPECT_EQ(Find("COLORDATA0002.XML"), "ColorData0002.xml");
  EXPECT_EQ(Find("IVA011.BTR"), std::nullopt);
  EXPECT_EQ(Find("COLORDATA0001.XML"), std::nullopt);
  EXPECT_EQ(Find("COLORDATA0003.XML"), "Colordata0003.Xml");
  EXPECT_EQ(Find("moved.in"), "Moved.In");
  EXPECT_EQ(Find("\xC8LITE.TXT"), std::nullopt);
}

TEST_F(FolderNamesTest, AForkedChildDoesNotTakeTheParentsEvents) {
  ASSERT_EQ(Find("bychild.txt"), std::nullopt);
  InAnotherProcess([&] {
    std::ofstream(folder_ / "ByChild.txt") << "x";
    if (FindNameIgnoringCase(folder_, "BYCHILD.TXT") != "ByChild.txt") _exit(1);
  });
  EXPECT_EQ(Find("bychild.txt"), "ByChild.txt");
}

// RENAME_EXCHANGE swaps two entries in one step; both names still exist, so both must still be
// found.
TEST_F(FolderNamesTest, BothNamesOfAnExchangeStayFound) {
  Touch("Swap.A");
  Touch(".hidden.spare");
  ASSERT_EQ(Find("swap.a"), "Swap.A");
  ASSERT_EQ(::renameat2(AT_FDCWD, (folder_ / ".hidden.spare").c_str(), AT_FDCWD, (folder_ / "Swap.A").c_str(),
                        RENAME_EXCHANGE),
            0);
  EXPECT_EQ(Find("SWAP.A"), "Swap.A");
  EXPECT_EQ(Find(".HIDDEN.SPARE"), ".hidden.spare");
}

// Two entries fold to one name; once the first is gone, the lookup must return the other until it
// too is removed.
TEST_F(FolderNamesTest, NamesThatDifferOnlyInCaseStayFoundUntilTheLastGoes) {
  Touch("TWIN.TXT");
  ASSERT_EQ(Find("twin.txt"), "TWIN.TXT");
  Touch("twin.txt");
  fs::remove(folder_ / "TWIN.TXT");
  EXPECT_EQ(Find("Twin.Txt"), "twin.txt");
  fs::remove(folder_ / "twin.txt");
  EXPECT_EQ(Find("Twin.Txt"), std::nullopt);
}

// The lookup must notice that the path now leads to a different folder, both when the folder
// itself and when its parent is moved away and replaced.
TEST_F(FolderNamesTest, APathThatNamesAnotherFolderIsReadAgain) {
  ASSERT_EQ(Find("colordata0001.xml"), "COLORDATA0001.XML");
  // The folder moves away and a new one takes its path; then the parent moves.
  fs::rename(folder_, root_.path() / "old");
  fs::create_directories(folder_);
  Touch("Fresh.xml");
  EXPECT_EQ(Find("COLORDATA0001.XML"), std::nullopt);
  EXPECT_EQ(Find("FRESH.XML"), "Fresh.xml");

  fs::path parent = folder_.parent_path();
  fs::rename(parent, root_.path() / "parent-away");
  fs::create_directories(folder_);
  EXPECT_EQ(Find("FRESH.XML"), std::nullopt);
  Touch("Fresh.XML");
  EXPECT_EQ(Find("fresh.xml"), "Fresh.XML");
}

// Before the file exists, HostPath keeps the case that was asked; once the child creates it,
// HostPath uses its real name.
TEST_F(FolderNamesTest, HostPathUsesTheKeptNames) {
  EXPECT_EQ(HostPath("D:\\archivi\\colordata0009.xml"), folder_ / "colordata0009.xml");
  InAnotherProcess([&] { std::ofstream(folder_ / "ColorData0009.Xml") << "x"; });
  EXPECT_EQ(HostPath("D:\\archivi\\colordata0009.xml"), folder_ / "ColorData0009.Xml");
}

}  // namespace
}  // namespace platform
