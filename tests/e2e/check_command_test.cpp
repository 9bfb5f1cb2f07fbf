// `datmove-tool check` on a demo installation: the rows, summary and exit status of a
// real run, with the live root (and on the server store, the server's record files)
// left exactly as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recman/codes.h"
#include "recman/file_space.h"
#include "recman/store_copy.h"
#include "recman/store_space.h"
#include "run/record_manager_faults.h"
#include "support/installed_root.h"
#include "support/run_shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Outcome;
using testsupport::RunShell;

constexpr const char* kWords = "C D 'C:\\EXPORT' 1 0 0 0 1 0";

class CheckCommandTest : public testsupport::InstalledRootTest {
 protected:
  std::string Tool(const std::string& words) const {
    return std::string("'") + DATMOVE_TOOL_BINARY + "' " + words;
  }

  void GenerateExport(int taxpayers, int faults) {
    Outcome out = RunShell(Tool("gen-export --root '" + root_.path().string() + "' --out 'C:\\EXPORT' --taxpayers " +
                                std::to_string(taxpayers) + " --faults " + std::to_string(faults)));
    ASSERT_EQ(out.status, 0) << out.output;
  }

  // The check's standard output alone, and its status.
  Outcome Check(const std::string& options = "") {
    return RunShell(Tool("check --root '" + root_.path().string() + "' " + options + " 'C:\\EXPORT' 2>/dev/null"));
  }

  Outcome Run() { return RunShell(std::string("'") + DATMOVE_BINARY + "' " + kWords + " >/dev/null 2>&1"); }

  // Every file and link of the live root with its content, and on the server store
  // every record file's specification and records.
  std::map<std::string, std::string> Digest() const {
    std::map<std::string, std::string> digest;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().lexically_relative(root_.path()).string();
      if (it->is_symlink(ec)) {
        digest[name] = "link " + fs::read_symlink(it->path(), ec).string();
      } else if (it->is_regular_file(ec)) {
        digest[name] = testsupport::TempRoot::ReadFile(it->path());
      } else {
        digest[name] = "folder";
      }
    }
    if (recman::ActiveStoreChoice().postgres) {
      std::vector<std::string> names;
      std::string error;
      EXPECT_EQ(recman::ListStoreFiles(recman::ActiveStoreChoice(), &names, &error), 0) << error;
      std::shared_ptr<recman::StoreSpace> space;
      EXPECT_EQ(recman::ActiveSpace(&space), 0);
      for (const std::string& name : names) {
        std::unique_ptr<recman::RecordStore> store;
        if (!space || space->Open(name, &store) != 0) {
          ADD_FAILURE() << "cannot open " << name;
          continue;
        }
        std::string& records = digest["server " + name];
        records = store->spec().bytes;
        recman::RecordStore::Entry entry;
        int st = store->StepRecord(recman::RecordStore::Step::kFirst, 0, &entry);
        while (st == 0) {
          records += "|" + std::to_string(entry.pos) + ":" + entry.image;
          st = store->StepRecord(recman::RecordStore::Step::kAfter, entry.pos, &entry);
        }
      }
    }
    return digest;
  }

  // The outcome logs of the live root as the check prints them: a line naming the log,
  // then its lines in UTF-8 without CR. The run's date and time masked.
  std::string LiveLogs() const {
    std::string text;
    std::error_code ec;
    std::set<fs::path> logs;
    for (auto it = fs::recursive_directory_iterator(root_.path() / "drives", fs::directory_options::follow_directory_symlink, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (it->path().parent_path().filename() == "LOG" && (name.rfind("IMPOR", 0) == 0 || name.rfind("IMPANT", 0) == 0))
        logs.insert(it->path());
    }
    for (const fs::path& log : logs) {
      text += "==> " + platform::Cp1252ToUtf8(platform::WindowsPath(log)) + " <==\n";
      for (char c : platform::Cp1252ToUtf8(testsupport::TempRoot::ReadFile(log)))
        if (c != '\r') text.push_back(c);
    }
    return Masked(text);
  }

  // The log blocks of a check's output.
  static std::string CheckedLogs(const std::string& output) {
    const size_t first = output.find("==> ");
    if (first == std::string::npos) return "";
    std::string text;
    std::istringstream in(output.substr(first));
    std::string line;
    bool in_log = false;
    while (std::getline(in, line)) {
      const bool title = line.rfind("==> ", 0) == 0 && line.size() > 8 && line.compare(line.size() - 4, 4, " <==") == 0;
      // Log lines are 129 or 130 characters wide; the run's own output follows them.
      if (title) {
        in_log = true;
      } else if (platform::Utf8ToCp1252(line).size() < 129) {
        in_log = false;
      }
      if (title || in_log) text += line + "\n";
    }
    return Masked(text);
  }

  static std::string Masked(const std::string& text) {
    static const std::regex kDateTime(R"([0-9]{1,2}[/.:][0-9]{2}([/.:][0-9]{2,4})?)");
    return std::regex_replace(text, kDateTime, "##");
  }
};

// Check, then the real run, then both again (the second real run replaces what the first
// wrote): each check gives the rows and status of the run that follows it and leaves
// the live root and store byte for byte as they were. A clean export and one with
// refused records (exit status 4).
TEST_F(CheckCommandTest, ChecksGiveTheRowsAndStatusOfTheRunsAndChangeNothing) {
  struct Case {
    int faults;
    int status;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 4}}) {
    SCOPED_TRACE("faults " + std::to_string(c.faults));
    GenerateExport(12, c.faults);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const auto before = Digest();
      const Outcome check = Check();
      EXPECT_EQ(check.status, c.status) << check.output;
      EXPECT_TRUE(Digest() == before) << "the check changed the live archive";
      const std::string checked = CheckedLogs(check.output);
      EXPECT_NE(checked.find("IMPOR001.TXT <=="), std::string::npos) << check.output;

      const Outcome run = Run();
      EXPECT_EQ(run.status, check.status);
      EXPECT_EQ(checked, LiveLogs());
    }
  }
}

// The check neither waits for nor takes the live archive's unit locks: with every
// record folder's unit lock held by another, it goes through as before.
TEST_F(CheckCommandTest, TakesNoLockOfTheLiveArchive) {
  if (recman::ActiveStoreChoice().postgres) GTEST_SKIP() << "the unit locks of the files";
  GenerateExport(5, 0);
  ASSERT_TRUE(platform::RegistryWriteDword(platform::RegHive::LocalMachine, "SOFTWARE\\ZizuDovazOvav_Ezaz\\datmove",
                                           run::kUnitLockWaitValue, 1));
  std::set<fs::path> folders;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root_.path() / "drives", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && recman::IsSqliteDatabase(it->path())) folders.insert(it->path().parent_path());
  }
  ASSERT_FALSE(folders.empty());
  std::vector<int> held;
  for (const fs::path& folder : folders) {
    const int fd = ::open((folder / ".datmove-unit.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    held.push_back(fd);
  }
  const Outcome check = Check();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(CheckedLogs(check.output).find(" X|"), std::string::npos) << check.output;
  for (int fd : held) ::close(fd);
}

// Wrong uses: status 2, the usage and the hint, nothing run.
TEST_F(CheckCommandTest, WrongUsesAreToldWithTheUsage) {
  for (const char* words : {"check", "check --company 0 'C:\\EXPORT'", "check --user x 'C:\\EXPORT'",
                            "check --bogus 'C:\\EXPORT'", "check 'C:\\EXPORT' 'C:\\OTHER'",
                            "check --program-drive 12 'C:\\EXPORT'", "check /nowhere/export"}) {
    SCOPED_TRACE(words);
    const Outcome out = RunShell(Tool(words));
    EXPECT_EQ(out.status, 2) << out.output;
    EXPECT_NE(out.output.find("usage: datmove-tool check"), std::string::npos) << out.output;
    EXPECT_NE(out.output.find("Run 'datmove-tool help check' for its options."), std::string::npos) << out.output;
  }
}

}  // namespace
