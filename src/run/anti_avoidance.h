// The anti-avoidance import: IVA_AE and IVA_VP records of a declaration that the
// transfer loop has found and locked (when locks are in use). Both report into the
// anti-avoidance log (kinds 101 to 113) and never create a declaration.
//
//   IVA_AE  the declaration may change when it is not closed, or the record's status
//           letter (offset 22, upper-cased) is "T" or "M"; the record's amounts and flags
//           go to tables 023, 019 and 018, registered with source "ANTI"; the status
//           record gets the import status of the letter and the anti-avoidance stamp;
//           row 101.
//   IVA_VP  the declaration may change only when neither its closed flag nor the flag
//           remembered from its IVADAT record is "X"; its table-018 record is made sure,
//           its old table-053 records are deleted once per run, the record becomes one
//           new table-053 record; when that changed anything: mark 64, the stamp, row
//           101; otherwise no row.
// Closed declarations give row 104; a regime outside 1 to 3 gives no row.
#pragma once

#include <cstdint>
#include <string>

namespace sections {
struct SectionState;
}

namespace archive {
class RecordSets;
}

namespace run {

struct RunMemories;
class OutcomeLogs;

// What the transfer loop hands over for one anti-avoidance record. When it is called the
// declaration has been read again into table 001 (its KeyPadre set), its status record
// is in table 088, the current module is 0 and the log's T and S columns are set.
struct AntiAvoidanceRecord {
  int16_t table = 0;                           // 805 (IVA_AE) or 807 (IVA_VP)
  RunMemories* memories = nullptr;             // the cleared-detail memory
  OutcomeLogs* logs = nullptr;                 // where its row goes
  sections::SectionState* sections = nullptr;  // the run's section flags and register
  int16_t declaration_number = 0;
  std::string declaration_code;   // 17 characters
  std::string letter;             // the source letter: "E" or "P"
  int16_t regime = 0;             // table 001 field at offset 74
  bool status_is_new = false;     // the status record was not stored yet
  bool closed = false;            // the status record's closed flag is "X"
  std::string remembered_closed;  // the declaration-state memory's flag (IVA_VP)
};

// Transfers the record and writes its row (or none, as above).
void TransferAntiAvoidanceRecord(const AntiAvoidanceRecord& record);

// The status letter of the anti-avoidance record loaded in export table `table` of
// `records` (offset 22), upper-cased and trimmed; "" when the table has no record set.
std::string AntiAvoidanceStatusLetter(const archive::RecordSets& records, int16_t table);

}  // namespace run
