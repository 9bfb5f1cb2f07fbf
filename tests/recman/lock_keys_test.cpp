// The allocator of one-bigint advisory lock keys: every name its own key range, the same
// key for a name in every session and process, new names committed even when the
// caller is inside a transaction, and a database without the table getting it made by
// whichever of several processes comes first. These tests pick their own database, so
// they run once, in the run on the files.
#include "recman/pg_lock_keys.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recman_harness.h"
#include "support/pg_server.h"

namespace recman_test {
namespace {

using recman::kLockKeyRange;
using recman::PgLockKeys;

PGconn* Connect(const std::string& conninfo) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  return conn;
}

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(conn);
  PQclear(r);
  return ok;
}

// Runs `body` in `count` forked processes started together; each writes the keys it
// got (0 for a failure) to the returned vector, in order, one vector per process.
std::vector<std::vector<int64_t>> InProcesses(int count, const std::function<std::vector<int64_t>()>& body) {
  std::vector<std::pair<pid_t, int>> children;
  int go[2];
  EXPECT_EQ(::pipe(go), 0);
  for (int i = 0; i < count; ++i) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      ::close(go[1]);
      char byte;
      (void)!::read(go[0], &byte, 1);  // the parent closes its end: start together
      for (int64_t key : body()) (void)!::write(fds[1], &key, sizeof key);
      ::_exit(0);
    }
    ::close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<std::vector<int64_t>> out;
  for (auto& [pid, fd] : children) {
    std::vector<int64_t> keys;
    for (int64_t key; ::read(fd, &key, sizeof key) == sizeof key;) keys.push_back(key);
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
    out.push_back(keys);
  }
  return out;
}

// The keys of `names` on a connection of its own, 0 for a name that got none.
std::vector<int64_t> KeysOf(const std::string& conninfo, const std::vector<std::string>& names) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PgLockKeys keys(conninfo);
  std::vector<int64_t> out;
  for (const std::string& name : names) {
    int64_t key = 0;
    std::string error;
    out.push_back(keys.Key(conn, name, &key, &error) ? key : 0);
  }
  PQfinish(conn);
  return out;
}

class LockKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnServer()) GTEST_SKIP() << "runs once, in the run on the files";
    // A database of its own, so that the table is made here by the test.
    base_ = testsupport::PgConnInfo();
    ASSERT_FALSE(base_.empty());
    database_ = "lock_keys_" + std::to_string(::getpid());
    admin_ = Connect(base_);
    ASSERT_TRUE(Exec(admin_, "DROP DATABASE IF EXISTS " + database_));
    ASSERT_TRUE(Exec(admin_, "CREATE DATABASE " + database_));
    conninfo_ = base_ + " dbname=" + database_;
  }
  void TearDown() override {
    if (admin_ != nullptr) {
      Exec(admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
      PQfinish(admin_);
    }
  }

  std::string base_;
  std::string database_;
  std::string conninfo_;
  PGconn* admin_ = nullptr;
};

TEST_F(LockKeys, EveryNameHasItsOwnRangeAndKeepsItsKeyInEveryProcess) {
  // Names that a hash of the old kind could have sent to one key: the same text in two
  // schemas, a folder and a users database, names that differ in case or by one byte.
  const std::vector<std::string> names = {
      "record store 16385: folder D:\\ARCHIVI",
      "record store 16386: folder D:\\ARCHIVI",
      "record store 16385: folder D:\\archivi",
      "record store 16385: folder D:\\ARCHIVI2",
      "users database 16385",
      "users database 16386",
      "record store: schema creation",
      "",
  };
  // Four processes at once on an empty database: each makes the table unless another
  // did, and each asks for the names in another order.
  auto runs = InProcesses(4, [&] {
    std::vector<std::string> mine = names;
    std::rotate(mine.begin(), mine.begin() + (::getpid() % mine.size()), mine.end());
    std::vector<int64_t> got = KeysOf(conninfo_, mine);
    std::map<std::string, int64_t> by_name;
    for (size_t i = 0; i < mine.size(); ++i) by_name[mine[i]] = got[i];
    std::vector<int64_t> ordered;
    for (const std::string& name : names) ordered.push_back(by_name[name]);
    return ordered;
  });
  ASSERT_EQ(runs.size(), 4u);
  const std::vector<int64_t>& first = runs[0];
  ASSERT_EQ(first.size(), names.size());
  for (const auto& run : runs) EXPECT_EQ(run, first);
  std::set<int64_t> distinct;
  for (int64_t key : first) {
    EXPECT_GT(key, 0);
    EXPECT_EQ(key % kLockKeyRange, 0) << key;  // a range's first key: numbers below 2^32 are the name's
    distinct.insert(key);
  }
  EXPECT_EQ(distinct.size(), names.size());

  // Later sessions, with caches of their own, find the same keys.
  EXPECT_EQ(KeysOf(conninfo_, names), first);
}

TEST_F(LockKeys, ANewNameIsCommittedEvenWhenTheCallerRollsBack) {
  PGconn* conn = Connect(conninfo_);
  PgLockKeys keys(conninfo_);
  int64_t before = 0, inside = 0, again = 0;
  std::string error;
  ASSERT_TRUE(keys.Key(conn, "made before", &before, &error)) << error;  // the table is there
  ASSERT_TRUE(Exec(conn, "BEGIN"));
  ASSERT_TRUE(keys.Key(conn, "made in a transaction", &inside, &error)) << error;
  ASSERT_TRUE(Exec(conn, "ROLLBACK"));
  EXPECT_NE(inside, before);
  // Another process sees the key the rolled-back session holds.
  EXPECT_EQ(InProcesses(1, [&] { return KeysOf(conninfo_, {"made in a transaction"}); })[0],
            std::vector<int64_t>{inside});
  // A failed transaction does not stop a new name either.
  ASSERT_TRUE(Exec(conn, "BEGIN"));
  PQclear(PQexec(conn, "SELECT 1/0"));
  ASSERT_TRUE(keys.Key(conn, "made in a failed transaction", &again, &error)) << error;
  Exec(conn, "ROLLBACK");
  EXPECT_EQ(KeysOf(conninfo_, {"made in a failed transaction"}), std::vector<int64_t>{again});
  PQfinish(conn);
}

TEST_F(LockKeys, AServerThatCannotBeReachedGivesAReason) {
  PgLockKeys keys("host=/nonexistent/socket dbname=x");
  int64_t key = 0;
  std::string error;
  EXPECT_FALSE(keys.Key(nullptr, "anything", &key, &error));
  EXPECT_NE(error.find("lock keys"), std::string::npos) << error;
}

}  // namespace
}  // namespace recman_test
