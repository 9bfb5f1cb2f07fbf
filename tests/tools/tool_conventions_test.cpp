// The conventions datmove-tool keeps as a Linux command: --version, -h, help COMMAND,
// short usage errors with a hint, and exit statuses that say what happened.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The tool with `words`, its two outputs apart.
ToolRun Tool(const testsupport::TempRoot& root, const std::string& words, const std::string& environment = "") {
  const std::string err_file = (root.path() / "stderr.txt").string();
  const std::string command = "env -u DATMOVE_RECORD_STORE " + environment + " '" + DATMOVE_TOOL_BINARY + "' " +
                              words + " 2>'" + err_file + "'; echo \"status=$?\"";
  ToolRun run;
  std::string out = testsupport::StandardOutputOf(command);
  const size_t at = out.rfind("status=");
  if (at == std::string::npos) return run;
  run.status = std::stoi(out.substr(at + 7));
  run.out = out.substr(0, at);
  run.err = testsupport::TempRoot::ReadFile(err_file);
  return run;
}

class ToolConventionsTest : public testsupport::TempRootTest {};

TEST_F(ToolConventionsTest, VersionAndHelpGoToStandardOutput) {
  const ToolRun version = Tool(root_, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(datmove-tool \d+\.\d+\.\d+\n)"))) << version.out;

  const ToolRun overview = Tool(root_, "help");
  EXPECT_EQ(overview.status, 0);
  for (const char* command : {"install", "dict", "messages", "dump", "users", "gen-export", "store"}) {
    EXPECT_NE(overview.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
  }
  for (const char* words : {"-h", "--help"}) {
    const ToolRun same = Tool(root_, words);
    EXPECT_EQ(same.status, 0) << words;
    EXPECT_EQ(same.out, overview.out) << words;
  }

  // help COMMAND, COMMAND --help and COMMAND -h print the command's whole help.
  for (const char* command : {"install", "users", "store", "gen-export"}) {
    const ToolRun help = Tool(root_, std::string("help ") + command);
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: datmove-tool ") + command, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    for (const char* flag : {" --help", " -h"}) {
      const ToolRun same = Tool(root_, command + std::string(flag));
      EXPECT_EQ(same.status, 0) << command << flag;
      EXPECT_EQ(same.out, help.out) << command << flag;
    }
  }
}

// A wrong use prints the error, the command's usage lines and the hint, not the whole
// help; an unknown command points to the list.
TEST_F(ToolConventionsTest, AWrongUseGivesTheUsageLineAndAHint) {
  struct Case {
    const char* words;
    const char* first_line;
    const char* usage_start;  // first usage line's beginning; "" when none is printed
    const char* hint;
  };
  const Case cases[] = {
      {"install extra", "datmove-tool install: unexpected word 'extra'", "usage: datmove-tool install [--root DIR]",
       "Run 'datmove-tool help install' for its options."},
      {"dump", "datmove-tool dump: give exactly one record file", "usage: datmove-tool dump FILE",
       "Run 'datmove-tool help dump' for its options."},
      {"store", "datmove-tool store: give where or copy", "usage: datmove-tool store where",
       "Run 'datmove-tool help store' for its options."},
      {"users --nothing", "datmove-tool users: unknown option --nothing", "usage: datmove-tool users",
       "Run 'datmove-tool help users' for its options."},
      {"frobnicate", "datmove-tool: unknown command 'frobnicate'", "", "Run 'datmove-tool help' for the commands."},
      {"help frobnicate", "datmove-tool: unknown command 'frobnicate'", "",
       "Run 'datmove-tool help' for the commands."},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(root_, c.words);
    EXPECT_EQ(run.status, 2) << c.words;
    EXPECT_EQ(run.out, "") << c.words;
    EXPECT_EQ(run.err.rfind(std::string(c.first_line) + "\n", 0), 0u) << run.err;
    if (*c.usage_start) {
      EXPECT_NE(run.err.find("\n" + std::string(c.usage_start)), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.err.substr(run.err.size() - std::string(c.hint).size() - 1), std::string(c.hint) + "\n") << run.err;
    // Only the usage lines: no description, no option list.
    EXPECT_EQ(run.err.find("\n\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Exit status"), std::string::npos) << run.err;
  }
}

// store where: 0 for the files and a server that answers, 1 when the server it names
// cannot be reached.
TEST_F(ToolConventionsTest, StoreWhereFailsWhenItsServerCannotBeReached) {
  const ToolRun files = Tool(root_, "store where");
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out, "files of the machine root\n");

  const ToolRun unreachable = Tool(root_, "store where", "DATMOVE_RECORD_STORE='host=/nonexistent/socket dbname=x'");
  EXPECT_EQ(unreachable.status, 1) << unreachable.out << unreachable.err;
  EXPECT_EQ(unreachable.out.rfind("server ", 0), 0u) << unreachable.out;
  EXPECT_EQ(unreachable.err.rfind("datmove-tool store: ", 0), 0u) << unreachable.err;
}

}  // namespace
