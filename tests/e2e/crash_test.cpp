// A transfer killed at any moment, then run again to the end, leaves the archive, the
// registers and the logs one uninterrupted run leaves, and nothing of the killed process.
// The kill comes from the record manager's crash points (DATMOVE_CRASH_AT): every write
// of a record and every step of a unit's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/schema.h"
#include "recman/store_choice.h"
#include "recman/store_space.h"
#include "run/archive_faults.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"
#include "support/pg_server.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Outcome;
using testsupport::RunShell;

constexpr int16_t kStatusTable = schema::status::kTable;
// Table 088's time stamps (offset, length): change date and time, accounting and
// anti-avoidance transfer date and time.
constexpr std::pair<size_t, size_t> kStamps[] = {{schema::status::CHANGE_DATE.offset, 14},
                                                  {schema::status::TRANSFER_DATE.offset, 14},
                                                  {schema::status::ANTI_DATE.offset, 14}};

struct ArchiveState {
  std::map<int16_t, std::vector<std::string>> records;  // sorted images
  std::map<std::string, std::string> files;             // registers and logs by name
  bool operator==(const ArchiveState&) const = default;
};

// The log without its title line (which carries the run's date and time).
std::string WithoutTitle(const std::string& log) {
  const size_t end = log.find("\r\n");
  return end == std::string::npos ? log : log.substr(end + 2);
}

// A register as its entries: one line per entry with its table, module, field, source
// and text, sorted. Entry order inside a module carries no meaning (a field's entry is
// found by its name), and a record that the killed run finished is registered again by
// the rerun, as by any second run, which moves its entries to the end of their module.
std::string RegisterEntries(const std::string& document) {
  std::vector<std::string> entries;
  std::string table, module;
  for (size_t at = document.find('<'); at != std::string::npos; at = document.find('<', at + 1)) {
    const size_t end = document.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = document.substr(at + 1, end - at - 1);
    if (tag.rfind("TAB", 0) == 0) table = tag;
    if (tag.rfind("CSTM", 0) == 0) module = tag;
    if (tag.rfind("IP", 0) == 0) {
      const bool empty = tag.back() == '/';  // <IP028 from="CTB"/>
      const size_t close = empty ? std::string::npos : document.find("</" + tag.substr(0, 5) + ">", end);
      const std::string text = close == std::string::npos ? "" : document.substr(end + 1, close - end - 1);
      entries.push_back(table + " " + module + " " + tag + " " + text);
    }
  }
  std::sort(entries.begin(), entries.end());
  std::string lines;
  for (const std::string& entry : entries) lines += entry + "\n";
  return lines;
}

ArchiveState Capture(const fs::path& root) {
  ArchiveState state;
  {
    testsupport::OpenArchive archive;
    EXPECT_TRUE(archive.ok());
    for (int16_t table : run::WrittenTables()) {
      std::vector<std::string> images = archive.Records(table);
      if (table == kStatusTable) {
        for (std::string& image : images)
          for (const auto& [offset, length] : kStamps)
            if (image.size() >= offset + length) image.replace(offset, length, std::string(length, '#'));
      }
      std::sort(images.begin(), images.end());
      state.records[table] = std::move(images);
    }
  }
  for (const auto& entry : fs::directory_iterator(testsupport::DemoCompanyFolder(root))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("COLORDATA", 0) == 0)
      state.files[name] = RegisterEntries(testsupport::TempRoot::ReadFile(entry.path()));
  }
  for (const auto& entry : fs::directory_iterator(testsupport::DemoLogFolder(root)))
    state.files[entry.path().filename().string()] = WithoutTitle(testsupport::TempRoot::ReadFile(entry.path()));
  return state;
}

// Files a process leaves only when it is killed: spares, undo journals.
std::vector<std::string> LeftBehind(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if ((name.rfind(".datmove-", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == ".spare") ||
        it->path().extension() == ".undo")
      found.push_back(it->path().string());
  }
  return found;
}

// The archive under `root` holds exactly the reference's records and files, and nothing
// that a unit leaves behind while it runs.
void ExpectArchiveAsReference(const ArchiveState& reference, const fs::path& root) {
  const ArchiveState after = Capture(root);
  for (const auto& [table, images] : reference.records)
    EXPECT_EQ(after.records.at(table), images) << "table " << table;
  EXPECT_EQ(after.files.size(), reference.files.size());
  for (const auto& [name, bytes] : reference.files) {
    auto found = after.files.find(name);
    ASSERT_NE(found, after.files.end()) << name;
    EXPECT_EQ(found->second, bytes) << name;
  }
  EXPECT_EQ(LeftBehind(root), std::vector<std::string>{});
}

// On the server store every run of this test gets an archive of its own, as every run
// gets a machine root of its own on the files.
void FreshServerArchive(const std::string& name) {
  if (!testsupport::TestsOnServerStore()) return;
  const std::string conninfo = testsupport::PgFreshSchema(testsupport::PgSchemaName("c_", name));
  ::setenv(recman::kRecordStoreVariable, conninfo.empty() ? "host=/nonexistent" : conninfo.c_str(), 1);
  recman::ResetStoreChoice();  // the test's own reads follow the setting too
}

void Prepare(const fs::path& root) {
  Outcome install = testsupport::InstallWithTool(root);
  ASSERT_EQ(install.status, 0) << install.output;
  Outcome generate = RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' gen-export --root '" + root.string() +
                              "' --out 'C:\\EXPORT' --taxpayers 6 --seed 7");
  ASSERT_EQ(generate.status, 0) << generate.output;
}

// Runs the transfer (replace mode: a rerun repeats what the killed run finished).
Outcome Transfer(const fs::path& root, long crash_at) {
  std::string command = "cd / && DATMOVE_ROOT='" + root.string() + "' DATMOVE_CWD='C:\\IVASUITE\\2020\\IVA-2020' ";
  if (crash_at > 0) command += "DATMOVE_CRASH_AT=" + std::to_string(crash_at) + " ";
  return RunShell(command + "'" + DATMOVE_BINARY + "' C D 'C:\\EXPORT' 1 0 0 0 1 0");
}

TEST(CrashTest, ARerunAfterAKillAtAnyPointGivesTheUninterruptedRunsArchive) {
  ArchiveState reference;
  {
    testsupport::TempRoot root;
    FreshServerArchive("crash_reference");
    ASSERT_NO_FATAL_FAILURE(Prepare(root.path()));
    Outcome run = Transfer(root.path(), 0);
    ASSERT_EQ(run.status, 0) << run.output;
    reference = Capture(root.path());
    ASSERT_FALSE(reference.records[1].empty());
    EXPECT_TRUE(LeftBehind(root.path()).empty());
  }

  int killed = 0;
  int mended = 0;
  for (long crash_at = 1;; crash_at += crash_at < 8 ? 1 : crash_at / 4) {
    SCOPED_TRACE("killed at crash point " + std::to_string(crash_at));
    testsupport::TempRoot root;
    FreshServerArchive("crash_at_" + std::to_string(crash_at));
    ASSERT_NO_FATAL_FAILURE(Prepare(root.path()));
    Outcome crashed = Transfer(root.path(), crash_at);
    if (crashed.status == 0) break;  // past the run's last crash point
    ++killed;
    bool journal_left = false;
    for (const std::string& file : LeftBehind(root.path())) journal_left |= fs::path(file).extension() == ".undo";
    Outcome rerun = Transfer(root.path(), 0);
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    // The rerun says that it mended the killed run, when there was something to mend.
    const bool said_mended =
        rerun.output.find("95240 warning \xC3\x88 stato riparato un trasferimento interrotto") != std::string::npos;
    if (said_mended) ++mended;
    EXPECT_TRUE(!said_mended || journal_left) << rerun.output;
    ExpectArchiveAsReference(reference, root.path());
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(killed, 10) << "the run has fewer crash points than expected";
  EXPECT_GT(mended, 0) << "no killed run left a unit of work half done";
}

// ---- A full disk under the archive ----

// What files under `folder` take on a file system of 4-kilobyte blocks.
uintmax_t BlocksUsed(const fs::path& folder) {
  uintmax_t used = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) used += (it->file_size(ec) + 4095) / 4096 * 4096;
  }
  return used;
}

// Whether this process may mount a small file system in a mount namespace of its own.
bool CanMountSmallDisk(const fs::path& scratch) {
  fs::create_directories(scratch / "probe");
  const std::string probe = (scratch / "probe").string();
  return RunShell("unshare -rm sh -c \"mount -t tmpfs -o size=64k tmpfs '" + probe + "'\"").status == 0;
}

// Exit status of TransferOnSmallDisk when the archive drive does not fit the disk.
constexpr int kDoesNotFit = 97;

// Runs the transfer with the archive drive on a file system of `bytes` (a tmpfs in a
// mount namespace of its own): the drive's folder is copied onto it before the run and
// back after it, so that the rerun finds what the full disk left.
Outcome TransferOnSmallDisk(const fs::path& root, uintmax_t bytes) {
  const fs::path drive = root / "drives" / "d";
  const fs::path kept = root / "drives" / "d.kept";
  fs::rename(drive, kept);
  fs::create_directory(drive);
  const std::string d = "'" + drive.string() + "'", k = "'" + kept.string() + "'";
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(bytes / 1024) + "k tmpfs " + d +
                             " && cp -a " + k + "/. " + d + "/ || exit " + std::to_string(kDoesNotFit) +
                             "; cd / && DATMOVE_ROOT='" + root.string() +
                             "' DATMOVE_CWD='C:\\IVASUITE\\2020\\IVA-2020' '" + DATMOVE_BINARY +
                             "' C D 'C:\\EXPORT' 1 0 0 0 1 0; status=$?; rm -rf " + k + " && mkdir " + k +
                             " && cp -a " + d + "/. " + k + "/ && exit $status; exit 98";
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  Outcome outcome = RunShell("unshare -rm sh -c '" + quoted + "' 2>&1");
  fs::remove_all(drive);
  fs::rename(kept, drive);
  return outcome;
}

// The archive drive fills up at many sizes, from opening the archive's files to the
// last commit: the run never crashes, ends with exit status 2 and says why, and the
// rerun on a disk with room gives the uninterrupted run's archive, registers and logs.
// The archive's files exist already (a first transfer made them), so that the disk
// fills up while records are transferred.
TEST(CrashTest, AFullDiskUnderTheArchiveEndsTheRunCleanlyAndTheRerunCompletesIt) {
  if (testsupport::TestsOnServerStore()) GTEST_SKIP() << "the records are on the server, not on the archive drive";
  testsupport::TempRoot prepared;
  if (!CanMountSmallDisk(prepared.path())) GTEST_SKIP() << "no mount namespace for a small file system here";
  ASSERT_NO_FATAL_FAILURE(Prepare(prepared.path()));
  ASSERT_EQ(Transfer(prepared.path(), 0).status, 0);
  Outcome generate = RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' gen-export --root '" +
                              prepared.path().string() + "' --out 'C:\\EXPORT' --taxpayers 8 --seed 8");
  ASSERT_EQ(generate.status, 0) << generate.output;
  auto copy_of_prepared = [&](const fs::path& to) {
    fs::copy(prepared.path(), to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };

  ArchiveState reference;
  {
    testsupport::TempRoot root;
    copy_of_prepared(root.path());
    Outcome run = Transfer(root.path(), 0);
    ASSERT_EQ(run.status, 0) << run.output;
    reference = Capture(root.path());
  }

  int filled = 0;
  const uintmax_t step = 384 * 1024;
  for (uintmax_t size = BlocksUsed(prepared.path() / "drives" / "d") + step;; size += step) {
    SCOPED_TRACE("disk of " + std::to_string(size / 1024) + " kilobytes");
    testsupport::TempRoot machine;  // the run's machine root, and the one Capture reads
    const fs::path root = machine.path();
    copy_of_prepared(root);
    Outcome full = TransferOnSmallDisk(root, size);
    if (full.status == 0) break;  // room enough for the whole run
    ++filled;
    ASSERT_EQ(full.status, 2) << full.output;
    EXPECT_NE(full.output.find(" error "), std::string::npos) << "no message says why: " << full.output;
    Outcome rerun = Transfer(root, 0);
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    ExpectArchiveAsReference(reference, root);
    if (::testing::Test::HasFailure() || filled == 40) break;
  }
  EXPECT_GT(filled, 3) << "the disk filled up at too few sizes";
}

}  // namespace
