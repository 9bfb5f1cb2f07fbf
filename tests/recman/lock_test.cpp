// Record and file locks between processes (a forked child with its own position
// block) and between position blocks of one process.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "child_process.h"
#include "people_file.h"

namespace recman_test {
namespace {

using namespace recman;

constexpr uint16_t kLockMultipleNoWait = op::kGetEqual + bias::kMultipleNoWait;  // 405
constexpr uint16_t kLockSingleNoWait = op::kGetEqual + bias::kSingleNoWait;      // 205
constexpr uint16_t kLockMultipleWait = op::kGetEqual + bias::kMultipleWait;      // 305

class Locks : public PeopleTest {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    anna_ = Add("Anna", 5);
    bruno_ = Add("Bruno", 7);
  }
  uint32_t anna_ = 0, bruno_ = 0;
};

// What another process sees while this one holds Anna with a multiple no-wait lock.
struct ForeignStep {
  const char* what;
  std::function<int16_t(Block&)> run;
  int16_t expected;
};

TEST_F(Locks, AnotherProcessMeetsTheLock) {
  ASSERT_EQ(0, block_.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
  const std::vector<ForeignStep> steps = {
      {"multiple no-wait lock", [](Block& b) { return b.Get(kLockMultipleNoWait, 0, Name("Anna")).status; },
       status::kRecordInUse},
      {"single no-wait lock", [](Block& b) { return b.Get(kLockSingleNoWait, 0, Name("Anna")).status; },
       status::kRecordInUse},
      {"no-wait lock through get direct", [this](Block& b) { return b.Direct(anna_, 0, bias::kMultipleNoWait).status; },
       status::kRecordInUse},
      {"no-wait lock through a step", [](Block& b) { return b.Get(op::kStepFirst + bias::kSingleNoWait, 0).status; },
       status::kRecordInUse},
      {"read without a lock", [](Block& b) { return b.Get(op::kGetEqual, 0, Name("Anna")).status; }, 0},
      {"update of the locked record", [](Block& b) { return b.Update(Person("Anna", 6)).status; },
       status::kRecordInUse},
      {"delete of the locked record", [](Block& b) { return b.Delete(); }, status::kRecordInUse},
      {"lock of another record", [](Block& b) { return b.Get(kLockMultipleNoWait, 0, Name("Bruno")).status; }, 0},
      {"update of a record it holds", [](Block& b) { return b.Update(Person("Bruno", 8)).status; }, 0},
  };
  Child child([&](Child& c) {
    Block b;
    c.Report(b.Open(path_));
    for (const ForeignStep& s : steps) c.Report(s.run(b));
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(0, child.Next());
  for (const ForeignStep& s : steps) EXPECT_EQ(s.expected, child.Next()) << s.what;
  // The child has ended: its lock on Bruno went with it; Anna is still ours.
  EXPECT_EQ((std::vector<int>{}), child.All());
  Block other;
  ASSERT_EQ(0, other.Open(path_));
  EXPECT_EQ(0, AfterHoldersEnd([&] { return other.Get(kLockMultipleNoWait, 0, Name("Bruno")).status; }));
  EXPECT_EQ(status::kRecordInUse, other.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
}

TEST_F(Locks, WaitingLockBlocksUntilTheRecordIsFree) {
  ASSERT_EQ(0, block_.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
  Child child([&](Child& c) {
    Block b;
    b.Open(path_);
    c.Report(1);  // about to wait
    c.Report(b.Get(kLockMultipleWait, 0, Name("Anna")).status);
  });
  ASSERT_EQ(1, child.Next());
  EXPECT_EQ(-1, child.Next(300)) << "the waiting lock returned while the record was held";
  // Unlock that one record: the position in the data buffer, key number -1.
  ASSERT_EQ(0, block_.Call(op::kUnlock, U32(anna_), 4, "", -1).status);
  EXPECT_EQ(0, child.Next());
}

struct ReleaseCase {
  const char* how;
  std::function<void(Block& b, uint32_t anna)> release;
};

class LockRelease : public Locks, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(LockRelease, FreesTheRecordForOthers) {
  ASSERT_EQ(0, block_.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
  auto probe = [&]() {
    Child child([&](Child& c) {
      Block b;
      b.Open(path_);
      c.Report(b.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
    });
    return child.All();
  };
  ASSERT_EQ(std::vector<int>{status::kRecordInUse}, probe());
  GetParam().release(block_, anna_);
  EXPECT_EQ(std::vector<int>{0}, probe()) << GetParam().how;
}

const ReleaseCase kReleases[] = {
    {"unlock all (-2)", [](Block& b, uint32_t) { b.Call(op::kUnlock, "", 0, "", -2); }},
    {"unlock one (-1)", [](Block& b, uint32_t anna) { b.Call(op::kUnlock, U32(anna), 4, "", -1); }},
    {"close", [](Block& b, uint32_t) { b.Close(); }},
    {"reset", [](Block& b, uint32_t) { b.Call(op::kReset, "", 0, "", 0); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, LockRelease, ::testing::ValuesIn(kReleases),
                         [](const auto& info) { return CaseName(info.param.how); });

TEST_F(Locks, KilledHolderReleasesItsLocks) {
  Child child([&](Child& c) {
    Block b;
    b.Open(path_);
    c.Report(b.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
    for (;;) ::pause();
  });
  ASSERT_EQ(0, child.Next());
  EXPECT_EQ(status::kRecordInUse, block_.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
  child.Kill();
  EXPECT_EQ(0, AfterHoldersEnd([&] { return block_.Get(kLockMultipleNoWait, 0, Name("Anna")).status; }));
}

TEST_F(Locks, SingleLockMovesWithTheNextLockedReadAndEndsWithUpdate) {
  ASSERT_EQ(0, block_.Get(kLockSingleNoWait, 0, Name("Anna")).status);
  ASSERT_EQ(0, block_.Get(kLockSingleNoWait, 0, Name("Bruno")).status);
  auto probe = [&](const char* name) {
    Child child([&](Child& c) {
      Block b;
      b.Open(path_);
      c.Report(b.Get(kLockMultipleNoWait, 0, Name(name)).status);
    });
    std::vector<int> statuses = child.All();
    return statuses.size() == 1 ? statuses[0] : -1;
  };
  EXPECT_EQ(0, probe("Anna"));
  EXPECT_EQ(status::kRecordInUse, probe("Bruno"));
  // A read without a lock keeps it.
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Bruno")).status);
  EXPECT_EQ(status::kRecordInUse, probe("Bruno"));
  ASSERT_EQ(0, block_.Update(Person("Bruno", 9)).status);
  EXPECT_EQ(0, probe("Bruno"));
}

// A record's lock as another process finds it: the status of its no-wait lock. The
// child closes the file (and drops that lock) before it reports, so that the next
// step never meets the lock of a child whose end the server has not yet noticed.
int ProbeFromOutside(const std::string& path, const char* name) {
  Child child([&](Child& c) {
    Block b;
    b.Open(path);
    const int16_t status = b.Get(kLockMultipleNoWait, 0, Name(name)).status;
    b.Close();
    c.Report(status);
  });
  std::vector<int> statuses = child.All();
  return statuses.size() == 1 ? statuses[0] : -1;
}

int16_t Transaction(int operation) {
  uint32_t zero = 0;
  return BTRCALL(static_cast<uint16_t>(operation), nullptr, nullptr, &zero, nullptr, 0, 0);
}

// A write holds the record's lock only while it runs: afterwards the record is free for
// others, whether the write was done or refused, and inside a unit (whose transaction
// goes on) as outside.
class WriteLockLength : public Locks, public ::testing::WithParamInterface<bool> {};

TEST_P(WriteLockLength, TheRecordIsFreeWhenTheWriteReturns) {
  const bool in_unit = GetParam();
  // Anna changes after this block read her (before the unit: two position blocks of
  // one process do not write to one file in a unit).
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Anna")).status);
  {
    Block other;
    ASSERT_EQ(0, other.Open(path_));
    ASSERT_EQ(0, other.Get(op::kGetEqual, 0, Name("Anna")).status);
    ASSERT_EQ(0, other.Update(Person("Anna", 7)).status);
  }
  if (in_unit) ASSERT_EQ(0, Transaction(op::kBeginTransaction));
  // In a unit the file joins it; key number -1 keeps the block on Anna.
  ASSERT_EQ(0, block_.Insert(Person("Zoe", 1), -1).status);
  struct Step {
    const char* what;
    const char* record;
    std::function<int16_t()> write;
    int16_t status;
    int probe_outside;  // what another process's lock finds afterwards
    int probe_in_unit;
  };
  const std::vector<Step> steps = {
      {"update of a record changed since it was read", "Anna",
       [&] { return block_.Update(Person("Anna", 8)).status; }, status::kConflict, 0, 0},
      {"update", "Anna",
       [&] {
         block_.Get(op::kGetEqual, 0, Name("Anna"));
         return block_.Update(Person("Anna", 6)).status;
       },
       0, 0, 0},
      {"update of a key that is not modifiable", "Anna",
       [&] {
         block_.Get(op::kGetEqual, 0, Name("Anna"));
         return block_.Update(Person("Anita", 5)).status;
       },
       status::kModifiableKeyError, 0, 0},
      // Deleted for good outside a unit; inside, others still see the record until
      // the unit ends, and may lock it.
      {"delete", "Bruno",
       [&] {
         block_.Get(op::kGetEqual, 0, Name("Bruno"));
         return block_.Delete();
       },
       0, status::kKeyNotFound, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.status, s.write()) << s.what;
    EXPECT_EQ(in_unit ? s.probe_in_unit : s.probe_outside, ProbeFromOutside(path_, s.record)) << s.what;
  }
  if (in_unit) {
    ASSERT_EQ(0, Transaction(op::kEndTransaction));
    EXPECT_EQ(status::kKeyNotFound, ProbeFromOutside(path_, "Bruno"));
  }
  EXPECT_EQ(Person("Anna", 6), block_.Get(op::kGetEqual, 0, Name("Anna")).data);
  EXPECT_EQ(0, ProbeFromOutside(path_, "Anna"));
}

INSTANTIATE_TEST_SUITE_P(InAndOutOfAUnit, WriteLockLength, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "InAUnit" : "OutsideAUnit"); });

// In a unit, a record another holder has locked is refused both before the file has
// joined the unit and after, and the unit goes on.
TEST_F(Locks, InAUnitALockedRecordIsRefused) {
  Child holder([&](Child& c) {
    Block b;
    b.Open(path_);
    c.Report(b.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
    for (;;) ::pause();
  });
  ASSERT_EQ(0, holder.Next());
  Block other;
  ASSERT_EQ(0, other.Open(path_));
  ASSERT_EQ(0, Transaction(op::kBeginTransaction));
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(status::kRecordInUse, block_.Update(Person("Anna", 6)).status) << "the file's first write in the unit";
  ASSERT_EQ(0, block_.Insert(Person("Zoe", 1)).status);
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(status::kRecordInUse, block_.Update(Person("Anna", 6)).status) << "in the unit";
  EXPECT_EQ(status::kRecordInUse, block_.Delete()) << "in the unit";
  ASSERT_EQ(0, other.Get(kLockMultipleNoWait, 0, Name("Bruno")).status);
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Bruno")).status);
  EXPECT_EQ(status::kRecordInUse, block_.Update(Person("Bruno", 8)).status) << "held by this process's other block";
  EXPECT_EQ(status::kRecordInUse, block_.Delete()) << "held by this process's other block";
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Zoe")).status);
  EXPECT_EQ(0, block_.Update(Person("Zoe", 2)).status);
  ASSERT_EQ(0, Transaction(op::kEndTransaction));
  EXPECT_EQ(Person("Anna", 5), block_.Get(op::kGetEqual, 0, Name("Anna")).data);
  EXPECT_EQ(Person("Bruno", 7), block_.Get(op::kGetEqual, 0, Name("Bruno")).data);
  EXPECT_EQ(Person("Zoe", 2), block_.Get(op::kGetEqual, 0, Name("Zoe")).data);
}

TEST_F(Locks, SingleAndMultipleLocksDoNotMix) {
  ASSERT_EQ(0, block_.Get(kLockSingleNoWait, 0, Name("Anna")).status);
  EXPECT_EQ(status::kIncompatibleLockType, block_.Get(kLockMultipleNoWait, 0, Name("Bruno")).status);
  ASSERT_EQ(0, block_.Call(op::kUnlock, "", 0, "", 0).status);
  ASSERT_EQ(0, block_.Get(kLockMultipleNoWait, 0, Name("Bruno")).status);
  EXPECT_EQ(status::kIncompatibleLockType, block_.Get(kLockSingleNoWait, 0, Name("Anna")).status);
}

TEST_F(Locks, PositionBlocksOfOneProcessLockAgainstEachOther) {
  Block other;
  ASSERT_EQ(0, other.Open(path_));
  ASSERT_EQ(0, block_.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
  EXPECT_EQ(status::kRecordInUse, other.Get(kLockMultipleNoWait, 0, Name("Anna")).status);
  // Waiting on a lock this process holds would never end.
  EXPECT_EQ(status::kDeadlock, other.Get(kLockMultipleWait, 0, Name("Anna")).status);
  ASSERT_EQ(0, other.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(status::kRecordInUse, other.Update(Person("Anna", 1)).status);
  // The holder itself may write.
  EXPECT_EQ(0, block_.Update(Person("Anna", 2)).status);
}

TEST_F(Locks, ExclusiveOpenKeepsOthersOut) {
  ASSERT_EQ(0, block_.Close());
  ASSERT_EQ(0, block_.Open(path_, mode::kExclusive));
  Child child([&](Child& c) {
    c.Report(Block().Open(path_));
    c.Report(Block().Open(path_, mode::kReadOnly));
    c.Report(Block().Open(path_, mode::kExclusive));
  });
  EXPECT_EQ((std::vector<int>{status::kFileInUse, status::kFileInUse, status::kFileInUse}), child.All());
  ASSERT_EQ(0, block_.Close());
  ASSERT_EQ(0, block_.Open(path_));
  Child second([&](Child& c) {
    c.Report(Block().Open(path_, mode::kExclusive));
    c.Report(Block().Open(path_));
  });
  EXPECT_EQ((std::vector<int>{status::kIncompatibleMode, 0}), second.All());
}

TEST_F(Locks, ReadOnlyOpenReadsButRefusesWrites) {
  Block ro;
  ASSERT_EQ(0, ro.Open(path_, mode::kReadOnly));
  ASSERT_EQ(0, ro.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(status::kAccessDenied, ro.Update(Person("Anna", 1)).status);
  EXPECT_EQ(status::kAccessDenied, ro.Insert(Person("Zoe", 1)).status);
  EXPECT_EQ(status::kAccessDenied, ro.Delete());
  EXPECT_EQ(Person("Anna", 5), block_.Get(op::kGetEqual, 0, Name("Anna")).data);
}

// Another process changed the record since this block read it: 80.
TEST_F(Locks, ChangedSinceReadIsAConflict) {
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Anna")).status);
  Child child([&](Child& c) {
    Block b;
    b.Open(path_);
    b.Get(op::kGetEqual, 0, Name("Anna"));
    c.Report(b.Update(Person("Anna", 99)).status);
  });
  ASSERT_EQ(0, child.Next());
  EXPECT_EQ(status::kConflict, block_.Update(Person("Anna", 6)).status);
  EXPECT_EQ(status::kConflict, block_.Delete());
  // Reading it again (as the record-file layer does with Get Direct) clears the way.
  ASSERT_EQ(0, block_.Direct(anna_, 0).status);
  EXPECT_EQ(0, block_.Update(Person("Anna", 6)).status);
}

}  // namespace
}  // namespace recman_test
