/*
 * Turns a text file, usually an outcome log, into a PDF report and opens it. PrintTextFile checks
 * the file and names the PDF from the clock and tick count. It then creates a ReportComponent,
 * sets it up with the run's heading and calls PrintFile, which reads the file, splits it into
 * lines, lays them out with LogReport and writes the PDF. LogReport recognises a log by its title
 * and frame lines. It lifts the six header lines into the page heading and column heads, keeps the
 * data rows as the body and closes with totals built from those rows. IMPOSTAZIONI must come
 * before PrintFile, with the same year.
 */
#include "env/report_printing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "archive/context.h"
#include "env/messages.h"
#include "env/user_management.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pdf.h"
#include "platform/process.h"
#include "platform/text.h"

namespace env {
namespace {

// Pads to at least two digits: 7 gives "07", while 123 stays "123".
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&now, &local);
  return local;
}

// The lines of a text file: CR LF or LF ends a line; a last line without an end
// counts; a final 26 (end-of-file mark) is dropped.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t end_of_text = text.size();
  // Only one 26, and only as the very last byte, is dropped.
  if (end_of_text > 0 && text[end_of_text - 1] == '\x1a') --end_of_text;
  while (start < end_of_text) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos || end > end_of_text) end = end_of_text;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // start moves past the newline, so "a\r\nb" gives "a" and "b", and a text ending in "\n" gives
    // no empty last line.
    start = end + 1;
  }
  return lines;
}

// The folder of a Windows-form file path, created with every missing level.
bool EnsureFolderOf(const std::string& path) {
  std::error_code error;
  // Errors come back through `error` instead of an exception; a folder that already exists is no
  // error.
  std::filesystem::create_directories(platform::HostPath(path).parent_path(), error);
  return !error;
}

// ---- Outcome logs as reports ----

constexpr size_t kLogWidth = 130;
// A log's first six lines: title, two legends, frame, column heads, frame.
constexpr size_t kHeaderLines = 6;
constexpr const char* kTitleStamp = "DATA:";  // at column 103 of a log's title line
constexpr size_t kTitleStampColumn = 103;
// Columns (1-based) of a log row.
constexpr size_t kRowLetterColumn = 31;
constexpr size_t kRowMarkColumn = 33;
constexpr size_t kRowMessageColumn = 35;
constexpr size_t kRowMessageWidth = 95;

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // Only spaces are trimmed; tabs and other blanks stay.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// `left` and `right` on one line of the log's width, `right` ending at its last column.
std::string Spread(const std::string& left, const std::string& right) {
  std::string line = left;
  // At least one blank always separates the parts. A left of 10 and a right of 20 pad the left to
  // 110, so the right ends at column 130; a longer left pushes the right past it.
  line.resize(std::max(line.size() + 1, kLogWidth - std::min(kLogWidth, right.size())), ' ');
  return line + right;
}

bool IsLogTitle(const std::string& line) {
  // At least 107 characters, so the five characters from index 102 exist before they are compared.
  return line.size() >= kTitleStampColumn + 4 && line.compare(kTitleStampColumn - 1, 5, kTitleStamp) == 0;
}

bool IsFrame(const std::string& line) { return line.rfind("+------+", 0) == 0; }

// A data row: "| nnnn |" or "| ---- |" and the bars of a 130-column row.
bool IsLogRow(const std::string& line) {
  // The width test comes first, which keeps the reads of indexes 7 and 33 inside the line.
  if (line.size() < kLogWidth || line.compare(0, 2, "| ") != 0 || line[7] != '|' || line[33] != '|') return false;
  const std::string number = line.substr(2, 4);
  // Digits only, so a number padded with blanks such as "  12" does not make a row.
  return number == "----" || number.find_first_not_of("0123456789") == std::string::npos;
}

// Index 32 is read unchecked; callers pass only lines that IsLogRow has accepted as 130 wide.
bool Transferred(const std::string& row) { return row[kRowMarkColumn - 1] == 'X'; }

// The outcome a row counts under in the totals.
std::string OutcomeOf(const std::string& row) {
  // Columns 35 to 129 hold the row's message.
  const std::string message = TrimBlanks(row.substr(kRowMessageColumn - 1, kRowMessageWidth));
  if (Transferred(row)) return message.empty() ? "Trasferito" : "Trasferito con quadri non trasferiti";
  // The intercalare rows name their module; they count as one outcome.
  const std::string intercalare = "Intercalare ";
  const std::string regime = " ha un regime diverso da quello da trasferire";
  // Some text must stand between the two parts, so "Intercalare" followed directly by the regime
  // text does not match.
  if (message.rfind(intercalare, 0) == 0 && message.size() > intercalare.size() + regime.size() &&
      message.compare(message.size() - regime.size(), regime.size(), regime) == 0) {
    return "Intercalare con regime diverso da quello da trasferire";
  }
  return message.empty() ? "(senza descrizione)" : message;
}

std::string CountLine(const std::string& label, size_t count) {
  // The label from column 3, the count right-aligned in columns 71 to 78.
  std::string line = "  " + label;
  // The label is padded to 70 characters. "  Record letti" (14) gets 56 blanks, and a count of 3
  // lands in column 78; a label over 69 characters pushes the count right.
  line.resize(std::max<size_t>(line.size() + 1, 70), ' ');
  const std::string number = std::to_string(count);
  return line + std::string(number.size() < 8 ? 8 - number.size() : 0, ' ') + number;
}

// The totals block of a log's rows.
std::vector<platform::PdfLine> Totals(const std::vector<std::string>& rows) {
  size_t read = 0, transferred = 0;
  std::vector<std::pair<std::string, size_t>> outcomes;  // in order of first appearance, transfers first
  for (const std::string& row : rows) {
    // A row counts as read whenever column 31 is not blank.
    if (row[kRowLetterColumn - 1] != ' ') ++read;
    if (Transferred(row)) ++transferred;
    const std::string outcome = OutcomeOf(row);
    // A linear search keeps the outcomes in the order they first appear.
    auto found = std::find_if(outcomes.begin(), outcomes.end(), [&](const auto& o) { return o.first == outcome; });
    if (found == outcomes.end()) {
      outcomes.emplace_back(outcome, 1);
    } else {
      ++found->second;
    }
  }
  // Moves both "Trasferito" outcomes to the front while keeping the order inside each group.
  std::stable_partition(outcomes.begin(), outcomes.end(),
                        [](const auto& o) { return o.first.rfind("Trasferito", 0) == 0; });
  std::vector<platform::PdfLine> lines;
  using platform::PdfEmphasis;
  lines.push_back({"RIEPILOGO", PdfEmphasis::kBold});
  lines.push_back({CountLine("Record letti", read)});
  lines.push_back({CountLine("Record trasferiti", transferred)});
  // Clamped, so more transferred than read rows gives 0 instead of wrapping around.
  lines.push_back({CountLine("Record non trasferiti", read - std::min(read, transferred))});
  lines.push_back({""});
  // The rows per outcome listed below add up to this count.
  lines.push_back({CountLine("Righe per esito", rows.size()), PdfEmphasis::kBold});
  for (const auto& [outcome, count] : outcomes) lines.push_back({CountLine(outcome, count)});
  return lines;
}

std::string HeadingFacts(const ReportHeading& heading) {
  std::string facts;
  auto add = [&](const char* name, const std::string& value) {
    // Empty fields are left out, so an all-empty heading gives an empty string.
    if (value.empty()) return;
    if (!facts.empty()) facts += "    ";
    facts += std::string(name) + " " + value;
  };
  add("Ditta", heading.company);
  add("Anno", heading.year);
  add("Utente", heading.user);
  return facts;
}

}  // namespace

ReportHeading RunReportHeading() {
  const archive::ArchiveContext& context = archive::Context();
  const CurrentUserRecord user = CurrentUser();
  // Falls back to the archive context's user number when the signed-in record's number is 0; 7
  // prints as "007".
  const int number = user.Number != 0 ? user.Number : context.user_number;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", number);
  std::string named = digits;
  if (!TrimBlanks(user.name).empty()) named += " " + TrimBlanks(user.name);
  return {context.company_code, kReportYear, named};
}

platform::PdfReport LogReport(const std::vector<std::string>& lines, const ReportHeading& heading,
                              const std::string& fileName) {
  platform::PdfReport report;
  const std::string facts = HeadingFacts(heading);
  // The size test comes first, so lines[0], [3] and [5] are in range before they are read.
  const bool log = lines.size() >= kHeaderLines && IsLogTitle(lines[0]) && IsFrame(lines[3]) && IsFrame(lines[5]);
  if (!log) {
    report.title = platform::Cp1252ToUtf8(fileName);
    report.heading = {Spread(fileName, facts), ""};
    for (const std::string& line : lines) report.body.push_back({line});
    return report;
  }
  const std::string title = TrimBlanks(lines[0].substr(0, kTitleStampColumn - 1));
  std::string stamp = TrimBlanks(lines[0].substr(kTitleStampColumn - 1));  // "DATA: dd/mm/yyyy ORA: hh:mm"
  const size_t time_at = stamp.find(" ORA: ");
  // A stamp "DATA: <date> ORA: <time>" becomes "Esecuzione del <date> ore <time>"; a stamp of any
  // other shape is kept as it is.
  if (stamp.rfind("DATA: ", 0) == 0 && time_at != std::string::npos) {
    stamp = "Esecuzione del " + stamp.substr(6, time_at - 6) + " ore " + stamp.substr(time_at + 6);
  }
  report.title = platform::Cp1252ToUtf8(title + " - " + fileName);
  // Title with stamp, then facts with file name, a blank line and the two legend lines.
  report.heading = {Spread(title, stamp), Spread(facts, fileName), "", lines[1], lines[2]};
  report.column_heads = {lines[3], lines[4], lines[5]};

  std::vector<std::string> rows;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsLogRow(line)) {
      rows.push_back(line);
      report.body.push_back({line, Transferred(line) ? platform::PdfEmphasis::kPlain : platform::PdfEmphasis::kMarked});
    } else if (!IsLogTitle(line) && std::find(lines.begin() + 1, lines.begin() + kHeaderLines, line) ==
                                        lines.begin() + kHeaderLines) {
      report.body.push_back({line});  // neither a row nor a repeated header line
    }
  }
  // Totals come only from the accepted rows.
  report.closing = Totals(rows);
  return report;
}

ReportError ReportComponent::IMPOSTAZIONI(const std::string& Year, const std::string& pathLayoutEmbedded) {
  // Nothing is checked here; the setup always succeeds.
  year_ = Year;
  layout_path_ = pathLayoutEmbedded;
  return {};
}

ReportError ReportComponent::PrintFile(bool /*bPreview*/, const std::string& year, bool /*bLandscapeAsk*/,
                                       const std::string& /*sTitle*/, bool& /*show*/, std::string& pdfName,
                                       std::string& filePath) {
  // A component never set up fails even when `year` is empty too.
  if (year_.empty() || year != year_)
    return {kReportErrorNotSetUp, "Componente di stampa non impostato per l'anno " + year};
  std::optional<std::string> text = platform::ReadWholeFile(filePath);
  if (!text) return {kReportErrorFileNotFound, "File " + filePath + " non trovato"};
  std::string error;
  // The report names only the last part of the file's path.
  const std::string file_name = platform::HostPath(filePath).filename().string();
  const platform::PdfReport report = LogReport(SplitLines(*text), heading_, file_name);
  // When creating the folder fails, `error` stays empty and the fallback text is used.
  if (!EnsureFolderOf(pdfName) || !platform::WriteReportPdf(report, pdfName, &error)) {
    if (error.empty()) error = "cartella non disponibile";
    return {kReportErrorPathAccess, "Impossibile scrivere " + pdfName + ": " + error};
  }
  return {};
}

std::unique_ptr<ReportComponent> CreateReportComponent() { return std::make_unique<ReportComponent>(); }

std::string ReportPdfName(const std::tm& now, uint32_t tick) {
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; the tick count tells apart
  // prints started in the same second.
  return platform::TempFolder() + "\\MWTMP LOG " + TwoDigits(now.tm_mday) + "-" + TwoDigits(now.tm_mon + 1) + "-" +
         std::to_string(now.tm_year + 1900) + "-" + TwoDigits(now.tm_hour) + "-" + TwoDigits(now.tm_min) + "-" +
         TwoDigits(now.tm_sec) + " " + std::to_string(tick) + ".PDF";
}

std::string PrintTextFile(const std::string& filePath, bool& show, const std::string& layoutDrive) {
  // A size of 0 or less ends here, before any PDF name is made.
  if (filePath.empty() || platform::FileSize(filePath) <= 0) return "";
  std::string pdf_name = ReportPdfName(LocalNow(), platform::TickCount());

  std::string drive = layoutDrive.empty() ? platform::CurrentDirectory() : layoutDrive;
  // Only the first character of the drive is used: "D:\WORK" gives "D:\REPORT\Layout".
  std::string layout_path = drive.substr(0, 1) + ":" + kReportFolder + "\\Layout";

  ReportError error;
  std::unique_ptr<ReportComponent> component = CreateReportComponent();
  if (!component) {
    error = {kReportErrorNotSetUp, "Componente di stampa non disponibile"};
  } else {
    error = component->IMPOSTAZIONI(kReportYear, layout_path);
    if (!error) {
      // PrintFile takes the path by non-const reference, hence the local copy.
      std::string file_path = filePath;
      component->SetHeading(RunReportHeading());
      error = component->PrintFile(false, kReportYear, false, "", show, pdf_name, file_path);
    }
  }
  if (error) {
    // Number and description join into the single %1 text, such as "53 File x.txt non trovato".
    ShowMessage(kMsgPrintFailed, {std::to_string(error.number) + " " + error.description});
    return "";
  }
  // Where the printed log is, for a run without a viewer (or on another machine's screen).
  std::fprintf(stderr, "PDF del log %s: %s\n",
               platform::Cp1252ToUtf8(platform::HostPath(filePath).filename().string()).c_str(),
               platform::HostPath(pdf_name).c_str());
  // Flushed, so the line is out before the viewer starts.
  std::fflush(stderr);
  // The viewer's result is ignored; the PDF's path is returned either way.
  OpenDocument(pdf_name);
  return pdf_name;
}

bool OpenDocument(const std::string& path) {
  if (!platform::PathExists(path)) return false;
  return platform::OpenDocument(path);
}

}  // namespace env
