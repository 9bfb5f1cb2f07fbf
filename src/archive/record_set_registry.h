// The record-set registry: one ClsRs per table the program works on, created at start-up
// after the field dictionary is loaded and kept for the whole run, plus the process-wide
// current table, current buffer and current module, and the composition of the key
// under which a table's record for the current declaration and module is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/record_set.h"

namespace archive {

// The 35 tables of the program, in index order: 001, 010, 011, 012, 013, 014, 015, 016,
// 017, 018, 019, 020, 021, 022, 023, 024, 025, 026, 028, 032, 043, 053, 055, 056, 065,
// 070, 088, 181, 801..807.
std::span<const int16_t> StandardTables();

// Creates one record set with two buffers per table (record length and number of fields
// from the field dictionary), makes table 001 (the first table) current with buffer 1
// and selects buffer 1 everywhere. Replaces any record sets opened before.
void OpenRecordSets();
// The same for another list of tables (tests, tools). Duplicates are skipped.
void OpenRecordSets(std::span<const int16_t> tables);
// Releases every record set, the current table and the index. A released set stays in
// memory until the archive state goes, so that a reference still held on the way back
// from a fatal end never dangles; it is no longer reachable through the registry.
void CloseRecordSets();

// table > 0: the record set of that table, made current (current table = table,
// current buffer = bufferNumber) with bufferNumber selected in it. A table that has no
// record set reports message 90042 ("RecordSetOf", table) and yields nullptr, the
// current table and buffer unchanged. table <= 0: as RecordSetAt(bufferNumber,
// position), which leaves the current table alone; nullptr when position <= 0 too.
ClsRs* RecordSetOf(int16_t bufferNumber, int16_t table, int16_t position = 0);
// The record set at the 1-based position of the index with bufferNumber selected; the
// current table is unchanged. nullptr when the position is out of range.
ClsRs* RecordSetAt(int16_t bufferNumber, int16_t position);
// The whole index, in list order; nothing changes.
const std::vector<ClsRs*>& RecordSetIndex();
int16_t RecordSetCount();
// The record set of a table without making it current (nullptr when none).
ClsRs* FindRecordSet(int16_t table);

// The current record set (nullptr when none is open), table and buffer.
ClsRs* CurrentRecordSet();
int16_t CurrentTable();
void SetCurrentTable(int16_t table);
int16_t CurrentBuffer();
void SetCurrentBuffer(int16_t bufferNumber);

// The run's current module: 0 except while an intercalare module is transferred.
int16_t CurrentModule();
void SetCurrentModule(int16_t module);
// The module number as 4 digits, left-padded with zeros ("0000", "0012").
std::string ModuleNumberText();

// The key text of key `keyNumber` of the current table, by the table's file number:
// file 1 the KeyPadre of table 001; files 7 and 12 the table's own KeyPadre; file 14
// ComposedKey(); files 18, 21 and 31 the table number in 3 digits; other files, key 1:
// ComposedKey() followed by KeyMov when the table's key flags have bit 4; other keys "".
std::string RecordKey(int16_t keyNumber);
// The parent's full key (stored as the table's KeyPadre when not empty), then, when the
// table's key flags have bit 2, the custom suffix (stored as KeyCustom): the table
// number in 3 digits ("088" for tables 182, 191, 193, 195, 197, 199, 201), "D" in front
// for files 71 and 77, followed by the 4-digit module number except for files 24, 25,
// 26, 30, 33, 36, 61 and 62.
std::string ComposedKey();

// The table number in 3 digits ("011"); larger numbers keep all their digits.
std::string TableNumberText(int table);

}  // namespace archive
