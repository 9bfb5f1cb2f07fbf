// datmove-tool's store administration: an installation made on a server, its archive
// copied to the files and onto a second server archive, read back alike from each.
#include <gtest/gtest.h>
#include <stdlib.h>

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

class StoreCommandTest : public testsupport::TempRootTest {};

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
  EXPECT_NE(on_server.find(" records listed"), std::string::npos) << on_server;
  // Nothing of the archive is on the disk yet.
  EXPECT_NE(Tool(std::string("dump ") + Quoted(kMessages) + " --store files").status, 0);

  Outcome to_files = Tool("store copy --to files --switch");
  ASSERT_EQ(to_files.status, 0) << to_files.output;
  EXPECT_NE(to_files.output.find("MSGTAB.BTR"), std::string::npos) << to_files.output;
  EXPECT_EQ(Tool("store where").output, "files of the machine root\n");
  EXPECT_EQ(Tool(std::string("dump ") + Quoted(kMessages) + " --text").output, on_server);
  EXPECT_EQ(Tool(std::string("dump ") + Quoted(kFiles) + " --step").status, 0);

  // A second copy into the same place stops rather than overwrite.
  Outcome again = Tool("store copy --to files --server " + Quoted(first));
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("already holds it"), std::string::npos) << again.output;

  Outcome to_second = Tool("store copy --to server --server " + Quoted(second));
  ASSERT_EQ(to_second.status, 0) << to_second.output;
  EXPECT_EQ(Tool(std::string("dump ") + Quoted(kMessages) + " --text --store " + Quoted(second)).output, on_server);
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
