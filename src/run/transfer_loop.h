// The per-record transfer of the export files: every record of ANAGRA, IVADAT, IVA_VB,
// IVA_VI, IVA_AE, IVA_VL and IVA_VP is validated, its declaration looked up in table
// 001 (or, for ANAGRA, created), locked, handed to the routine that writes its data,
// its declaration status record (table 088) stamped, and one row written to the import
// log (the anti-avoidance log for IVA_AE and IVA_VP). A record's failure never stops
// the run: it becomes a row.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/schema.h"
#include "run/export_files.h"
#include "run/run_context.h"
#include "run/run_state.h"

namespace run {

// The declaration list and the declaration status record.
constexpr int16_t kDeclarationTable = schema::front_page::kTable;
constexpr int16_t kStatusTable = schema::status::kTable;

// ---- Archive faults ----

// Message of a record file the run cannot use: %1 file, %2 table, %3 status. Its style
// ends the program.
constexpr int32_t kMsgArchiveUnusable = 95160;

// Whether a record-manager status says that a record file cannot be used at all
// (missing or damaged, opened exclusively elsewhere beyond the retries, unreadable or
// unwritable, disk full) rather than something about one record: every status but 0,
// 4 (key not found), 5 (duplicate key), 9 (end of file), 80 (conflict) and 84 (record
// held by another user).
bool IsArchiveFault(int16_t status);
// When IsArchiveFault(status): shows kMsgArchiveUnusable for the file of `table` and
// ends the run (exit status 2); nothing after it is written. Otherwise returns.
void StopOnArchiveFault(int16_t status, int16_t table);
// The outcome of a store made for the current export record: true when it stored; a
// fault ends the run (StopOnArchiveFault); any other failure (another user holds the
// record) answers false, and the caller writes the busy row and stamps nothing.
bool StoreSucceeded(int16_t status, int16_t table);
// Opens the record file of every archive table the transfer writes; the first one that
// cannot be used ends the run as above. Called before the first record is read.
void CheckArchiveFiles();

// ---- The two run-wide memories ----

struct RunMemories {
  // Declaration-state memory. Key: declaration code + declaration type (decimal) +
  // simulation marker. Value: the closed flag the declaration had when its IVADAT record
  // was transferred ("" when the status letter was "T" or "M"). The first entry of a key
  // stays.
  std::map<std::string, std::string> declaration_states;
  // Cleared-detail memory: declaration number (4 digits) + source letter ("V", "I",
  // "P") once the declaration's old detail records were deleted in this run.
  std::set<std::string> cleared_details;

  // The remembered closed flag of a key ("" when absent).
  std::string RememberedClosedFlag(const std::string& key) const;
  // Adds the entry unless the key is present.
  void RememberState(const std::string& key, const std::string& closedFlag);

  // Adds a cleared-detail entry; true when it is new (the old records are to be deleted
  // now, in the current record's unit of work).
  bool NoteCleared(const std::string& entry);
  // The current record's unit was taken back, and the deletions with it: the entries it
  // added go too. Then, and at the start of every record, the record has added none.
  void ForgetClearedInUnit();
  void StartUnit() { cleared_in_unit_.clear(); }

 private:
  std::vector<std::string> cleared_in_unit_;
};

// The memory key of a record: declaration code + type as decimal text + the marker as
// a declaration keeps it ("X" for any marker that is not blank, else one blank).
std::string DeclarationStateKey(const std::string& declarationCode, int16_t declarationType,
                                const std::string& simulationMarker);

// ---- Declaration code and lookup key ----

// True when the declaration code is 17 characters long and the tax code in its first
// 16, trimmed of blanks, is not empty and has 11 characters when it starts with a digit,
// 16 otherwise. `kind` := 0 when the trimmed tax code is empty, else 10.
bool IsValidTaxCode(const std::string& declarationCode, int16_t& kind);

// The "~"-separated key text of the table-001 lookup: twelve parts 0, type, 0, 0, 0,
// (empty), (empty), (empty), the simulation marker as a declaration keeps it ("X" for
// any marker that is not blank, rowcopy::SimulationMarkerKey), 0, 0, index.
std::string MakeDeclarationKeyText(int16_t type, int16_t index, const std::string& simulationMarker);

// Packs a key text part by part: parts 1 to 5 and 10 to 12 as 2-byte integers
// (Int16Value: the leading number, rounded), parts 6 and 9 as one character (blank when
// empty), parts 7 and 8 as 8-character day-month-year dates turned year first (8 blanks
// when empty). `first`, `type`, `third` and `fourth`, when not empty, replace parts 1 to
// 4. Missing parts count as empty. The result is the 34-byte prefix of key 22 of table
// 001.
std::string PackDeclarationKey(const std::string& keyText, const std::string& first, const std::string& type,
                               const std::string& third, const std::string& fourth);

// ReadEqual on table 001, key 22, with the packed key followed by the 17-character
// declaration code; the record manager's status (0 = found, the record then stands in
// table 001's record set). `position` receives the record's position when found.
int16_t FindDeclaration(const std::string& keyText, const std::string& declarationCode, std::string& position);

// How a lookup ended.
enum class LookupResult {
  kFound,
  kNotFound,
  kOpenOtherType,     // only an open declaration of another type
  kClosedOtherTypes,  // only closed declarations of other types
};

// Looks the declaration of a record up (type 1..4 given, or 0) and leaves the chosen
// record in table 001's record set, read again by its position, with its number as
// table 001's KeyPadre (also for the two "other type" results, whose record is the
// open one or the last closed one). The closed test reads each hit's status record.
LookupResult LookUpDeclaration(const std::string& declarationCode, int16_t declarationType,
                               const std::string& simulationMarker);

// ---- Detail records ----

// Deletes the declaration's detail records left by earlier transfers: export table 803
// -> table 012 records whose field 12 is 1, 804 -> table 020 records whose field 10 is
// 1, 807 -> every table 053 record. The current table and the detail table's buffer
// (image, position, flags) are as they were afterwards. Returns how many were deleted.
int DeleteDetailRecords(const std::string& declarationNumber, int16_t exportTable);

// ---- The declaration status record (table 088) ----

// Date and time of a stamp: "DDMMYYYY" and "HHMMSS".
struct StampTime {
  std::string date;
  std::string time;
};
StampTime NowStamp();

// Clears `table` (image, position, changed flag), makes it current and reads the
// current declaration's record of it for the current module by key 1, preparing a new
// one when there is none (`isNew` set). Returns the read's status.
int16_t ReadDeclarationRecord(int16_t table, bool& isNew);
// Writes `text` at a 0-based offset of the status record (table 088) in its buffer.
void SetStatusText(int32_t offset, const std::string& text);

// Reads the current declaration's status record (table 001's KeyPadre, current module)
// into a cleared table 088: isNew set when there is none (an empty one is prepared).
void ReadStatusRecord(bool& isNew);
// Offset 49 holds "X".
bool StatusRecordClosed();
// The change stamp: offsets 23, 31, 37 := date, time, the current user's alias.
void StampChange(const StampTime& now);
// The accounting transfer stamp: 404 := "X", 405, 406 := blank, 367, 375 := now, and
// the change stamp; with `transferMark` also offset 70 := "X".
void StampAccountingTransfer(const StampTime& now, bool transferMark);
// The anti-avoidance transfer stamp: 407 := "X", 408, 409 := blank, 1949, 1957 := now,
// and the change stamp.
void StampAntiAvoidanceTransfer(const StampTime& now);
// Offset 179 := "X" when it is blank.
void MarkImportStatusIfBlank();
// Stores the status record: as new when `isNew`, else over the stored one.
int16_t StoreStatusRecord(bool isNew);

// ---- The loop ----

// Runs the export files one at a time, each completely before the next; absent files
// are skipped. Requires the export state 0.
class ExportTransfer {
 public:
  // The run's state and the memories live for the whole run.
  // While it lives, the record manager's group listener writes the rows that wait for
  // their group's commit (recman::SetGroupListener).
  ExportTransfer(RunState& state, RunMemories& memories);
  ~ExportTransfer();
  ExportTransfer(const ExportTransfer&) = delete;
  ExportTransfer& operator=(const ExportTransfer&) = delete;

  // Transfers every record of the export file of `table` (801 to 807). Returns the
  // number of records read. An interrupt request (platform/interrupt.h) stops it
  // between two records, and every later TransferFile reads nothing.
  int64_t TransferFile(int16_t table);

  // The records of all the export files, for the progress line (records done of the
  // whole run); 0 (the default) shows each file's own count.
  void SetRunTotal(int64_t records) { run_total_ = records; }
  // Records read so far by every TransferFile.
  int64_t RecordsDone() const { return records_done_; }
  // Whether an interrupt request stopped the transfer.
  bool Interrupted() const { return interrupted_; }
  // Transfers the record loaded in the export table `table`.
  void TransferRecord(int16_t table);

 private:
  // The row kinds of the record's log.
  struct LogRows {
    int16_t bad_tax_code, type_not_allowed, not_in_archive, type_mismatch, other_user, transferred;
  };
  static const LogRows kImportRows;
  static const LogRows kAntiRows;

  struct Record {
    int16_t table = 0;
    const LogRows* rows = &kImportRows;
    std::string letter;
    std::string code;  // 17 characters
    int16_t type = 0;
    std::string marker;
    std::string remembered_closed;
  };

  void TransferAnagra(const Record& record);
  // Creates the record's declaration; false when the second lookup, made once the new
  // number is reserved, finds that another workstation has created it meanwhile: the
  // unit is then taken back and a new one opened, and the caller looks up again.
  bool CreateDeclaration(const Record& record);
  bool CreatedMeanwhile(const Record& record, int number);
  void UpdateDeclaration(const Record& record);
  void TransferFoundDeclaration(const Record& record);
  void TransferDetail(const Record& record, int16_t number, int16_t regime, bool statusIsNew, bool closed);
  void TransferVl(const Record& record, int16_t number, int16_t regime, bool statusIsNew, bool closed);
  void CopyTaxpayerXml(const std::string& declarationCode) const;
  bool UsesLocks() const { return !context_.TakesNoLocks(); }
  // Ends the record's unit of work (archive::EndTransaction): its held rows then wait
  // for the commit of its group and are written as they are when it committed (or at
  // once when no unit was open), as not saved when it did not (group_commit.h). A unit
  // that cannot commit because of an archive fault ends the run (StopOnArchiveFault).
  void FinishUnit();
  // Locks the current declaration when the run takes locks; when the lock is refused,
  // writes the busy row, releases what is held and answers false.
  bool LockWhenAsked(const Record& record, int16_t number);

  // Notes an interrupt request; true once one arrived.
  bool StopRequested();

  RunState& state_;
  RunContext& context_;  // state_.context
  OutcomeLogs& logs_;    // state_.logs
  RunMemories& memories_;
  int64_t run_total_ = 0;
  int64_t records_done_ = 0;
  bool interrupted_ = false;
  // The current ANAGRA record found its declaration only after another workstation
  // created it (CreateDeclaration answered false).
  bool created_elsewhere_ = false;
};

// The number of the declaration whose record stands in table 001 (offset 12, 4 digits,
// read as a number).
int16_t CurrentDeclarationNumber();

}  // namespace run
