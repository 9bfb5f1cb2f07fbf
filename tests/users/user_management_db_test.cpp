/*
 * Tests UserManagementDb. The parameterised suite runs each behaviour against both the file store
 * and the server store, because store() returns the test parameter. UsersFileTest fixes the file
 * store for cases only a file can have: a missing or damaged file, and a database whose programs
 * table lacks file_lav. The tests expect the fixture to open db_ on a database that already holds
 * user 1 and the IVA2020 program (program_id_), with some of that program's catalogues granted to
 * user 1.
 */
#include "users/user_management_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "users/secret_hasher.h"
#include "users_store_fixture.h"

namespace users {
namespace {

// The component's behaviour, the same on both stores.
class UserManagementDbTest : public UsersStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  // The fixture opens whichever store the instantiation below passes in.
  Store store() const override { return GetParam(); }
};

// Every TEST_P runs twice, once per store, and StoreLabel gives each run a readable name.
INSTANTIATE_TEST_SUITE_P(Stores, UserManagementDbTest, ::testing::Values(Store::kFile, Store::kServer), StoreLabel);

// What only the file has: a file to miss or damage, and databases made by older builds.
class UsersFileTest : public UsersStoreTest {
 protected:
  Store store() const override { return Store::kFile; }

  bool ProgramsHaveFileLav() {
    return Query("SELECT name FROM pragma_table_info('programs') WHERE name = 'file_lav'") == "file_lav";
  }
  // Turns the database into one made before programs had file_lav.
  void MakeDatabaseWithoutFileLav() {
    // db_ is closed before the schema change, and the tests then call Initialize to reopen it on
    // the altered table.
    db_.Close();
    Sql("ALTER TABLE programs DROP COLUMN file_lav");
    // Stops the test early if the drop did not take, so later checks really start without the
    // column.
    ASSERT_FALSE(ProgramsHaveFileLav());
  }
};

// Before SetPassword, an empty password is refused. Afterwards the stored bytes keep the user name
// but neither the password nor the access code, only an argon2id hash. The name matches in any
// case, and a failed login's error text never echoes the attempted password.
TEST_P(UserManagementDbTest, SecretsAreStoredOnlyAsHashes) {
  EXPECT_FALSE(db_.Login("ROSSI", ""));
  ASSERT_TRUE(db_.SetPassword(1, "segreto-di-rossi"));
  std::string bytes = StoredText();
  EXPECT_NE(bytes.find("ROSSI"), std::string::npos);
  EXPECT_EQ(bytes.find("segreto-di-rossi"), std::string::npos);
  EXPECT_EQ(bytes.find(kDefaultAccessCode), std::string::npos);
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
  EXPECT_TRUE(db_.Login("rossi", "segreto-di-rossi"));
  EXPECT_FALSE(db_.Login("ROSSI", "sbagliata"));
  EXPECT_EQ(db_.LastError().find("sbagliata"), std::string::npos);
}

// A wrong code fails with the exact message and leaves the connection closed. The same object then
// opens with the right code, so the refusal left nothing behind.
TEST_P(UserManagementDbTest, InitializeRefusesAWrongAccessCode) {
  UserManagementDb other(users::PasswordHasher());
  EXPECT_FALSE(other.Initialize("000000", kFolder));
  EXPECT_EQ(other.LastError(), "codice di accesso non valido");
  EXPECT_FALSE(other.IsOpen());
  EXPECT_TRUE(other.Initialize(AccessCodeSetting(), kFolder)) << other.LastError();
}

// A folder without the file reports "non trovato". A file of 4096 'x' bytes, written where the
// folder E:\SUITE resolves, reports "danneggiato" and leaves nothing open.
TEST_F(UsersFileTest, InitializeRefusesMissingOrDamagedFiles) {
  UserManagementDb other(users::PasswordHasher());
  EXPECT_FALSE(other.Initialize(AccessCodeSetting(), "C:\\ALTROVE\\"));
  EXPECT_NE(other.LastError().find("non trovato"), std::string::npos);

  root_.WriteFile(root_.Drive('e') / "SUITE" / kUsersDatabaseFileName, std::string(4096, 'x'));
  EXPECT_FALSE(other.Initialize(AccessCodeSetting(), "E:\\SUITE"));
  EXPECT_NE(other.LastError().find("danneggiato"), std::string::npos) << other.LastError();
  EXPECT_FALSE(other.IsOpen());
}

// While HoldStore keeps the store busy, opening and locking both fail with "bloccato" once the
// timeout runs out. After ReleaseStore both succeed on the same objects, so the failure is not
// sticky.
TEST_P(UserManagementDbTest, ALockedDatabaseIsReportedAfterTheBusyTimeout) {
  HoldStore();
  UserManagementDb other(users::PasswordHasher());
  // A 50 ms timeout keeps the expected wait short.
  other.SetBusyTimeout(50);
  EXPECT_FALSE(other.Initialize(AccessCodeSetting(), kFolder));
  EXPECT_NE(other.LastError().find("bloccato"), std::string::npos) << other.LastError();
  db_.SetBusyTimeout(50);
  EXPECT_FALSE(db_.LockProgram("IVA2020.lck", program_id_, "IVA2020"));
  EXPECT_NE(db_.LastError().find("bloccato"), std::string::npos) << db_.LastError();
  ReleaseStore();
  EXPECT_TRUE(other.Initialize(AccessCodeSetting(), kFolder)) << other.LastError();
  EXPECT_TRUE(db_.LockProgram("IVA2020.lck", program_id_, "IVA2020")) << db_.LastError();
}

// Programs are looked up by key plus year, as in "IVA2020".
TEST_P(UserManagementDbTest, ProgramsAndRights) {
  auto all = db_.GetAllPrograms();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->count("IVA2020"), 1u);
  EXPECT_EQ(all->at("IVA2020").ArchiveDrive, "D:");
  EXPECT_EQ(db_.GetUserPrograms(1)->count("IVA2020"), 1u);
  EXPECT_TRUE(db_.GetUserPrograms(2)->empty());

  struct Case {
    std::string catalogue, key;
    bool enabled;
  } cases[] = {{"001", "IVA", true}, {" 002", "iva", true}, {"003", "IVA", false}, {"001", "FCA", false}};
  // The second case shows that a leading space in the catalogue and a lower-case key still match.
  // "003" is not granted, and the FCA key has no right at all. The catalogue is printed so a
  // failure names its case.
  for (const Case& c : cases) EXPECT_EQ(db_.IsEnabledCatalogue(1, c.catalogue, c.key), c.enabled) << c.catalogue;

  // An unknown key yields Id 0 with the key echoed back, while a known key matches in any case.
  ProgramEntry unknown = db_.GetUnknownProgram("ZZZ2020");
  EXPECT_EQ(unknown.Id, 0);
  EXPECT_EQ(unknown.Key, "ZZZ2020");
  EXPECT_EQ(db_.GetUnknownProgram("iva2020").Id, program_id_);
}

// "Rossi" clashes with the existing user despite its case, TEMPnn names are reserved, and number
// 950 is refused. A user with no number gets the next free one, 2 after user 1. Removing it twice
// fails the second time.
TEST_P(UserManagementDbTest, AddUserRefusesTakenNamesAndReservedOnes) {
  UmUser again;
  again.name = "Rossi";
  EXPECT_FALSE(db_.AddUser(again, ""));
  UmUser temp;
  temp.name = "TEMP07";
  EXPECT_FALSE(db_.AddUser(temp, ""));
  UmUser high;
  high.name = "ALTO";
  high.number = 950;
  EXPECT_FALSE(db_.AddUser(high, ""));
  UmUser next;
  next.name = "VERDI";
  ASSERT_TRUE(db_.AddUser(next, ""));
  EXPECT_EQ(next.number, 2);
  EXPECT_TRUE(db_.RemoveUser(2));
  EXPECT_FALSE(db_.RemoveUser(2));
}

TEST_P(UserManagementDbTest, TemporaryUsersOfEndedProcessesAreReused) {
  // The child process takes a temporary user through its own connection and holds it until Finish.
  Child child = Start([this](UserManagementDb& mine) { return mine.NewUserTemp(program_id_).has_value(); });
  // The child's temporary user is in use while it runs.
  std::optional<std::string> second = db_.NewUserTemp(program_id_);
  ASSERT_TRUE(second);
  // TEMP01 belongs to the running child, so the next free name is TEMP02.
  EXPECT_EQ(*second, "TEMP02");
  EXPECT_EQ(Finish(child), 0);
  std::optional<std::string> third = db_.NewUserTemp(program_id_);
  ASSERT_TRUE(third);
  // Once the child has ended, its TEMP01 is handed out again.
  EXPECT_EQ(*third, "TEMP01");
  ASSERT_TRUE(db_.Login("TEMP01", "TEMP01"));
  // TEMPnn maps to number kFirstTemporaryUser + nn, so TEMP01 is kFirstTemporaryUser + 1. Its
  // password is its name, and it is enabled on any catalogue of the program it was made for.
  EXPECT_EQ(db_.CurrentUser()->number, kFirstTemporaryUser + 1);
  EXPECT_TRUE(db_.CurrentUser()->temporary);
  EXPECT_TRUE(db_.IsEnabledCatalogue(kFirstTemporaryUser + 1, "123", "IVA"));
}

TEST_P(UserManagementDbTest, NoMoreThan99TemporaryUsers) {
  // i is printed so a failure shows which creation broke, before reaching the limit.
  for (int i = 1; i <= kMaxTemporaryUsers; ++i) ASSERT_TRUE(db_.NewUserTemp(program_id_)) << i;
  EXPECT_FALSE(db_.NewUserTemp(program_id_));
  EXPECT_EQ(db_.LastError(), "Numero utenti superiore a 99.");
}

// The child takes the exclusive lock as user 1. While it runs, the lock file exists and names its
// user, and both locking and starting the program are refused.
TEST_P(UserManagementDbTest, TheExclusiveLockOfAProcessThatEndedIsReleased) {
  Child child = Start([](UserManagementDb& mine) {
    mine.SetSessionUser(1);
    return mine.LockProgram("IVA2020.lck", 1, "IVA2020");
  });
  EXPECT_TRUE(db_.LockFileExists("IVA2020.lck"));
  EXPECT_EQ(db_.GetLockUserName("IVA2020.lck"), "ROSSI");
  EXPECT_FALSE(db_.LockProgram("IVA2020.lck", 1, "IVA2020"));
  UmUser rossi = *db_.GetUserByNumber(1);
  bool error = true;
  // error starts true, so the check after the call proves a refusal clears it rather than
  // reporting a failure.
  EXPECT_FALSE(db_.StartProgram(error, ::getpid(), "IVA2020", rossi));
  EXPECT_FALSE(error);
  EXPECT_EQ(Finish(child), 0);

  // The lock of the ended child is gone without any unlock call, after which starting and ending
  // the program succeed.
  EXPECT_FALSE(db_.LockFileExists("IVA2020.lck"));
  EXPECT_TRUE(db_.ReleaseLockFiles("IVA2020"));
  EXPECT_EQ(db_.GetLockUserName("IVA2020.lck"), "");
  EXPECT_TRUE(db_.StartProgram(error, ::getpid(), "IVA2020", rossi)) << db_.LastError();
  EXPECT_TRUE(db_.EndProgram("IVA2020", rossi));
}

TEST_P(UserManagementDbTest, AnotherRunningProcessKeepsTheExclusiveLockAway) {
  // A child that merely runs the program is enough to keep the parent from taking the exclusive
  // lock.
  Child child = Start([](UserManagementDb& mine) {
    UmUser rossi = *mine.GetUserByNumber(1);
    bool error = false;
    return mine.StartProgram(error, ::getpid(), "IVA2020", rossi);
  });
  EXPECT_FALSE(db_.LockProgram("IVA2020.lck", 1, "IVA2020"));
  EXPECT_EQ(Finish(child), 0);
  EXPECT_TRUE(db_.LockProgram("IVA2020.lck", 1, "IVA2020")) << db_.LastError();
  // Unlocking removes the lock file, as the next line checks.
  db_.UnlockProgram("IVA2020");
  EXPECT_FALSE(db_.LockFileExists("IVA2020.lck"));
}

// A new user with no right on the program is refused with "non e' abilitato", and error stays
// false because nothing failed.
TEST_P(UserManagementDbTest, StartProgramNeedsARight) {
  UmUser verdi;
  verdi.name = "VERDI";
  ASSERT_TRUE(db_.AddUser(verdi, ""));
  bool error = true;
  EXPECT_FALSE(db_.StartProgram(error, ::getpid(), "IVA2020", verdi));
  EXPECT_FALSE(error);
  EXPECT_NE(db_.LastError().find("non e' abilitato"), std::string::npos);
}

// Whether the stored file_lav of a program key is a text or NULL.
constexpr char kFileLavKind[] =
    "SELECT CASE WHEN file_lav IS NULL THEN 'null' ELSE 'text' END FROM programs WHERE key = ";

// file_lav keeps three distinct states: absent (NULL), empty text and text. Each state is written
// in turn through PutProgram and then through SetProgramFileLav. Every reader, including a second
// connection, must return exactly the state just written.
TEST_P(UserManagementDbTest, FileLavIsNullAnEmptyTextOrAText) {
  EXPECT_FALSE(db_.GetUnknownProgram("IVA2020").FileLav.has_value());
  // Each value replaces the one before: text, empty, null, text again.
  const std::optional<std::string> values[] = {std::string("AZ\xE8 1"), std::string(), std::nullopt, std::string("B")};
  auto check = [&](const std::optional<std::string>& want, const char* how) {
    EXPECT_EQ(db_.GetAllPrograms()->at("IVA2020").FileLav, want) << how;
    EXPECT_EQ(db_.GetUserPrograms(1)->at("IVA2020").FileLav, want) << how;
    ProgramEntry read = db_.GetUnknownProgram("iva2020");
    EXPECT_EQ(read.FileLav, want) << how;
    EXPECT_EQ(read.Id, program_id_) << how;
    EXPECT_EQ(read.ArchiveDrive, "D:") << how;
    EXPECT_EQ(read.CatLenght, 3) << how;
    // A separate connection confirms the value is read back from the store itself.
    UserManagementDb other(users::PasswordHasher());
    ASSERT_TRUE(other.Initialize(AccessCodeSetting(), kFolder)) << other.LastError();
    EXPECT_EQ(other.GetUnknownProgram("IVA2020").FileLav, want) << how;
  };
  for (const std::optional<std::string>& value : values) {
    ProgramEntry iva = db_.GetUnknownProgram("IVA2020");
    iva.FileLav = value;
    ASSERT_TRUE(db_.PutProgram(iva)) << db_.LastError();
    check(value, "PutProgram");
  }
  for (const std::optional<std::string>& value : values) {
    // SetProgramFileLav accepts the key in mixed case.
    ASSERT_TRUE(db_.SetProgramFileLav("Iva2020", value)) << db_.LastError();
    check(value, "SetProgramFileLav");
  }
  // The last value written is "B", so the row (key column "IVA") holds text.
  EXPECT_EQ(Query(kFileLavKind + std::string("'IVA'")), "text");

  // A new program keeps an empty file_lav as empty text, and resetting the optional stores a real
  // NULL.
  ProgramEntry added;
  added.Key = "FCA";
  added.FileLav = "";
  ASSERT_TRUE(db_.PutProgram(added)) << db_.LastError();
  EXPECT_EQ(db_.GetUnknownProgram("FCA").FileLav, std::optional<std::string>(""));
  added.FileLav.reset();
  ASSERT_TRUE(db_.PutProgram(added)) << db_.LastError();
  EXPECT_EQ(Query(kFileLavKind + std::string("'FCA'")), "null");

  // Setting file_lav on an unknown program fails and names it.
  EXPECT_FALSE(db_.SetProgramFileLav("ZZZ2020", std::string("X")));
  EXPECT_EQ(db_.LastError(), "programma ZZZ2020 non trovato");
}

// Initialize adds the missing column without changing the format mark. Old rows read as NULL, and
// everything else survives: entry fields, alias, rights and catalogues.
TEST_F(UsersFileTest, ADatabaseWithoutFileLavGainsTheColumnAndKeepsItsData) {
  MakeDatabaseWithoutFileLav();
  ASSERT_TRUE(db_.Initialize(AccessCodeSetting(), kFolder)) << db_.LastError();
  EXPECT_TRUE(ProgramsHaveFileLav());
  EXPECT_EQ(Query("SELECT value FROM meta WHERE name = 'format'"), "datmove-users 1");
  EXPECT_EQ(Query("SELECT typeof(file_lav) FROM programs"), "null");

  auto all = db_.GetAllPrograms();
  ASSERT_TRUE(all) << db_.LastError();
  ASSERT_EQ(all->size(), 1u);
  const ProgramEntry& iva = all->at("IVA2020");
  EXPECT_EQ(iva.Id, program_id_);
  EXPECT_EQ(iva.Key + "|" + iva.Year + "|" + iva.ArchiveDrive, "IVA|2020|D:");
  EXPECT_EQ(iva.CatLenght, 3);
  EXPECT_FALSE(iva.FileLav.has_value());
  EXPECT_EQ(db_.GetAlias(1), "RS");
  EXPECT_EQ(db_.GetUserPrograms(1)->count("IVA2020"), 1u);
  EXPECT_TRUE(db_.IsEnabledCatalogue(1, "002", "IVA"));
  EXPECT_FALSE(db_.IsEnabledCatalogue(1, "003", "IVA"));

  ASSERT_TRUE(db_.SetProgramFileLav("IVA2020", std::string("AZ"))) << db_.LastError();
  EXPECT_EQ(db_.GetUnknownProgram("IVA2020").FileLav, std::optional<std::string>("AZ"));
  // Opening again finds the column and leaves the value alone.
  ASSERT_TRUE(db_.Initialize(AccessCodeSetting(), kFolder)) << db_.LastError();
  EXPECT_EQ(db_.GetAllPrograms()->at("IVA2020").FileLav, std::optional<std::string>("AZ"));
}

// Another connection holds BEGIN IMMEDIATE, so the database can be read but not written.
// Initialize still succeeds with no error, entries read with file_lav absent, and writing file_lav
// fails with "bloccato".
TEST_F(UsersFileTest, ADatabaseWithoutFileLavThatCannotBeWrittenReadsItAsNull) {
  MakeDatabaseWithoutFileLav();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  db_.SetBusyTimeout(50);
  ASSERT_TRUE(db_.Initialize(AccessCodeSetting(), kFolder)) << db_.LastError();
  EXPECT_EQ(db_.LastError(), "");
  EXPECT_FALSE(ProgramsHaveFileLav());
  auto all = db_.GetAllPrograms();
  ASSERT_TRUE(all) << db_.LastError();
  EXPECT_FALSE(all->at("IVA2020").FileLav.has_value());
  EXPECT_EQ(all->at("IVA2020").ArchiveDrive, "D:");
  EXPECT_FALSE(db_.GetUserPrograms(1)->at("IVA2020").FileLav.has_value());
  EXPECT_EQ(db_.GetUnknownProgram("IVA2020").Id, program_id_);
  EXPECT_FALSE(db_.SetProgramFileLav("IVA2020", std::string("AZ")));
  EXPECT_NE(db_.LastError().find("bloccato"), std::string::npos) << db_.LastError();
  // Rolling back and closing releases the write lock for the steps below.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);

  // Once the database can be written the connection adds the column itself...
  ProgramEntry iva = db_.GetUnknownProgram("IVA2020");
  iva.FileLav = "AZ";
  ASSERT_TRUE(db_.PutProgram(iva)) << db_.LastError();
  EXPECT_TRUE(ProgramsHaveFileLav());
  EXPECT_EQ(Query("SELECT file_lav FROM programs WHERE key = 'IVA'"), "AZ");

  // ...and a connection that opened without it sees the column another process added.
  MakeDatabaseWithoutFileLav();
  sqlite3* again = nullptr;
  ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &again), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(again, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(db_.Initialize(AccessCodeSetting(), kFolder)) << db_.LastError();
  sqlite3_exec(again, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(again);
  EXPECT_FALSE(db_.GetAllPrograms()->at("IVA2020").FileLav.has_value());
  Sql("ALTER TABLE programs ADD COLUMN file_lav TEXT; UPDATE programs SET file_lav = 'BY'");
  EXPECT_EQ(db_.GetAllPrograms()->at("IVA2020").FileLav, std::optional<std::string>("BY"));
}

}  // namespace
}  // namespace users
