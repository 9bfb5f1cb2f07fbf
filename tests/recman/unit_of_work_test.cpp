// Units of work through BTRCALL: what a unit writes is seen by other connections only
// once it ends, abort takes it back, a refused write takes back only itself, and the
// journal of a process killed while committing is applied by the next recovery.
#include "recman/unit_of_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <optional>
#include <vector>
#include <string>

#include "people_file.h"
#include "platform/files.h"

namespace recman_test {
namespace {

namespace fs = std::filesystem;

class UnitOfWorkTest : public PeopleTest {
 protected:
  void SetUp() override {
    const char* root = std::getenv("DATMOVE_ROOT");
    if (root != nullptr) saved_root_ = root;
    ::setenv("DATMOVE_ROOT", folder_.path().c_str(), 1);  // the journals go here
    PeopleTest::SetUp();
    Add("Anna", 1);
  }
  void TearDown() override {
    PeopleTest::TearDown();
    if (saved_root_) {
      ::setenv("DATMOVE_ROOT", saved_root_->c_str(), 1);
    } else {
      ::unsetenv("DATMOVE_ROOT");
    }
  }

  static int16_t Transaction(int operation) {
    uint32_t zero = 0;
    return BTRCALL(static_cast<uint16_t>(operation), nullptr, nullptr, &zero, nullptr, 0, 0);
  }
  // The value of a person as another process reads it; nothing when it has none.
  std::optional<int32_t> SeenFromOutside(const std::string& name) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      Block other;
      int32_t answer[2] = {0, 0};  // found, value
      if (other.Open(path_) == 0) {
        Reply r = other.Get(recman::op::kGetEqual, 0, Name(name));
        if (r.status == 0) answer[0] = 1, answer[1] = ValueOf(r.data);
      }
      (void)!::write(fds[1], answer, sizeof answer);
      ::_exit(0);
    }
    ::close(fds[1]);
    int32_t answer[2] = {0, 0};
    const bool read = ::read(fds[0], answer, sizeof answer) == sizeof answer;
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(read) << "the reading child gave no answer";
    if (answer[0] == 0) return std::nullopt;
    return answer[1];
  }
  int JournalFiles() const {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_.path() / "journal", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".undo") ++count;
    return count;
  }

  std::optional<std::string> saved_root_;
};

TEST_F(UnitOfWorkTest, EndMakesTheWritesVisibleTogetherAndAbortTakesThemBack) {
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Bruno", 2);
  Add("Carla", 3);
  EXPECT_EQ(SeenFromOutside("Bruno"), std::nullopt) << "not before the unit ends";
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  EXPECT_EQ(SeenFromOutside("Bruno"), 2);
  EXPECT_EQ(SeenFromOutside("Carla"), 3);

  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Dario", 4);
  ASSERT_EQ(0, block_.Get(recman::op::kGetEqual, 0, Name("Anna")).status);
  ASSERT_EQ(0, block_.Update(Person("Anna", 10)).status);
  ASSERT_EQ(0, Transaction(recman::op::kAbortTransaction));
  EXPECT_EQ(SeenFromOutside("Dario"), std::nullopt);
  EXPECT_EQ(SeenFromOutside("Anna"), 1);
}

TEST_F(UnitOfWorkTest, ARefusedWriteTakesBackOnlyItself) {
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Elena", 5);
  EXPECT_EQ(recman::status::kDuplicateKey, block_.Insert(Person("Elena", 6)).status);
  Add("Fabio", 7);
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  EXPECT_EQ(SeenFromOutside("Elena"), 5);
  EXPECT_EQ(SeenFromOutside("Fabio"), 7);
}

// A child changes the file in a unit and is killed at a crash point of its end: after
// the journal is written (nothing committed) or after the commit (committed). Either
// way the recovery leaves the file as before the unit and removes the journal.
TEST_F(UnitOfWorkTest, RecoveryPutsBackTheUnitOfAKilledProcess) {
  // Crash points of the child: 1 the update, 2 the insert, 3 the journal written,
  // 4 the file committed.
  for (long crash_at : {3L, 4L}) {
    SCOPED_TRACE("killed at crash point " + std::to_string(crash_at));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Block mine;
      if (mine.Open(path_) != 0) ::_exit(10);
      recman::SetCrashPoint(crash_at);
      uint32_t zero = 0;
      BTRCALL(recman::op::kBeginTransaction, nullptr, nullptr, &zero, nullptr, 0, 0);
      if (mine.Get(recman::op::kGetEqual, 0, Name("Anna")).status != 0) ::_exit(11);
      if (mine.Update(Person("Anna", 99)).status != 0) ::_exit(12);
      if (mine.Insert(Person("Gino", 8)).status != 0) ::_exit(13);
      BTRCALL(recman::op::kEndTransaction, nullptr, nullptr, &zero, nullptr, 0, 0);
      ::_exit(0);  // not reached: the crash point kills the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(JournalFiles(), 1);
    EXPECT_EQ(SeenFromOutside("Gino").has_value(), crash_at == 4) << "committed only after the journal";

    EXPECT_EQ(recman::RecoverInterruptedUnits(), 1);
    EXPECT_EQ(SeenFromOutside("Anna"), 1);
    EXPECT_EQ(SeenFromOutside("Gino"), std::nullopt);
    EXPECT_EQ(JournalFiles(), 0);
  }
}

// A unit big enough that its journal is written in several pieces (more than a
// mebibyte): killed once committed, it is still taken back whole.
TEST_F(UnitOfWorkTest, AJournalWrittenInPiecesIsAppliedWhole) {
  constexpr int kPeople = 16000;  // about 1.3 MB of journal
  auto name = [](int i) {
    std::string n = std::to_string(i);
    return "P" + std::string(6 - n.size(), '0') + n;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Block mine;
    if (mine.Open(path_) != 0) ::_exit(10);
    recman::SetCrashPoint(kPeople + 2);  // an insert each, the journal written, the file committed
    uint32_t zero = 0;
    BTRCALL(recman::op::kBeginTransaction, nullptr, nullptr, &zero, nullptr, 0, 0);
    for (int i = 0; i < kPeople; ++i) {
      if (mine.Insert(Person(name(i), i)).status != 0) ::_exit(13);
    }
    BTRCALL(recman::op::kEndTransaction, nullptr, nullptr, &zero, nullptr, 0, 0);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  ASSERT_EQ(JournalFiles(), 1);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path() / "journal")) {
    if (entry.path().extension() == ".undo") {
      EXPECT_GT(entry.file_size(), 1u << 20);
    }
  }
  ASSERT_EQ(SeenFromOutside(name(kPeople - 1)), kPeople - 1) << "committed before the kill";

  EXPECT_EQ(recman::RecoverInterruptedUnits(), 1);
  EXPECT_EQ(SeenFromOutside(name(0)), std::nullopt);
  EXPECT_EQ(SeenFromOutside(name(kPeople / 2)), std::nullopt);
  EXPECT_EQ(SeenFromOutside(name(kPeople - 1)), std::nullopt);
  EXPECT_EQ(SeenFromOutside("Anna"), 1);
  EXPECT_EQ(JournalFiles(), 0);
}

// A journal an earlier version left (its header "datmove undo 2", its entries hashed
// with FNV-1a) is still applied at start; one whose hash does not match its format is
// not.
TEST_F(UnitOfWorkTest, AJournalOfTheEarlierFormatIsStillApplied) {
  for (bool matching : {true, false}) {
    SCOPED_TRACE(matching ? "its own hash" : "the hash of the newer format");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Block mine;
      if (mine.Open(path_) != 0) ::_exit(10);
      recman::SetCrashPoint(3);  // 1 the insert, 2 the journal written, 3 the file committed
      uint32_t zero = 0;
      BTRCALL(recman::op::kBeginTransaction, nullptr, nullptr, &zero, nullptr, 0, 0);
      if (mine.Insert(Person("Gino", 8)).status != 0) ::_exit(13);
      BTRCALL(recman::op::kEndTransaction, nullptr, nullptr, &zero, nullptr, 0, 0);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(SeenFromOutside("Gino"), 8);

    ASSERT_EQ(JournalFiles(), 1);
    fs::path journal;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path() / "journal"))
      if (entry.path().extension() == ".undo") journal = entry.path();
    std::string bytes = platform::ReadWholeFile(journal.string()).value_or("");
    ASSERT_EQ(bytes.compare(0, 15, "datmove undo 3\n"), 0);
    bytes.replace(0, 15, "datmove undo 2\n");
    if (matching) {
      uint64_t length = 0;
      for (int i = 0; i < 8; ++i) length |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[15 + i])) << (8 * i);
      uint64_t fnv = 1469598103934665603ULL;
      for (size_t i = 0; i < length; ++i) {
        fnv ^= static_cast<unsigned char>(bytes[31 + i]);
        fnv *= 1099511628211ULL;
      }
      for (int i = 0; i < 8; ++i) bytes[23 + i] = static_cast<char>((fnv >> (8 * i)) & 0xFF);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(journal.string(), bytes));

    const int applied = recman::RecoverInterruptedUnits();
    EXPECT_EQ(applied, matching ? 1 : 0);
    EXPECT_EQ(SeenFromOutside("Gino").has_value(), !matching);
    if (!matching) {
      ASSERT_EQ(0, block_.Get(recman::op::kGetEqual, 0, Name("Gino")).status);
      ASSERT_EQ(0, block_.Delete());
    }
  }
}

// A unit whose records committed but one of whose file saves fails (a full disk, a
// folder gone) is taken back whole: its records and the saves made before the failing
// one get their old content, and its journal is emptied once that is done (a process
// leaves an empty journal behind at its end).
TEST_F(UnitOfWorkTest, AFailedSaveTakesBackTheUnitsRecordsAndEarlierSaves) {
  fs::create_directories(folder_.path() / "drives" / "c");
  ASSERT_TRUE(platform::WriteFileAtomic("C:\\REG1.XML", "old register"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Block mine;
    if (mine.Open(path_) != 0) ::_exit(10);
    if (Transaction(recman::op::kBeginTransaction) != 0) ::_exit(11);
    if (mine.Get(recman::op::kGetEqual, 0, Name("Anna")).status != 0) ::_exit(12);
    if (mine.Update(Person("Anna", 10)).status != 0 || mine.Insert(Person("Gino", 8)).status != 0) ::_exit(13);
    if (!recman::DeferFileWrite("C:\\REG1.XML", "new register") ||
        !recman::DeferFileWrite("C:\\REG2.XML", "never kept") ||
        !recman::DeferFileWrite("C:\\MISSING\\REG3.XML", "its folder is missing"))
      ::_exit(14);
    if (Transaction(recman::op::kEndTransaction) == 0) ::_exit(15);
    if (recman::UnitOpen()) ::_exit(16);
    // The next unit goes on as usual.
    if (Transaction(recman::op::kBeginTransaction) != 0 || mine.Insert(Person("Ugo", 9)).status != 0 ||
        Transaction(recman::op::kEndTransaction) != 0)
      ::_exit(17);
    std::exit(0);  // through the exit handlers, which remove an empty journal
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(SeenFromOutside("Anna"), 1);
  EXPECT_EQ(SeenFromOutside("Gino"), std::nullopt);
  EXPECT_EQ(SeenFromOutside("Ugo"), 9);
  EXPECT_EQ(platform::ReadWholeFile("C:\\REG1.XML"), std::optional<std::string>("old register"));
  EXPECT_FALSE(fs::exists(folder_.path() / "drives" / "c" / "REG2.XML"));
  EXPECT_EQ(JournalFiles(), 0) << "nothing left for a recovery";
}

// ---- Group commit ----

class GroupCommitTest : public UnitOfWorkTest {
 protected:
  void SetUp() override {
    UnitOfWorkTest::SetUp();
    fs::create_directories(folder_.path() / "drives" / "c");
    recman::SetGroupListener([this](int status) { told_.push_back(status); });
  }
  void TearDown() override {
    UnitOfWorkTest::TearDown();
    recman::SetGroupListener(nullptr);
    recman::SetGroupCommit(std::nullopt);
    recman::SetSyncObserver(nullptr);
  }
  static void Limits(int units) { recman::SetGroupCommit(recman::GroupLimits{units, std::chrono::hours(1)}); }

  // In one unit of the pending group: Anna read with a multiple lock and updated, then
  // every multiple lock released.
  void UpdateAnnaAndReleaseHerLock() {
    ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
    ASSERT_EQ(0, block_.Get(recman::op::kGetEqual + 400, 0, Name("Anna")).status);
    ASSERT_EQ(0, block_.Update(Person("Anna", 20)).status);
    ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
    uint32_t zero = 0;
    ASSERT_EQ(0, BTRCALL(recman::op::kUnlock, block_.raw(), nullptr, &zero, nullptr, 0, -2));
  }
  // The status another process gets reading Anna with a multiple no-wait lock.
  int AnotherProcessLocksAnna() {
    const pid_t child = ::fork();
    if (child == 0) {
      Block other;
      if (other.Open(path_) != 0) ::_exit(100);
      ::_exit(other.Get(recman::op::kGetEqual + 400, 0, Name("Anna")).status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<int> told_;
};

// Units wait for their group; a unit given up takes back only itself; the group
// commits when it is due, tells its listener once, and saves each register once with
// its last content.
TEST_F(GroupCommitTest, UnitsWaitForTheirGroupAndAGivenUpUnitTakesBackOnlyItself) {
  Limits(3);
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Bruno", 2);
  ASSERT_TRUE(recman::DeferFileWrite("C:\\REG.XML", "first"));
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Carla", 3);
  ASSERT_TRUE(recman::DeferFileWrite("C:\\REG.XML", "given up"));
  ASSERT_EQ(0, Transaction(recman::op::kAbortTransaction));
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Dario", 4);
  ASSERT_TRUE(recman::DeferFileWrite("C:\\REG.XML", "third"));
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  EXPECT_TRUE(recman::GroupPending());
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(SeenFromOutside("Bruno"), std::nullopt) << "not before the group commits";
  EXPECT_FALSE(fs::exists(folder_.path() / "drives" / "c" / "REG.XML"));

  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Elio", 5);
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));  // the third unit ended: due
  EXPECT_EQ(told_, std::vector<int>{0});
  EXPECT_FALSE(recman::GroupPending());
  EXPECT_EQ(SeenFromOutside("Bruno"), 2);
  EXPECT_EQ(SeenFromOutside("Carla"), std::nullopt);
  EXPECT_EQ(SeenFromOutside("Dario"), 4);
  EXPECT_EQ(SeenFromOutside("Elio"), 5);
  EXPECT_EQ(platform::ReadWholeFile("C:\\REG.XML"), std::optional<std::string>("third"));
}

// CommitGroup ends a group early; with a unit open it refuses; a refused write inside
// a unit of a group still takes back only itself.
TEST_F(GroupCommitTest, CommitGroupEndsTheGroupEarly) {
  Limits(200);
  EXPECT_EQ(0, recman::CommitGroup()) << "nothing to commit";
  EXPECT_TRUE(told_.empty());
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  Add("Fabio", 6);
  EXPECT_EQ(recman::status::kDuplicateKey, block_.Insert(Person("Fabio", 7)).status);
  EXPECT_EQ(recman::status::kTransactionActive, recman::CommitGroup());
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(0, recman::CommitGroup());
  EXPECT_EQ(told_, std::vector<int>{0});
  EXPECT_EQ(SeenFromOutside("Fabio"), 6);
}

// A multiple lock released by a unit stays taken until the unit's group commits, so
// that no other workstation reads what is not yet committed.
TEST_F(GroupCommitTest, ALockReleasedInAGroupIsKeptUntilTheGroupCommits) {
  Limits(200);
  UpdateAnnaAndReleaseHerLock();
  EXPECT_EQ(AnotherProcessLocksAnna(), recman::status::kRecordInUse) << "held while the group is pending";
  ASSERT_EQ(0, recman::CommitGroup());
  EXPECT_EQ(AnotherProcessLocksAnna(), 0) << "released with the group's commit";
}

// The locks a group kept are released while the group still holds the folder's unit
// lock: the next workstation to take the unit lock may reuse a position the group took
// back, and must be able to lock it at once.
TEST_F(GroupCommitTest, TheUnitLockIsReleasedAfterTheLocksTheGroupKept) {
  Limits(200);
  UpdateAnnaAndReleaseHerLock();
  std::optional<bool> unit_lock_free, anna_free;
  recman::AtGroupEnd([&] {
    // The unit lock file is locked as a whole through its open file description, so a
    // second description in this process is refused like another process would be.
    const int fd = ::open((fs::path(path_).parent_path() / ".datmove-unit.lck").c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    unit_lock_free = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
    if (fd >= 0) ::close(fd);
    anna_free = AnotherProcessLocksAnna() == 0;
  });
  ASSERT_EQ(0, recman::CommitGroup());
  EXPECT_EQ(unit_lock_free, std::optional<bool>(false)) << "the unit lock is still held at the group's end";
  EXPECT_EQ(anna_free, std::optional<bool>(true)) << "Anna's lock went first";
}

// A machine that stops at any wait for the disk of a group's end: the files as they
// were just before and just after each sync (nothing unsynced reached the disk, or
// everything did), put back in place and recovered, hold the archive and the registers
// as before the group or as after it, never a mixture.
TEST_F(GroupCommitTest, AMachineStoppedAtAnySyncLeavesWhatRecoveryMends) {
  ASSERT_TRUE(platform::WriteFileAtomic("C:\\REG1.XML", "old register"));
  ScratchFolder snapshots;
  const fs::path root = folder_.path();
  uint32_t zero = 0;
  BTRCALL(recman::op::kReset, nullptr, nullptr, &zero, nullptr, 0, 0);  // the children use the file
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int taken = 0;
    recman::SetSyncObserver([&](const char* what, bool after) {
      const fs::path into = snapshots.path() / (std::to_string(taken++) + "-" + what + (after ? "-after" : "-before"));
      std::error_code ec;
      fs::create_directories(into, ec);
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with("-shm") || name.ends_with(".lck")) continue;  // rebuilt, or locks only
        const fs::path to = into / fs::relative(it->path(), root);
        if (it->is_directory()) {
          fs::create_directories(to, ec);
        } else {
          fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
        }
      }
    });
    Limits(200);
    Block mine;
    if (mine.Open(path_) != 0) ::_exit(10);
    if (Transaction(recman::op::kBeginTransaction) != 0) ::_exit(11);
    if (mine.Get(recman::op::kGetEqual, 0, Name("Anna")).status != 0) ::_exit(12);
    if (mine.Update(Person("Anna", 10)).status != 0 || mine.Insert(Person("Gino", 8)).status != 0) ::_exit(13);
    if (!recman::DeferFileWrite("C:\\REG1.XML", "first new register")) ::_exit(14);
    if (Transaction(recman::op::kEndTransaction) != 0) ::_exit(15);
    if (Transaction(recman::op::kBeginTransaction) != 0 || mine.Insert(Person("Ugo", 9)).status != 0 ||
        !recman::DeferFileWrite("C:\\REG1.XML", "new register") || !recman::DeferFileWrite("C:\\REG2.XML", "fresh") ||
        Transaction(recman::op::kEndTransaction) != 0)
      ::_exit(16);
    if (recman::CommitGroup() != 0) ::_exit(17);
    ::_exit(taken == 6 ? 0 : 18);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the group did not end as planned";

  // What a snapshot holds once recovered: Anna's value, whether Gino and Ugo exist, the
  // two registers.
  auto recovered = [&](const fs::path& snapshot) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) fs::remove_all(entry.path(), ec);
    fs::copy(snapshot, root, fs::copy_options::recursive, ec);
    int fds[2];
    if (::pipe(fds) != 0) return std::string("no pipe");
    const pid_t reader = ::fork();
    if (reader == 0) {
      ::close(fds[0]);
      std::string answer = "recovered " + std::to_string(recman::RecoverInterruptedUnits());
      Block other;
      if (other.Open(path_) == 0) {
        for (const char* name : {"Anna", "Gino", "Ugo"}) {
          Reply r = other.Get(recman::op::kGetEqual, 0, Name(name));
          answer += std::string(" ") + name + "=" + (r.status == 0 ? std::to_string(ValueOf(r.data)) : "-");
        }
      }
      for (const char* reg : {"C:\\REG1.XML", "C:\\REG2.XML"}) answer += " " + platform::ReadWholeFile(reg).value_or("-");
      (void)!::write(fds[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(reader, nullptr, 0);
    return answer.substr(answer.find(' ', 10) + 1);  // without the count
  };
  const std::string before = "Anna=1 Gino=- Ugo=- old register -";
  int checked = 0;
  for (const fs::directory_entry& snapshot : fs::directory_iterator(snapshots.path())) {
    SCOPED_TRACE(snapshot.path().filename().string());
    EXPECT_EQ(recovered(snapshot.path()), before) << "the group is undone whole";
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

}  // namespace
}  // namespace recman_test
