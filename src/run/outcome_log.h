// The outcome logs (module MESSAGE_): one fixed-width row for every export record.
//
// Two logs, each opened at most once per run on the first row of its kinds:
//   import log          "IMPOR"  + user number (3 digits) + ".TXT"   kinds 1..13
//   anti-avoidance log  "IMPANT" + user number (3 digits) + ".TXT"   kinds 101..113
// in the archive's log folder (created when missing). An existing file of that name is
// replaced, so a log always holds the last run of its user. Lines are single-byte text
// ended by CR LF; the title line is 129 characters, every other line 130.
//
// A data row, 1-based columns:
//   1 "|", 3-6 declaration number (4 digits, or "----"), 8 "|", 9-25 declaration code,
//   26 "|", 27 T (O C I R for type 1..4), 28 "|", 29 S (simulation marker), 30 "|",
//   31 source letter, 32-33 " X" when data were taken over, 34 "|", 35-129 message
//   field (95 characters), 130 "|".
//
// The T and S columns come from the run's current record (OutcomeLogs::
// SetRowDeclarationType, SetRowSimulationMarker); callers pass everything else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "env/fatal_messages.h"

namespace run {

// Row kinds. Below 100 the import log, from 100 on the anti-avoidance log.
enum LogRowKind : int16_t {
  kRowImportHeader = 0,  // header only (short legend)
  kRowTransferred = 1,
  kRowSectionsMissing = 2,  // section list in the message field
  kRowRegimeMismatch = 3,
  kRowClosed = 4,
  kRowNotInArchive = 5,
  kRowIntercalareRegime = 6,
  kRowOtherUser = 7,
  kRowFileExtension = 8,
  kRowConversionNeeded = 9,
  kRowBadTaxCode = 10,
  kRowIntercalareZero = 11,
  kRowTypeNotAllowed = 12,
  kRowTypeMismatch = 13,
  kRowNoNumberLeft = 14,  // ANAGRA: every declaration number up to 9999 is taken
  kRowNotSaved = 15,      // the record's unit of work did not commit: nothing of it stayed
  kRowAntiHeader = 100,   // header only
  kRowAntiTransferred = 101,
  kRowAntiClosed = 104,
  kRowAntiNotInArchive = 105,
  kRowAntiOtherUser = 107,
  kRowAntiFileExtension = 108,
  kRowAntiConversionNeeded = 109,
  kRowAntiBadTaxCode = 110,
  kRowAntiTypeNotAllowed = 112,
  kRowAntiTypeMismatch = 113,
  kRowAntiNotSaved = 115,  // as kRowNotSaved
  kRowImportHeaderLong = 200,  // header only (legend with IVA_VL)
};

// The messages that end the run when a log cannot be written or created.
using env::kMsgLogCreateFailed;
using env::kMsgLogWriteFailed;

// ---- Row and header text (no file involved) ----

// The 130-character row of `kind`, or "" for a kind that writes no row (0, 100, 200
// and every number not in the table). `declarationType` fills the T column (1..4,
// anything else blank), `simulationMarker` the S column (its first character after
// trimming blanks). The code is padded with blanks or cut to 17 characters and the
// source letter to 1. Control characters and bytes without a Windows-1252 character in
// the texts given become blanks (archive::PrintableText): a row is always one line.
std::string LogRowText(int16_t declarationNumber, int16_t kind, const std::string& sourceLetter,
                       const std::string& declarationCode, int16_t moduleNumber, const std::string& sectionList,
                       int16_t declarationType, const std::string& simulationMarker);

// The six header lines (without line ends) of the header kind 0, 100 or 200, dated
// `now`; empty for any other kind.
std::vector<std::string> LogHeaderLines(int16_t headerKind, const std::tm& now);

// The message-field text of a row kind that names why a record was not transferred
// ("Dichiarazione chiusa"; for kind 6 without the module number: "Intercalare ha un
// regime diverso da quello da trasferire"); "" for the kinds whose field is blank or a
// section list (1, 2, 101) and for unknown kinds.
std::string RowKindText(int16_t kind);

// Whether the rows of `kind` carry the transferred mark " X" (kinds 1, 2 and 101).
[[nodiscard]] bool RowCarriesTransferredMark(int16_t kind);

// The number's decimal text left-padded with "0" and cut to its last 4 characters (the
// declaration and module numbers of rows and keys).
std::string FourDigits(int value);

// The clock of the headers (local time). Tests install a fixed one; an empty function
// stands for the system clock.
using LogClock = std::function<std::tm()>;

// Told of each data row as it is written: its kind and its source letter (blank for
// the rows written before any record is read).
using RowObserver = std::function<void(int16_t kind, const std::string& sourceLetter)>;

// ---- Rows held until their unit of work ends ----

// The rows of the current export record while its unit of work is open, in the order
// they were written. A row claims what the archive holds only once the unit committed:
// until then it waits here.
class PendingRows {
 public:
  struct Row {
    int16_t number = 0;
    int16_t kind = 0;
    std::string letter;
    std::string code;
    int16_t module = 0;
    std::string sections;
    int16_t type = 0;  // the T column when the row was written
    std::string marker;
  };

  // From now on rows are kept (Add) instead of written.
  void Hold() { holding_ = true; }
  bool Holding() const { return holding_; }
  void Add(Row row) { rows_.push_back(std::move(row)); }
  // Whether a row kept is of kind 7 or 107 (another user active).
  bool Refused() const;
  // The rows kept, in order; holding ends.
  std::vector<Row> Take();

 private:
  bool holding_ = false;
  std::vector<Row> rows_;
};

// The row a held row becomes when its unit did not commit: the transferred kinds (1, 2,
// 101) become kRowNotSaved / kRowAntiNotSaved, without the transferred mark; every
// other kind already says that nothing was transferred and stays.
int16_t KindWhenNotSaved(int16_t kind);

// ---- The logs of one run ----

// The two logs of a run and the T and S columns of its current record. Part of the
// run's state (RunState::logs).
class OutcomeLogs {
 public:
  OutcomeLogs() = default;
  // Closes what is still open, without messages.
  ~OutcomeLogs();
  OutcomeLogs(const OutcomeLogs&) = delete;
  OutcomeLogs& operator=(const OutcomeLogs&) = delete;

  // The T column: the declaration type found or created for the current record, 0 while
  // none is known (blank column).
  void SetRowDeclarationType(int16_t type) { row_type_ = type; }
  int16_t RowDeclarationType() const { return row_type_; }
  // The S column: the current record's simulation marker.
  void SetRowSimulationMarker(const std::string& marker) { row_simulation_ = marker; }

  // Whether IVA_VL was found among the export files: the import log then gets the longer
  // legend. Set by the examination of the export files.
  void SetVlLegend(bool longer) { vl_legend_ = longer; }

  // Opens the log of `kind` when it is not open yet (header first), then writes one row.
  // Kinds 0, 200 and 100 write only their header into the log that is already open
  // (import, import, anti-avoidance). Any other kind not in the table writes nothing.
  // A log is created in place of what is at its path: an older log or a symbolic link
  // is replaced, a link is never written through. A log that cannot be created ends the
  // run: message kMsgLogCreateFailed, then env::Shutdown (exit status 2). A row or
  // header that cannot be written whole (a full disk) ends the run: message
  // kMsgLogWriteFailed, then env::Shutdown.
  void WriteLogRow(int16_t declarationNumber, int16_t kind, const std::string& sourceLetter,
                   const std::string& declarationCode, int16_t moduleNumber, const std::string& sectionList);

  // Rows of a unit of work. After HoldRows the rows of WriteLogRow wait until
  // CommitHeldRows (the unit committed: written as they are) or DiscardHeldRows (it did
  // not: written as KindWhenNotSaved says). Both end the holding; with nothing held they
  // do nothing. Rows written while not holding are written at once.
  void HoldRows() { pending_.Hold(); }
  bool HoldingRows() const { return pending_.Holding(); }
  // Whether a held row says that another user holds what the record needed (kinds 7
  // and 107): its unit is then to be taken back rather than committed.
  bool HeldRowsRefused() const { return pending_.Refused(); }
  void CommitHeldRows();
  void DiscardHeldRows();
  // Group commit: the held rows of a unit that ended wait for the commit of its group
  // (GroupCommitted), and so does every row written after them, so that the logs keep
  // the order of the records. GroupCommitted(true) writes them as they are; (false)
  // writes the waiting units' rows as KindWhenNotSaved says, the others as they are.
  void WaitForGroup();
  void GroupCommitted(bool saved);

  // Open their log once (later calls do nothing) and write its header; the import log
  // gets the longer legend when SetVlLegend(true) was called.
  void OpenImportLog();
  void OpenAntiLog();

  // The start check of the logs a run will write (the import log, the anti-avoidance
  // log, each when asked): each could be created now (platform::CheckReplaceable; its
  // folder is created when missing), nothing is created. When one cannot, the run ends
  // as when its creation fails: message kMsgLogCreateFailed naming it, then
  // env::Shutdown. False only when that end returned.
  [[nodiscard]] bool CheckLogsCanBeCreated(bool importLog, bool antiLog);

  // Closes each log that was opened. The logs stay "opened" for PrintLogs. A close that
  // fails ends the run as a failed write does.
  void CloseLogs();

  // When `logOutputSwitch` is "1": prints each log that was opened to PDF and shows it
  // (env::PrintTextFile with the show flag on and the program drive of the archive
  // context as layout drive), the import log first. Returns the PDFs written (Windows
  // form).
  std::vector<std::string> PrintLogs(const std::string& logOutputSwitch);

  // Installs the observer told of every data row written (RowObserver); an empty
  // function removes it. It stays across Reset.
  void SetRowObserver(RowObserver observer) { row_observer_ = std::move(observer); }

  // Inspection: whether the log was opened in this run, and its path (Windows form, ""
  // while not opened).
  bool ImportLogOpened() const { return import_log_.opened; }
  bool AntiLogOpened() const { return anti_log_.opened; }
  const std::string& ImportLogPath() const { return import_log_.path; }
  const std::string& AntiLogPath() const { return anti_log_.path; }

  // Installs the headers' clock; an empty function restores the system clock.
  void SetLogClock(LogClock clock) { clock_ = std::move(clock); }

  // Closes the logs and forgets everything but the clock (a new run).
  void Reset();

 private:
  // One log file of the run.
  struct LogFile {
    const char* base;  // "IMPOR" / "IMPANT"
    bool opened = false;
    bool failed = false;  // could not be created or written: rows are dropped
    std::FILE* file = nullptr;
    std::string path;
  };

  LogFile& LogOfKind(int16_t kind) { return kind >= 100 && kind < 200 ? anti_log_ : import_log_; }
  std::tm Now() const;
  static void WriteFailed(LogFile& log, int error);
  static void CreateFailed(const std::string& path, int error);
  static std::string PathOf(const LogFile& log);
  void WriteLine(LogFile& log, const std::string& line);
  void WriteHeader(LogFile& log, int16_t headerKind);
  void Open(LogFile& log, int16_t headerKind);
  void WriteRow(const PendingRows::Row& row);

  LogFile import_log_{"IMPOR", false, false, nullptr, ""};
  LogFile anti_log_{"IMPANT", false, false, nullptr, ""};
  bool vl_legend_ = false;
  int16_t row_type_ = 0;
  std::string row_simulation_;
  PendingRows pending_;
  // Rows waiting for a group's commit; `unit_row`: a row of a unit of the group.
  struct WaitingRow {
    PendingRows::Row row;
    bool unit_row = false;
  };
  std::vector<WaitingRow> waiting_;
  // Writes the row now, or behind the rows that wait for a group.
  void Emit(PendingRows::Row row);
  LogClock clock_;
  RowObserver row_observer_;
};

}  // namespace run
