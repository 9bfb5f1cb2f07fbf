// The per-record transfer of the export files: every record of ANAGRA, IVADAT, IVA_VB,
// IVA_VI, IVA_AE, IVA_VL and IVA_VP is validated, its declaration looked up in table
// 001 (or, for ANAGRA, created), locked, handed to the routine that writes its data,
// its declaration status record (table 088) stamped, and one row written to the import
// log (the anti-avoidance log for IVA_AE and IVA_VP). A record's failure never stops
// the run: it becomes a row.
//
// The pieces it uses have their own headers: the lookup (declaration_lookup.h), the
// status record (status_record.h), the archive-fault policy (archive_faults.h), the
// run-wide memories (run_memories.h), the old detail records (detail_records.h) and the
// record's unit of work (record_unit.h).
#pragma once

#include <cstdint>
#include <string>

#include "run/record_unit.h"

namespace run {

struct RunContext;
struct RunMemories;
struct RunState;
class OutcomeLogs;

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
  // Transfers the record loaded in the export table `table`, in a unit of work of its
  // own (RecordUnit) that has ended when it returns.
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
  void TransferVl(const Record& record, int16_t number, int16_t regime, bool statusIsNew, bool closed,
                  DeclarationWork& work);
  void CopyTaxpayerXml(const std::string& declarationCode) const;
  bool UsesLocks() const;
  // Locks the current declaration when the run takes locks (`work` locks then); when
  // the lock is refused, writes the busy row, ends the work (DeclarationWork::Finish)
  // and answers false.
  bool LockWhenAsked(const Record& record, int16_t number, DeclarationWork& work);

  // Notes an interrupt request; true once one arrived.
  bool StopRequested();

  RunState& state_;
  RunContext& context_;  // state_.context
  OutcomeLogs& logs_;    // state_.logs
  RunMemories& memories_;
  RecordUnit unit_;  // the current record's
  int64_t run_total_ = 0;
  int64_t records_done_ = 0;
  bool interrupted_ = false;
  // The current ANAGRA record found its declaration only after another workstation
  // created it (CreateDeclaration answered false).
  bool created_elsewhere_ = false;
};

}  // namespace run
