// Moving the users database between the file and a server: the setup (users with their
// password hashes, access code, program entries, rights) arrives whole in both
// directions; what belongs to live processes stays behind; an existing database is
// replaced only when asked and never while programs use it.
#include "users/users_copy.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "recman/store_choice.h"
#include "support/pg_server.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace users {
namespace {

constexpr char kSource[] = "C:\\IVASUITE\\";
constexpr char kBack[] = "E:\\UTENTI\\";
constexpr char kPassword[] = "Segreta-42";

class UsersCopyTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv(recman::kRecordStoreVariable)) saved_setting_ = old;
    ::unsetenv(recman::kRecordStoreVariable);
    server_ = testsupport::PgFreshSchema(
        testsupport::PgSchemaName("uc_", ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_FALSE(server_.empty());
  }
  void TearDown() override {
    if (saved_setting_) {
      ::setenv(recman::kRecordStoreVariable, saved_setting_->c_str(), 1);
    } else {
      ::unsetenv(recman::kRecordStoreVariable);
    }
  }

  // The users database of the files at `folder`, or of the server when `folder` is empty.
  void Use(const std::string& folder) {
    if (folder.empty()) {
      ::setenv(recman::kRecordStoreVariable, server_.c_str(), 1);
    } else {
      ::unsetenv(recman::kRecordStoreVariable);
    }
  }

  // A users database on the files with two users (one with a password), three entries
  // (one with a file_lav, one with an empty one), rights, and what live processes
  // leave: a temporary user, a running program and an exclusive lock.
  void MakeSource(UserManagementDb& db) {
    Use(kSource);
    ASSERT_TRUE(db.Create(AccessCodeSetting(), kSource)) << db.LastError();
    ProgramEntry iva{0,
                     "IVA",
                     "2020",
                     "Iva 2020",
                     3,
                     "",
                     "D:",
                     "C:",
                     "\\IVASUITE\\2020\\IVA-2020",
                     "IVA2020.EXE",
                     "D:",
                     "C:",
                     std::string("LAV\xC8")};
    ProgramEntry old{
        0,    "IVA", "2019",       "Iva 2019", 3, "", "D:", "C:", "\\IVASUITE\\2019\\IVA-2019", "IVA2019.EXE",
        "D:", "C:",  std::string()};
    ProgramEntry tables{0,  "PRG37", "",   "Tabelle",   0, "", "D:", "C:", "\\IVASUITE\\TABELLE",
                        "", "D:",    "C:", std::nullopt};
    for (ProgramEntry* p : {&iva, &old, &tables}) ASSERT_TRUE(db.PutProgram(*p)) << db.LastError();
    UmUser rossi;
    rossi.name = "ROSSI";
    rossi.alias = "R\xD2SSI";  // a Windows-1252 letter
    rossi.brightness = 7;
    rossi.resize_grid = true;
    ASSERT_TRUE(db.AddUser(rossi, kPassword)) << db.LastError();
    UmUser bianchi;
    bianchi.name = "BIANCHI";
    bianchi.number = 12;
    ASSERT_TRUE(db.AddUser(bianchi, "")) << db.LastError();
    ASSERT_TRUE(db.GrantProgram(rossi.number, "IVA2020", "001,002")) << db.LastError();
    ASSERT_TRUE(db.GrantProgram(rossi.number, "PRG37", "*")) << db.LastError();
    ASSERT_TRUE(db.GrantProgram(12, "IVA2019", "*")) << db.LastError();
    ASSERT_TRUE(db.NewUserTemp(iva.Id).has_value()) << db.LastError();
    bool error = false;
    ASSERT_TRUE(db.StartProgram(error, ::getpid(), "IVA2019", *db.GetUserByNumber(12))) << db.LastError();
    db.SetSessionUser(rossi.number);
    ASSERT_TRUE(db.LockProgram("PRG37.lck", tables.Id, "PRG37")) << db.LastError();
  }

  // Everything a person sets up, as text: users, rights and entries.
  std::string Setup(const std::string& folder) {
    Use(folder);
    UserManagementDb db(PasswordHasher());
    if (!db.Initialize(AccessCodeSetting(), folder)) return "cannot open: " + db.LastError();
    std::string text;
    for (const UmUser& u : db.ListUsers().value_or(std::vector<UmUser>{})) {
      text += "user " + std::to_string(u.number) + " " + u.name + " " + u.alias + " " + std::to_string(u.brightness) +
              (u.resize_grid ? " grid" : "") + (u.temporary ? " temp" : "") + "\n";
    }
    for (const UmRight& r : db.ListRights(0).value_or(std::vector<UmRight>{})) {
      text += "right " + std::to_string(r.user_number) + " " + r.program_key + " " + r.catalogues + "\n";
    }
    for (const auto& [key, p] : db.GetAllPrograms().value_or(ProgramEntryMap{})) {
      text += "program " + std::to_string(p.Id) + " " + key + " " + p.name + " " + std::to_string(p.CatLenght) + " " +
              p.CompletePath + " " + p.FileName + " " + (p.FileLav ? "'" + *p.FileLav + "'" : "null") + "\n";
    }
    return text;
  }

  // Whether the password still signs ROSSI in on that store.
  bool SignsIn(const std::string& folder) {
    Use(folder);
    UserManagementDb db(PasswordHasher());
    return db.Initialize(AccessCodeSetting(), folder) && db.Login("rossi", kPassword);
  }

  int64_t ServerCount(const std::string& table) {
    PGconn* conn = PQconnectdb(server_.c_str());
    PGresult* r = PQexec(conn, ("SELECT count(*) FROM " + table).c_str());
    const int64_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    PQfinish(conn);
    return n;
  }

  std::string server_;

 private:
  std::optional<std::string> saved_setting_;
};

TEST_F(UsersCopyTest, TheSetupGoesToTheServerAndBackAndLiveRowsStayBehind) {
  UserManagementDb source(PasswordHasher());
  ASSERT_NO_FATAL_FAILURE(MakeSource(source));
  const std::string expected = Setup(kSource);
  ASSERT_NE(expected.find("user 1 ROSSI"), std::string::npos) << expected;
  ASSERT_NE(expected.find(" temp"), std::string::npos) << expected;  // the temporary user is there

  UsersCopyCounts counts;
  std::string error;
  ASSERT_EQ(CopyUsersDatabaseBetweenStores(kSource, server_, true, false, &counts, &error), UsersCopyResult::kCopied)
      << error;
  EXPECT_EQ(counts.users, 2);
  EXPECT_EQ(counts.programs, 3);
  EXPECT_EQ(counts.rights, 3);

  // The server holds the same setup without the temporary user and its right.
  std::string without_temporary;
  for (size_t start = 0; start < expected.size();) {
    const size_t end = expected.find('\n', start) + 1;
    const std::string line = expected.substr(start, end - start);
    if (line.find(" temp\n") == std::string::npos && line.find("right 9") != 0) without_temporary += line;
    start = end;
  }
  EXPECT_EQ(Setup(""), without_temporary);
  EXPECT_EQ(ServerCount("running"), 0);
  EXPECT_EQ(ServerCount("locks"), 0);
  EXPECT_TRUE(SignsIn(""));  // the password's hash came along, and the access code's

  // And back, into another folder: the same again.
  ASSERT_EQ(CopyUsersDatabaseBetweenStores(kBack, server_, false, false, &counts, &error), UsersCopyResult::kCopied)
      << error;
  EXPECT_EQ(Setup(kBack), without_temporary);
  EXPECT_TRUE(SignsIn(kBack));
  // The hash travelled as it is stored: the same text in both files.
  auto stored_hash = [&](const std::string& folder) {
    sqlite3* db = nullptr;
    const std::string file = (root_.Drive(folder[0] == 'C' ? 'c' : 'e') / (folder[0] == 'C' ? "IVASUITE" : "UTENTI") /
                              kUsersDatabaseFileName)
                                 .string();
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT password_hash FROM users WHERE number = 1", -1, &st, nullptr);
    std::string hash = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return hash;
  };
  EXPECT_EQ(stored_hash(kBack), stored_hash(kSource));
  EXPECT_EQ(stored_hash(kBack).rfind("$argon2id$", 0), 0u);
}

TEST_F(UsersCopyTest, AnExistingDatabaseIsReplacedOnlyWhenAskedAndNotWhileInUse) {
  UserManagementDb source(PasswordHasher());
  ASSERT_NO_FATAL_FAILURE(MakeSource(source));
  UsersCopyCounts counts;
  std::string error;
  ASSERT_EQ(CopyUsersDatabaseBetweenStores(kSource, server_, true, false, &counts, &error), UsersCopyResult::kCopied)
      << error;
  const std::string first = Setup("");

  // A change at the source does not overwrite the server's without --replace.
  Use(kSource);
  ASSERT_TRUE(source.RemoveUser(12)) << source.LastError();
  EXPECT_EQ(CopyUsersDatabaseBetweenStores(kSource, server_, true, false, &counts, &error),
            UsersCopyResult::kTargetExists);
  EXPECT_NE(error.find("already holds a users database"), std::string::npos) << error;
  EXPECT_EQ(Setup(""), first);

  // A program running on the server keeps its users database.
  Use("");
  UserManagementDb running(PasswordHasher());
  ASSERT_TRUE(running.Initialize(AccessCodeSetting(), "")) << running.LastError();
  bool raised = false;
  ASSERT_TRUE(running.StartProgram(raised, ::getpid(), "IVA2020", *running.GetUserByNumber(1))) << running.LastError();
  EXPECT_EQ(CopyUsersDatabaseBetweenStores(kSource, server_, true, true, &counts, &error),
            UsersCopyResult::kTargetInUse);
  EXPECT_EQ(Setup(""), first);
  running.Close();  // its session ends: the row stops counting

  UsersCopyResult result = UsersCopyResult::kFailed;
  for (int attempt = 0; attempt < 200; ++attempt) {  // until the server has ended the session
    result = CopyUsersDatabaseBetweenStores(kSource, server_, true, true, &counts, &error);
    if (result != UsersCopyResult::kTargetInUse) break;
    ::usleep(20000);
  }
  ASSERT_EQ(result, UsersCopyResult::kCopied) << error;
  EXPECT_EQ(counts.users, 1);
  EXPECT_EQ(Setup("").find("BIANCHI"), std::string::npos);
  EXPECT_EQ(ServerCount("running"), 0);
  EXPECT_TRUE(SignsIn(""));
}

TEST_F(UsersCopyTest, ASourceWithoutUsersDatabaseCopiesNothingAndLeavesNoFile) {
  UsersCopyCounts counts;
  std::string error;
  EXPECT_EQ(CopyUsersDatabaseBetweenStores(kSource, server_, true, false, &counts, &error), UsersCopyResult::kNoSource);
  EXPECT_EQ(CopyUsersDatabaseBetweenStores(kBack, server_, false, false, &counts, &error), UsersCopyResult::kNoSource);
  EXPECT_FALSE(std::filesystem::exists(root_.Drive('e') / "UTENTI" / kUsersDatabaseFileName));
  // A server that cannot be reached is a failure that names it without a password.
  EXPECT_EQ(
      CopyUsersDatabaseBetweenStores(kBack, "host=/nonexistent/socket password=secret", false, false, &counts, &error),
      UsersCopyResult::kFailed);
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(root_.Drive('e') / "UTENTI" / kUsersDatabaseFileName));
}

}  // namespace
}  // namespace users
