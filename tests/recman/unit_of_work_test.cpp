// Units of work through BTRCALL: what a unit writes is seen by other connections only
// once it ends, abort takes it back, a refused write takes back only itself, and the
// journal of a process killed while committing is applied by the next recovery.
#include "recman/unit_of_work.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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

}  // namespace
}  // namespace recman_test
