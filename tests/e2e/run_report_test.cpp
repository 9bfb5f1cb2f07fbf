// What a run tells at its end: the summary on standard error and in messages.log, the
// exit status that says whether every record was transferred, an interrupted run, and a
// run started from a folder outside the drives.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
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

const char* const kFiles[] = {"ANAGRA", "IVADAT", "IVA_VB", "IVA_VI", "IVA_AE", "IVA_VL", "IVA_VP"};

// The file of a log row's source letter.
std::string FileOfLetter(char letter) {
  const std::map<char, std::string> files = {{'A', "ANAGRA"}, {'Q', "IVADAT"}, {'V', "IVA_VB"}, {'I', "IVA_VI"},
                                             {'E', "IVA_AE"}, {'L', "IVA_VL"}, {'P', "IVA_VP"}};
  auto found = files.find(letter);
  return found == files.end() ? "" : found->second;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What the logs say about one export file.
struct LogCounts {
  int transferred = 0;
  std::map<std::string, int> refused;  // by message text
  int NotTransferred() const {
    int total = 0;
    for (const auto& [text, rows] : refused) total += rows;
    return total;
  }
};

class RunReportTest : public testsupport::InstalledRootTest {
 protected:
  void Generate(int taxpayers, int faults) {
    Outcome generate = RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' gen-export --root '" +
                                root_.path().string() + "' --out 'C:\\EXPORT' --taxpayers " +
                                std::to_string(taxpayers) + " --faults " + std::to_string(faults) + " --seed 3");
    ASSERT_EQ(generate.status, 0) << generate.output;
  }
  Outcome RunDatmove(const std::string& words) const {
    return RunShell(std::string("'") + DATMOVE_BINARY + "' " + words);
  }
  fs::path LogFolder() const { return root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG"; }
  // Records of an export file: its lines.
  int RecordsOf(const std::string& file) const {
    const std::string bytes = testsupport::TempRoot::ReadFile(root_.Drive('c') / "EXPORT" / file);
    int records = 0;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++records;
    return records;
  }
  int AllRecords() const {
    int total = 0;
    for (const char* file : kFiles) total += RecordsOf(file);
    return total;
  }
  // The data rows of both logs, by export file.
  std::map<std::string, LogCounts> CountLogRows(int user) const {
    std::map<std::string, LogCounts> counts;
    const std::string number = (user < 10 ? "00" : "0") + std::to_string(user);
    for (const char* log : {"IMPOR", "IMPANT"}) {
      for (const std::string& row : Lines(testsupport::TempRoot::ReadFile(LogFolder() / (log + number + ".TXT")))) {
        if (row.size() != 130 || row.rfind("| IVA  |", 0) == 0 || row[0] != '|') continue;
        LogCounts& file = counts[FileOfLetter(row[30])];
        if (row.substr(31, 2) == " X") {
          ++file.transferred;
        } else {
          std::string text = row.substr(34, 95);
          text.erase(text.find_last_not_of(' ') + 1);
          // The summary names the kind of "Intercalare 0003 ha un regime ..." without the
          // module.
          if (text.rfind("Intercalare ", 0) == 0 && text.find(" ha un regime") == 16) text.erase(12, 5);
          ++file.refused[text];
        }
      }
    }
    return counts;
  }
  std::string MessagesLog() const { return testsupport::TempRoot::ReadFile(root_.path() / "messages.log"); }
};

TEST_F(RunReportTest, TheSummaryTellsWhatTheLogsHoldAndStatusFourSaysNotEverythingWent) {
  ASSERT_NO_FATAL_FAILURE(Generate(12, 1));
  const std::string words = "C D 'C:\\EXPORT' 1 0 0 0 1 0";
  Outcome run = RunDatmove(words);
  EXPECT_EQ(run.status, 4) << run.output;

  const std::map<std::string, LogCounts> counts = CountLogRows(1);
  const std::vector<std::string> lines = Lines(run.output);
  auto shown = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  int refused_kinds = 0;
  for (const char* file : kFiles) {
    auto found = counts.find(file);
    ASSERT_NE(found, counts.end()) << file;
    const LogCounts& log = found->second;
    EXPECT_TRUE(shown(std::string("95230 info ") + file + ": " + std::to_string(RecordsOf(file)) +
                      " record letti, " + std::to_string(log.transferred) + " trasferiti, " +
                      std::to_string(log.NotTransferred()) + " non trasferiti."))
        << file << "\n"
        << run.output;
    for (const auto& [text, rows] : log.refused) {
      ++refused_kinds;
      const std::string start = std::string("95231 info ") + file + ": " + std::to_string(rows) +
                                " non trasferiti per \"" + text + "\" (riga di tipo ";
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&start](const std::string& line) { return line.rfind(start, 0) == 0; }))
          << start << "\n"
          << run.output;
    }
  }
  EXPECT_GT(refused_kinds, 5) << "the planted faults give rows of several kinds";
  EXPECT_TRUE(shown("95234 info Ditta: 001.")) << run.output;
  EXPECT_TRUE(shown("95236 info Log: " + (LogFolder() / "IMPOR001.TXT").string())) << run.output;
  EXPECT_TRUE(shown("95236 info Log: " + (LogFolder() / "IMPANT001.TXT").string())) << run.output;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("95238 info Tempo trascorso: 0:", 0), 0u) << run.output;
  // Declarations created: every taxpayer's, found in the front pages the run wrote.
  EXPECT_TRUE(shown("95233 info Dichiarazioni create: " + std::to_string(counts.at("ANAGRA").transferred) + "."))
      << run.output;

  // The same lines end messages.log, in its own line format.
  const std::vector<std::string> logged = Lines(MessagesLog());
  ASSERT_GE(logged.size(), 3u);
  EXPECT_NE(logged.back().find(" 95238 info Tempo trascorso: "), std::string::npos) << logged.back();
  EXPECT_EQ(logged.back()[4], '-');
  EXPECT_EQ(logged.back()[19], ' ');

  // Standard output stays clean.
  EXPECT_EQ(testsupport::StandardOutputOf(std::string("'") + DATMOVE_BINARY + "' " + words + " 2>/dev/null"), "");
}

TEST_F(RunReportTest, StatusZeroOnlyWhenEveryRecordWasTransferred) {
  ASSERT_NO_FATAL_FAILURE(Generate(4, 0));
  Outcome run = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const auto& [file, log] : CountLogRows(1)) EXPECT_EQ(log.NotTransferred(), 0) << file;
  EXPECT_NE(run.output.find("95230 info ANAGRA: 4 record letti, 4 trasferiti, 0 non trasferiti."), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("95233 info Dichiarazioni create: 4."), std::string::npos) << run.output;
  // Nothing new the second time: the declarations exist.
  Outcome again = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("95233 info Dichiarazioni create: 0."), std::string::npos) << again.output;
}

TEST_F(RunReportTest, TheCompanyWordAndThePrintedLogs) {
  ASSERT_NO_FATAL_FAILURE(Generate(2, 0));
  Outcome run = RunDatmove("C D 'C:\\EXPORT' abc 0 0 1 1 0");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("95235 info Ditta: 001 (parola 4 \"abc\" letta come 001)."), std::string::npos)
      << run.output;
  int printed = 0;
  for (const std::string& line : Lines(run.output)) {
    const std::string head = "95237 info Log stampato: ";
    if (line.rfind(head, 0) != 0) continue;
    ++printed;
    const fs::path pdf = line.substr(head.size());
    EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;
    EXPECT_TRUE(pdf.extension() == ".pdf" || pdf.extension() == ".PDF") << pdf;
  }
  EXPECT_EQ(printed, 2) << run.output;  // the import log and the anti-avoidance log
}

TEST_F(RunReportTest, AConversionRefusalEndsWithFour) {
  // An export file with an extension: the logs say so, nothing is transferred.
  ASSERT_NO_FATAL_FAILURE(Generate(2, 0));
  fs::rename(root_.Drive('c') / "EXPORT" / "IVADAT", root_.Drive('c') / "EXPORT" / "IVADAT.TXT");
  Outcome run = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_NE(run.output.find("95232 info Esportazione non trasferita: 1 righe \"Nome file sequenziali con "
                            "estensione\" (riga di tipo 8)."),
            std::string::npos)
      << run.output;
}

// SIGINT (Ctrl-C at the terminal) and SIGTERM end the run after the record being
// transferred; the run after it does the rest.
TEST_F(RunReportTest, AnInterruptEndsTheRunBetweenTwoRecords) {
  ASSERT_NO_FATAL_FAILURE(Generate(150, 0));
  const int all = AllRecords();
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    // The progress line shows the first records on the terminal: the signal comes then.
    fs::remove_all(LogFolder());  // the logs of the runs before
    testsupport::TerminalOutcome run = testsupport::RunOnTerminal(
        DATMOVE_BINARY, {"C", "D", "C:\\EXPORT", "1", "0", "0", "0", "1", "0"}, {{"ANAGRA ", "", signal}});
    ASSERT_TRUE(run.steps_done) << run.output;
    EXPECT_EQ(run.status, 130) << run.output;
    const std::string head = "95239 warning Trasferimento interrotto dopo ";
    const size_t at = run.output.find(head);
    ASSERT_NE(at, std::string::npos) << run.output;
    int done = -1;
    int total = -1;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at + head.size(), "%d di %d record", &done, &total), 2) << run.output;
    EXPECT_EQ(total, all);
    EXPECT_LT(done, total);
    // Every record done has its row, and no other record has one.
    int rows = 0;
    for (const auto& [file, log] : CountLogRows(1)) rows += log.transferred + log.NotTransferred();
    EXPECT_EQ(rows, done);
    EXPECT_NE(MessagesLog().find(head.substr(20)), std::string::npos);
    // Nothing was left half done: nothing to mend, and the next run transfers it all.
    Outcome rerun = RunDatmove("C D 'C:\\EXPORT' 1 0 0 0 1 0");
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_EQ(rerun.output.find("95240"), std::string::npos) << rerun.output;
    int rerun_rows = 0;
    for (const auto& [file, log] : CountLogRows(1)) rerun_rows += log.transferred;
    EXPECT_EQ(rerun_rows, all);
  }
}

// Started by hand outside the drives, without DATMOVE_CWD, the run starts in the program
// folder that the installation recorded, and so does the users tool.
TEST_F(RunReportTest, StartsFromAnyFolder) {
  ASSERT_NO_FATAL_FAILURE(Generate(2, 0));
  ::unsetenv("DATMOVE_CWD");
  // With a user number the users database is found through the suite folder.
  const std::string from_elsewhere = "cd / && '" + std::string(DATMOVE_BINARY) + "' C D 'C:\\EXPORT' 1 0 0 0 1 0";
  Outcome run = RunShell(from_elsewhere);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("drvArc.ini"), std::string::npos) << run.output;
  Outcome users = RunShell("cd / && '" + std::string(DATMOVE_TOOL_BINARY) + "' users list");
  EXPECT_EQ(users.status, 0) << users.output;

  // Without the recorded folder the run starts in "C:\", where no suite lies.
  const std::string registry = testsupport::TempRoot::ReadFile(root_.path() / "registry.reg");
  const size_t value = registry.find("\"ProgramFolder\"=");
  ASSERT_NE(value, std::string::npos) << registry;
  root_.WriteFile(root_.path() / "registry.reg",
                  registry.substr(0, value) + registry.substr(registry.find('\n', value) + 1));
  Outcome unrecorded = RunShell(from_elsewhere);
  EXPECT_NE(unrecorded.status, 0) << unrecorded.output;
  EXPECT_NE(unrecorded.output.find("drvArc.ini"), std::string::npos) << unrecorded.output;

  // DATMOVE_CWD still decides: a folder without the suite's settings files.
  Outcome overridden = RunShell("cd / && DATMOVE_CWD='E:\\' '" + std::string(DATMOVE_BINARY) +
                                "' C D 'C:\\EXPORT' 1 0 0 0 1 0");
  EXPECT_NE(overridden.status, 0) << overridden.output;
  EXPECT_NE(overridden.output.find("drvArc.ini"), std::string::npos) << overridden.output;
}

}  // namespace
