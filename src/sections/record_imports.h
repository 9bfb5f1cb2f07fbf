// The record imports of the detail and anti-avoidance export files. Each works on the
// export record that the run has loaded into its export table's record set and on the
// declaration the run has found (table 001's KeyPadre, the current module). No value
// passes CheckExportField: the module kind never refuses one and the section success
// flag is left alone. The texts of an export record are read upper-cased.
//
// New detail records, stored by the run (the routine does not store):
//
//   TransferVbRecord   IVA_VB (803) -> a new table 012 record
//   TransferViRecord   IVA_VI (804) -> a new table 020 record
//   TransferVpRecord   IVA_VP (807) -> a new table 053 record (key under the table 018
//                      record the run has read)
//
// each: the form context gets BufState 1 and the table list holds only that table; the
// table's buffer is cleared (image, position, changed flag) and the record buffers
// prepare a new record of it (LoadFormTables); then the export values are written.
// Afterwards IsChanged of the table says whether any value was written, and
// StoreFormTables inserts the record.
//   012: offsets 23 (16), 39 (20), 59 (60), 121 (60) texts; 119 (2) a numeric text
//        through PadZeros with length 2 ("7" -> "07", blank stays blank).
//   020: offsets 23 (11), 34 (17) numeric texts; 51 (6) a numeric text through PadZeros
//        with length 6.
//   053: offsets 26 and 28 (2) the plain digits of the number the export text reads as
//        ("05" -> "5"); flags at 30 and 31; amounts read back with two decimals at 32,
//        40, 48, 56, 80, 88, 96, 104, 112 and 122; at 120 field 22 (list integer) from
//        the digit at export offset 163.
//
// Declaration records, prepared, registered and stored here:
//
//   TransferVlRecord       IVA_VL (806) -> table 019 (section L): the amount at offset
//                          232 (read back whole); field 37 is registered.
//   TransferAntiAvoidance  IVA_AE (805) -> tables 023 (section H, with table 024 in the
//                          table list), 019 and 018, in this order:
//       023: the 52 values of the four blocks (first amounts, second amounts and row
//            flags of rows 0 to 3 of blocks 0 to 3, then the four block flags), each
//            group in block and row order, and the amount at offset 300; registered in
//            that order (fields 8, 11, ..., 56; 9, 12, ..., 57; 10, 13, ..., 58; 20, 33,
//            46, 59; then 60). Amounts read back with two decimals.
//       019: the amounts at offsets 142 and 264 (read back whole); fields 25 and 41
//            registered.
//       018: the flag at offset 360; nothing registered.
//
// For each table: the table list holds the table (023: and 024, whose record is read
// first); its buffer is cleared and the declaration's record read by key 1, or a new one
// prepared (BufState 1 when it was missing, else 2); its image is kept as the snapshot
// of the register merge and the force-data flag is set from offset 23 holding "X"
// (tables 019 and 023; off for 018). The values are written and registered (none
// only-if-filled). When the record changed (IsChanged, which merges the user's changes
// back while the register is enabled and the flag is set), the table list is stored
// (StoreFormTables) and, when the store succeeded, "X" is written into the declaration
// status record (table 088, which the run has read and stores afterwards): at offset 70
// for table 019, at offset 64 for tables 023 and 018. An unchanged record is neither
// stored nor marked. A refused store is not marked and ends the import: the tables
// after it are left alone, so that the run can report the refusal and stamp nothing.
// Afterwards the snapshots are dropped and the force-data flag is cleared.
//
// The flags and the register are those of `state`, the run's: the register's source,
// load and enabled switch are set by the caller.
// Every routine leaves the current table as it found it. The detail routines return
// false only when they could not handle the record at all because a record set they
// need is missing; nothing was prepared or written then. The declaration imports
// answer with an ImportResult.
#pragma once

#include <cstdint>

namespace sections {

struct SectionState;

// What a declaration import did.
struct ImportResult {
  bool handled = true;  // false: a record set was missing; nothing was prepared or written
  int16_t status = 0;   // 0, or the record-manager status of the store that was refused
  int16_t table = 0;    // the table whose store was refused
};

bool TransferVbRecord(SectionState& state);
bool TransferViRecord(SectionState& state);
bool TransferVpRecord(SectionState& state);
ImportResult TransferVlRecord(SectionState& state);
ImportResult TransferAntiAvoidance(SectionState& state);

}  // namespace sections
