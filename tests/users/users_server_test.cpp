// What only the server store has: workstations with machine roots of their own sharing
// one users database, holders that are server sessions, and the connection setting.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"
#include "users_store_fixture.h"

namespace users {
namespace {

// Runs the shared users-store fixture against the PostgreSQL store, so every test here starts on
// the fixture's fresh schema holding program IVA2020 and user 1 ROSSI.
class UsersServerTest : public UsersStoreTest {
 protected:
  Store store() const override { return Store::kServer; }

  // Makes the child another workstation: a machine root of its own (inside the test's).
  std::function<void()> OtherWorkstation() {
    // Start calls this in the forked child before the child's connection opens, so only the child
    // sees the other root; each call makes or reuses the same folder under the test's root.
    return [this] {
      std::filesystem::path other = root_.path() / "other-workstation";
      std::filesystem::create_directories(other);
      ::setenv("DATMOVE_ROOT", other.c_str(), 1);
    };
  }
};

TEST_F(UsersServerTest, WorkstationsWithTheirOwnRootsSeeEachOthersProgramsAndLocks) {
  // The child starts IVA2020 as ROSSI under its own root and stays alive, keeping its running row,
  // until Finish lets it end.
  Child runner = Start(
      [](UserManagementDb& mine) {
        UmUser rossi = *mine.GetUserByNumber(1);
        bool error = false;
        return mine.StartProgram(error, ::getpid(), "IVA2020", rossi);
      },
      OtherWorkstation());
  // The parent's lock is refused because the child's run is seen through the shared database,
  // though the two processes have different machine roots.
  EXPECT_FALSE(db_.LockProgram("IVA2020.lck", program_id_, "IVA2020"));
  EXPECT_EQ(db_.LastError(), "il programma e' in uso dall'utente ROSSI");
  EXPECT_EQ(Finish(runner), 0);

  // This time the child takes the program's lock file as user 1 and keeps it until Finish.
  Child locker = Start(
      [](UserManagementDb& mine) {
        mine.SetSessionUser(1);
        return mine.LockProgram("IVA2020.lck", 1, "IVA2020");
      },
      OtherWorkstation());
  EXPECT_TRUE(db_.LockFileExists("IVA2020.lck"));
  // The lock is found by a name that differs only in letter case.
  EXPECT_EQ(db_.GetLockUserName("iva2020.LCK"), "ROSSI");
  UmUser rossi = *db_.GetUserByNumber(1);
  // error starts true so the check below proves that a refusal caused by another holder's
  // exclusive lock is not reported as an error.
  bool error = true;
  EXPECT_FALSE(db_.StartProgram(error, ::getpid(), "IVA2020", rossi));
  EXPECT_FALSE(error);
  EXPECT_EQ(db_.LastError(), "E' in corso un'operazione esclusiva sugli archivi dall'utente: ROSSI");
  EXPECT_EQ(Finish(locker), 0);
  // Nothing unlocked the file: it is gone because the child's session, which held it, has ended.
  EXPECT_FALSE(db_.LockFileExists("IVA2020.lck"));
  EXPECT_TRUE(db_.StartProgram(error, ::getpid(), "IVA2020", rossi)) << db_.LastError();
}

TEST_F(UsersServerTest, AKilledHoldersConnectionReleasesWhatItHeld) {
  // The child signs in as a new temporary user, then starts and locks IVA2020, so the killed
  // process holds both a running row and a lock.
  Child child = Start(
      [this](UserManagementDb& mine) {
        std::optional<std::string> temp = mine.NewUserTemp(program_id_);
        if (!temp || !mine.Login(*temp, *temp)) return false;
        std::optional<UmUser> me = mine.CurrentUser();
        bool error = false;
        return me && mine.StartProgram(error, ::getpid(), "IVA2020", *me) &&
               mine.LockProgram("IVA2020.lck", program_id_, "IVA2020");
      },
      OtherWorkstation());
  EXPECT_TRUE(db_.LockFileExists("IVA2020.lck"));
  EXPECT_EQ(db_.GetLockUserName("IVA2020.lck"), "TEMP01");
  EXPECT_FALSE(db_.LockProgram("IVA2020.lck", program_id_, "IVA2020"));
  EXPECT_EQ(Query("SELECT count(*) FROM running"), "1");

  ::kill(child.pid, SIGKILL);
  Finish(child);
  // The rows stay until someone releases them, and count for nothing from now on.
  EXPECT_EQ(Query("SELECT count(*) FROM running"), "1");
  // The lock no longer counts once its holder's session is gone, though its row is still in the
  // table.
  EXPECT_FALSE(db_.LockFileExists("IVA2020.lck"));
  EXPECT_TRUE(db_.ReleaseLockFiles("IVA2020")) << db_.LastError();
  // The two counts are concatenated: "00" means running and locks are both empty.
  EXPECT_EQ(Query("SELECT count(*) FROM running") + Query("SELECT count(*) FROM locks"), "00");
  EXPECT_TRUE(db_.LockProgram("IVA2020.lck", program_id_, "IVA2020")) << db_.LastError();
  // The killed holder's temporary name is handed out again.
  EXPECT_EQ(db_.NewUserTemp(program_id_), std::optional<std::string>("TEMP01"));
}

TEST_F(UsersServerTest, ASessionKeepsItsHoldingsWhileItLives) {
  // A second component object in the same process opens its own server session.
  UserManagementDb second(users::PasswordHasher());
  ASSERT_TRUE(second.Initialize(AccessCodeSetting(), kFolder)) << second.LastError();
  second.SetSessionUser(1);
  ASSERT_TRUE(second.LockProgram("IVA2020.lck", program_id_, "IVA2020")) << second.LastError();
  // Another connection of the same process is another holder.
  EXPECT_FALSE(db_.LockProgram("IVA2020.lck", program_id_, "IVA2020"));
  // Releasing succeeds but leaves a lock whose holding session is still alive.
  EXPECT_TRUE(db_.ReleaseLockFiles("IVA2020"));
  EXPECT_TRUE(db_.LockFileExists("IVA2020.lck"));
  // Unlocking from db_ does not drop a lock that the second session holds.
  db_.UnlockProgram("IVA2020");
  EXPECT_TRUE(db_.LockFileExists("IVA2020.lck"));
  second.UnlockProgram("IVA2020");
  EXPECT_FALSE(db_.LockFileExists("IVA2020.lck"));
  EXPECT_EQ(Query("SELECT count(*) FROM locks"), "0");
}

TEST_F(UsersServerTest, TextsKeepEveryByte) {
  // Windows-1252 letters and the five bytes it leaves undefined.
  const std::string name = "CITT\xC0 \x80\x81\x8D\x8F\x90\x9D\xFF";
  UmUser user;
  user.name = name;
  user.alias = "\xE8";
  // AddUser fills in user.number, which the reads below use.
  ASSERT_TRUE(db_.AddUser(user, "")) << db_.LastError();
  std::optional<UmUser> read = db_.GetUserByNumber(user.number);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, name);
  EXPECT_EQ(read->alias, "\xE8");
  // Read around the component, the server holds the alias as the two bytes given here, while the
  // component gives back the single byte it was given.
  EXPECT_EQ(Query("SELECT alias FROM users WHERE number = " + std::to_string(user.number)), "\xC3\xA8");
  UmUser lower;
  lower.name = "citt\xC0 \x80\x81\x8D\x8F\x90\x9D\xFF";
  // A name that differs only in the case of its ASCII letters is refused as a duplicate.
  EXPECT_FALSE(db_.AddUser(lower, ""));
}

TEST_F(UsersServerTest, SettingsThatCannotBeUsedAreReportedWithoutTheirPassword) {
  struct Case {
    std::string setting;
    std::string error_holds;
  } cases[] = {
      {"host=/nonexistent/socket port=5 dbname=datmove connect_timeout=2",
       "apertura archivio utenti: server dell'archivio utenti non raggiungibile ("},
      {conninfo_ + " password=segreto", "the record-store setting holds a password"},
      {"no_such_keyword=1", "impostazione del server non valida: "},
      {"postgresql://u:segreto@/datmove?host=/nonexistent", "impostazione del server non valida: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ::setenv(recman::kRecordStoreVariable, c.setting.c_str(), 1);
    UserManagementDb db(users::PasswordHasher());
    // Both Initialize and Create must fail, and neither message may carry "segreto", the password
    // in the second and fourth settings.
    EXPECT_FALSE(db.Initialize(AccessCodeSetting(), kFolder)) << c.setting;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_NE(db.LastError().find(c.error_holds), std::string::npos) << db.LastError();
    EXPECT_EQ(db.LastError().find("segreto"), std::string::npos) << db.LastError();
    EXPECT_FALSE(db.Create(AccessCodeSetting(), kFolder)) << c.setting;
    EXPECT_EQ(db.LastError().find("segreto"), std::string::npos) << db.LastError();
  }
}

TEST_F(UsersServerTest, AnEmptySchemaHasNoUsersDatabaseUntilOneIsCreated) {
  // The fixture's connection is closed before the setting moves to an empty schema.
  db_.Close();
  ASSERT_NO_FATAL_FAILURE(UseFreshSchema());
  UserManagementDb db(users::PasswordHasher());
  EXPECT_FALSE(db.Exists(kFolder));
  EXPECT_FALSE(db.Initialize(AccessCodeSetting(), kFolder));
  // The error shows the setting only through ConnInfoForDisplay.
  EXPECT_EQ(db.LastError(), "archivio utenti sul server (" + recman::ConnInfoForDisplay(conninfo_) + ") non trovato");
  ASSERT_TRUE(db.Create(AccessCodeSetting(), kFolder)) << db.LastError();
  EXPECT_TRUE(db.Exists(kFolder));
  // A second Create on an existing database is refused with "esiste gia'".
  EXPECT_FALSE(db.Create(AccessCodeSetting(), kFolder));
  EXPECT_NE(db.LastError().find("esiste gia'"), std::string::npos) << db.LastError();
  EXPECT_TRUE(db.Initialize(AccessCodeSetting(), kFolder)) << db.LastError();
  EXPECT_EQ(Query("SELECT value FROM meta WHERE name = 'format'"), "datmove-users-pg 1");
}

TEST_F(UsersServerTest, ProcessesCreatingTheSchemaAtOnceAllSucceedAndOneCreatesTheDatabase) {
  db_.Close();
  ASSERT_NO_FATAL_FAILURE(UseFreshSchema());
  constexpr int kProcesses = 6;
  // go is a start gate: children block reading it until every write end is closed.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      while (::read(go[0], &byte, 1) > 0) {
      }
      UserManagementDb mine(users::PasswordHasher());
      // 0: created it; 1: found it made by another; 2: anything else.
      int status =
          mine.Create(AccessCodeSetting(), kFolder) ? 0
          : mine.LastError().find("esiste gia'") != std::string::npos && mine.Initialize(AccessCodeSetting(), kFolder)
              ? 1
              : 2;
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // all start together
  int created = 0, found = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    created += WEXITSTATUS(status) == 0;
    found += WEXITSTATUS(status) == 1;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(found, kProcesses - 1);
  // The meta table holds exactly two rows although six processes tried to create the database.
  EXPECT_EQ(Query("SELECT count(*) FROM meta"), "2");
}

}  // namespace
}  // namespace users
