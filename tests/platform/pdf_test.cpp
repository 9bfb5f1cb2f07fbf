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

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\f')) text.pop_back();
  return text;
}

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
  std::vector<std::string> footers;
};

Extracted Extract(const fs::path& pdf) {
  Extracted got;
  char command[512];
  std::snprintf(command, sizeof command, "pdftotext -layout -fixed %.3f '%s' -", kPdfColumnWidth, pdf.c_str());
  size_t margin = std::string::npos;
  for (std::string line : SplitLines(testsupport::StandardOutputOf(command))) {
    if (!line.empty() && line[0] == '\f') line.erase(0, 1);
    line = TrimRight(line);
    if (line.empty()) continue;
    size_t first = line.find_first_not_of(' ');
    if (line.compare(first, 7, "Pagina ") == 0) {
      got.footers.push_back(line.substr(first));
    } else {
      margin = std::min(margin, first);
      got.lines.push_back(line);
    }
  }
  for (std::string& line : got.lines) line.erase(0, margin);
  return got;
}

class PdfTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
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
  for (int i = 1; i <= 100; ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "%04d RSSMRA80A01H501U  %c Perch\xE9 \x80 %-10s|", i, "OCIR"[i % 4],
                  i % 3 ? "IVA" : "");
    std::string line = head;
    while (line.size() < 129) line += static_cast<char>('A' + line.size() % 26);
    line += '#';
    lines.push_back(line);
  }
  lines[10] = "";
  lines[20] = "   indented text";
  ASSERT_EQ(lines[0].size(), 130u);
  fs::path pdf = root_.Drive('c') / "TEMP" / "MWTMP LOG 01-02-2021-10-11-12 123.PDF";
  fs::create_directories(pdf.parent_path());
  std::string error;
  ASSERT_TRUE(WriteTextPdf(lines, "C:\\TEMP\\MWTMP LOG 01-02-2021-10-11-12 123.PDF", &error)) << error;
  ASSERT_TRUE(fs::exists(pdf));

  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    if (!line.empty()) expected.push_back(Cp1252ToUtf8(line));
  }
  Extracted got = Extract(pdf);
  ASSERT_EQ(got.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.lines[i], expected[i]) << "line " << i;
  ASSERT_GE(got.footers.size(), 3u);
  for (size_t i = 0; i < got.footers.size(); ++i) EXPECT_EQ(got.footers[i], "Pagina " + std::to_string(i + 1));
  std::string info = testsupport::StandardOutputOf("pdfinfo '" + pdf.string() + "'");
  size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  EXPECT_EQ(std::stoul(info.substr(pages_at + 6)), got.footers.size()) << info;
  EXPECT_NE(info.find("841.89 x 595.28 pts (A4)"), std::string::npos) << info;  // landscape
}

TEST_F(PdfTest, FormFeedStartsAPageAndEmptyReportHasOne) {
  fs::path pdf = root_.path() / "ff.pdf";
  ASSERT_TRUE(WriteTextPdf({"first", "\fsecond", "\tthird"}, pdf.string(), nullptr));
  Extracted got = Extract(pdf);
  EXPECT_EQ(got.footers, (std::vector<std::string>{"Pagina 1", "Pagina 2"}));
  ASSERT_EQ(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[0], "first");
  EXPECT_EQ(got.lines[1], "second");
  EXPECT_EQ(got.lines[2], "        third");

  fs::path empty = root_.path() / "empty.pdf";
  ASSERT_TRUE(WriteTextPdf({}, empty.string(), nullptr));
  EXPECT_EQ(Extract(empty).footers, std::vector<std::string>{"Pagina 1"});
}

TEST_F(PdfTest, UnwritableTargetIsAnError) {
  std::string error;
  EXPECT_FALSE(WriteTextPdf({"x"}, "C:\\NOFOLDER\\X.PDF", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(PdfTest, OpenDocumentRunsTheViewerWithoutWaiting) {
  fs::path doc = root_.Drive('c') / "TEMP" / "Report.pdf";
  root_.WriteFile(doc, "%PDF-1.4\n");
  fs::path seen = root_.path() / "seen.txt";
  fs::path viewer = root_.path() / "viewer.sh";
  root_.WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + "'\n");
  fs::permissions(viewer, fs::perms::owner_all);

  ::setenv("DATMOVE_OPEN", viewer.c_str(), 1);
  EXPECT_TRUE(OpenDocument("c:\\temp\\REPORT.PDF"));
  bool written = false;
  for (int i = 0; i < 500 && !written; ++i) {
    written = fs::exists(seen) && fs::file_size(seen) > 0;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(seen), doc.string());

  EXPECT_FALSE(OpenDocument("C:\\TEMP\\Missing.pdf"));
  ::setenv("DATMOVE_OPEN", "", 1);
  EXPECT_TRUE(OpenDocument("C:\\TEMP\\Report.pdf"));  // no viewer is not an error
  ::setenv("DATMOVE_OPEN", "/nonexistent/viewer", 1);
  EXPECT_FALSE(OpenDocument("C:\\TEMP\\Report.pdf"));
}

}  // namespace
}  // namespace platform
