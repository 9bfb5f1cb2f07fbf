// Durability: a child inserts records and reports each acknowledged insert through a
// pipe; it is killed with SIGKILL at some instant. The file must hold every
// acknowledged record (and at most the one in flight), with its key indexes complete;
// on the files it must also pass SQLite's integrity check. Also the Stat answer and
// the stored schema.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "people_file.h"

namespace recman_test {
namespace {

using namespace recman;

std::string Numbered(int32_t n) {
  std::string r = I32(n) + "payload-" + std::to_string(n);
  r.resize(40, '#');
  return r;
}

std::string Query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(stmt);
  return out;
}

class KillDuringInserts : public ::testing::TestWithParam<int> {};

TEST_P(KillDuringInserts, AcknowledgedInsertsSurvive) {
  ScratchFolder folder;
  const std::string path = folder.File("KILL.BTR");
  {
    Block b;
    ASSERT_EQ(0, b.Create(path, MakeSpec(40, {{{1, 4, 0, 1}}, {{5, 12, 0x0001}}})));
  }
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    Block b;
    if (b.Open(path) != 0) ::_exit(1);
    for (int32_t n = 1;; ++n) {
      if (b.Insert(Numbered(n), 0, 4).status != 0) ::_exit(2);
      if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(3);
    }
  }
  ::close(fds[1]);
  int32_t acknowledged = 0;
  // Let some inserts through, then kill after the extra delay this case gives.
  while (acknowledged < 30) {
    int32_t n;
    if (::read(fds[0], &n, sizeof n) != sizeof n) break;
    acknowledged = n;
  }
  ASSERT_GE(acknowledged, 30) << "the child stopped inserting";
  ::usleep(GetParam() * 1000);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  for (int32_t n; ::read(fds[0], &n, sizeof n) == sizeof n;) acknowledged = n;
  ::close(fds[0]);
  // The child's open lock goes when its connection ends: on a server, only after the
  // statement it had in flight has finished, so that nothing changes from here on.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Block exclusive;
    if (exclusive.Open(path, mode::kExclusive) == 0) {
      exclusive.Close();
      break;
    }
    ::usleep(10000);
  }

  if (!OnServer()) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    EXPECT_EQ("ok", Query(db, "PRAGMA integrity_check"));
    sqlite3_close(db);
  }

  Block b;
  ASSERT_EQ(0, b.Open(path));
  // The records, counted by Stat and along each key.
  Reply stat = b.Call(op::kStat, "", 1000, "", 0, 64);
  ASSERT_EQ(0, stat.status);
  const int64_t records = ReadU32(stat.data, 6);
  EXPECT_GE(records, acknowledged);
  EXPECT_LE(records, acknowledged + 1);  // at most the one in flight
  for (int8_t key : {0, 1}) {
    int64_t along = 0;
    for (int16_t st = b.Get(op::kGetFirst, key, "", 64, 16).status; st == 0;
         st = b.Get(op::kGetNext, key, "", 64, 16).status) {
      ++along;
    }
    EXPECT_EQ(records, along) << "key " << int(key);
  }
  for (int32_t n = 1; n <= acknowledged; ++n) {
    Reply r = b.Get(op::kGetEqual, 0, I32(n), 64, 4);
    ASSERT_EQ(0, r.status) << "acknowledged record " << n << " of " << acknowledged << " is missing";
    ASSERT_EQ(Numbered(n), r.data);
  }
  b.Close();
}

// Extra milliseconds before the kill.
INSTANTIATE_TEST_SUITE_P(Delays, KillDuringInserts, ::testing::Values(0, 3, 17),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST_F(PeopleTest, StatDescribesTheFile) {
  Add("Anna", 5);
  Add("Bruno", 7);
  Add("Carla", 7);
  Reply r = block_.Call(op::kStat, "", 1000, "", 0, 64);
  ASSERT_EQ(0, r.status);
  ASSERT_EQ(16u + 3 * 16 + 265, r.data.size());
  EXPECT_EQ(kPeopleLength, ReadU16(r.data, 0));
  EXPECT_EQ(4096, ReadU16(r.data, 2));
  EXPECT_EQ(3, ReadU16(r.data, 4));
  EXPECT_EQ(3u, ReadU32(r.data, 6));  // records
  EXPECT_EQ(1024, ReadU16(r.data, 10));
  struct KeyExpect {
    uint16_t position, length, flags;
    uint32_t distinct;
  };
  const KeyExpect keys[] = {{1, 10, 0x0000, 3}, {11, 4, 0x0103, 2}, {1, 10, 0x0023, 3}};
  for (int k = 0; k < 3; ++k) {
    const size_t at = 16 + 16 * k;
    EXPECT_EQ(keys[k].position, ReadU16(r.data, at)) << k;
    EXPECT_EQ(keys[k].length, ReadU16(r.data, at + 2)) << k;
    EXPECT_EQ(keys[k].flags, ReadU16(r.data, at + 4)) << k;
    EXPECT_EQ(keys[k].distinct, ReadU32(r.data, at + 6)) << k;
  }
  EXPECT_EQ(UpperSequence(), r.data.substr(64));
  EXPECT_EQ(status::kDataBufferLength, block_.Call(op::kStat, "", 100, "", 0, 64).status);
}

TEST_F(PeopleTest, StoreIsAPlainSqliteDatabase) {
  if (OnServer()) GTEST_SKIP() << "a file of the SQLite store";
  const uint32_t anna = Add("Anna", 5);
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  EXPECT_EQ("datmove record file 1", Query(db, "SELECT value FROM meta WHERE name = 'format'"));
  EXPECT_EQ(std::to_string(anna), Query(
                                      db, "SELECT pos FROM records WHERE image = x'" + [] {
                                        std::string hex;
                                        for (unsigned char c : Person("Anna", 5)) {
                                          static const char* digits = "0123456789abcdef";
                                          hex.push_back(digits[c >> 4]);
                                          hex.push_back(digits[c & 15]);
                                        }
                                        return hex;
                                      }() + "'"));
  EXPECT_EQ("wal", Query(db, "PRAGMA journal_mode"));
  sqlite3_close(db);
}

}  // namespace
}  // namespace recman_test
