/*
 * Tests the PDF writers by turning their output back into text with the pdftotext, pdfinfo and
 * pdffonts tools and comparing it with the input. Extract and Pages run pdftotext in fixed-pitch
 * layout mode at kPdfColumnWidth, so each report column comes back as one character. Extract
 * separates the "Pagina N di M" footers from the body lines and strips the common left margin,
 * while Pages keeps the lines grouped by page. PdfTest saves DATMOVE_OPEN before each test and
 * restores it after, because the viewer test changes it.
 */
#include "platform/pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/text.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Drops trailing blanks and form feeds so that lines compare without pdftotext's padding; a line
// of only blanks becomes empty.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\f')) text.pop_back();
  return text;
}

// Splits on '\n' without keeping the separator. A final line end adds no empty line: "a\nb\n"
// gives two lines, while "a\n\nb" keeps the empty middle one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The report's lines as pdftotext lays them out in physical layout mode at the report's
// column width, without the left margin, page numbers apart.
struct Extracted {
  std::vector<std::string> lines;
  // Footer lines with their leading blanks removed, in page order.
  std::vector<std::string> footers;
};

Extracted Extract(const fs::path& pdf) {
  Extracted got;
  char command[512];
  // The -fixed value is the character pitch, so one report column maps to one extracted character
  // and column alignment survives.
  std::snprintf(command, sizeof command, "pdftotext -layout -fixed %.3f '%s' -", kPdfColumnWidth, pdf.c_str());
  // Starts at npos so that the first body line sets it; it ends as the smallest indent over all
  // body lines, which is then cut from each of them.
  size_t margin = std::string::npos;
  for (std::string line : SplitLines(testsupport::StandardOutputOf(command))) {
    // pdftotext puts a form feed before the first line of each following page.
    if (!line.empty() && line[0] == '\f') line.erase(0, 1);
    line = TrimRight(line);
    if (line.empty()) continue;
    // Lines are not empty after trimming, so first is a valid index.
    size_t first = line.find_first_not_of(' ');
    // Footers are recognised by their text at any indent and take no part in the margin.
    if (line.compare(first, 7, "Pagina ") == 0) {
      got.footers.push_back(line.substr(first));
    } else {
      margin = std::min(margin, first);
      got.lines.push_back(line);
    }
  }
  // Removing only the shared margin keeps relative indents, such as the three blanks of the "
  // indented text" line.
  for (std::string& line : got.lines) line.erase(0, margin);
  return got;
}

class PdfTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    // An unset variable stays as no value, so TearDown unsets it rather than setting it empty.
    if (const char* viewer = std::getenv("DATMOVE_OPEN")) saved_viewer_ = viewer;
  }
  void TearDown() override {
    if (saved_viewer_) {
      ::setenv("DATMOVE_OPEN", saved_viewer_->c_str(), 1);
    } else {
      ::unsetenv("DATMOVE_OPEN");
    }
  }
  std::optional<std::string> saved_viewer_;
};

TEST_F(PdfTest, TextComesBackFromThePdf) {
  std::vector<std::string> lines;
  // Builds 100 lines of exactly 130 characters, each ending in '#', holding non-ASCII Windows-1252
  // bytes. The last character shows that the full width is laid out without wrapping or cutting.
  for (int i = 1; i <= 100; ++i) {
    char head[64];
    // %c picks one of four letters by i % 4, and every third line has an empty field instead of
    // IVA.
    std::snprintf(head, sizeof head, "%04d RSSMRA80A01H501U  %c Perch\xE9 \x80 %-10s|", i, "OCIR"[i % 4],
                  i % 3 ? "IVA" : "");
    std::string line = head;
    while (line.size() < 129) line += static_cast<char>('A' + line.size() % 26);
    line += '#';
    lines.push_back(line);
  }
  // An empty line and an indented one: blank lines must vanish from the extraction, and leading
  // blanks must survive the margin removal.
  lines[10] = "";
  lines[20] = "   indented text";
  ASSERT_EQ(lines[0].size(), 130u);
  fs::path pdf = root_.Drive('c') / "TEMP" / "MWTMP LOG 01-02-2021-10-11-12 123.PDF";
  fs::create_directories(pdf.parent_path());
  std::string error;
  // The Windows path checks that WriteTextPdf resolves it to the file under drive C.
  ASSERT_TRUE(WriteTextPdf(lines, "C:\\TEMP\\MWTMP LOG 01-02-2021-10-11-12 123.PDF", &error)) << error;
  ASSERT_TRUE(fs::exists(pdf));

  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    // pdftotext prints UTF-8, so each expected line is converted from Windows-1252. Empty lines
    // are left out because Extract skips them.
    if (!line.empty()) expected.push_back(Cp1252ToUtf8(line));
  }
  Extracted got = Extract(pdf);
  ASSERT_EQ(got.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.lines[i], expected[i]) << "line " << i;
  // The 100 lines must span at least three pages.
  ASSERT_GE(got.footers.size(), 3u);
  // Footers must number the pages 1 to N of N, in order.
  for (size_t i = 0; i < got.footers.size(); ++i) EXPECT_EQ(got.footers[i], "Pagina " + std::to_string(i + 1) + " di " + std::to_string(got.footers.size()));
  std::string info = testsupport::StandardOutputOf("pdfinfo '" + pdf.string() + "'");
  size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  // The page count reported by pdfinfo must match the number of footers found.
  EXPECT_EQ(std::stoul(info.substr(pages_at + 6)), got.footers.size()) << info;
  EXPECT_NE(info.find("841.89 x 595.28 pts (A4)"), std::string::npos) << info;  // landscape
}

TEST_F(PdfTest, FormFeedStartsAPageAndEmptyReportHasOne) {
  fs::path pdf = root_.path() / "ff.pdf";
  // A form feed at the start of a line starts a new page. A tab expands to eight columns, as the "
  // third" expectation shows.
  ASSERT_TRUE(WriteTextPdf({"first", "\fsecond", "\tthird"}, pdf.string(), nullptr));
  Extracted got = Extract(pdf);
  EXPECT_EQ(got.footers, (std::vector<std::string>{"Pagina 1 di 2", "Pagina 2 di 2"}));
  ASSERT_EQ(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[0], "first");
  EXPECT_EQ(got.lines[1], "second");
  EXPECT_EQ(got.lines[2], "        third");

  fs::path empty = root_.path() / "empty.pdf";
  ASSERT_TRUE(WriteTextPdf({}, empty.string(), nullptr));
  // An empty report still makes one page, with its footer.
  EXPECT_EQ(Extract(empty).footers, std::vector<std::string>{"Pagina 1 di 1"});
}

// The pages of pdftotext's physical layout, each as its lines without trailing blanks.
std::vector<std::vector<std::string>> Pages(const fs::path& pdf) {
  // Begins with one page because the first page has no leading form feed; each form feed opens the
  // next page.
  std::vector<std::vector<std::string>> pages(1);
  char command[512];
  std::snprintf(command, sizeof command, "pdftotext -layout -fixed %.3f '%s' -", kPdfColumnWidth, pdf.c_str());
  for (std::string line : SplitLines(testsupport::StandardOutputOf(command))) {
    if (!line.empty() && line[0] == '\f') {
      pages.emplace_back();
      line.erase(0, 1);
    }
    line = TrimRight(line);
    if (!line.empty()) pages.back().push_back(line);
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

// True when any line of the page contains text.
bool Holds(const std::vector<std::string>& page, const std::string& text) {
  return std::any_of(page.begin(), page.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Heading and column heads on every page, marked lines with the margin mark and in
// bold, "Pagina N di M", and a closing block that is not split when it fits on a page.
TEST_F(PdfTest, AReportRepeatsItsHeadingAndKeepsItsClosingBlockTogether) {
  // A body of 100 lines with every tenth marked, and a closing block made of a bold heading and
  // eight totals.
  PdfReport report;
  report.title = "Prova";
  report.heading = {"TITOLO DEL REPORT", "Ditta 001"};
  report.column_heads = {"| COLONNA |"};
  for (int i = 1; i <= 100; ++i) report.body.push_back({"riga " + std::to_string(i), i % 10 == 0 ? PdfEmphasis::kMarked : PdfEmphasis::kPlain});
  report.closing.push_back({"TOTALI", PdfEmphasis::kBold});  // bold, without the mark
  for (int i = 1; i <= 8; ++i) report.closing.push_back({"totale " + std::to_string(i)});
  const fs::path pdf = root_.path() / "report.pdf";
  std::string error;
  ASSERT_TRUE(WriteReportPdf(report, pdf.string(), &error)) << error;

  const std::vector<std::vector<std::string>> pages = Pages(pdf);
  ASSERT_GE(pages.size(), 3u);
  std::vector<std::string> body;
  for (size_t n = 0; n < pages.size(); ++n) {
    const std::vector<std::string>& page = pages[n];
    // Three heading lines plus the footer make at least four lines per page.
    ASSERT_GE(page.size(), 4u) << n;
    EXPECT_NE(page[0].find("TITOLO DEL REPORT"), std::string::npos) << n;
    EXPECT_NE(page[1].find("Ditta 001"), std::string::npos) << n;
    EXPECT_NE(page[2].find("| COLONNA |"), std::string::npos) << n;
    EXPECT_EQ(page.back().substr(page.back().find_first_not_of(' ')),
              "Pagina " + std::to_string(n + 1) + " di " + std::to_string(pages.size()));
    // The lines between the column heads and the footer are body or closing lines, collected
    // across pages in order.
    for (size_t i = 3; i + 1 < page.size(); ++i) body.push_back(page[i]);
  }
  // The body in order, every tenth line marked; then the closing block on one page.
  size_t at = 0;
  // The first 100 collected lines must be the body, in order; the closing lines that follow are
  // checked on the last page.
  for (int i = 1; i <= 100; ++i, ++at) {
    ASSERT_LT(at, body.size());
    const std::string line = body[at];
    const bool marked = line.find(kPdfMark) != std::string::npos;
    EXPECT_EQ(marked, i % 10 == 0) << line;
    // The line must end with its text; a mark, if present, comes before it.
    EXPECT_EQ(line.substr(line.size() - ("riga " + std::to_string(i)).size()), "riga " + std::to_string(i)) << line;
  }
  const std::vector<std::string>& last = pages.back();
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(Holds(last, "totale " + std::to_string(i))) << i;
  EXPECT_TRUE(Holds(last, "TOTALI"));
  // The bold closing heading must not carry the margin mark.
  EXPECT_FALSE(Holds(last, std::string(kPdfMark) + " TOTALI"));
  const std::string fonts = testsupport::StandardOutputOf("pdffonts '" + pdf.string() + "'");
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
  const std::string info = testsupport::StandardOutputOf("pdfinfo '" + pdf.string() + "'");
  // The report's title becomes the document title that pdfinfo reports.
  EXPECT_NE(info.find("Title:           Prova"), std::string::npos) << info;

  // A closing block that does not fit after the body's last line starts a page of its
  // own; one that fits stays on the body's page.
  for (const auto& [rows, own_page] : std::vector<std::pair<int, bool>>{{5, false}, {static_cast<int>(pages[0].size()) - 5, true}}) {
    PdfReport small = report;
    // Resizing keeps the first rows, so the last body row is "riga <rows>".
    small.body.resize(rows);
    ASSERT_TRUE(WriteReportPdf(small, pdf.string(), &error)) << error;
    const std::vector<std::vector<std::string>> laid = Pages(pdf);
    ASSERT_EQ(laid.size(), own_page ? 2u : 1u) << rows;
    EXPECT_TRUE(Holds(laid.back(), "totale 1") && Holds(laid.back(), "totale 8")) << rows;
    // The last body row shares the last page only when the closing block did not get a page of its
    // own.
    EXPECT_EQ(Holds(laid.back(), "riga " + std::to_string(rows)), !own_page) << rows;
  }
}

TEST_F(PdfTest, UnwritableTargetIsAnError) {
  std::string error;
  // C:\NOFOLDER does not exist under the drive, so writing fails and an error text is set.
  EXPECT_FALSE(WriteTextPdf({"x"}, "C:\\NOFOLDER\\X.PDF", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(PdfTest, OpenDocumentRunsTheViewerWithoutWaiting) {
  fs::path doc = root_.Drive('c') / "TEMP" / "Report.pdf";
  root_.WriteFile(doc, "%PDF-1.4\n");
  fs::path seen = root_.path() / "seen.txt";
  fs::path viewer = root_.path() / "viewer.sh";
  // The viewer script writes its first argument into seen.txt, showing which host path
  // OpenDocument passed.
  root_.WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + "'\n");
  fs::permissions(viewer, fs::perms::owner_all);

  ::setenv("DATMOVE_OPEN", viewer.c_str(), 1);
  // The lowercase Windows path must resolve to the existing Report.pdf.
  EXPECT_TRUE(OpenDocument("c:\\temp\\REPORT.PDF"));
  bool written = false;
  // OpenDocument does not wait for the viewer, so the test polls 500 times at 10 ms, about five
  // seconds, for its output.
  for (int i = 0; i < 500 && !written; ++i) {
    written = fs::exists(seen) && fs::file_size(seen) > 0;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(seen), doc.string());

  // A document that does not exist is refused.
  EXPECT_FALSE(OpenDocument("C:\\TEMP\\Missing.pdf"));
  ::setenv("DATMOVE_OPEN", "", 1);
  EXPECT_TRUE(OpenDocument("C:\\TEMP\\Report.pdf"));  // no viewer is not an error
  ::setenv("DATMOVE_OPEN", "/nonexistent/viewer", 1);
  // A viewer that cannot be started makes OpenDocument fail.
  EXPECT_FALSE(OpenDocument("C:\\TEMP\\Report.pdf"));
}

}  // namespace
}  // namespace platform
