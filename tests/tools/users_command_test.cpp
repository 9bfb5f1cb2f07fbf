/*
 * Exercises the users subcommand in two ways: in-process through UsersCommand with both streams
 * captured, and through the tool's binary via popen when a password must arrive on standard input.
 * Each UsersCommandTest starts from a users database that CreateUsersDatabase builds in the temp
 * root and that WriteUsersDatabaseLocation records, so commands given no --db find it the way the
 * program does. The checks cover added users, grants, FileLav settings, lookup of the database and
 * passwords that never show; usage errors exit 2 and failed operations exit 1.
 * UsersCommandServerTest points the record-store variable at a fresh server schema and restores it
 * afterwards, so the same commands act on the server's database.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "recman/store_choice.h"
#include "support/pg_server.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"
#include "users_setup.h"

namespace tools {
namespace {

constexpr char kUsersFolder[] = "C:\\IVASUITE\\";

// In RunBinary, err stays empty because the command sends standard error into the same file as
// standard output.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Both captures start before the call and are collected after it, so everything UsersCommand
// prints lands in the returned strings.
Outcome RunUsers(const Args& args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = UsersCommand(args);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {status, out, err};
}

class UsersCommandTest : public testsupport::TempRootTest {
 protected:
  // The fields below fix the programs' paths: root IVASUITE with program drive C: gives
  // CompletePath "\IVASUITE\2020\IVA-2020" and archive drive D:, as the first test checks.
  void SetUp() override {
    ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\BIN", 1);  // the TempRoot restores it
    UsersSetup setup;
    setup.users_db_folder = kUsersFolder;
    setup.program_drive = "C:";
    setup.archive_drive = "D:";
    setup.root_path = "IVASUITE";
    std::string error;
    ASSERT_TRUE(CreateUsersDatabase(setup, &error)) << error;
    ASSERT_TRUE(WriteUsersDatabaseLocation(kUsersFolder, "C:", &error)) << error;
  }

  // Each call opens a new handle, so every check sees what the preceding commands wrote. EXPECT
  // rather than ASSERT is used because gtest allows ASSERT only in functions that return void.
  std::unique_ptr<users::UserManagementDb> Open() {
    auto db = std::make_unique<users::UserManagementDb>(users::PasswordHasher());
    EXPECT_TRUE(db->Initialize(users::AccessCodeSetting(), kUsersFolder)) << db->LastError();
    return db;
  }

  // Runs the tool's binary with `input` on its standard input; its exit status and the
  // combined output.
  Outcome RunBinary(const std::string& words, const std::string& input) {
    std::string out_file = (root_.path() / "tool.out").string();
    std::string command = std::string(DATMOVE_TOOL_BINARY) + " users " + words + " >'" + out_file + "' 2>&1";
    // Mode "w" connects the pipe to the tool's standard input; pclose waits for the tool and
    // returns its wait status. A signal or a failed popen yields -1.
    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) return {-1, "", ""};
    std::fputs(input.c_str(), pipe);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::TempRoot::ReadFile(out_file), ""};
  }
};

// A second CreateUsersDatabase on the same folder must fail, with an error containing "esiste",
// rather than overwrite the database.
TEST_F(UsersCommandTest, TheSetupCreatesTheFirstUserAndTheInstallationsPrograms) {
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), kUsersFolder)) << db.LastError();
  auto programs = db.GetAllPrograms();
  ASSERT_TRUE(programs);
  ASSERT_EQ(programs->size(), 4u);
  // at() throws when the key is missing, which fails the test instead of reading an empty entry.
  const users::ProgramEntry& iva = programs->at("IVA2020");
  EXPECT_EQ(iva.Key + "|" + iva.Year + "|" + iva.Drive + "|" + iva.ArchiveDrive + "|" + iva.DatiDrive + "|" +
                iva.CompletePath + "|" + iva.FileName,
            "IVA|2020|C:|D:|D:|\\IVASUITE\\2020\\IVA-2020|IVA2020.EXE");
  EXPECT_EQ(iva.CatLenght, 3);
  EXPECT_EQ(programs->at("IVA2019").CompletePath, "\\IVASUITE\\2019\\IVA-2019");
  EXPECT_EQ(programs->at("VELLDB").CompletePath, "\\IVASUITE\\VELLDB");
  EXPECT_EQ(programs->at("PRG37").CompletePath, "\\IVASUITE\\TABELLE");
  for (const auto& [key, program] : *programs) EXPECT_FALSE(program.FileLav.has_value()) << key;

  auto user = db.GetUserByNumber(1);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, "ADMIN");
  EXPECT_EQ(db.GetUserPrograms(1)->size(), 4u);
  EXPECT_TRUE(db.IsEnabledCatalogue(1, "001", "IVA"));

  UsersSetup again;
  again.users_db_folder = kUsersFolder;
  std::string error;
  EXPECT_FALSE(CreateUsersDatabase(again, &error));
  EXPECT_NE(error.find("esiste"), std::string::npos) << error;
}

TEST_F(UsersCommandTest, AddGrantListRevokeRemove) {
  // ADMIN holds number 1, so the first added user gets 2.
  Outcome added = RunUsers({"add", "ROSSI", "--alias", "RS"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "user 2 ROSSI added\n");

  EXPECT_EQ(RunUsers({"grant", "2", "IVA2020", "001,002"}).status, 0);
  Outcome listed = RunUsers({"list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("ROSSI"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("IVA2020(001,002)"), std::string::npos) << listed.out;
  // Catalogue checks take the program's Key, "IVA", not the listing key IVA2020.
  EXPECT_TRUE(Open()->IsEnabledCatalogue(2, "002", "IVA"));

  EXPECT_EQ(RunUsers({"revoke", "2", "IVA2020"}).status, 0);
  EXPECT_FALSE(Open()->IsEnabledCatalogue(2, "002", "IVA"));
  // Revoking what is no longer granted is an operation failure (1), not a usage error (2).
  EXPECT_EQ(RunUsers({"revoke", "2", "IVA2020"}).status, 1);

  EXPECT_EQ(RunUsers({"remove", "2"}).status, 0);
  Outcome gone = RunUsers({"remove", "2"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("utente 2 non trovato"), std::string::npos) << gone.err;
  // A duplicate name and an unknown program both fail with 1.
  EXPECT_EQ(RunUsers({"add", "ADMIN"}).status, 1);
  EXPECT_EQ(RunUsers({"grant", "1", "NOPE2020"}).status, 1);
}

TEST_F(UsersCommandTest, InitCreatesADatabaseWhereNoneIs) {
  // --install-root SUITE turns the stored path into "\SUITE\2020\IVA-2020", and --archive-drive
  // sets ArchiveDrive; a second init on that folder returns 1.
  Outcome created = RunUsers({"--db", "E:\\UTENTI", "init", "--archive-drive", "F:", "--install-root", "SUITE"});
  ASSERT_EQ(created.status, 0) << created.err;
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "E:\\UTENTI")) << db.LastError();
  EXPECT_EQ(db.GetUnknownProgram("IVA2020").ArchiveDrive, "F:");
  EXPECT_EQ(db.GetUnknownProgram("IVA2020").CompletePath, "\\SUITE\\2020\\IVA-2020");
  EXPECT_EQ(RunUsers({"--db", "E:\\UTENTI", "init"}).status, 1);
}

// The FILELAV cell of `program`'s line in the programs listing (the key follows the
// five-character id).
std::string ListedFileLav(const std::string& listing, const std::string& program) {
  // The header line gives the FILELAV column. A program's line matches when its name plus a space
  // starts at offset 5, and the cell is the text from that column up to the next space. Example:
  // "IVA2020" must appear at index 5 followed by ' '. With no match, or no such column, the result
  // is "(missing)".
  std::istringstream lines(listing);
  std::string header, line;
  std::getline(lines, header);
  size_t column = header.find("FILELAV");
  while (std::getline(lines, line)) {
    if (column == std::string::npos || line.size() <= column || line.compare(5, program.size() + 1, program + " ") != 0)
      continue;
    std::string cell = line.substr(column);
    return cell.substr(0, cell.find(' '));
  }
  return "(missing)";
}

// Steps run in order on one database: a lower-case key is accepted and echoed as typed;
// "--file-lav=" stores an empty string distinct from null; the argument's UTF-8 À is stored as the
// single byte 0xC0 but printed and listed as UTF-8; --no-file-lav stores null, listed as "-".
TEST_F(UsersCommandTest, ProgramSetsAndClearsFileLav) {
  struct Step {
    Args args;
    std::optional<std::string> stored;
    const char* out;
    const char* listed;
  } steps[] = {
      {{"program", "iva2020", "--file-lav", "AZ1"}, "AZ1", "program iva2020: FileLav \"AZ1\"\n", "\"AZ1\""},
      {{"program", "IVA2020", "--file-lav="}, "", "program IVA2020: FileLav \"\"\n", "\"\""},
      {{"program", "IVA2020", "--file-lav", "CITT\xC3\x80"},
       "CITT\xC0",
       "program IVA2020: FileLav \"CITT\xC3\x80\"\n",
       "\"CITT\xC3\x80\""},
      {{"program", "IVA2020", "--no-file-lav"}, std::nullopt, "program IVA2020: FileLav null\n", "-"},
  };
  for (const Step& step : steps) {
    Outcome set = RunUsers(step.args);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, step.out);
    auto db = Open();
    // Only IVA2020's FileLav may change: its path stays put and IVA2019 stays null.
    EXPECT_EQ(db->GetUnknownProgram("IVA2020").FileLav, step.stored) << step.out;
    EXPECT_EQ(db->GetUnknownProgram("IVA2020").CompletePath, "\\IVASUITE\\2020\\IVA-2020");
    EXPECT_FALSE(db->GetUnknownProgram("IVA2019").FileLav.has_value()) << step.out;
    Outcome listed = RunUsers({"programs"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(ListedFileLav(listed.out, "IVA2020"), step.listed) << listed.out;
    EXPECT_EQ(ListedFileLav(listed.out, "IVA2019"), "-") << listed.out;
  }

  Outcome unknown = RunUsers({"program", "NOPE2020", "--file-lav", "X"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("programma NOPE2020 non trovato"), std::string::npos) << unknown.err;
}

TEST_F(UsersCommandTest, WrongUsage) {
  // Each of these must exit 2 with the usage text. They include global options that belong to
  // other commands, conflicting or valueless FileLav options, surplus or missing words, and
  // non-numeric user numbers.
  std::vector<Args> cases = {
      {},
      {"frobnicate"},
      {"add"},
      {"add", "A", "B"},
      {"add", "A", "--number", "x"},
      {"remove", "abc"},
      {"remove", "0"},
      {"grant", "2"},
      {"revoke", "2", "IVA2020", "001"},
      {"list", "extra"},
      {"--number", "5", "list"},
      {"--bogus", "list"},
      {"--install-root", "X", "list"},
      {"init", "extra"},
      {"program"},
      {"program", "IVA2020"},
      {"program", "IVA2020", "IVA2019", "--no-file-lav"},
      {"program", "IVA2020", "--file-lav", "A", "--no-file-lav"},
      {"program", "IVA2020", "--file-lav"},
      {"program", "IVA2020", "--no-file-lav=A"},
      {"list", "--no-file-lav"},
      {"grant", "2", "IVA2020", "--file-lav", "A"},
  };
  for (const Args& args : cases) {
    Outcome outcome = RunUsers(args);
    // The first word and the count identify the case, since an Args may be empty.
    EXPECT_EQ(outcome.status, 2) << (args.empty() ? "(none)" : args[0]) << " " << args.size();
    EXPECT_NE(outcome.err.find("usage: datmove-tool users"), std::string::npos);
  }
}

// Found through drvArc.ini, found through --db, missing at a named folder ("non trovato") and
// missing once drvArc.ini is gone.
TEST_F(UsersCommandTest, TheDatabaseIsFoundLikeTheProgramFindsIt) {
  EXPECT_EQ(RunUsers({"list"}).status, 0);
  Outcome explicit_db = RunUsers({"--db", kUsersFolder, "list"});
  EXPECT_EQ(explicit_db.status, 0) << explicit_db.err;
  Outcome elsewhere = RunUsers({"--db", "E:\\NULLA", "list"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_NE(elsewhere.err.find("non trovato"), std::string::npos) << elsewhere.err;

  std::filesystem::remove(root_.Drive('c') / "IVASUITE" / "drvArc.ini");
  Outcome lost = RunUsers({"list"});
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("drvArc.ini not found"), std::string::npos) << lost.err;
}

TEST_F(UsersCommandTest, PasswordsComeFromStandardInputAndAreNeverShown) {
  Outcome set = RunBinary("passwd 1", "s3greto-admin\n");
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.out.find("s3greto"), std::string::npos) << set.out;
  Outcome added = RunBinary("add VERDI --password-stdin", "altra-parola\n");
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_EQ(added.out.find("altra-parola"), std::string::npos) << added.out;

  auto db = Open();
  EXPECT_TRUE(db->Login("ADMIN", "s3greto-admin"));
  EXPECT_TRUE(db->Login("VERDI", "altra-parola"));
  // The stored password excludes the trailing newline read from standard input.
  EXPECT_FALSE(db->Login("VERDI", "altra-parola\n"));
  std::string bytes = testsupport::TempRoot::ReadFile(root_.Drive('c') / "IVASUITE" / users::kUsersDatabaseFileName);
  // The database file must not hold the password in plain text.
  EXPECT_EQ(bytes.find("s3greto-admin"), std::string::npos);

  // Empty input gives no password, so passwd fails with 1.
  EXPECT_EQ(RunBinary("passwd 1", "").status, 1);
}

// With the record-store setting naming a server, the administration works on the
// server's users database and needs no folder or drvArc.ini.
class UsersCommandServerTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // The previous value is kept so TearDown can restore or unset it.
    if (const char* old = ::getenv(recman::kRecordStoreVariable)) saved_ = old;
    conninfo_ = testsupport::PgFreshSchema("users_command_server");
    // ASSERT stops the test when no schema connection string comes back.
    ASSERT_FALSE(conninfo_.empty());
    ::setenv(recman::kRecordStoreVariable, conninfo_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv(recman::kRecordStoreVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(recman::kRecordStoreVariable);
    }
  }
  std::string conninfo_;
  std::optional<std::string> saved_;
};

TEST_F(UsersCommandServerTest, AdministersTheServersUsersDatabase) {
  struct Step {
    Args args;
    int status;
    std::string out;  // contained in the standard output
  } steps[] = {
      {{"list"}, 1, ""},
      {{"init", "--archive-drive", "F:"},
       0,
       "users database created on the server (" + recman::ConnInfoForDisplay(conninfo_) + "); user 1 ADMIN\n"},
      {{"init"}, 1, ""},
      {{"add", "ROSSI", "--alias", "RS"}, 0, "user 2 ROSSI added\n"},
      {{"grant", "2", "iva2020", "001,002"}, 0, "user 2: iva2020 (001,002)\n"},
      {{"program", "IVA2020", "--file-lav", "AZ"}, 0, "program IVA2020: FileLav \"AZ\"\n"},
      {{"list"}, 0, "IVA2020(001,002)"},
      {{"--db", "C:\\IVASUITE\\", "list"}, 2, ""},
  };
  for (const Step& step : steps) {
    Outcome outcome = RunUsers(step.args);
    EXPECT_EQ(outcome.status, step.status) << step.args[0] << ": " << outcome.err;
    EXPECT_NE(outcome.out.find(step.out), std::string::npos) << outcome.out;
  }
  users::UserManagementDb db(users::PasswordHasher());
  // An empty folder still opens the server's database, because the record-store variable stays set
  // until TearDown.
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "")) << db.LastError();
  EXPECT_EQ(db.GetUnknownProgram("IVA2020").ArchiveDrive, "F:");
  EXPECT_EQ(db.GetUnknownProgram("IVA2020").FileLav, std::optional<std::string>("AZ"));
  EXPECT_TRUE(db.IsEnabledCatalogue(2, "002", "IVA"));
  EXPECT_EQ(db.GetAlias(2), "RS");
  // Nothing is written to the folder database on disk.
  EXPECT_FALSE(std::filesystem::exists(root_.Drive('c') / "IVASUITE" / users::kUsersDatabaseFileName));
}

}  // namespace
}  // namespace tools
