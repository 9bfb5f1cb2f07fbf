/*
 * Counts the outcome-log rows of each export file and turns the counts and the run's facts into
 * message lines. CountRow files a row under the export file whose letter matches its source
 * letter, counting transferred rows apart from refused ones and keeping the refused ones by kind.
 * A row whose letter matches no file goes to export_rows_. Lines walks ExportFiles() so the files
 * appear in table order, then appends the fixed lines, and ShowSummary shows them one by one.
 */
#include "run/run_summary.h"

#include <cstdio>
#include <initializer_list>

#include "env/messages.h"
#include "run/export_files.h"
#include "run/outcome_log.h"

namespace run {
namespace {

// The export file of a source letter; nullptr for a blank or unknown letter.
const ExportFile* FileOfLetter(const std::string& letter) {
  for (const ExportFile& file : ExportFiles())
    if (letter == file.letter) return &file;
  return nullptr;
}

SummaryLine Line(int32_t number, std::initializer_list<std::string> texts) {
  SummaryLine line;
  line.number = number;
  size_t i = 0;
  // The texts fill the slots in the order given, so the order of the list is the order of the
  // message's placeholders.
  for (const std::string& text : texts) line.texts[i++] = text;
  return line;
}

}  // namespace

int64_t FileTally::NotTransferred() const {
  int64_t total = 0;
  for (const auto& [kind, rows] : refused) total += rows;
  return total;
}

void RunSummary::CountRow(int16_t kind, const std::string& sourceLetter) {
  const ExportFile* file = FileOfLetter(sourceLetter);
  if (file == nullptr) {
    ++export_rows_[kind];
    return;
  }
  // Indexing creates the file's tally on its first row.
  FileTally& tally = files_[file->name];
  if (RowCarriesTransferredMark(kind)) {
    ++tally.transferred;
  } else {
    ++tally.refused[kind];
  }
}

// This also creates a tally, so a file that was read but wrote no rows still gets a summary line.
void RunSummary::CountRecordsRead(const std::string& file, int64_t records) { files_[file].read += records; }

bool RunSummary::AnyRowNotTransferred() const {
  // Any row that names no file counts as not transferred, whatever its kind.
  if (!export_rows_.empty()) return true;
  for (const auto& [name, tally] : files_)
    if (tally.NotTransferred() > 0) return true;
  return false;
}

FileTally RunSummary::Tally(const std::string& file) const {
  auto found = files_.find(file);
  return found == files_.end() ? FileTally{} : found->second;
}

std::vector<SummaryLine> RunSummary::Lines(const RunFacts& facts) const {
  std::vector<SummaryLine> lines;
  for (const ExportFile& file : ExportFiles()) {
    auto found = files_.find(file.name);
    // A file for which nothing was counted gets no line at all.
    if (found == files_.end()) continue;
    const FileTally& tally = found->second;
    lines.push_back(Line(kMsgSummaryFile, {file.name, std::to_string(tally.read), std::to_string(tally.transferred),
                                           std::to_string(tally.NotTransferred())}));
    for (const auto& [kind, rows] : tally.refused)
      lines.push_back(
          Line(kMsgSummaryRefused, {file.name, std::to_string(rows), RowKindText(kind), std::to_string(kind)}));
  }
  for (const auto& [kind, rows] : export_rows_)
    lines.push_back(Line(kMsgSummaryExport, {std::to_string(rows), RowKindText(kind), std::to_string(kind)}));
  lines.push_back(Line(kMsgSummaryCreated, {std::to_string(declarations_created_)}));
  // "12" shows only the code, while "12abc" shows the code together with the word as given.
  if (CompanyWordIsPlain(facts.company_word)) {
    lines.push_back(Line(kMsgSummaryCompany, {facts.company_code}));
  } else {
    lines.push_back(Line(kMsgSummaryCompanyRead, {facts.company_code, facts.company_word}));
  }
  for (const std::string& log : facts.logs) lines.push_back(Line(kMsgSummaryLog, {log}));
  for (const std::string& pdf : facts.printed) lines.push_back(Line(kMsgSummaryPrinted, {pdf}));
  lines.push_back(Line(kMsgSummaryElapsed, {ElapsedText(facts.elapsed_ms)}));
  if (facts.interrupted)
    lines.push_back(
        Line(kMsgInterrupted, {std::to_string(facts.records_done), std::to_string(facts.records_total)}));
  return lines;
}

bool CompanyWordIsPlain(const std::string& word) {
  // The nine-digit limit keeps std::stol within the range of a 32-bit long, and the digit check
  // keeps it from throwing.
  if (word.empty() || word.size() > 9) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  const long value = std::stol(word);
  return value >= 1 && value <= 999;
}

std::string ElapsedText(uint32_t elapsedMs) {
  // Partial seconds are dropped: 3725000 ms gives "1:02:05", and 125000 ms gives "2:05".
  const uint32_t seconds = elapsedMs / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
  }
  return text;
}

void ShowSummary(const std::vector<SummaryLine>& lines) {
  for (const SummaryLine& line : lines) env::ShowMessageTexts(line.number, line.texts, 0);
}

}  // namespace run
