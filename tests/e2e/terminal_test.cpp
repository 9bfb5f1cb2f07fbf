// The datmove binary started by a person at a terminal (a pseudo-terminal here): the
// sign-in asked there, the progress line over the whole run, the usage hint.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/installed_root.h"
#include "support/run_shell.h"
#include "support/temp_root.h"
#include "support/terminal_run.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Outcome;
using testsupport::RunShell;
using testsupport::TerminalOutcome;

// Nine run words with the eighth, the user number, at 0, so the binary signs a user in by itself:
// on a terminal it asks for a name and a password.
const std::vector<std::string> kWithoutUser = {"C", "D", "C:\\EXPORT", "1", "0", "0", "0", "0", "0"};

// Each test starts from an installed root plus an export that datmove-tool generates into
// C:\EXPORT; if generation fails, the ASSERT in SetUp stops the test before its body runs.
class TerminalTest : public testsupport::InstalledRootTest {
 protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    // A fixed seed and three taxpayers keep the export the same from run to run.
    Outcome generate = RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' gen-export --root '" +
                                root_.path().string() + "' --out 'C:\\EXPORT' --taxpayers 3 --seed 5");
    ASSERT_EQ(generate.status, 0) << generate.output;
  }
  // Adds a user with a password; `grant` gives it the right to the program.
  void AddUser(const std::string& name, int number, const std::string& password, bool grant) {
    const std::string tool = std::string("'") + DATMOVE_TOOL_BINARY + "' users ";
    // printf sends the password as a single line to the tool's standard input, where
    // --password-stdin reads it.
    Outcome added = RunShell("printf '%s\\n' '" + password + "' | " + tool + "add " + name + " --number " +
                             std::to_string(number) + " --password-stdin");
    ASSERT_EQ(added.status, 0) << added.output;
    // Without the grant the user exists but has no right to IVA2020; the LUIGI case below depends
    // on this to get the 95187 refusal.
    if (!grant) return;
    Outcome granted = RunShell(tool + "grant " + std::to_string(number) + " IVA2020");
    ASSERT_EQ(granted.status, 0) << granted.output;
  }
  fs::path Log(const std::string& name) const {
    // Each user's import log is IMPOR followed by the user number in three digits: user 7 writes
    // IMPOR007.TXT, and the temporary user writes IMPOR901.TXT.
    return root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG" / name;
  }
  // Counts every CRLF in the seven export files, one per record; searching again from at + 2 steps
  // past the pair just found, so no line end is counted twice.
  int AllRecords() const {
    int total = 0;
    for (const char* file : {"ANAGRA", "IVADAT", "IVA_VB", "IVA_VI", "IVA_AE", "IVA_VL", "IVA_VP"}) {
      const std::string bytes = testsupport::TempRoot::ReadFile(root_.Drive('c') / "EXPORT" / file);
      for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++total;
    }
    return total;
  }
};

TEST_F(TerminalTest, APersonSignsInByNameAndPasswordAndTheRunGoesOnAsThatUser) {
  ASSERT_NO_FATAL_FAILURE(AddUser("MARIO", 7, "pane-e-sale", true));
  // RunOnTerminal waits for each prompt in order and answers it with the text and a carriage
  // return, as the Enter key sends.
  TerminalOutcome run =
      testsupport::RunOnTerminal(DATMOVE_BINARY, kWithoutUser, {{"Utente: ", "MARIO\r"}, {"Password: ", "pane-e-sale\r"}});
  // steps_done is false when a prompt never appeared, and the checks on the output would then
  // prove nothing.
  ASSERT_TRUE(run.steps_done) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("MARIO"), std::string::npos) << run.output;          // the name is echoed
  EXPECT_EQ(run.output.find("pane-e-sale"), std::string::npos) << run.output;    // the password is not
  // Signing in as MARIO makes user 7 the run's user, so only IMPOR007.TXT is written and nothing
  // for user 901.
  EXPECT_TRUE(fs::is_regular_file(Log("IMPOR007.TXT"))) << run.output;
  EXPECT_FALSE(fs::exists(Log("IMPOR901.TXT")));

  // The progress line counts the records of all the files together: it ends on the
  // last file with every record done.
  const std::string all = std::to_string(AllRecords());
  // The counter runs across all files at once: with 40 records in total it starts at "ANAGRA 1/40"
  // and ends at "IVA_VP 40/40 100%".
  EXPECT_NE(run.output.find("ANAGRA 1/" + all + " "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("IVA_VP " + all + "/" + all + " 100%"), std::string::npos) << run.output;
}

TEST_F(TerminalTest, AWrongPasswordOrAMissingRightTransfersNothing) {
  ASSERT_NO_FATAL_FAILURE(AddUser("MARIO", 7, "pane-e-sale", true));
  ASSERT_NO_FATAL_FAILURE(AddUser("LUIGI", 8, "olio", false));
  struct Case {
    const char* name;
    const char* password;
    std::vector<std::string> shown;
  };
  // The cases are a wrong password, an unknown name and a user without the right; only the last
  // one also shows the grant command, naming user 8.
  const Case cases[] = {
      {"MARIO", "sale", {"95189 warning Utente MARIO o password non validi"}},
      {"NESSUNO", "x", {"95189 warning Utente NESSUNO o password non validi"}},
      {"LUIGI",
       "olio",
       {"95187 warning L'utente LUIGI non ha l'accesso al programma IVA2020",
        "95188 info L'accesso si concede con: datmove-tool users grant 8 IVA2020"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOutcome run = testsupport::RunOnTerminal(
        DATMOVE_BINARY, kWithoutUser,
        {{"Utente: ", std::string(c.name) + "\r"}, {"Password: ", std::string(c.password) + "\r"}});
    ASSERT_TRUE(run.steps_done) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& text : c.shown) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
    // Neither user's log exists, which shows that no record was transferred under either name.
    EXPECT_FALSE(fs::exists(Log("IMPOR007.TXT")));
    EXPECT_FALSE(fs::exists(Log("IMPOR008.TXT")));
  }
}

TEST_F(TerminalTest, OffATerminalTheTemporaryUserSignsInWithoutAQuestion) {
  // Without a terminal there is nobody to ask, so the temporary user signs in and the run writes
  // IMPOR901.TXT.
  Outcome run = RunShell(std::string("'") + DATMOVE_BINARY + "' C D 'C:\\EXPORT' 1 0 0 0 0 0");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("Utente: "), std::string::npos) << run.output;
  EXPECT_TRUE(fs::is_regular_file(Log("IMPOR901.TXT"))) << run.output;
}

TEST_F(TerminalTest, WithoutWordsTheStartMessageIsFollowedByAUsageHint) {
  // Without words the drive is blank in the start message, so it reads "Nel drive :".
  TerminalOutcome run = testsupport::RunOnTerminal(DATMOVE_BINARY, {});
  EXPECT_EQ(run.status, 1) << run.output;
  const size_t start = run.output.find("Nel drive : non \xC3\xA8 stata eseguita nessuna installazione del programma");
  const size_t hint = run.output.find("95242 info Uso: datmove W1 W2 W3 W4 W5 W6 W7 W8 W9 (datmove --help per la guida).");
  ASSERT_NE(start, std::string::npos) << run.output;
  ASSERT_NE(hint, std::string::npos) << run.output;
  // The hint must come after the start message.
  EXPECT_LT(start, hint);
  // Off a terminal, and with the suite's own start, no hint.
  Outcome plain = RunShell(std::string("'") + DATMOVE_BINARY + "'");
  EXPECT_EQ(plain.status, 1) << plain.output;
  EXPECT_EQ(plain.output.find("95242"), std::string::npos) << plain.output;
  // -EMBEDDING also suppresses the hint, even on a terminal.
  TerminalOutcome embedding = testsupport::RunOnTerminal(DATMOVE_BINARY, {"-EMBEDDING"});
  EXPECT_EQ(embedding.status, 1) << embedding.output;
  EXPECT_EQ(embedding.output.find("95242"), std::string::npos) << embedding.output;
}

}  // namespace
