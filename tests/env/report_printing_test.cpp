#include "env/report_printing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "box_recorder.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "platform/paths.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace env {
namespace {

namespace fs = std::filesystem;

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
    start = end + 1;
  }
  return lines;
}

// The PDFs of the temporary folder.
std::vector<fs::path> PrintedPdfs(const testsupport::TempRoot& root) {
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
  lines.push_back(" IMPORT DA CONTABILITA'" + std::string(79, ' ') + "DATA: 05/03/2021 ORA: 09:07");
  lines.push_back("+------+-----------------+-+-+---+" + std::string(95, '-') + "+");
  for (int i = 1; i <= 70; ++i) {  // more than one page
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    std::string row = std::string("| ") + number + " |RSSMRA80A01H501U |O| |A X|";
    row += "Riga " + std::to_string(i);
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
  std::snprintf(command, sizeof command, "pdftotext -layout -fixed 5.9 '%s' -", host.c_str());
  std::vector<std::string> extracted = NonEmptyLines(testsupport::StandardOutputOf(command));
  // Every line comes back whole, in order (page numbers in between).
  size_t at = 0;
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
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
}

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
  root_.WriteFile(root_.Drive('c') / "TEMP", "a file where the temporary folder should be");
  bool show = true;
  EXPECT_EQ(PrintTextFile("D:\\LOG.TXT", show, ""), "");
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].number, kMsgPrintFailed);
  EXPECT_EQ(boxes_.boxes()[0].text.rfind("Errore nella stampa del file: 75 ", 0), 0u) << boxes_.boxes()[0].text;
}

TEST_F(ReportPrintingTest, ComponentChecksItsSetUp) {
  std::unique_ptr<ReportComponent> component = CreateReportComponent();
  ASSERT_TRUE(component);
  root_.WriteFile(root_.Drive('d') / "LOG.TXT", "riga\r\n");
  bool show = true;
  std::string pdf = "C:\\TEMP\\X.PDF";
  std::string file = "D:\\LOG.TXT";
  EXPECT_EQ(component->PrintFile(false, "2020", false, "", show, pdf, file).number, kReportErrorNotSetUp);
  EXPECT_FALSE(component->IMPOSTAZIONI("2020", "C:\\REPORT\\Layout"));
  EXPECT_EQ(component->LayoutPath(), "C:\\REPORT\\Layout");
  EXPECT_EQ(component->PrintFile(false, "2019", false, "", show, pdf, file).number, kReportErrorNotSetUp);
  std::string missing = "D:\\NONE.TXT";
  EXPECT_EQ(component->PrintFile(false, "2020", false, "", show, pdf, missing).number, kReportErrorFileNotFound);
  EXPECT_FALSE(component->PrintFile(false, "2020", false, "", show, pdf, file));
  EXPECT_TRUE(fs::exists(platform::HostPath(pdf)));
  EXPECT_TRUE(show);
}

TEST_F(ReportPrintingTest, OpenDocumentWithAndWithoutAViewer) {
  root_.WriteFile(root_.Drive('c') / "TEMP" / "R.PDF", "%PDF-1.4");
  EXPECT_TRUE(OpenDocument("C:\\TEMP\\R.PDF"));  // no viewer: nothing happens, no error
  EXPECT_FALSE(OpenDocument("C:\\TEMP\\MISSING.PDF"));

  // The viewer gets the host path and is not waited for.
  const fs::path marker = root_.path() / "opened.txt";
  const fs::path viewer = root_.path() / "viewer.sh";
  root_.WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.string() + ".part'\nmv '" + marker.string() +
                              ".part' '" + marker.string() + "'\n");
  fs::permissions(viewer, fs::perms::owner_all);
  ::setenv("DATMOVE_OPEN", viewer.c_str(), 1);
  EXPECT_TRUE(OpenDocument("C:\\TEMP\\R.PDF"));
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) ::usleep(25000);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(marker), platform::HostPath("C:\\TEMP\\R.PDF").string());
}

}  // namespace
}  // namespace env
