// The users-database tests' fixture, run over either store: the SQLite file in the
// machine root's C:\IVASUITE\, or a fresh schema of the throw-away PostgreSQL server
// named through $DATMOVE_RECORD_STORE (as the program chooses it). It creates a
// database with program IVA2020 (CatLenght 3, ArchiveDrive D:) and user 1 ROSSI
// (alias RS, right to IVA2020 catalogues "001, 002"), and gives the tests raw SQL on
// the store outside the component and forked child processes with their own
// connections.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "recman/store_choice.h"
#include "support/pg_server.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace users {

enum class Store { kFile, kServer };

inline std::string StoreLabel(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::kFile ? "File" : "Server";
}

constexpr char kFolder[] = "C:\\IVASUITE\\";

class UsersStoreTest : public testsupport::TempRootTest {
 protected:
  virtual Store store() const = 0;

  void SetUp() override {
    if (const char* old = ::getenv(recman::kRecordStoreVariable)) saved_setting_ = old;
    if (store() == Store::kServer) ASSERT_NO_FATAL_FAILURE(UseFreshSchema());
    ASSERT_TRUE(db_.Create(AccessCodeSetting(), kFolder)) << db_.LastError();
    ProgramEntry iva;
    iva.Key = "IVA";
    iva.Year = "2020";
    iva.CatLenght = 3;
    iva.ArchiveDrive = "D:";
    ASSERT_TRUE(db_.PutProgram(iva)) << db_.LastError();
    program_id_ = iva.Id;
    UmUser rossi;
    rossi.name = "ROSSI";
    rossi.alias = "RS";
    ASSERT_TRUE(db_.AddUser(rossi, "")) << db_.LastError();
    ASSERT_TRUE(db_.GrantProgram(rossi.number, "IVA2020", "001, 002")) << db_.LastError();
  }

  void TearDown() override {
    db_.Close();
    if (raw_server_ != nullptr) PQfinish(raw_server_);
    raw_server_ = nullptr;
    if (saved_setting_) {
      ::setenv(recman::kRecordStoreVariable, saved_setting_->c_str(), 1);
    } else {
      ::unsetenv(recman::kRecordStoreVariable);
    }
  }

  // Points the record-store setting at a new empty schema named after the test.
  void UseFreshSchema() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string full = std::string(test->test_suite_name()) + "." + test->name();
    std::string readable;
    for (char c : std::string(test->name()).substr(0, 40))
      readable += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    char hash[17];
    std::snprintf(hash, sizeof hash, "%08zx", std::hash<std::string>{}(full)&0xffffffffu);
    schema_ = "u_" + readable + "_" + hash;
    conninfo_ = testsupport::PgFreshSchema(schema_);
    ASSERT_FALSE(conninfo_.empty());
    ::setenv(recman::kRecordStoreVariable, conninfo_.c_str(), 1);
  }

  std::string DatabaseFile() const { return (root_.Drive('c') / "IVASUITE" / kUsersDatabaseFileName).string(); }

  // A connection to the test's schema outside the component.
  PGconn* RawServer() {
    if (raw_server_ == nullptr) {
      raw_server_ = PQconnectdb(conninfo_.c_str());
      PQsetClientEncoding(raw_server_, "UTF8");
    }
    return raw_server_;
  }

  // Runs SQL on the store outside the component.
  void Sql(const std::string& sql) {
    if (store() == Store::kServer) {
      PGresult* r = PQexec(RawServer(), sql.c_str());
      EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
          << PQerrorMessage(RawServer());
      PQclear(r);
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // The first column of the first row of `sql`, "(none)" without a row, "(null)" for NULL.
  std::string Query(const std::string& sql) {
    std::string value = "(none)";
    if (store() == Store::kServer) {
      PGresult* r = PQexec(RawServer(), sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        value = PQgetisnull(r, 0, 0) ? "(null)" : PQgetvalue(r, 0, 0);
      PQclear(r);
      return value;
    }
    sqlite3* db = nullptr;
    sqlite3_open(DatabaseFile().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      value = text ? reinterpret_cast<const char*>(text) : "(null)";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
  }

  // Everything the store keeps about users and the access code, as text.
  std::string StoredText() {
    if (store() == Store::kFile) return testsupport::TempRoot::ReadFile(DatabaseFile());
    return Query(
        "SELECT (SELECT string_agg(m::text, ' ') FROM meta m) || ' ' || (SELECT string_agg(u::text, ' ') "
        "FROM users u)");
  }

  // Another connection takes the whole store for writing until ReleaseStore.
  void HoldStore() {
    if (store() == Store::kServer) {
      Sql("BEGIN; LOCK TABLE meta, users, programs, rights, running, locks IN ACCESS EXCLUSIVE MODE");
      return;
    }
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &holder_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void ReleaseStore() {
    if (store() == Store::kServer) {
      Sql("ROLLBACK");
      return;
    }
    sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder_);
    holder_ = nullptr;
  }

  // Runs `body` in a forked process with its own connection (opened after `prepare`,
  // which runs in the child first); it answers through its exit status. Start returns
  // once the child is ready.
  struct Child {
    pid_t pid = -1;
    int ready = -1;    // read end: one byte when the child is ready
    int release = -1;  // write end: closing it lets the child end
  };
  Child Start(std::function<bool(UserManagementDb&)> body, std::function<void()> prepare = {}) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      if (prepare) prepare();
      int status;
      {
        UserManagementDb mine(users::PasswordHasher());
        status = mine.Initialize(AccessCodeSetting(), kFolder) && body(mine) ? 0 : 1;
        char byte = 'r';
        if (::write(up[1], &byte, 1) != 1) status = 3;
        while (::read(down[0], &byte, 1) > 0) {
        }
      }
      ::_exit(status);
    }
    ::close(up[1]);
    ::close(down[0]);
    char byte;
    EXPECT_EQ(::read(up[0], &byte, 1), 1);
    return Child{pid, up[0], down[1]};
  }
  // Lets the child end and waits for it; its exit status. On the server, also waits
  // until the child's server session has ended (the server notices a closed connection
  // a moment after the process is gone), so that at most `sessions_left` sessions of
  // the schema remain.
  int Finish(Child& child, int sessions_left = 1) {
    ::close(child.release);
    ::close(child.ready);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (store() == Store::kServer) EXPECT_TRUE(WaitForSessions(sessions_left));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The server sessions holding their liveness lock in the test's schema.
  int LiveSessions() {
    std::string n = Query(
        "SELECT count(*) FROM pg_locks l JOIN datmove_locks.lock_keys k ON l.classid::bigint = k.key >> 32"
        " JOIN pg_namespace n ON k.name = 'users database ' || n.oid WHERE l.locktype = 'advisory'"
        " AND l.objsubid = 1 AND l.objid <> 0 AND l.granted AND n.nspname = '" +
        schema_ + "'");
    return std::atoi(n.c_str());
  }
  bool WaitForSessions(int at_most) {
    for (int i = 0; i < 500; ++i) {
      if (LiveSessions() <= at_most) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  UserManagementDb db_{users::PasswordHasher()};
  int64_t program_id_ = 0;
  std::string schema_;
  std::string conninfo_;

 private:
  std::optional<std::string> saved_setting_;
  PGconn* raw_server_ = nullptr;
  sqlite3* holder_ = nullptr;
};

}  // namespace users
