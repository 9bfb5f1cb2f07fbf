/*
 * Tests turning text files into PDF reports. PrintTextFile reads a file given by a drive-letter
 * path and writes a PDF under C:\TEMP with the name from ReportPdfName. It returns that drive
 * path, or an empty string, showing kMsgPrintFailed on failure. LogReport splits an outcome log
 * into heading, column heads, body rows (refused ones marked) and totals. PDFs are checked by
 * running pdftotext and pdfinfo and comparing the text lines. The fixture empties DATMOVE_OPEN so
 * that no viewer starts, and it loads only the print-failure message.
 */
#include "env/report_printing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/context.h"
#include "box_recorder.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "platform/paths.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace env {
namespace {

namespace fs = std::filesystem;

// Splits on '\n', removes form feeds anywhere, trims trailing spaces, form feeds and '\r', and
// drops empty lines. For example, "a \r\n\f\nb" gives {"a", "b"}.
std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::erase(line, '\f');  // a new page
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    // Past a final '\n' start exceeds the size, so a trailing newline adds no empty line.
    start = end + 1;
  }
  return lines;
}

// The PDFs of the temporary folder.
std::vector<fs::path> PrintedPdfs(const testsupport::TempRoot& root) {
  // The error_code overload yields no entries for a missing folder instead of throwing.
  std::vector<fs::path> found;
  fs::path folder = root.Drive('c') / "TEMP";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
  return found;
}

class ReportPrintingTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    ::setenv("DATMOVE_OPEN", "", 1);  // no viewer
    LoadMessageRecords({envtest::MessageRecord(kMsgPrintFailed, 48, "Errore nella stampa del file: %1")});
  }
  void TearDown() override { ::unsetenv("DATMOVE_OPEN"); }
  envtest::BoxRecorder boxes_;
  // The test's own env state, bound while it lives.
  EnvState env_;
  EnvStateBinding env_binding_{env_};
};

TEST_F(ReportPrintingTest, PdfNameInTheTemporaryFolder) {
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 0 give January 2021:
  // "07-01-2021-08-05-03", day first, with the number after a space.
  std::tm time{};
  time.tm_mday = 7;
  time.tm_mon = 0;
  time.tm_year = 121;
  time.tm_hour = 8;
  time.tm_min = 5;
  time.tm_sec = 3;
  EXPECT_EQ(ReportPdfName(time, 123456), "C:\\TEMP\\MWTMP LOG 07-01-2021-08-05-03 123456.PDF");
}

TEST_F(ReportPrintingTest, ALogOfWideLinesBecomesAPdfWithTheSameLines) {
  std::vector<std::string> lines;
  // The 23-character title plus 79 spaces puts "DATA:" at column 103, and the line is 129 wide.
  lines.push_back(" IMPORT DA CONTABILITA'" + std::string(79, ' ') + "DATA: 05/03/2021 ORA: 09:07");
  // 34 + 95 + 1 gives a 130-character frame, the widest line of the log.
  lines.push_back("+------+-----------------+-+-+---+" + std::string(95, '-') + "+");
  // 70 rows plus two header lines cannot fit on one page; pdfinfo below expects exactly 2 pages.
  for (int i = 1; i <= 70; ++i) {  // more than one page
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    std::string row = std::string("| ") + number + " |RSSMRA80A01H501U |O| |A X|";
    row += "Riga " + std::to_string(i);
    // Padding to 129 and closing with '|' makes each row as wide as the frame.
    row.resize(129, ' ');
    row += "|";
    lines.push_back(row);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  root_.WriteFile(root_.Drive('d') / "LOG" / "IMPOR001.TXT", text);

  bool show = true;
  std::string pdf = PrintTextFile("D:\\LOG\\IMPOR001.TXT", show, "C:");
  ASSERT_FALSE(pdf.empty()) << boxes_.AllText();
  EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.AllText();
  EXPECT_EQ(pdf.rfind("C:\\TEMP\\MWTMP LOG ", 0), 0u) << pdf;
  EXPECT_EQ(pdf.substr(pdf.size() - 4), ".PDF");
  fs::path host = platform::HostPath(pdf);
  ASSERT_TRUE(fs::exists(host));

  char command[1024];
  // -layout keeps columns in place and -fixed 5.9 assumes a fixed-pitch character width; "-" sends
  // the text to standard output.
  std::snprintf(command, sizeof command, "pdftotext -layout -fixed 5.9 '%s' -", host.c_str());
  std::vector<std::string> extracted = NonEmptyLines(testsupport::StandardOutputOf(command));
  // Every line comes back whole, in order (page numbers in between).
  size_t at = 0;
  // at only moves forward, so each line must come after the previous one's match. Lines are
  // compared from their first non-space with trailing spaces dropped, so indentation does not
  // matter.
  for (const std::string& line : lines) {
    std::string wanted = line;
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    bool found = false;
    for (; at < extracted.size() && !found; ++at) {
      std::string got = extracted[at];
      size_t start = got.find_first_not_of(' ');
      if (start != std::string::npos && got.substr(start) == wanted.substr(wanted.find_first_not_of(' '))) found = true;
    }
    EXPECT_TRUE(found) << "missing line: " << line;
  }
  const std::string info = testsupport::StandardOutputOf(std::string("pdfinfo '") + host.string() + "'");
  // pdfinfo pads the field name, so the whole line is matched.
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
}

// ---- An outcome log as a report ----

std::string Placed(size_t width, const std::vector<std::pair<size_t, std::string>>& texts) {
  // Columns are 1-based, and replace overwrites in place; text running past the width lengthens
  // the line. Placed(130, {{130, "|"}}) puts '|' at index 129.
  std::string line(width, ' ');
  for (const auto& [column, text] : texts) line.replace(column - 1, text.size(), text);
  return line;
}

const std::string kFrame = "+------+-----------------+-+-+---+" + std::string(95, '-') + "+";

// The six header lines of an import log dated 05/03/2021 09:07.
std::vector<std::string> ImportHeader() {
  return {Placed(129, {{2, "IMPORT DA CONTABILITA'"}, {103, "DATA: 05/03/2021 ORA: 09:07"}}),
          Placed(130, {{2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI)"},
                       {75, "X = RECUPERO ESEGUITO"},
                       {107, "S = SIMULAZIONE"}}),
          Placed(130, {{2, "T = TIPO DICHIARAZIONE (O = ORDINARIA; C = CORRETTIVA NEI TERMINI; I = INTEGRATIVA; "
                           "R = RETTIFICATIVA)"}}),
          kFrame,
          Placed(130, {{1, "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO: QUADRI NON TRASFERITI/NON AGGIORNATI"},
                       {130, "|"}}),
          kFrame};
}

// 2 + 4 + 24 + 1 + 2 + 1 + 95 + 1 = 130 characters. A transferred row carries " X" in the column
// after the letter.
std::string LogRow(const std::string& number, char letter, bool taken_over, const std::string& message) {
  std::string field = message;
  field.resize(95, ' ');
  return "| " + number + " |RSSMRA80A01H501U |O| |" + letter + (taken_over ? " X" : "  ") + "|" + field + "|";
}

// A line of the totals: the label from column 3, the count ending at column 78.
std::string Count(const std::string& label, int n) {
  // The label is padded to 70 and the number right-aligned in 8, so "Record letti" with 6 ends "
  // 6" at column 78.
  std::string line = "  " + label;
  line.resize(70, ' ');
  std::string number = std::to_string(n);
  return line + std::string(8 - number.size(), ' ') + number;
}

TEST(LogReportTest, TheLogsHeaderGoesOnEveryPageAndTheTotalsCloseIt) {
  std::vector<std::string> log = ImportHeader();
  log.push_back(LogRow("----", ' ', false, "Nome file sequenziali con estensione"));
  log.push_back(LogRow("0001", 'A', true, ""));
  log.push_back(LogRow("0002", 'Q', true, "A, C, E"));
  log.push_back(LogRow("0003", 'Q', false, "Intercalare 0012 ha un regime diverso da quello da trasferire"));
  log.push_back(LogRow("----", 'Q', false, "Codice fiscale errato"));
  // begin() + 1 skips the repeated title line; none of the repeated header lines may reach the
  // body.
  const std::vector<std::string> again = ImportHeader();  // a header written again
  log.insert(log.end(), again.begin() + 1, again.end());
  log.push_back(LogRow("0004", 'Q', false, "Intercalare 0003 ha un regime diverso da quello da trasferire"));
  log.push_back(LogRow("0005", 'V', true, ""));

  // These fields make up "Ditta 007    Anno 2020    Utente 005 ROSSI".
  const ReportHeading heading{"007", "2020", "005 ROSSI"};
  const platform::PdfReport report = LogReport(log, heading, "IMPOR005.TXT");
  EXPECT_EQ(report.title, "IMPORT DA CONTABILITA' - IMPOR005.TXT");
  ASSERT_EQ(report.heading.size(), 5u);
  // "Esecuzione del 05/03/2021 ore 09:07" is 35 long and starts at column 96, so it ends at 130;
  // "IMPOR005.TXT" at 119 ends there too.
  EXPECT_EQ(report.heading[0], Placed(130, {{1, "IMPORT DA CONTABILITA'"}, {96, "Esecuzione del 05/03/2021 ore 09:07"}}));
  EXPECT_EQ(report.heading[1], Placed(130, {{1, "Ditta 007    Anno 2020    Utente 005 ROSSI"}, {119, "IMPOR005.TXT"}}));
  EXPECT_EQ(report.heading[3], log[1]);
  EXPECT_EQ(report.heading[4], log[2]);
  EXPECT_EQ(report.column_heads, (std::vector<std::string>{log[3], log[4], log[5]}));

  // The rows alone, in order; the refused ones marked.
  const std::vector<std::pair<std::string, bool>> rows = {{log[6], true},  {log[7], false}, {log[8], false},
                                                          {log[9], true},  {log[10], true}, {log.end()[-2], true},
                                                          {log.back(), false}};
  ASSERT_EQ(report.body.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(report.body[i].text, rows[i].first) << i;
    EXPECT_EQ(report.body[i].emphasis == platform::PdfEmphasis::kMarked, rows[i].second) << i;
  }

  std::vector<std::string> closing;
  for (const platform::PdfLine& line : report.closing) closing.push_back(line.text);
  EXPECT_EQ(closing, (std::vector<std::string>{
                         "RIEPILOGO",
                         Count("Record letti", 6),
                         Count("Record trasferiti", 3),
                         Count("Record non trasferiti", 3),
                         "",
                         Count("Righe per esito", 7),
                         Count("Trasferito", 2),
                         Count("Trasferito con quadri non trasferiti", 1),
                         Count("Nome file sequenziali con estensione", 1),
                         Count("Intercalare con regime diverso da quello da trasferire", 2),
                         Count("Codice fiscale errato", 1),
                     }));
  // The first totals line is bold, and no line of the totals carries the refusal mark.
  EXPECT_EQ(report.closing[0].emphasis, platform::PdfEmphasis::kBold);
  for (const platform::PdfLine& line : report.closing) EXPECT_NE(line.emphasis, platform::PdfEmphasis::kMarked);
}

// Text that is not an outcome log is printed unchanged. The 36-character company line starts at 95
// and ends at column 130; there are no column heads or totals, and no row is marked.
TEST(LogReportTest, AnyOtherTextIsPrintedAsItIs) {
  const std::vector<std::string> text = {"prima riga", "", "| 0001 | non una riga di log"};
  const platform::PdfReport report = LogReport(text, {"001", "2020", "001"}, "NOTE.TXT");
  EXPECT_EQ(report.heading[0], Placed(130, {{1, "NOTE.TXT"}, {95, "Ditta 001    Anno 2020    Utente 001"}}));
  EXPECT_TRUE(report.column_heads.empty());
  ASSERT_EQ(report.body.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(report.body[i].text, text[i]);
    EXPECT_EQ(report.body[i].emphasis, platform::PdfEmphasis::kPlain);
  }
  EXPECT_TRUE(report.closing.empty());
}

// The printed log read back from the PDF: each page names the log, company, year, user,
// date and time and its number, repeats the column heads; refused rows carry the mark;
// the totals close the report; the PDF's host path is on standard error.
TEST_F(ReportPrintingTest, APrintedLogReadsBackAsAReport) {
  // The print reads company and user from the context. It is restored before the first ASSERT, so
  // a failed assertion cannot leave it changed.
  archive::ArchiveContext saved = archive::Context();
  archive::Context().company_code = "007";
  archive::Context().user_number = 5;
  std::vector<std::string> log = ImportHeader();
  for (int i = 1; i <= 90; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    // Every third row is refused: 30 of the 90 are marked and 60 are transferred.
    log.push_back(i % 3 == 0 ? LogRow(number, 'A', false, "Dichiarazione chiusa") : LogRow(number, 'A', true, ""));
  }
  std::string text;
  for (const std::string& line : log) text += line + "\r\n";
  root_.WriteFile(root_.Drive('d') / "LOG" / "IMPOR005.TXT", text);

  bool show = true;
  // Captured because the PDF's host path is written to standard error.
  testing::internal::CaptureStderr();
  const std::string pdf = PrintTextFile("D:\\LOG\\IMPOR005.TXT", show, "C:");
  const std::string err = testing::internal::GetCapturedStderr();
  archive::Context() = saved;
  ASSERT_FALSE(pdf.empty()) << boxes_.AllText();
  const fs::path host = platform::HostPath(pdf);
  EXPECT_EQ(err, "PDF del log IMPOR005.TXT: " + host.string() + "\n");

  std::vector<std::vector<std::string>> pages(1);
  for (const std::string& line : NonEmptyLines(testsupport::StandardOutputOf(
           "pdftotext -layout -fixed 5.9 '" + host.string() + "' - | sed 's/\f/\\n@PAGE@\\n/'"))) {
    if (line == "@PAGE@") {
      pages.emplace_back();
    } else {
      pages.back().push_back(line);
    }
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  // 90 rows with the header repeated on every page need at least three pages.
  ASSERT_GE(pages.size(), 3u);
  auto holds = [](const std::vector<std::string>& page, const std::string& wanted) {
    for (const std::string& line : page)
      if (line.find(wanted) != std::string::npos) return true;
    return false;
  };
  int rows = 0, marked = 0;
  for (size_t n = 0; n < pages.size(); ++n) {
    const std::vector<std::string>& page = pages[n];
    for (const char* wanted : {"IMPORT DA CONTABILITA'", "Esecuzione del 05/03/2021 ore 09:07", "Ditta 007",
                               "Anno 2020", "Utente 005", "IMPOR005.TXT", "| IVA  | CODICE FISCALE  |T|S|* X|",
                               "T = TIPO DICHIARAZIONE"}) {
      EXPECT_TRUE(holds(page, wanted)) << "page " << n + 1 << ": " << wanted;
    }
    // Each page carries "Pagina n di total" with the final page count.
    EXPECT_TRUE(holds(page, "Pagina " + std::to_string(n + 1) + " di " + std::to_string(pages.size()))) << n + 1;
    for (const std::string& line : page) {
      if (line.find("|RSSMRA80A01H501U |O| |A") == std::string::npos) continue;
      ++rows;
      const bool refused = line.find("Dichiarazione chiusa") != std::string::npos;
      EXPECT_EQ(line.find(platform::kPdfMark) != std::string::npos, refused) << line;
      marked += refused;
    }
  }
  EXPECT_EQ(rows, 90);
  EXPECT_EQ(marked, 30);
  const std::vector<std::string>& last = pages.back();
  // substr(2) drops the two leading spaces, so the match does not depend on indentation in the
  // extracted text.
  for (const std::string& total : {std::string("RIEPILOGO"), Count("Record letti", 90).substr(2),
                                   Count("Record trasferiti", 60).substr(2), Count("Record non trasferiti", 30).substr(2),
                                   Count("Dichiarazione chiusa", 30).substr(2)}) {
    EXPECT_TRUE(holds(last, total)) << total;
  }
}

// An empty path, a missing file and an empty file all return "", leave no PDF and show no box.
TEST_F(ReportPrintingTest, NothingForEmptyOrMissingFiles) {
  root_.WriteFile(root_.Drive('d') / "EMPTY.TXT", "");
  bool show = true;
  EXPECT_EQ(PrintTextFile("", show, "C:"), "");
  EXPECT_EQ(PrintTextFile("D:\\MISSING.TXT", show, "C:"), "");
  EXPECT_EQ(PrintTextFile("D:\\EMPTY.TXT", show, "C:"), "");
  EXPECT_TRUE(PrintedPdfs(root_).empty());
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ReportPrintingTest, AFailureShowsMessage90063AndReturns) {
  root_.WriteFile(root_.Drive('d') / "LOG.TXT", "riga\r\n");
  // A file where C:\TEMP should be keeps the folder from being made, so printing fails.
  root_.WriteFile(root_.Drive('c') / "TEMP", "a file where the temporary folder should be");
  bool show = true;
  EXPECT_EQ(PrintTextFile("D:\\LOG.TXT", show, ""), "");
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].number, kMsgPrintFailed);
  // The message text must begin with 75 and a space; rfind at position 0 checks the prefix only.
  EXPECT_EQ(boxes_.boxes()[0].text.rfind("Errore nella stampa del file: 75 ", 0), 0u) << boxes_.boxes()[0].text;
}

TEST_F(ReportPrintingTest, ComponentChecksItsSetUp) {
  std::unique_ptr<ReportComponent> component = CreateReportComponent();
  ASSERT_TRUE(component);
  root_.WriteFile(root_.Drive('d') / "LOG.TXT", "riga\r\n");
  bool show = true;
  std::string pdf = "C:\\TEMP\\X.PDF";
  std::string file = "D:\\LOG.TXT";
  // PrintFile before IMPOSTAZIONI reports kReportErrorNotSetUp; its result carries the code in
  // number.
  EXPECT_EQ(component->PrintFile(false, "2020", false, "", show, pdf, file).number, kReportErrorNotSetUp);
  // IMPOSTAZIONI returns false here while storing the layout path.
  EXPECT_FALSE(component->IMPOSTAZIONI("2020", "C:\\REPORT\\Layout"));
  EXPECT_EQ(component->LayoutPath(), "C:\\REPORT\\Layout");
  // A year other than the one set up counts as not set up.
  EXPECT_EQ(component->PrintFile(false, "2019", false, "", show, pdf, file).number, kReportErrorNotSetUp);
  std::string missing = "D:\\NONE.TXT";
  EXPECT_EQ(component->PrintFile(false, "2020", false, "", show, pdf, missing).number, kReportErrorFileNotFound);
  // On success the result tests false, the PDF exists at the given path and show stays true.
  EXPECT_FALSE(component->PrintFile(false, "2020", false, "", show, pdf, file));
  EXPECT_TRUE(fs::exists(platform::HostPath(pdf)));
  EXPECT_TRUE(show);
}

TEST_F(ReportPrintingTest, OpenDocumentWithAndWithoutAViewer) {
  root_.WriteFile(root_.Drive('c') / "TEMP" / "R.PDF", "%PDF-1.4");
  // With DATMOVE_OPEN empty, an existing file gives true and nothing is launched; a missing file
  // gives false.
  EXPECT_TRUE(OpenDocument("C:\\TEMP\\R.PDF"));  // no viewer: nothing happens, no error
  EXPECT_FALSE(OpenDocument("C:\\TEMP\\MISSING.PDF"));

  // The viewer gets the host path and is not waited for.
  const fs::path marker = root_.path() / "opened.txt";
  const fs::path viewer = root_.path() / "viewer.sh";
  // The script writes to .part and then renames it, so the marker only ever appears whole.
  root_.WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.string() + ".part'\nmv '" + marker.string() +
                              ".part' '" + marker.string() + "'\n");
  fs::permissions(viewer, fs::perms::owner_all);
  ::setenv("DATMOVE_OPEN", viewer.c_str(), 1);
  EXPECT_TRUE(OpenDocument("C:\\TEMP\\R.PDF"));
  // Polls for up to 200 × 25 ms = 5 s, since OpenDocument does not wait for the viewer.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) ::usleep(25000);
  // The viewer receives the host path, not the drive-letter path.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(marker), platform::HostPath("C:\\TEMP\\R.PDF").string());
}

}  // namespace
}  // namespace env
