// Record buffers and areas: the record sets reached by table number, the field
// operations by dictionary progressive, and the loading and storing of a form's tables.
//
// Every operation that takes a table number reaches the table's record set through
// RecordSetOf(CurrentBuffer(), table), so it also makes that table the current table.
// An unknown table reports once through RecordSetOf and the operation then does nothing
// and answers a neutral value (empty, false, 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/encodings.h"  // RoundTo8, NumberText

namespace archive {

// ---- Registry access (the current buffer of the table's record set) ----

std::string GetRecordImage(int16_t table);
// Reports 90004 (table) first when the image is not empty, its length differs from the
// table's record length and the table has no document part; sets it anyway.
void SetRecordImage(int16_t table, std::string_view image);
// The image padded with NUL bytes or cut to `length`, then set.
void SetRecordImageFitted(int16_t table, std::string_view image, int32_t length);
void ClearRecordImage(int16_t table);

// AreaUpd. Before answering, a merge of the forced fields installed by the register of
// transferred fields may replace the image (see store_hooks.h).
bool IsChanged(int16_t table);
void MarkChanged(int16_t table);
void ClearChanged(int16_t table);
void MarkInsert(int16_t table);
void ClearInsert(int16_t table);

bool HasPosition(int16_t table);  // BtrRecIdx is not 4 NUL bytes
std::string GetRecordPosition(int16_t table);
void SetRecordPosition(int16_t table, std::string_view position);
void ClearRecordPosition(int16_t table);

std::string GetKeyPadre(int16_t table);
void SetKeyPadre(int16_t table, std::string_view value);
std::string GetKeyCustom(int16_t table);
void SetKeyCustom(int16_t table, std::string_view value);
std::string GetKeyMov(int16_t table);
// KeyMov := the number in decimal digits, zero-filled to the length of the last segment
// of key 1 (a longer number keeps all its digits).
void SetKeyMovNumber(int16_t table, int32_t number);
void ClearKeyParts(int16_t table);

int32_t GetBufferLength(int16_t table);
// Bytes of the image at a 1-based position. A range beyond the image is cut (read) or
// ignored beyond the record's end (write); the record length never changes.
std::string GetSubstring(int16_t table, int32_t position, int32_t length);
void SetSubstring(int16_t table, int32_t position, int32_t length, std::string_view text);

// A new record image: "I", then NUL bytes up to the record length, with RecordKey(1)
// written at the first segment of key 1 for the key's total length. The flags and the
// position are left as they were.
void InitNewRecord(int16_t table);
// Writes `text` into the image at segment 01 of key k for the key's total length
// (padded with NUL bytes or cut); for k = 1 the text is RecordKey(1) instead.
void SetKeyValue(int16_t table, int16_t key, std::string_view text);

// Sets UcaseString and NoWriteZero on in every record set; a false flag changes nothing.
void SetTextOptions(bool upper_case, bool no_write_zero);
// Makes n the current buffer and selects it in every record set.
void SelectBuffer(int16_t n);

// ---- Field operations (the current table and the current field descriptor) ----

// The value of the current field: the number (left as the caller set it for text
// types) and the text. Progressive beyond Numcampi: 90004 (table), (0, ""). Unknown
// type: 90055 and the raw text.
void ReadField(double& number, std::string& text);
// Makes field `progressive` of `table` current, reads its number and restores the
// current table.
double ReadFieldNumber(int16_t table, int16_t progressive);
// Writes a value given as a number (numeric types) or a text (text types). A number
// that does not fit an integer type reports 90008 (table, progressive) and changes
// nothing; an unknown type 90055; a progressive beyond Numcampi 90004 (table).
void WriteField(int16_t table, int16_t progressive, double number, std::string_view text);
void WriteFieldText(int16_t table, int16_t progressive, std::string_view text);
// Field base + (group - 1) * group size.
void WriteGroupFieldText(int16_t table, int16_t base_progressive, int16_t group, int16_t group_size,
                         std::string_view text);
// The value checked against the value list of field `progressive` of `table`: a value
// of the list, or a value without list, is returned unchanged; a miss returns the list's
// first entry (90073 with debug messages on); a field without entry in the combo table
// returns the value (90072 with debug messages on unless the table skips the check).
std::string ValidateComboValue(int16_t table, int16_t progressive, int16_t length, std::string_view value);

// ---- A form's tables (FormContext().ColTabDb(), by FormContext().BufState()) ----

// Returns 0 or the status that ended the loop.
[[nodiscard]] int16_t LoadFormTables();
// Reads the table's record by key 1 when its record set holds no position; prepares a
// new record when there is none. Returns the read's status.
[[nodiscard]] int16_t LoadTableRecord(int16_t table);
// Stores the form's tables in list order and stops at the first store that fails.
// Returns 0 or the status of that store; the tables after it are not stored.
[[nodiscard]] int16_t StoreFormTables();
// Act on the current table. Return the record manager's status (0 when nothing was
// written by rule).
[[nodiscard]] int16_t InsertTableRecord();
[[nodiscard]] int16_t UpdateTableRecord();

}  // namespace archive
