// Waiting for the unit lock of a folder that another process holds: the wait is told
// once, with the holder's identity, after the notice delay, and gives up at its limit
// with status 2 and the wait as the failure's reason, nothing written; a holder that
// ends in time lets the write go on. On the server a failed call carries the server's
// own words.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "people_file.h"
#include "recman/failure_reason.h"
#include "recman/store_space.h"
#include "recman/unit_lock_wait.h"

namespace recman_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int16_t Transaction(int operation) {
  uint32_t zero = 0;
  return BTRCALL(static_cast<uint16_t>(operation), nullptr, nullptr, &zero, nullptr, 0, 0);
}

class UnitLockWaitTest : public PeopleTest {
 protected:
  void SetUp() override {
    const char* root = std::getenv("DATMOVE_ROOT");
    if (root != nullptr) saved_root_ = root;
    ::setenv("DATMOVE_ROOT", folder_.path().c_str(), 1);  // journals and identities name it
    PeopleTest::SetUp();
    Add("Anna", 1);
  }
  void TearDown() override {
    PeopleTest::TearDown();
    recman::SetUnitLockWaitRules({});
    recman::SetUnitLockHolderUser("");
    if (saved_root_) {
      ::setenv("DATMOVE_ROOT", saved_root_->c_str(), 1);
    } else {
      ::unsetenv("DATMOVE_ROOT");
    }
  }

  // Waits of this process: told after `notice_after`, given up at `limit`; the notices
  // go to notices_.
  void Rules(std::chrono::milliseconds notice_after, std::chrono::milliseconds limit) {
    recman::UnitLockWaitRules rules;
    rules.notice_after = notice_after;
    rules.limit = limit;
    rules.notice = [this](const recman::UnitLockWait& wait) { notices_.push_back(wait); };
    recman::SetUnitLockWaitRules(rules);
  }

  // A child that holds the folder's unit lock (a unit with one write, as user 7) until
  // `hold_for` passes, then ends its unit; its process id is read from it.
  std::unique_ptr<Child> Holder(std::chrono::milliseconds hold_for, int64_t* pid) {
    auto child = std::make_unique<Child>([&, hold_for](Child& c) {
      recman::SetUnitLockHolderUser("7");
      const int self = ::getpid();
      c.Report(static_cast<int16_t>(self & 0x7FFF));
      c.Report(static_cast<int16_t>(self >> 15));
      Block b;
      b.Open(path_);
      c.Report(Transaction(recman::op::kBeginTransaction));
      c.Report(b.Insert(Person("Held", 2)).status);
      std::this_thread::sleep_for(hold_for);
      c.Report(Transaction(recman::op::kEndTransaction));
      for (;;) ::pause();
    });
    const int low = child->Next(), high = child->Next();
    EXPECT_EQ(0, child->Next()) << "begin";
    EXPECT_EQ(0, child->Next()) << "the holder's write";
    *pid = (static_cast<int64_t>(high) << 15) | low;
    return child;
  }

  std::vector<recman::UnitLockWait> notices_;
  std::optional<std::string> saved_root_;
};

void ExpectHolder(const recman::UnitLockHolder& holder, int64_t pid, const std::string& root) {
  EXPECT_EQ(holder.pid, pid);
  EXPECT_EQ(holder.user, "7");
  if (OnServer()) {
    // The server keeps 63 bytes of an application name: a long root is cut.
    EXPECT_FALSE(holder.machine_root.empty());
    EXPECT_EQ(root.rfind(holder.machine_root, 0), 0u) << holder.machine_root;
    EXPECT_NE(holder.server_pid, 0);
  } else {
    EXPECT_EQ(holder.machine_root, root);
  }
}

TEST_F(UnitLockWaitTest, AWaitIsToldOnceAndGivesUpAtItsLimitWritingNothing) {
  int64_t pid = 0;
  std::unique_ptr<Child> holder = Holder(60s, &pid);
  Rules(300ms, 1500ms);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  EXPECT_EQ(recman::status::kIoError, block_.Insert(Person("Mine", 3)).status);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 1500ms);
  EXPECT_LT(waited, 15s);

  ASSERT_EQ(notices_.size(), 1u);
  const recman::UnitLockWait& notice = notices_[0];
  EXPECT_GE(notice.waited, 300ms);
  EXPECT_LT(notice.waited, 1500ms);
  EXPECT_EQ(notice.limit, 1500ms);
  ExpectHolder(notice.holder, pid, folder_.path().string());
  if (OnServer()) {
    EXPECT_TRUE(notice.lock_file.empty());
    EXPECT_FALSE(notice.folder.empty());
    EXPECT_FALSE(notice.server.empty());
  } else {
    EXPECT_EQ(notice.lock_file, (folder_.path() / ".datmove-unit.lck").string());
  }

  const recman::FailureReason& reason = recman::LastFailureReason();
  EXPECT_EQ(reason.status, recman::status::kIoError);
  ASSERT_TRUE(reason.lock_wait.has_value());
  EXPECT_GE(reason.lock_wait->waited, 1500ms);
  ExpectHolder(reason.lock_wait->holder, pid, folder_.path().string());

  // The unit's later writes fail at once, telling the same wait (no second wait, no
  // second notice).
  EXPECT_EQ(recman::status::kIoError, block_.Insert(Person("Later", 4)).status);
  EXPECT_EQ(notices_.size(), 1u);
  ASSERT_TRUE(recman::LastFailureReason().lock_wait.has_value());
  EXPECT_EQ(recman::LastFailureReason().lock_wait->holder.pid, pid);

  ASSERT_EQ(0, Transaction(recman::op::kAbortTransaction));
  holder->Kill();
  EXPECT_EQ(recman::status::kKeyNotFound, block_.Get(recman::op::kGetEqual, 0, Name("Mine")).status);
  EXPECT_EQ(recman::status::kKeyNotFound, block_.Get(recman::op::kGetEqual, 0, Name("Held")).status);
  EXPECT_EQ(recman::status::kKeyNotFound, block_.Get(recman::op::kGetEqual, 0, Name("Later")).status);
}

TEST_F(UnitLockWaitTest, AHolderThatEndsInTimeLetsTheWriteGoOn) {
  int64_t pid = 0;
  std::unique_ptr<Child> holder = Holder(1200ms, &pid);
  Rules(200ms, 30s);
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  EXPECT_EQ(0, block_.Insert(Person("Mine", 3)).status);
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  EXPECT_EQ(0, holder->Next()) << "the holder's unit ended";
  ASSERT_EQ(notices_.size(), 1u);
  ExpectHolder(notices_[0].holder, pid, folder_.path().string());
  EXPECT_EQ(0, block_.Get(recman::op::kGetEqual, 0, Name("Held")).status);
  EXPECT_EQ(0, block_.Get(recman::op::kGetEqual, 0, Name("Mine")).status);
}

TEST_F(UnitLockWaitTest, AFreeLockIsTakenWithoutANotice) {
  Rules(0ms, 1s);
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  EXPECT_EQ(0, block_.Insert(Person("Mine", 3)).status);
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  EXPECT_TRUE(notices_.empty());
}

TEST(UnitLockHolderText, NamesThisProcessAndReadsBack) {
  recman::SetUnitLockHolderUser("12");
  const recman::UnitLockHolder mine = recman::ParseUnitLockHolder(recman::UnitLockHolderText() + "\n");
  recman::SetUnitLockHolderUser("");
  EXPECT_EQ(mine.pid, ::getpid());
  EXPECT_EQ(mine.user, "12");
  EXPECT_FALSE(mine.machine_root.empty());
  struct Case {
    const char* text;
    int64_t pid;
    const char* user;
    const char* root;
  };
  const Case cases[] = {
      {"pid=42 user=3 host=ws1 root=/srv/my root", 42, "3", "/srv/my root"},
      {"pid=42 root=/a\nnext line", 42, "", "/a"},
      {"", 0, "", ""},
      {"pid=x user=3", 0, "", ""},
      {"garbage words", 0, "", ""},
  };
  for (const Case& c : cases) {
    const recman::UnitLockHolder holder = recman::ParseUnitLockHolder(c.text);
    EXPECT_EQ(holder.pid, c.pid) << c.text;
    EXPECT_EQ(holder.user, c.user) << c.text;
    EXPECT_EQ(holder.machine_root, c.root) << c.text;
  }
}

// ---- The server's own words ----

class ServerReasonTest : public PeopleTest {
 protected:
  void SetUp() override {
    if (!OnServer()) GTEST_SKIP() << "the server store's reasons";
    PeopleTest::SetUp();
    conninfo_ = recman::ActiveStoreChoice().conninfo;
  }
  // Runs SQL on a connection of its own to the test's schema.
  void Sql(const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
  }
  std::string conninfo_;
};

// A trigger refuses the records whose image holds "Refused": at the write itself, or
// deferred to the end of the unit, as a constraint the server checks at commit.
TEST_F(ServerReasonTest, ARefusedWriteOrCommitTellsTheServersText) {
  Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF position(convert_to('Refused', 'UTF8') IN NEW.image) > 0 THEN "
      "RAISE EXCEPTION 'the test refuses this record'; END IF; RETURN NEW; END $$");
  Sql("CREATE TRIGGER refuse_now BEFORE INSERT ON datmove_records FOR EACH ROW EXECUTE FUNCTION refuse()");
  EXPECT_EQ(recman::status::kIoError, block_.Insert(Person("Refused", 1)).status);
  EXPECT_EQ(recman::LastFailureReason().status, recman::status::kIoError);
  EXPECT_EQ(recman::LastFailureReason().server_text, "the test refuses this record [SQLSTATE P0001]");
  EXPECT_EQ(0, block_.Insert(Person("Bruno", 1)).status) << "the session goes on";

  Sql("DROP TRIGGER refuse_now ON datmove_records");
  Sql("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON datmove_records DEFERRABLE INITIALLY DEFERRED "
      "FOR EACH ROW EXECUTE FUNCTION refuse()");
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  ASSERT_EQ(0, block_.Insert(Person("Refused", 2)).status);
  EXPECT_EQ(recman::status::kIoError, Transaction(recman::op::kEndTransaction));
  EXPECT_EQ(recman::LastFailureReason().status, recman::status::kIoError);
  EXPECT_EQ(recman::LastFailureReason().server_text, "the test refuses this record [SQLSTATE P0001]");
  EXPECT_EQ(recman::status::kKeyNotFound, block_.Get(recman::op::kGetEqual, 0, Name("Refused")).status);
}

// The server ends this process's session (an administrator, a restart): the next call
// fails with the connection's last words, and so does every later call on it.
TEST_F(ServerReasonTest, ALostConnectionTellsWhy) {
  // A unit names this process in its session's application name.
  ASSERT_EQ(0, Transaction(recman::op::kBeginTransaction));
  ASSERT_EQ(0, block_.Insert(Person("Bruno", 1)).status);
  ASSERT_EQ(0, Transaction(recman::op::kEndTransaction));
  Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name LIKE 'datmove pid=" +
      std::to_string(::getpid()) + " %'");
  for (const char* name : {"Carla", "Dario"}) {
    EXPECT_EQ(recman::status::kIoError, block_.Insert(Person(name, 2)).status) << name;
    EXPECT_EQ(recman::LastFailureReason().status, recman::status::kIoError);
    EXPECT_NE(recman::LastFailureReason().server_text.find("terminating connection due to administrator command"),
              std::string::npos)
        << recman::LastFailureReason().server_text;
  }
}

}  // namespace
}  // namespace recman_test
