// What only the server store does: workstations with different machine roots reach one
// file by its Windows-form path, their units of work follow each other through the
// server, a dead connection's locks go, files of both stores are open at once, and a
// server that cannot be used gives a clear answer. These tests choose their stores
// themselves, so they run once, in the run on the files.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "child_process.h"
#include "people_file.h"
#include "recman/failure_reason.h"
#include "recman/pg_session.h"
#include "recman/store_space.h"
#include "support/pg_server.h"

namespace recman_test {
namespace {

using namespace recman;

constexpr const char* kShared = "D:\\ARCHIVI\\SHARED.BTR";

int16_t Transaction(int operation) {
  uint32_t zero = 0;
  return BTRCALL(static_cast<uint16_t>(operation), nullptr, nullptr, &zero, nullptr, 0, 0);
}

class ServerStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnServer()) GTEST_SKIP() << "runs once, in the run on the files";
    const char* root = std::getenv("DATMOVE_ROOT");
    if (root != nullptr) saved_root_ = root;
    ::setenv("DATMOVE_ROOT", root_a_.path().c_str(), 1);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    server_.postgres = true;
    std::string schema = "s_" + CaseName(test->name());
    for (char& ch : schema) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    server_.conninfo = testsupport::PgFreshSchema(schema.substr(0, 63));
    ASSERT_FALSE(server_.conninfo.empty());
    UseStore(server_);
  }
  void TearDown() override {
    uint32_t length = 0;
    BTRCALL(op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
    ResetStoreChoice();
    if (saved_root_) {
      ::setenv("DATMOVE_ROOT", saved_root_->c_str(), 1);
    } else {
      ::unsetenv("DATMOVE_ROOT");
    }
  }

  // Runs SQL on a connection of its own to the test's schema; the first value of its
  // answer ("" when none).
  std::string Sql(const std::string& sql) {
    PGconn* conn = PQconnectdb(server_.conninfo.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(conn);
    std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(conn);
    return value;
  }

  StoreChoice server_;
  ScratchFolder root_a_;
  ScratchFolder root_b_;
  std::optional<std::string> saved_root_;
};

TEST_F(ServerStore, WorkstationsWithOtherMachineRootsShareAFileByItsPath) {
  Block mine;
  EXPECT_EQ(status::kFileNotFound, RecordFileExists(kShared));
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  EXPECT_EQ(0, RecordFileExists("d:\\archivi\\shared.btr"));
  ASSERT_EQ(0, mine.Open(kShared));
  ASSERT_EQ(0, mine.Insert(Person("Anna", 1)).status);
  const std::string other_root = root_b_.path().string();
  Child other([&](Child& c) {
    ::setenv("DATMOVE_ROOT", other_root.c_str(), 1);
    Block b;
    c.Report(b.Open("d:/archivi/shared.btr"));  // another spelling of the same path
    Reply anna = b.Get(op::kGetEqual, 0, Name("Anna"));
    c.Report(anna.status == 0 && ValueOf(anna.data) == 1 ? 0 : -2);
    c.Report(b.Insert(Person("Bruno", 2)).status);
    c.Report(Block().Create("D:\\Archivi\\Shared.btr", PeopleSpec(), -1));
  });
  EXPECT_EQ((std::vector<int>{0, 0, 0, status::kFileExists}), other.All());
  Reply bruno = mine.Get(op::kGetEqual, 0, Name("Bruno"));
  ASSERT_EQ(0, bruno.status);
  EXPECT_EQ(2, ValueOf(bruno.data));
  // Nothing of the archive lies in either machine root.
  EXPECT_FALSE(fs::exists(root_a_.path() / "drives"));
  EXPECT_FALSE(fs::exists(root_b_.path() / "drives"));
}

// Lock tags come from the database's one key allocator: files of two schemas of one
// database never share one, and a file keeps its tag in every process.
TEST_F(ServerStore, FilesOfTwoSchemasOfOneDatabaseNeverShareALockTag) {
  const std::string other = testsupport::PgFreshSchema("s_lock_tags_of_another_schema");
  ASSERT_FALSE(other.empty());
  std::string error;
  const std::shared_ptr<PgSession> first = PgSession::For(server_.conninfo, &error);
  ASSERT_NE(first, nullptr) << error;
  const std::shared_ptr<PgSession> second = PgSession::For(other, &error);
  ASSERT_NE(second, nullptr) << error;
  std::set<int32_t> tags;
  for (PgSession* session : {first.get(), second.get()}) {
    for (int32_t id : {1, 2, 3}) {
      int32_t tag = 0;
      ASSERT_EQ(status::kSuccess, session->FileLockTag(id, &tag));
      EXPECT_GT(tag, 0);
      tags.insert(tag);
    }
  }
  EXPECT_EQ(tags.size(), 6u);
  int32_t mine = 0;
  ASSERT_EQ(status::kSuccess, first->FileLockTag(2, &mine));
  const std::string conninfo = server_.conninfo;
  Child child([&](Child& c) {
    std::string reason;
    const std::shared_ptr<PgSession> session = PgSession::For(conninfo, &reason);
    int32_t tag = -1;
    c.Report(session != nullptr && session->FileLockTag(2, &tag) == status::kSuccess && tag == mine ? 0 : -1);
  });
  EXPECT_EQ((std::vector<int>{0}), child.All());
}

TEST_F(ServerStore, ARemovedFileIsGoneOnlyWhenNobodyHasItOpen) {
  Block mine;
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  ASSERT_EQ(0, mine.Open(kShared));
  ASSERT_EQ(0, mine.Insert(Person("Anna", 1)).status);
  EXPECT_EQ(status::kFileInUse, RemoveRecordFile(kShared));
  EXPECT_EQ(0, RecordFileExists(kShared));
  ASSERT_EQ(0, mine.Close());
  EXPECT_EQ(0, RemoveRecordFile(kShared));
  EXPECT_EQ(status::kFileNotFound, RecordFileExists(kShared));
  EXPECT_EQ(status::kFileNotFound, mine.Open(kShared));
  EXPECT_EQ(0, RemoveRecordFile(kShared));  // removing what is not there is no fault
  // Made again, the file starts empty.
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec(), -1));
  ASSERT_EQ(0, mine.Open(kShared));
  EXPECT_EQ(status::kEndOfFile, mine.Get(op::kGetFirst, 0).status);
}

TEST_F(ServerStore, UnitsOfTwoWorkstationsOnOneFolderFollowEachOther) {
  Block mine;
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  const std::string other_root = root_b_.path().string();
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  // The first holds its unit open until the parent writes to the pipe.
  Child first([&](Child& c) {
    ::setenv("DATMOVE_ROOT", other_root.c_str(), 1);
    Block b;
    b.Open(kShared);
    c.Report(Transaction(op::kBeginTransaction));
    c.Report(b.Insert(Person("Anna", 1)).status);
    char byte;
    (void)!::read(go[0], &byte, 1);
    c.Report(Transaction(op::kEndTransaction));
  });
  ASSERT_EQ(0, first.Next());
  ASSERT_EQ(0, first.Next());
  Child second([&](Child& c) {
    Block b;
    b.Open(kShared);
    c.Report(Transaction(op::kBeginTransaction));
    c.Report(b.Insert(Person("Bruno", 2)).status);  // waits for the first unit
    c.Report(Transaction(op::kEndTransaction));
  });
  ASSERT_EQ(0, second.Next());
  EXPECT_EQ(-1, second.Next(500)) << "the second unit wrote while the first was open";
  ASSERT_EQ(1, ::write(go[1], "x", 1));
  EXPECT_EQ(0, first.Next());
  EXPECT_EQ(0, second.Next());
  EXPECT_EQ(0, second.Next());
  ::close(go[0]);
  ::close(go[1]);
  ASSERT_EQ(0, mine.Open(kShared));
  EXPECT_EQ(0, mine.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(0, mine.Get(op::kGetEqual, 0, Name("Bruno")).status);
}

// Inside a unit (its folder's unit lock held) the store answers seeks from what it
// learnt: every write of the unit must show in the seeks that follow it, and what a
// unit learnt must not outlive it (another workstation writes once the lock is gone,
// and a rolled-back unit's records are gone).
TEST_F(ServerStore, SeeksInAUnitSeeWhatItWroteAndNothingOutlivesIt) {
  Block mine;
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  ASSERT_EQ(0, mine.Open(kShared));
  ASSERT_EQ(0, mine.Insert(Person("Anna", 1)).status);
  ASSERT_EQ(0, mine.Insert(Person("Carla", 3)).status);
  auto name_at_or_after = [&](const std::string& name) {
    const Reply r = mine.Get(op::kGetGreaterOrEqual, 0, Name(name));
    return r.status == 0 ? NameOf(r.data) : "status " + std::to_string(r.status);
  };
  auto value_of = [&](const std::string& name) {
    const Reply r = mine.Get(op::kGetEqual, 0, Name(name));
    return r.status == 0 ? ValueOf(r.data) : -r.status;
  };

  ASSERT_EQ(0, Transaction(op::kBeginTransaction));
  ASSERT_EQ(0, mine.Insert(Person("Zeno", 26)).status);  // the unit takes its lock
  EXPECT_EQ(name_at_or_after("B"), Name("Carla"));
  EXPECT_EQ(name_at_or_after("Bz"), Name("Carla"));
  ASSERT_EQ(0, mine.Insert(Person("Bruno", 2)).status);
  EXPECT_EQ(name_at_or_after("B"), Name("Bruno")) << "an insert inside a learnt range";
  EXPECT_EQ(name_at_or_after("Bz"), Name("Carla"));
  EXPECT_EQ(value_of("Carla"), 3);
  const Reply carla = mine.Position();
  ASSERT_EQ(carla.status, 0);
  ASSERT_EQ(0, mine.Direct(ReadU32(carla.data, 0), 1).status);  // reads the record and its value entry
  ASSERT_EQ(0, mine.Update(Person("Carla", 30)).status);
  EXPECT_EQ(value_of("Carla"), 30) << "an update of the record a seek found";
  const Reply direct = mine.Direct(ReadU32(carla.data, 0), 1);
  ASSERT_EQ(direct.status, 0);
  EXPECT_EQ(ValueOf(direct.data), 30) << "a record read by position after its update";
  EXPECT_EQ(mine.Get(op::kGetNext, 1).status, 9) << "the value entry the update made is the last";
  EXPECT_EQ(NameOf(mine.Get(op::kGetPrevious, 1).data), Name("Zeno"));
  EXPECT_EQ(NameOf(mine.Get(op::kGetGreaterOrEqual, 1, I32(27)).data), Name("Carla")) << "a key the update changed";
  ASSERT_EQ(value_of("Carla"), 30);
  ASSERT_EQ(0, mine.Delete());
  EXPECT_EQ(name_at_or_after("C"), Name("Zeno")) << "a deleted record";
  EXPECT_EQ(name_at_or_after("Zf"), "status 9");
  ASSERT_EQ(0, mine.Insert(Person("Zoe", 27)).status);
  EXPECT_EQ(name_at_or_after("Zf"), Name("Zoe")) << "an insert after the last";
  ASSERT_EQ(0, Transaction(op::kEndTransaction));

  Child other([&](Child& c) {
    Block b;
    c.Report(b.Open(kShared));
    c.Report(b.Insert(Person("Bea", 4)).status);
  });
  ASSERT_EQ(0, other.Next());
  ASSERT_EQ(0, other.Next());

  ASSERT_EQ(0, Transaction(op::kBeginTransaction));
  ASSERT_EQ(0, mine.Insert(Person("Yara", 25)).status);
  EXPECT_EQ(name_at_or_after("B"), Name("Bea")) << "another workstation's write between two units";
  ASSERT_EQ(0, mine.Insert(Person("Dario", 5)).status);
  EXPECT_EQ(name_at_or_after("D"), Name("Dario"));
  ASSERT_EQ(0, Transaction(op::kAbortTransaction));

  ASSERT_EQ(0, Transaction(op::kBeginTransaction));
  ASSERT_EQ(0, mine.Insert(Person("Ugo", 21)).status);
  EXPECT_EQ(name_at_or_after("D"), Name("Ugo")) << "a rolled-back unit's insert";
  ASSERT_EQ(0, Transaction(op::kEndTransaction));
}

// Begins a unit on the empty people file `mine` has open in which the session knows what
// it needs to answer an insert ahead of the server: the file's next position (Anna's
// insert tells it) and that names from "B" and values from 2 on are free in every key.
// Returns Anna's position.
uint32_t BeginUnitKnowingFreeValues(Block& mine) {
  EXPECT_EQ(0, Transaction(op::kBeginTransaction));
  EXPECT_EQ(0, mine.Insert(Person("Anna", 1)).status);  // takes the unit lock
  const uint32_t anna = ReadU32(mine.Position().data, 0);
  EXPECT_EQ(9, mine.Get(op::kGetGreaterOrEqual, 0, Name("B")).status);
  EXPECT_EQ(9, mine.Get(op::kGetGreaterOrEqual, 1, I32(2)).status);
  EXPECT_EQ(9, mine.Get(op::kGetGreaterOrEqual, 2, Name("B")).status);
  return anna;
}

// Inside a unit, once the session knows a file's next position and that no entry holds
// any key value of a new record, it answers the insert before the server does (the
// server's answer is read with the next round trip). Such records must lie where the
// answers said, in every key, and commit with the unit.
TEST_F(ServerStore, InsertsAnsweredAheadOfTheServerLieWhereTheAnswersSaid) {
  Block mine;
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  ASSERT_EQ(0, mine.Open(kShared));
  const uint32_t anna = BeginUnitKnowingFreeValues(mine);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(0, mine.Insert(Person("Bruno", 2)).status);
  EXPECT_EQ(ReadU32(mine.Position().data, 0), anna + 1);
  ASSERT_EQ(0, mine.Insert(Person("Carla", 3), 1).status);  // the currency on the key with duplicates
  EXPECT_EQ(ReadU32(mine.Position().data, 0), anna + 2);
  EXPECT_EQ(NameOf(mine.Get(op::kGetPrevious, 1).data), Name("Bruno")) << "the key place the insert answered";
  EXPECT_EQ(ValueOf(mine.Get(op::kGetEqual, 0, Name("Carla")).data), 3);
  EXPECT_EQ(NameOf(mine.Direct(anna + 1, 2).data), Name("Bruno"));
  EXPECT_EQ(NameOf(mine.Get(op::kGetNext, 2).data), Name("Carla"));
  ASSERT_EQ(0, Transaction(op::kEndTransaction));

  Child other([&](Child& c) {
    Block b;
    c.Report(b.Open(kShared));
    for (int8_t key : {0, 1, 2}) {
      std::string names;
      for (Reply r = b.Get(op::kGetFirst, key); r.status == 0; r = b.Get(op::kGetNext, key)) names += NameOf(r.data);
      c.Report(names == Name("Anna") + Name("Bruno") + Name("Carla") ? 0 : -1);
    }
  });
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), other.All());
}

// An insert answered ahead of the server that the server then refuses (a trigger here;
// a server fault in life) must never stand as done: the next call fails in the server's
// words, the unit does not commit, and nothing of it is stored.
TEST_F(ServerStore, AnInsertAnsweredAheadThatTheServerRefusesNeverStands) {
  Block mine;
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  ASSERT_EQ(0, mine.Open(kShared));
  Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF position(convert_to('Refused', 'UTF8') IN NEW.image) > 0 THEN "
      "RAISE EXCEPTION 'the test refuses this record'; END IF; RETURN NEW; END $$");
  Sql("CREATE TRIGGER refuse_now BEFORE INSERT ON datmove_records FOR EACH ROW EXECUTE FUNCTION refuse()");
  BeginUnitKnowingFreeValues(mine);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(0, mine.Insert(Person("Refused", 2)).status) << "answered before the server";
  EXPECT_EQ(status::kIoError, mine.Get(op::kGetFirst, 0).status);
  EXPECT_EQ(LastFailureReason().server_text, "the test refuses this record [SQLSTATE P0001]");
  EXPECT_EQ(status::kIoError, mine.Get(op::kGetLast, 0).status) << "the session stays ended";
  EXPECT_NE(0, Transaction(op::kEndTransaction));
  EXPECT_EQ(Sql("SELECT count(*) FROM datmove_records"), "0");
}

TEST_F(ServerStore, ADeadConnectionsOpenModeAndRecordLocksGo) {
  Block mine;
  ASSERT_EQ(0, mine.Create(kShared, PeopleSpec()));
  ASSERT_EQ(0, mine.Open(kShared));
  ASSERT_EQ(0, mine.Insert(Person("Anna", 1)).status);
  ASSERT_EQ(0, mine.Close());
  Child holder([&](Child& c) {
    Block b;
    c.Report(b.Open(kShared, mode::kExclusive));
    for (;;) ::pause();
  });
  ASSERT_EQ(0, holder.Next());
  EXPECT_EQ(status::kFileInUse, mine.Open(kShared));
  holder.Kill();
  EXPECT_EQ(0, [&] {
    int16_t st = mine.Open(kShared);
    for (int attempt = 0; attempt < 500 && st != 0; ++attempt) {
      ::usleep(10000);
      st = mine.Open(kShared);
    }
    return st;
  }());
}

TEST_F(ServerStore, FilesOfBothStoresAreOpenAtOnce) {
  ScratchFolder folder;
  const std::string name = folder.File("BOTH.BTR");
  Block on_server, on_files;
  ASSERT_EQ(0, on_server.Create(name, PeopleSpec()));
  ASSERT_EQ(0, on_server.Open(name));
  StoreChoice files;
  UseStore(files);
  EXPECT_EQ(status::kFileNotFound, Block().Open(name)) << "the server's file is not on the disk";
  ASSERT_EQ(0, on_files.Create(name, PeopleSpec()));
  ASSERT_EQ(0, on_files.Open(name));
  ASSERT_EQ(0, on_server.Insert(Person("Anna", 1)).status);
  ASSERT_EQ(0, on_files.Insert(Person("Bruno", 2)).status);
  EXPECT_EQ(status::kKeyNotFound, on_server.Get(op::kGetEqual, 0, Name("Bruno")).status);
  EXPECT_EQ(status::kKeyNotFound, on_files.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(0, on_server.Get(op::kGetEqual, 0, Name("Anna")).status);
  EXPECT_EQ(0, on_files.Get(op::kGetEqual, 0, Name("Bruno")).status);
  EXPECT_TRUE(fs::exists(name));
}

struct UnusableCase {
  const char* what;
  std::string conninfo;
  std::string said;  // a part of the message
};

TEST_F(ServerStore, AServerThatCannotBeUsedGivesAClearMessageAndStatus2) {
  const UnusableCase cases[] = {
      {"no server at that socket", "host=" + root_a_.path().string() + " port=5999 dbname=office",
       "The record store on the server (dbname=office host=" + root_a_.path().string() +
           " port=5999) cannot be used: connection to server on socket"},
      {"no such database", server_.conninfo + " dbname=no_such_database", "no_such_database"},
      {"a password in the setting", "host=/tmp dbname=office password=secret", "password file"},
      {"an unreadable setting", "host='unterminated", "(unreadable connection string)"},
  };
  for (const UnusableCase& c : cases) {
    StoreChoice choice;
    ::setenv(kRecordStoreVariable, c.conninfo.c_str(), 1);
    choice = ChosenStore();
    ::unsetenv(kRecordStoreVariable);
    UseStore(choice);
    std::string message;
    EXPECT_FALSE(CheckStore(&message)) << c.what;
    EXPECT_NE(message.find(c.said), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << c.what;
    EXPECT_EQ(status::kIoError, Block().Open(kShared)) << c.what;
    EXPECT_EQ(status::kIoError, Block().Create(kShared, PeopleSpec())) << c.what;
  }
  UseStore(server_);
  std::string message = "untouched";
  EXPECT_TRUE(CheckStore(&message));
  EXPECT_EQ("untouched", message);
}

}  // namespace
}  // namespace recman_test
