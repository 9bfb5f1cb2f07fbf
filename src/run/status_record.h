// The declaration status record (table 088): one per declaration and module. It holds
// the closed flag, the import status, the section marks and the stamps of the last
// change and the last transfer. These calls read it, stamp it in its buffer and store it.
#pragma once

#include <cstdint>
#include <string>

#include "archive/schema.h"

namespace run {

constexpr int16_t kStatusTable = schema::status::kTable;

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
// Writes a stamp mark at a 0-based offset: "X" followed by its two blank companions.
void SetStatusStamp(int32_t offset);

// Reads the current declaration's status record (table 001's KeyPadre, current module)
// into a cleared table 088: isNew set when there is none (an empty one is prepared). A
// read that fails with an archive fault ends the run (StopOnArchiveFault).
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

}  // namespace run
