// The manual pages against the programs' own usage texts, so that the two cannot
// drift apart, and the installed layout that puts them where man finds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = DATMOVE_SOURCE_DIR;
const fs::path kProgramPage = kSource / "src" / "run" / "datmove.1";
const fs::path kToolPage = kSource / "tools" / "datmove-tool.1";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A roff line with its font changes and escapes resolved.
std::string Unescaped(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char next = line[++i];
    if (next == 'f' && i + 1 < line.size()) {
      ++i;  // \fB \fI \fR \fP
    } else if (next == 'e') {
      text += '\\';
    } else if (next == '-') {
      text += '-';
    } else if (next != '&') {
      text += next;
    }
  }
  return text;
}

// Blanks collapsed, ends trimmed: usage lines are compared in this form.
std::string Squeezed(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A manual page's text by section: ".SH NAME" starts section "NAME", ".SS name"
// subsection "NAME/name"; macro lines give their arguments, comments nothing.
std::map<std::string, std::vector<std::string>> Sections(const fs::path& page) {
  std::map<std::string, std::vector<std::string>> sections;
  std::istringstream in(testsupport::TempRoot::ReadFile(page));
  std::string section, top, line;
  while (std::getline(in, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (line.rfind(".", 0) == 0) {
      const size_t blank = line.find(' ');
      const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
      std::string arguments = blank == std::string::npos ? "" : line.substr(blank + 1);
      std::erase(arguments, '"');
      if (macro == "SH") {
        top = section = arguments;
        continue;
      }
      if (macro == "SS") {
        section = top + "/" + arguments;
        continue;
      }
      if (macro == "TH" || arguments.empty()) continue;
      line = arguments;
    }
    sections[section].push_back(Squeezed(Unescaped(line)));
  }
  return sections;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The usage lines of a help text: its lines up to the first empty one.
std::vector<std::string> UsageLines(const std::string& help) {
  std::vector<std::string> usage;
  for (const std::string& line : Lines(help)) {
    if (line.empty()) break;
    usage.push_back(Squeezed(line));
  }
  return usage;
}

// The option words ("--root", "-EMBEDDING") a text names.
std::set<std::string> OptionWords(const std::vector<std::string>& lines) {
  std::set<std::string> words;
  const std::regex option(R"((^|[\s\[(|])(--?[A-Za-z][A-Za-z-]*))");
  for (const std::string& line : lines) {
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) words.insert((*it)[2]);
  }
  return words;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines)
    if (line == wanted) return true;
  return false;
}

std::string Help(const std::string& program, const std::string& words) {
  return testsupport::StandardOutputOf(Quoted(program) + " " + words);
}

// groff finds nothing to warn about in either page.
TEST(ManualPagesTest, BothPagesAreCleanRoff) {
  for (const fs::path& page : {kProgramPage, kToolPage}) {
    testsupport::Outcome check = testsupport::RunShell("groff -man -Tutf8 -ww -z " + Quoted(page.string()));
    EXPECT_EQ(check.status, 0) << page;
    EXPECT_EQ(check.output, "") << page;
  }
}

// datmove(1) names the usage lines, the options, the exit statuses and the settings of
// `datmove --help`.
TEST(ManualPagesTest, TheProgramsPageFollowsItsUsageText) {
  const std::string help = Help(DATMOVE_BINARY, "--help");
  ASSERT_FALSE(help.empty());
  const auto sections = Sections(kProgramPage);
  for (const std::string& usage : UsageLines(help)) {
    EXPECT_TRUE(Contains(sections.at("SYNOPSIS"), usage)) << usage;
  }
  const std::set<std::string> documented = OptionWords(sections.at("OPTIONS"));
  for (const std::string& option : OptionWords(Lines(help))) EXPECT_EQ(documented.count(option), 1u) << option;

  const size_t exit_at = help.find("Exit status:");
  ASSERT_NE(exit_at, std::string::npos);
  const std::string statuses = help.substr(exit_at);
  const std::regex status(R"((\d+) [a-z])");
  int seen = 0;
  for (std::sregex_iterator it(statuses.begin(), statuses.end(), status), end; it != end; ++it, ++seen) {
    EXPECT_TRUE(Contains(sections.at("EXIT STATUS"), (*it)[1].str())) << (*it)[1];
  }
  EXPECT_GE(seen, 4);
  const std::regex variable(R"(\$?(DATMOVE_[A-Z_]+))");
  for (std::sregex_iterator it(help.begin(), help.end(), variable), end; it != end; ++it) {
    EXPECT_TRUE(Contains(sections.at("ENVIRONMENT"), (*it)[1].str())) << (*it)[1];
  }
}

// datmove-tool(1): the tool's usage lines in its synopsis, one subsection per command
// of `datmove-tool help`, and in each the command's usage lines and exactly the options
// of `datmove-tool help COMMAND`.
TEST(ManualPagesTest, TheToolsPageFollowsEveryCommandsHelp) {
  const auto sections = Sections(kToolPage);
  const std::string overview = Help(DATMOVE_TOOL_BINARY, "help");
  for (const std::string& usage : UsageLines(overview)) {
    EXPECT_TRUE(Contains(sections.at("SYNOPSIS"), usage)) << usage;
  }
  std::set<std::string> commands;
  bool listing = false;
  for (const std::string& line : Lines(overview)) {
    if (line == "commands:") {
      listing = true;
    } else if (listing && line.rfind("  ", 0) == 0) {
      commands.insert(line.substr(2, line.find(' ', 2) - 2));
    } else {
      listing = false;
    }
  }
  ASSERT_GE(commands.size(), 7u) << overview;
  std::set<std::string> pages;
  for (const auto& [name, lines] : sections)
    if (name.rfind("COMMANDS/", 0) == 0) pages.insert(name.substr(9));
  EXPECT_EQ(pages, commands);

  for (const std::string& command : commands) {
    const std::string help = Help(DATMOVE_TOOL_BINARY, "help " + command);
    ASSERT_FALSE(help.empty()) << command;
    const auto found = sections.find("COMMANDS/" + command);
    ASSERT_NE(found, sections.end()) << command;
    for (const std::string& usage : UsageLines(help)) {
      EXPECT_TRUE(Contains(found->second, usage)) << command << ": " << usage;
    }
    EXPECT_EQ(OptionWords(found->second), OptionWords(Lines(help))) << command;
  }
}

// `cmake --install` puts the programs, the reference data, both manual pages and the
// documentation where their readers look.
TEST(InstalledLayoutTest, ManualPagesAndDocumentationAreInstalled) {
  testsupport::TempRoot root;
  const fs::path prefix = root.path() / "prefix";
  const fs::path build = fs::path(DATMOVE_TOOL_BINARY).parent_path();
  testsupport::Outcome install = testsupport::RunShell("cmake --install " + Quoted(build.string()) + " --prefix " +
                                                       Quoted(prefix.string()));
  ASSERT_EQ(install.status, 0) << install.output;
  for (const fs::path& file : {fs::path("bin/datmove"), fs::path("bin/datmove-tool"),
                               fs::path("share/datmove/messages.txt"), fs::path("share/doc/datmove/README.md"),
                               fs::path("share/doc/datmove/doc/architecture.md"),
                               fs::path("share/doc/datmove/doc/installation.md")}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  for (const auto& [installed, source] : {std::pair{"share/man/man1/datmove.1", kProgramPage},
                                          std::pair{"share/man/man1/datmove-tool.1", kToolPage}}) {
    EXPECT_EQ(testsupport::TempRoot::ReadFile(prefix / installed), testsupport::TempRoot::ReadFile(source))
        << installed;
  }
  // man finds the pages under the prefix.
  testsupport::Outcome where =
      testsupport::RunShell("MANPATH=" + Quoted((prefix / "share" / "man").string()) + " man -w datmove-tool");
  EXPECT_EQ(where.output, (prefix / "share" / "man" / "man1" / "datmove-tool.1").string() + "\n");
  EXPECT_EQ(testsupport::StandardOutputOf(Quoted((prefix / "bin" / "datmove-tool").string()) + " --version")
                .rfind("datmove-tool ", 0),
            0u);
}

}  // namespace
