// The start-up of the datmove binary, run as a process on a private machine root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/export_writer.h"
#include "support/installed_root.h"
#include "support/pg_server.h"
#include "support/run_shell.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Outcome;
using testsupport::RunShell;

// `args` are given to the shell as they are (quote backslashes).
Outcome RunDatmove(const std::string& args) { return RunShell(std::string("'") + DATMOVE_BINARY + "' " + args); }

const std::string kRegHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kPrinter =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows]\r\n"
    "\"Device\"=\"Stampante PDF,winspool,Ne00:\"\r\n\r\n";
// An installation on another drive than the runs' archive drive D:.
const std::string kInstalledOnC =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath]\r\n"
    "\"C:\"=\"ALTRO\"\r\n\r\n";
const std::string kDemoLine = "C D 'C:\\EXPORT~DATI\\IVA' 1 0 0 1 5 1";

class StartupTest : public testsupport::TempRootTest {
 protected:
  void WriteRegistry(const std::string& body) const {
    root_.WriteFile(root_.path() / "registry.reg", kRegHeader + body);
  }
};

TEST_F(StartupTest, NoInstallationOnTheArchiveDrive) {
  WriteRegistry(kPrinter + kInstalledOnC);
  Outcome run = RunDatmove(kDemoLine);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Nel drive D: non \xC3\xA8 stata eseguita nessuna installazione del programma"),
            std::string::npos)
      << run.output;
  // The box is logged too.
  EXPECT_NE(testsupport::TempRoot::ReadFile(root_.path() / "messages.log").find("Nel drive D:"), std::string::npos);
}

TEST_F(StartupTest, EmbeddingGivesNoWords) {
  WriteRegistry(kPrinter + kInstalledOnC);
  for (const char* word : {"-EMBEDDING", "-embedding"}) {
    Outcome run = RunDatmove(word);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Nel drive : non \xC3\xA8 stata eseguita nessuna installazione del programma"),
              std::string::npos)
        << run.output;
  }
}

TEST_F(StartupTest, HelpAndVersionAnswerWithoutARun) {
  // No registry, no installation: nothing of a run is looked at.
  const std::pair<const char*, const char*> cases[] = {{"--help", "usage: datmove W1 W2"},
                                                       {"-h", "usage: datmove W1 W2"},
                                                       {"--version", "datmove 1."},
                                                       {"-V", "datmove 1."}};
  for (const auto& [word, answer] : cases) {
    Outcome run = RunDatmove(word);
    EXPECT_EQ(run.status, 0) << word << ": " << run.output;
    EXPECT_EQ(run.output.rfind(answer, 0), 0u) << word << ": " << run.output;
  }
  EXPECT_FALSE(fs::exists(root_.path() / "messages.log"));
  // Only as the lone word: with others it is part of a run's words.
  Outcome run = RunDatmove("--help D");
  EXPECT_EQ(run.status, 1) << run.output;
}

TEST_F(StartupTest, ARecordStoreServerThatCannotBeReachedEndsTheRunFirst) {
  WriteRegistry(kPrinter + kInstalledOnC);
  const std::string conninfo = "host=" + root_.path().string() + " port=5999 dbname=office";
  Outcome run = RunShell("DATMOVE_RECORD_STORE='" + conninfo + "' '" + DATMOVE_BINARY + "' " + kDemoLine);
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string said = "The record store on the server (dbname=office host=" + root_.path().string() +
                           " port=5999) cannot be used: connection to server on socket";
  EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
  // Before anything else: the installation was not even looked for.
  EXPECT_EQ(run.output.find("Nel drive D:"), std::string::npos) << run.output;
  EXPECT_NE(testsupport::TempRoot::ReadFile(root_.path() / "messages.log").find(said), std::string::npos);
  EXPECT_FALSE(fs::exists(root_.path() / "journal"));
}

TEST_F(StartupTest, NoDefaultPrinter) {
  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath]\r\n"
      "\"D:\"=\"IVASUITE\"\r\n");
  Outcome run = RunDatmove(kDemoLine);
  EXPECT_EQ(run.status, 1) << run.output;
  // The system's text, then where the printer is looked for.
  EXPECT_NE(run.output.find("0 error Non esiste nessuna Stampante Predefinita nel Sistema (manca il valore "
                            "\"Device\" della chiave [HKEY_CURRENT_USER\\Software\\Microsoft\\Windows "
                            "NT\\CurrentVersion\\Windows] nel file " +
                            (root_.path() / "registry.reg").string() + ")"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Nel drive"), std::string::npos) << run.output;  // nothing else ran
}

TEST_F(StartupTest, NoInstallationIsSaidAsSuchWithTheCommandThatMakesOne) {
  const std::string said = "95241 error Nessuna installazione trovata in ";
  const std::string command = ": eseguire datmove-tool install";
  // No registry at all; a root that only holds an earlier run's messages.log; a registry
  // with a printer but no installation root.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step == 1) root_.WriteFile(root_.path() / "messages.log", "");
    if (step == 2) WriteRegistry(kPrinter);
    for (const std::string& line : {std::string(""), kDemoLine}) {
      Outcome run = RunDatmove(line);
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find(said + root_.path().string() + command), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Stampante"), std::string::npos) << run.output;
    }
  }
  // A machine root that does not exist.
  Outcome run = RunShell("DATMOVE_ROOT='" + (root_.path() / "none").string() + "' '" + DATMOVE_BINARY + "' " +
                         kDemoLine);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(said + (root_.path() / "none").string() + command), std::string::npos) << run.output;
}

TEST_F(StartupTest, ASecondInstanceSaysWhichLockFileShowsTheOther) {
  WriteRegistry(kPrinter + kInstalledOnC);
  ASSERT_TRUE(platform::AcquireSingleInstance("DATMOVE"));  // this process holds the guard
  Outcome run = RunDatmove(kDemoLine);
  EXPECT_EQ(run.status, 3) << run.output;
  const std::string said = "0 error Un'altra esecuzione di DATMOVE (processo " + std::to_string(::getpid()) +
                           ") \xC3\xA8 in corso: lo indica il file di blocco " +
                           (root_.path() / "DATMOVE.lock").string() + ".";
  EXPECT_EQ(run.output.rfind(said, 0), 0u) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;  // nothing else ran
  EXPECT_NE(testsupport::TempRoot::ReadFile(root_.path() / "messages.log").find(said), std::string::npos);
}

TEST_F(StartupTest, OddCommandLinesNeverCrash) {
  WriteRegistry(kPrinter + kInstalledOnC);
  const std::string huge(50000, 'Z');  // two of them stay below the shell's argument limit
  const std::string lines[] = {
      "",
      "''",
      "' '",
      "'          '",
      "C",
      "C D",
      "C D '' '' '' '' '' '' ''",
      "C D E abc x y z 99999999999999 -1",
      "C D E 1e999 0 0 1 -32769 1",
      huge + " " + huge,
      "C D E 1 0 0 1 5 1 extra words after nine",
  };
  for (const std::string& line : lines) {
    Outcome run = RunDatmove(line);
    EXPECT_EQ(run.status, 1) << line.substr(0, 80) << "\n" << run.output.substr(0, 400);
    EXPECT_NE(run.output.find("non \xC3\xA8 stata eseguita nessuna installazione"), std::string::npos)
        << run.output.substr(0, 400);
  }
}

// A complete demo installation made by datmove-tool.
class InstalledStartupTest : public StartupTest {
 protected:
  void SetUp() override {
    Outcome install = testsupport::InstallWithTool(root_.path());
    ASSERT_EQ(install.status, 0) << install.output;
    ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\2020\\IVA-2020", 1);  // the suite folder is found from here
    // An export of one record without a tax code: the start checks pass, and the record
    // is read without a row, so a run that gets through ends with 0.
    testsupport::WriteExportFile(root_.Drive('c') / "EXPORT", 801, {testsupport::ExportRecord(801)});
  }
  fs::path ArchiveFolder() const { return root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI"; }
  std::string MessagesLog() const { return testsupport::TempRoot::ReadFile(root_.path() / "messages.log"); }
};

TEST_F(InstalledStartupTest, StartChecksPassWithAUserNumber) {
  Outcome run = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 0) << run.output;
  // Only the summary of a run over an export without a taxpayer.
  const std::string log = MessagesLog();
  EXPECT_NE(log.find(" 95233 info Dichiarazioni create: 0."), std::string::npos) << log;
  EXPECT_EQ(log.find(" warning "), std::string::npos) << log;
  EXPECT_EQ(log.find(" error "), std::string::npos) << log;
}

TEST_F(InstalledStartupTest, BlankWordAcceptedWithAUserNumberOnly) {
  // With a user number a blank word 5 is accepted.
  Outcome with_user = RunDatmove("C D 'C:\\EXPORT' 1 '' 0 0 1 0");
  EXPECT_EQ(with_user.status, 0) << with_user.output;
  EXPECT_EQ(with_user.output.find("95148"), std::string::npos) << with_user.output;
  // Without one the run signs in by itself and stops at the blank word.
  Outcome without_user = RunDatmove("C D 'C:\\EXPORT' 1 '' 0 0 0 0");
  EXPECT_EQ(without_user.status, 1) << without_user.output;
  EXPECT_NE(without_user.output.find("95148"), std::string::npos) << without_user.output;
}

TEST_F(InstalledStartupTest, MissingArchiveFolder) {
  fs::rename(ArchiveFolder(), ArchiveFolder().parent_path() / "ARCHIVI.OLD");
  Outcome run = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("95149"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ARCHIVI"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("D:\\IVASUITE\\2020\\IVA-2020"), std::string::npos) << run.output;
}

TEST_F(InstalledStartupTest, ArchiveDriveWithoutInstallation) {
  Outcome run = RunDatmove("C E 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Nel drive E: non \xC3\xA8 stata"), std::string::npos) << run.output;
}

TEST_F(InstalledStartupTest, MissingServerSettingsAreReportedAndTheRunGoesOn) {
  fs::remove(root_.Drive('d') / "IVASUITE" / "ServerConfig.ini");
  Outcome run = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("95199"), std::string::npos) << run.output;
}

TEST_F(InstalledStartupTest, SignInRefusedTransfersNothing) {
  // Another user holds the program's exclusive lock (this process, still running).
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "D:\\IVASUITE")) << db.LastError();
  db.SetSessionUser(1);
  std::optional<users::ProgramEntryMap> programs = db.GetAllPrograms();
  ASSERT_TRUE(programs && programs->count("IVA2020"));
  ASSERT_TRUE(db.LockProgram("IVA2020.lck", programs->at("IVA2020").Id, "IVA2020")) << db.LastError();
  Outcome run = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 0 0");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("95052 warning"), std::string::npos) << run.output;
}

TEST_F(InstalledStartupTest, CompanyOutsideTheUsersCataloguesTransfersNothing) {
  // The program checks catalogues of three characters; user 1 may use company 002 only.
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "D:\\IVASUITE")) << db.LastError();
  std::optional<users::ProgramEntryMap> programs = db.GetAllPrograms();
  ASSERT_TRUE(programs && programs->count("IVA2020"));
  users::ProgramEntry program = programs->at("IVA2020");
  program.CatLenght = 3;
  ASSERT_TRUE(db.PutProgram(program)) << db.LastError();
  ASSERT_TRUE(db.GrantProgram(1, "IVA2020", "002")) << db.LastError();

  Outcome refused = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("95187"), std::string::npos) << refused.output;

  Outcome allowed = RunDatmove("C D 'C:\\EXPORT' 2 0 0 0 1 0");
  EXPECT_EQ(allowed.status, 0) << allowed.output;
  EXPECT_EQ(allowed.output.find("95187"), std::string::npos) << allowed.output;
}

TEST_F(InstalledStartupTest, UsersDatabaseMissingIsFatal) {
  if (testsupport::TestsOnServerStore()) GTEST_SKIP() << "the users database is a file only on the files store";
  fs::remove(root_.Drive('d') / "IVASUITE" / "UTENTI.DB");
  for (const char* line : {"C D 'C:\\EXPORT' 1 0 0 0 0 0", "C D 'C:\\EXPORT' 1 0 0 0 1 0"}) {
    Outcome run = RunDatmove(line);
    EXPECT_EQ(run.status, 2) << line << "\n" << run.output;
    EXPECT_NE(run.output.find("95158 error"), std::string::npos) << run.output;
  }
}

}  // namespace
