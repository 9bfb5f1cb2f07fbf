// datmove-tool's store administration: an installation made on a server, its archive
// copied to the files and onto a second server archive, read back alike from each.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "recman/store_choice.h"
#include "support/pg_server.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

using testsupport::Outcome;
using testsupport::RunShell;

const char* const kFiles = "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\FIL_IVA.BTR";
const char* const kMessages = "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\MSGTAB.BTR";

// One shell word, whatever the text holds (connection strings hold quotes).
std::string Quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

Outcome Tool(const std::string& words) {
  // The tool's own setting comes from its options and the registry, not from this
  // process's environment.
  return RunShell("env -u DATMOVE_RECORD_STORE " + Quoted(DATMOVE_TOOL_BINARY) + " " + words);
}

// The tool with the record-store setting `store` (users commands have no option for it).
Outcome ToolOn(const std::string& store, const std::string& words) {
  return RunShell("env DATMOVE_RECORD_STORE=" + Quoted(store) + " " + Quoted(DATMOVE_TOOL_BINARY) + " " + words);
}

class StoreCommandTest : public testsupport::TempRootTest {
 protected:
  // The suite folder is the current directory's: there the tool finds drvArc.ini and
  // with it the users database's folder (the TempRoot restores the variable).
  void SetUp() override { ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\BIN", 1); }
};

TEST_F(StoreCommandTest, AnArchiveMovesFromServerToFilesAndOnToAnotherServerUnchanged) {
  const std::string first = testsupport::PgFreshSchema("store_cmd_first");
  const std::string second = testsupport::PgFreshSchema("store_cmd_second");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  Outcome install = Tool("install --root " + Quoted(root_.path().string()) + " --store " + Quoted(first));
  ASSERT_EQ(install.status, 0) << install.output;
  auto setting =
      platform::RegistryRead(platform::RegHive::LocalMachine, recman::kRecordStoreKey, recman::kRecordStoreValue);
  ASSERT_TRUE(setting.has_value());
  EXPECT_EQ(setting->bytes, first + std::string(1, '\0'));
  Outcome where = Tool("store where");
  EXPECT_EQ(where.output.rfind("server ", 0), 0u) << where.output;

  const std::string on_server = Tool(std::string("dump ") + Quoted(kMessages) + " --text").output;
  const std::string users_on_server = Tool("users list").output;
  ASSERT_NE(users_on_server.find("DEMO"), std::string::npos) << users_on_server;
  EXPECT_NE(on_server.find(" records listed"), std::string::npos) << on_server;
  // Nothing of the archive is on the disk yet.
  EXPECT_NE(Tool(std::string("dump ") + Quoted(kMessages) + " --store files").status, 0);

  Outcome to_files = Tool("store copy --to files --switch");
  ASSERT_EQ(to_files.status, 0) << to_files.output;
  EXPECT_NE(to_files.output.find("MSGTAB.BTR"), std::string::npos) << to_files.output;
  EXPECT_EQ(Tool("store where").output, "files of the machine root\n");
  EXPECT_EQ(Tool(std::string("dump ") + Quoted(kMessages) + " --text").output, on_server);
  EXPECT_EQ(Tool(std::string("dump ") + Quoted(kFiles) + " --step").status, 0);
  // The users database came along: the same users and rights, the same password hashes.
  EXPECT_NE(to_files.output.find("users database: 1 user, "), std::string::npos) << to_files.output;
  EXPECT_EQ(Tool("users list").output, users_on_server);
  EXPECT_TRUE(std::filesystem::exists(root_.Drive('d') / "IVASUITE" / "UTENTI.DB"));  // the install's folder

  // A second copy into the same place stops rather than overwrite.
  Outcome again = Tool("store copy --to files --server " + Quoted(first));
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("already holds it"), std::string::npos) << again.output;

  Outcome to_second = Tool("store copy --to server --server " + Quoted(second));
  ASSERT_EQ(to_second.status, 0) << to_second.output;
  EXPECT_EQ(Tool(std::string("dump ") + Quoted(kMessages) + " --text --store " + Quoted(second)).output, on_server);
  EXPECT_EQ(ToolOn(second, "users list").output, users_on_server);
}

TEST_F(StoreCommandTest, AUsersDatabaseOnTheTargetIsReplacedOnlyWithReplace) {
  const std::string server = testsupport::PgFreshSchema("store_cmd_users");
  ASSERT_FALSE(server.empty());
  Outcome install = Tool("install --root " + Quoted(root_.path().string()));
  ASSERT_EQ(install.status, 0) << install.output;
  ASSERT_EQ(RunShell("echo Segreta-1 | env -u DATMOVE_RECORD_STORE " + Quoted(DATMOVE_TOOL_BINARY) +
                     " users add VERDI --number 7 --password-stdin")
                .status,
            0);
  const std::string users_on_files = Tool("users list").output;
  ASSERT_NE(users_on_files.find("VERDI"), std::string::npos) << users_on_files;
  // The server holds a users database of its own already.
  ASSERT_EQ(ToolOn(server, "users init").status, 0);

  Outcome refused = Tool("store copy --to server --server " + Quoted(server));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("already holds a users database"), std::string::npos) << refused.output;
  EXPECT_EQ(ToolOn(server, "users list").output.find("VERDI"), std::string::npos);

  Outcome replaced = Tool("store copy --to server --replace --server " + Quoted(server));
  ASSERT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(ToolOn(server, "users list").output, users_on_files);
  EXPECT_EQ(replaced.output.find("Segreta"), std::string::npos);
  EXPECT_EQ(replaced.output.find("$argon2"), std::string::npos);

  // Without a users-database folder the copy does not start: started in a folder of no
  // installation (the recorded program folder only stands in when none is given).
  ::setenv("DATMOVE_CWD", "C:\\", 1);
  Outcome lost = Tool("store copy --to server --replace --server " + Quoted(server));
  EXPECT_EQ(lost.status, 1) << lost.output;
  EXPECT_NE(lost.output.find("give --db"), std::string::npos) << lost.output;
}

TEST_F(StoreCommandTest, WrongServersAndWordsAreRefused) {
  struct Case {
    std::string words;
    int status;
  };
  const Case cases[] = {
      {"store copy --to files", 1},                                        // no server named anywhere
      {"store copy --to elsewhere --server host=/tmp", 2},                 // no such target
      {"store copy --to server --server 'host=/tmp password=secret'", 1},  // a password in the setting
      {"store copy --to server --server host=/nonexistent/socket", 1},     // no server there
      {"store", 2},
      {"install --store 'host=/tmp password=secret'", 2},
  };
  for (const Case& c : cases) {
    Outcome run = Tool(c.words);
    EXPECT_EQ(run.status, c.status) << c.words << "\n" << run.output;
    EXPECT_EQ(run.output.find("secret"), std::string::npos) << c.words;
  }
}

}  // namespace
