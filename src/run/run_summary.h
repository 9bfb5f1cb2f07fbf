// What a run did, told at its end: the records read of each export file, how many were
// transferred and, by the row kind of their log rows, why the others were not; the
// declarations created; the company; where the logs and printed logs went; the time it
// took. Counted as the outcome logs write their rows (OutcomeLogs::SetRowObserver), so
// the counts are the logs' own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/notify.h"

namespace run {

// The summary's messages (message table). Information, except the interruption.
constexpr int32_t kMsgSummaryFile = 95230;        // %1 file, %2 read, %3 transferred, %4 not
constexpr int32_t kMsgSummaryRefused = 95231;     // %1 file, %2 records, %3 row text, %4 kind
constexpr int32_t kMsgSummaryExport = 95232;      // %1 rows, %2 row text, %3 kind (no record)
constexpr int32_t kMsgSummaryCreated = 95233;     // %1 declarations created
constexpr int32_t kMsgSummaryCompany = 95234;     // %1 company code
constexpr int32_t kMsgSummaryCompanyRead = 95235; // %1 company code, %2 word 4 as given
constexpr int32_t kMsgSummaryLog = 95236;         // %1 host path of a log
constexpr int32_t kMsgSummaryPrinted = 95237;     // %1 host path of a printed log
constexpr int32_t kMsgSummaryElapsed = 95238;     // %1 m:ss or h:mm:ss
constexpr int32_t kMsgInterrupted = 95239;        // %1 records done, %2 records in all (warning)
constexpr int32_t kMsgRunMended = 95240;          // %1 units put back (warning)

// One line of the summary: a message number and its texts.
struct SummaryLine {
  int32_t number = 0;
  archive::MessageTexts texts;
};

// The counts of one export file.
struct FileTally {
  int64_t read = 0;                       // records read
  int64_t transferred = 0;                // rows with the transferred mark
  std::map<int16_t, int64_t> refused;     // rows without it, by kind
  int64_t NotTransferred() const;
};

// Where the run ended up, beside the counts (filled at the end).
struct RunFacts {
  std::string company_code;          // "001"
  std::string company_word;          // word 4 as given
  std::vector<std::string> logs;     // host paths of the logs written
  std::vector<std::string> printed;  // host paths of the PDFs printed
  uint32_t elapsed_ms = 0;
  bool interrupted = false;
  int64_t records_done = 0;   // records handled before the run stopped
  int64_t records_total = 0;  // records of all the export files
};

class RunSummary {
 public:
  // A data row of the outcome logs (the RowObserver): counted for the file of its
  // source letter, or as a row of the export as a whole when the letter names none.
  void CountRow(int16_t kind, const std::string& sourceLetter);
  // Records read from an export file (its name, "IVADAT").
  void CountRecordsRead(const std::string& file, int64_t records);
  void CountDeclarationCreated() { ++declarations_created_; }

  // Whether some row lacks the transferred mark: the run did not transfer everything.
  [[nodiscard]] bool AnyRowNotTransferred() const;
  int64_t DeclarationsCreated() const { return declarations_created_; }
  // The tally of a file by name (empty when nothing was counted for it).
  FileTally Tally(const std::string& file) const;

  // The summary's lines, in order: each file read (ANAGRA to IVA_VP) with its refusals
  // by kind, the rows of the export as a whole, the declarations created, the company,
  // the logs, the printed logs, the elapsed time, and last the interruption.
  std::vector<SummaryLine> Lines(const RunFacts& facts) const;

 private:
  std::map<std::string, FileTally> files_;  // by file name
  std::map<int16_t, int64_t> export_rows_;  // rows of no record (kinds 8, 9, 108, 109)
  int64_t declarations_created_ = 0;
};

// Whether word 4 reads plainly as the company code: digits whose value is 1 to 999.
[[nodiscard]] bool CompanyWordIsPlain(const std::string& word);

// "m:ss" below an hour, else "h:mm:ss".
std::string ElapsedText(uint32_t elapsedMs);

// Shows the lines through the message table, one box each.
void ShowSummary(const std::vector<SummaryLine>& lines);

}  // namespace run
