/*
 * Reads and writes the record images held by the record sets of the current buffer, and loads and
 * stores a form's tables through the record files. Select turns each table number into its record
 * set in the current buffer. Field operations convert between numbers or text and the fixed-width
 * encoding of each field type, then mark the set as changed and inserted. LoadFormTables and
 * StoreFormTables walk the form context's table list according to its buffer state.
 */
#include "archive/record_buffers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "archive/context.h"
#include "archive/current_table_guard.h"
#include "archive/dictionary.h"
#include "archive/form_context.h"
#include "archive/notify.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set_registry.h"
#include "archive/store_hooks.h"

namespace archive {
namespace {

// Select is called for its effect on the current table as well as for its result. That is why it
// is called again after calls that may leave another table current.
ClsRs* Select(int16_t table) { return RecordSetOf(CurrentBuffer(), table); }

std::string Text(int value) { return std::to_string(value); }

// The tables of the form up to the first table number 0.
std::vector<int16_t> FormTables() {
  std::vector<int16_t> tables;
  for (int16_t table : FormContext().ColTabDb()) {
    if (table == 0) break;
    tables.push_back(table);
  }
  return tables;
}

// Overwrites image bytes from a 0-based offset, the image first padded with NUL bytes
// to the record length; nothing is written past the record's end.
void Overlay(std::string& image, size_t record_length, size_t offset, std::string_view bytes) {
  if (image.size() < record_length) image.resize(record_length, '\0');
  if (offset >= record_length) return;
  size_t n = std::min(bytes.size(), record_length - offset);
  image.replace(offset, n, bytes.substr(0, n));
}

// Segment 01 of key k of the table's file and the key's total length.
bool KeyPlacement(int16_t table, int16_t key, int16_t& position, int16_t& length) {
  int file = TableFile(table);
  for (const KeyDescriptor& segment : KeySegments(file, key)) {
    if (segment.SegmentNumber() == 1) {
      position = segment.Position();
      length = static_cast<int16_t>(KeyLength(file, key));
      return true;
    }
  }
  return false;
}

void WriteKeyText(int16_t table, int16_t key, const std::string& text) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  int16_t position = 0;
  int16_t length = 0;
  // If key placement is unknown or its position is below 1, the image is left unchanged.
  if (!KeyPlacement(table, key, position, length) || position < 1) return;
  // The text is cut or padded with NULs to the key length. For example, length 6 and text "AB"
  // give "AB" followed by four NULs.
  std::string fitted = text.substr(0, static_cast<size_t>(std::max<int16_t>(length, 0)));
  fitted.resize(static_cast<size_t>(std::max<int16_t>(length, 0)), '\0');
  std::string image = record_set->Value();
  Overlay(image, static_cast<size_t>(record_set->RecordLength()), static_cast<size_t>(position - 1), fitted);
  record_set->Value(image);
}

// Field types 1, 2, 4, 10, 11 and 12 hold their bytes as text. WriteField uses this test to tell
// an unknown type from a text type.
bool IsTextType(int16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 10:
    case 11:
    case 12:
      return true;
    default:
      return false;
  }
}

// Integer conversion of a number: half to even; false when it does not fit.
bool RoundToInteger(double value, double lo, double hi, int64_t& out) {
  if (!std::isfinite(value)) return false;
  // nearbyint uses the current rounding mode, which is half to even by default: 2.5 gives 2 and
  // 3.5 gives 4.
  double rounded = std::nearbyint(value);
  // The range is checked on the rounded value. In a 16-bit field, 32767.4 rounds to 32767 and
  // fits; 32767.6 rounds to 32768 and fails.
  if (rounded < lo || rounded > hi) return false;
  out = static_cast<int64_t>(rounded);
  return true;
}

std::string Trimmed(std::string_view text) {
  // The count of 2 makes the NUL part of the set, so both blanks and NULs are trimmed from both
  // ends. An all-blank text gives "".
  size_t begin = text.find_first_not_of(" \0", 0, 2);
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \0", std::string_view::npos, 2);
  return std::string(text.substr(begin, end - begin + 1));
}

// A value of a list shown as text, by the list's field type.
std::string ValueShown(int16_t type, const std::string& value) {
  switch (type) {
    case 6:
      return NumberText(CVI(value));
    case 7:
      return NumberText(CVS(value));
    case 8:
      return NumberText(RoundTo8(CVD(value)));
    case 9:
      return NumberText(CVL(value));
    case 28:
      return NumberText(CVD(value));
    default:
      return value;
  }
}

// Same parent: the parent parts of both keys (of the current table), NUL bytes read as
// blanks because the record manager stores blanks where a key segment had NUL bytes.
bool SameParent(const std::string& a, const std::string& b, int16_t key) {
  return NulToBlank(ParentPart(a, key)) == NulToBlank(ParentPart(b, key));
}

std::string PaddedKey(std::string key, int16_t table, int16_t key_number) {
  // Padding or cutting with NULs to the key length lets the key compare byte for byte with a key
  // read back. A negative key length gives an empty key.
  key.resize(static_cast<size_t>(std::max(KeyLength(TableFile(table), key_number), 0)), '\0');
  return key;
}

}  // namespace

// ---- Registry access ----

std::string GetRecordImage(int16_t table) {
  // Returns empty text when the table has no record set in the current buffer.
  ClsRs* record_set = Select(table);
  return record_set ? record_set->Value() : "";
}

void SetRecordImage(int16_t table, std::string_view image) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  // A non-empty image whose length differs from the table length raises 90004, unless the table
  // has a variable part. The image is stored either way.
  if (!image.empty() && image.size() != static_cast<size_t>(std::max<int16_t>(TableLength(table), 0)) &&
      !HasVariablePart(table))
    RaiseMessage(90004, {Text(table)});
  record_set->Value(image);
}

void SetRecordImageFitted(int16_t table, std::string_view image, int32_t length) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  // The image is cut or padded with NULs to `length`; a negative length stores an empty image.
  std::string fitted(image.substr(0, static_cast<size_t>(std::max(length, 0))));
  fitted.resize(static_cast<size_t>(std::max(length, 0)), '\0');
  record_set->Value(fitted);
}

void ClearRecordImage(int16_t table) {
  if (ClsRs* record_set = Select(table)) record_set->Value("");
}

bool IsChanged(int16_t table) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return false;
  // Forced fields are merged into the image before the changed flag is read, and the merged result
  // replaces the stored image.
  if (std::optional<std::string> merged = MergeForcedFields(table)) {
    record_set = Select(table);  // the merge may have moved the current table
    record_set->Value(*merged);
  }
  return record_set->AreaUpd();
}

void MarkChanged(int16_t table) {
  if (ClsRs* record_set = Select(table)) record_set->AreaUpd(true);
}
void ClearChanged(int16_t table) {
  if (ClsRs* record_set = Select(table)) record_set->AreaUpd(false);
}
void MarkInsert(int16_t table) {
  if (ClsRs* record_set = Select(table)) record_set->AreaIns(true);
}
void ClearInsert(int16_t table) {
  if (ClsRs* record_set = Select(table)) record_set->AreaIns(false);
}

bool HasPosition(int16_t table) {
  ClsRs* record_set = Select(table);
  // A position equal to NoRecordPosition means the record was never read or stored.
  return record_set != nullptr && record_set->BtrRecIdx() != NoRecordPosition();
}
std::string GetRecordPosition(int16_t table) {
  ClsRs* record_set = Select(table);
  return record_set ? record_set->BtrRecIdx() : NoRecordPosition();
}
void SetRecordPosition(int16_t table, std::string_view position) {
  if (ClsRs* record_set = Select(table)) record_set->BtrRecIdx(position);
}
void ClearRecordPosition(int16_t table) {
  if (ClsRs* record_set = Select(table)) record_set->BtrRecIdx(NoRecordPosition());
}

std::string GetKeyPadre(int16_t table) {
  ClsRs* record_set = Select(table);
  return record_set ? record_set->KeyPadre() : "";
}
void SetKeyPadre(int16_t table, std::string_view value) {
  if (ClsRs* record_set = Select(table)) record_set->KeyPadre(value);
}
std::string GetKeyCustom(int16_t table) {
  ClsRs* record_set = Select(table);
  return record_set ? record_set->KeyCustom() : "";
}
void SetKeyCustom(int16_t table, std::string_view value) {
  if (ClsRs* record_set = Select(table)) record_set->KeyCustom(value);
}
std::string GetKeyMov(int16_t table) {
  ClsRs* record_set = Select(table);
  return record_set ? record_set->KeyMov() : "";
}

void SetKeyMovNumber(int16_t table, int32_t number) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  int16_t last_length = 0;
  int16_t segment_count = 0;
  // Only the last segment length is used here, as the minimum width of the number.
  KeyOneLayout(table, last_length, segment_count);
  // The magnitude is taken in 64 bits, so negating the most negative 32-bit value cannot overflow.
  int64_t magnitude = number < 0 ? -static_cast<int64_t>(number) : number;
  std::string digits = std::to_string(magnitude);
  // For example, a last length of 6 with -42 gives "-000042": the sign goes in front of the
  // padding. A number with more digits than the width is kept whole.
  if (digits.size() < static_cast<size_t>(std::max<int16_t>(last_length, 0)))
    digits.insert(0, static_cast<size_t>(last_length) - digits.size(), '0');
  record_set->KeyMov(number < 0 ? "-" + digits : digits);
}

void ClearKeyParts(int16_t table) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  record_set->KeyPadre("");
  record_set->KeyCustom("");
  record_set->KeyMov("");
}

int32_t GetBufferLength(int16_t table) {
  ClsRs* record_set = Select(table);
  return record_set ? record_set->LenBuffer() : 0;
}

std::string GetSubstring(int16_t table, int32_t position, int32_t length) {
  ClsRs* record_set = Select(table);
  // Position is 1-based. A start past the end of the image gives "", and substr stops at the end
  // of the image.
  if (record_set == nullptr || position < 1 || length <= 0) return "";
  std::string image = record_set->Value();
  size_t start = static_cast<size_t>(position - 1);
  if (start >= image.size()) return "";
  return image.substr(start, static_cast<size_t>(length));
}

void SetSubstring(int16_t table, int32_t position, int32_t length, std::string_view text) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr || position < 1 || length <= 0) return;
  std::string image = record_set->Value();
  // At most `length` bytes are written. A shorter text overwrites only its own bytes and leaves
  // the rest of the span as it was.
  std::string_view bytes = text.substr(0, static_cast<size_t>(length));
  Overlay(image, static_cast<size_t>(record_set->RecordLength()), static_cast<size_t>(position - 1), bytes);
  record_set->Value(image);
}

void InitNewRecord(int16_t table) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  // A new image is the byte "I" followed by NULs up to the record length (at least 1 byte). Key 1
  // is then written from RecordKey(1).
  std::string image = "I";
  image.resize(static_cast<size_t>(std::max<int16_t>(record_set->RecordLength(), 1)), '\0');
  record_set->Value(image);
  WriteKeyText(table, 1, RecordKey(1));
}

void SetKeyValue(int16_t table, int16_t key, std::string_view text) {
  if (Select(table) == nullptr) return;
  // Key 1 always takes RecordKey(1), whatever `text` holds; every other key takes the given text.
  WriteKeyText(table, key, key == 1 ? RecordKey(1) : std::string(text));
}

void SetTextOptions(bool upper_case, bool no_write_zero) {
  for (ClsRs* record_set : RecordSetIndex()) {
    // Options are only switched on here; passing false leaves each set's setting as it was.
    if (upper_case) record_set->UcaseString(true);
    if (no_write_zero) record_set->NoWriteZero(true);
  }
}

void SelectBuffer(int16_t n) {
  // The current buffer and every record set's buffer number are set together, so later Select
  // calls resolve within the same buffer.
  SetCurrentBuffer(n);
  for (ClsRs* record_set : RecordSetIndex()) record_set->NumBuffer(n);
}

// ---- Field operations ----

void ReadField(double& number, std::string& text) {
  int16_t table = CurrentTable();
  ClsRs* record_set = CurrentRecordSet();
  const FieldDescriptorInfo& field = CurrentFieldDescriptor();
  // A field number beyond the set's field count raises 90004 and gives 0 and "".
  if (record_set == nullptr || field.progressive > record_set->Numcampi()) {
    RaiseMessage(90004, {Text(table)});
    number = 0;
    text.clear();
    return;
  }
  if (field.length == 0) {
    number = 0;
    text.clear();
    return;
  }
  int16_t offset = static_cast<int16_t>(field.offset);
  text = record_set->GetDato(offset, field.type, field.length);
  switch (field.type) {
    case 1:
    case 2:
    case 4:
    case 10:
    case 11:
    case 12:
      return;
    case 6:
      number = CVI(text);
      break;
    case 7:
    case 8: {
      double value = field.type == 7 ? static_cast<double>(CVS(text)) : CVD(text);
      // Only finite values that are not whole numbers are rounded: first to the field's decimals,
      // then by RoundTo8. Whole values are passed through unchanged.
      if (std::isfinite(value) && value != std::trunc(value)) value = RoundTo8(DecimalRound(value, field.decimals));
      number = value;
      break;
    }
    case 9:
      number = CVL(text);
      break;
    case 28:
      number = CVD(text);
      break;
    default:
      // An unknown type raises 90055 and returns the field's bytes as a memo through CampoMemo.
      RaiseMessage(90055, {Text(field.type)});
      text = record_set->CampoMemo(offset, field.length);
      return;
  }
  // Numeric fields also give their text form, and zero gives empty text rather than "0".
  text = number != 0 ? NumberText(number) : "";
}

double ReadFieldNumber(int16_t table, int16_t progressive) {
  // The guard restores the previous current table when this function returns, following its
  // restore mode.
  CurrentTableGuard keep(CurrentTableGuard::Restore::kRecordSetWhenOpen);
  double number = 0;
  std::string text;
  if (Select(table) != nullptr) {
    // FieldDescriptor selects the field that ReadField then reads. A table with no record set
    // gives 0.
    FieldDescriptor(progressive);
    ReadField(number, text);
  }
  return number;
}

void WriteField(int16_t table, int16_t progressive, double number, std::string_view text) {
  ClsRs* record_set = Select(table);
  if (record_set == nullptr) return;
  FieldDescriptor(progressive);
  // This is a copy, so the values used below stay those of `progressive` even if a later call
  // selects another descriptor.
  const FieldDescriptorInfo field = CurrentFieldDescriptor();
  // Checked first: a field beyond the table has no type to convert to.
  if (progressive > record_set->Numcampi()) {
    RaiseMessage(90004, {Text(table)});
    return;
  }

  std::string value;
  int64_t integer = 0;
  bool known_type = true;
  switch (field.type) {
    case 6:
      // Integer types are rounded half to even and then range-checked. For example, 40000 for a
      // type 6 field raises 90008 and nothing is written.
      if (!RoundToInteger(number, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), integer)) {
        RaiseMessage(90008, {Text(table), Text(progressive)});
        return;
      }
      value = MKI(static_cast<int16_t>(integer));
      break;
    case 7:
      // A single accepts any finite number up to float's largest magnitude. A larger number, an
      // infinity or NaN raises 90008.
      if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
        RaiseMessage(90008, {Text(table), Text(progressive)});
        return;
      }
      value = MKS(static_cast<float>(number));
      break;
    case 8:
      // Type 8 is stored rounded to 8 decimals; type 28 is stored as given.
      value = MKD(RoundTo8(number));
      break;
    case 9:
      if (!RoundToInteger(number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), integer)) {
        RaiseMessage(90008, {Text(table), Text(progressive)});
        return;
      }
      value = MKL(static_cast<int32_t>(integer));
      break;
    case 28:
      value = MKD(number);
      break;
    default:
      if (!IsTextType(field.type)) {
        RaiseMessage(90055, {Text(field.type)});
        known_type = false;
      }
      // Text types, and unknown types after message 90055, take `text`. An unknown type then stops
      // at the next check without writing anything.
      value = std::string(text);
      break;
  }

  if (field.length == 0 || !known_type) return;
  // The value is padded with blanks or cut to the field length. For example, "AB" in a 5-byte
  // field becomes "AB   ".
  value.resize(field.length, ' ');
  int16_t offset = static_cast<int16_t>(field.offset);
  // If the new value equals the stored one, the record and its flags are left alone.
  if (value == record_set->GetDato(offset, field.type, field.length)) return;
  // Coded fields are checked against their value list, which may replace the value with the list's
  // first entry.
  if (field.IsCoded()) value = ValidateComboValue(table, progressive, field.length, value);
  record_set = Select(table);  // a value-list message must not leave another table current
  FieldValue converted;
  // The bytes are decoded back into a number for LetDato. The number passed on is exactly what the
  // encoding holds, for example the rounded integer or the single-precision value.
  switch (field.type) {
    case 6:
      converted = static_cast<double>(CVI(value));
      break;
    case 7:
      converted = static_cast<double>(CVS(value));
      break;
    case 8:
    case 28:
      converted = CVD(value);
      break;
    case 9:
      converted = static_cast<double>(CVL(value));
      break;
    default:
      converted = value;
      break;
  }
  record_set->LetDato(offset, converted, field.type, field.length, field.decimals);
  // Every write that gets this far marks the set both changed and inserted.
  record_set->AreaUpd(true);
  record_set->AreaIns(true);
}

void WriteFieldText(int16_t table, int16_t progressive, std::string_view text) {
  WriteField(table, progressive, 0, text);
}

void WriteGroupFieldText(int16_t table, int16_t base_progressive, int16_t group, int16_t group_size,
                         std::string_view text) {
  // For example, base 10, group 3 and group size 4 give field 10 + 2 × 4 = 18.
  WriteField(table, static_cast<int16_t>(base_progressive + (group - 1) * group_size), 0, text);
}

std::string ValidateComboValue(int16_t table, int16_t progressive, int16_t length, std::string_view value) {
  std::string given(value);
  // If the table has no file or the combo table is empty, the value is kept without a check.
  if (TableFile(table) == 0 || ComboTable().empty()) return given;
  const ComboEntry* entry = FindCombo(table, progressive);
  if (entry == nullptr) {
    // A field without a combo entry keeps its value. Message 90072 appears only with debug
    // messages on and when the table is not exempt.
    if (!SkipComboCheck(table) && Context().debug_messages) RaiseMessage(90072, {Text(progressive), Text(table)});
    return given;
  }
  if (!entry->has_value_list || length <= 0) return given;
  const std::string& list = entry->value_list;
  if (list.empty()) return given;  // no entry to fall back on: keep the value
  // The list holds entries of `length` bytes, back to back. For example, length 2 and the list "A
  // B C " hold "A ", "B " and "C ".
  for (size_t at = 0; at < list.size(); at += static_cast<size_t>(length))
    if (list.compare(at, static_cast<size_t>(length), given) == 0) return given;
  if (Context().debug_messages)
    RaiseMessage(90073, {Trimmed(entry->second_description), entry->key.substr(0, 4) + "." + Trimmed(entry->code),
                         Trimmed(entry->description), ValueShown(entry->field_type, given)});
  // A value not found in the list is replaced by the list's first entry. The debug message shows
  // the rejected value formatted by its field type.
  return list.substr(0, static_cast<size_t>(length));
}

// ---- A form's tables ----

int16_t LoadTableRecord(int16_t table) {
  ClsRs* record_set = Select(table);
  // If there is no record set, or the set already holds a position, nothing is read and 0 is
  // returned.
  if (record_set == nullptr || HasPosition(table)) return 0;
  int file = TableFile(table);
  bool was_open = IsFileOpen(file);
  // The file is opened only for this read and closed afterwards. A file the caller already had
  // open stays open.
  if (!was_open) (void)OpenTableFile();  // reported; the read below answers for it
  std::string position;
  std::string key_back;
  // Any failed read, including not found, starts a new record image instead. The status is still
  // returned.
  int16_t status = ReadEqual(position, 1, RecordKey(1), key_back);
  if (status != 0)
    InitNewRecord(table);
  else
    SetRecordPosition(table, position);
  if (!was_open) {
    // The table is made current again before the close, so the close acts on this table's file.
    Select(table);
    (void)CloseTableFile();
  }
  return status;
}

int16_t LoadFormTables() {
  ClsFrm& form = FormContext();
  std::vector<int16_t> tables = FormTables();
  int16_t state = form.BufState();
  // State 1 means new records: every table is initialised without reading. Any state other than 2
  // or 4 raises 90043 and loads nothing.
  if (state == 1) {
    for (int16_t table : tables) InitNewRecord(table);
    return 0;
  }
  if (state != 2 && state != 4) {
    RaiseMessage(90043, {Text(state)});
    return 0;
  }
  if (tables.empty()) return 0;
  int16_t main_table = tables.front();
  bool movement = IsMovementTable(main_table);
  // Direct loading applies when the main table is a movement table whose key flags have the bit of
  // value 8 set.
  bool direct_movement = movement && (KeyFlags(main_table) & 8) != 0;
  for (int16_t table : tables) {
    ClsRs* record_set = Select(table);
    if (record_set == nullptr) continue;
    std::string key = RecordKey(1);
    std::string position;
    std::string key_back;
    if (direct_movement) {
      // The image is saved, so a failed read puts the buffer back as it was. The first failure
      // ends the load, and the later tables are not loaded.
      std::string saved = record_set->Value();
      int16_t status = HasPosition(table) ? ReadDirect(GetRecordPosition(table), 1, key_back)
                                          : ReadEqual(position, 1, key, key_back);
      record_set = Select(table);
      if (status != 0) {
        record_set->Value(saved);
        return status;
      }
      if (!position.empty()) SetRecordPosition(table, position);
      continue;
    }
    if (HasPosition(table)) continue;
    // A movement table looks up key 1 greater-or-equal and accepts a record with the same parent
    // part. Any other table needs the exact padded key.
    int16_t status = movement ? KeyGreaterOrEqual(1, key, key_back) : KeyEqual(1, key, key_back);
    Select(table);
    std::string padded = PaddedKey(key, table, 1);
    bool different = status == 0 && (movement ? !SameParent(key_back, padded, 1) : key_back != padded);
    // If there is no record, or the record belongs to another parent, a new record is created and
    // inserted at once. A failed lookup still ends the load with its status after that insert.
    if (status != 0 || different) {
      InitNewRecord(table);
      Select(table);
      (void)InsertTableRecord();  // reported; the next tables are loaded all the same
      if (status != 0) return status;
      continue;
    }
    // The found record is then read to learn its position.
    status = movement ? ReadGreaterOrEqual(position, 1, key, key_back) : ReadEqual(position, 1, key, key_back);
    if (status != 0) return status;
    SetRecordPosition(table, position);
  }
  return 0;
}

int16_t StoreFormTables() {
  ClsFrm& form = FormContext();
  std::vector<int16_t> tables = FormTables();
  if (tables.empty()) return 0;
  int16_t state = form.BufState();
  // Only state 1 (new) and state 2 store anything; any other state returns 0 at once.
  if (state != 1 && state != 2) return 0;
  // Every table is asked, so that every table's forced fields are merged.
  bool any_changed = false;
  for (int16_t table : tables) any_changed = IsChanged(table) || any_changed;
  int16_t main_table = tables.front();
  // A new form whose main table is 1 or 2 is stored even when no field changed.
  bool store = any_changed || (state == 1 && (main_table == 2 || main_table == 1));
  if (!store) return 0;
  // The first refused store ends the form's store: the tables after it (the status
  // record, say) must not record a change whose data did not reach the archive.
  for (int16_t table : tables) {
    if (Select(table) == nullptr) continue;
    // In a new form every table is inserted, except table 1, which is updated.
    int16_t status = (state == 1 && table != 1) ? InsertTableRecord() : UpdateTableRecord();
    if (status != 0) return status;
  }
  return 0;
}

int16_t InsertTableRecord() {
  int16_t state = FormContext().BufState();
  // States 4 and 999 report success without storing anything.
  if (state == 4 || state == 999) return 0;
  int16_t table = CurrentTable();
  if (Select(table) == nullptr) return 0;
  // FillKeyFields can leave another table current, so Select is called again before the insert.
  FillKeyFields();
  ClsRs* record_set = Select(table);
  std::string position;
  std::string key_back;
  int16_t status = InsertRecord(position, 1, key_back);
  record_set = Select(table);
  // The position is kept only on success, but the changed flag is cleared either way.
  if (status == 0) record_set->BtrRecIdx(position);
  record_set->AreaUpd(false);
  return status;
}

int16_t UpdateTableRecord() {
  // State 4 stores nothing.
  if (FormContext().BufState() == 4) return 0;
  int16_t table = CurrentTable();
  if (Select(table) == nullptr) return 0;
  FillKeyFields();
  ClsRs* record_set = Select(table);
  if (!HasPosition(table)) {
    // A changed record that was never stored cannot be updated: say so rather than
    // dropping the change silently.
    RaiseMessage(90005, {Text(table)});
    // Only a changed record with no position fails, with kInvalidPositioning; an unchanged one
    // gives 0 after the message.
    return record_set->AreaUpd() ? recman::status::kInvalidPositioning : 0;
  }
  std::string position = record_set->BtrRecIdx();
  // The record is read again by its position to check the stored key. The buffer's own image is
  // saved and put back, because the read loads the stored record into it.
  std::string saved = record_set->Value();
  std::string key_back;
  int16_t status = ReadDirect(position, 1, key_back);
  record_set = Select(table);
  std::string stored_key = status == 0 ? KeyValueOf(1) : "";
  record_set->Value(saved);
  if (status != 0) return status;
  // If the stored record's parent part differs from the buffer's key, 90001 is raised, but the
  // update still goes ahead.
  if (!SameParent(stored_key, PaddedKey(RecordKey(1), table, 1), 1)) RaiseMessage(90001, {Text(table)});
  Select(table);
  status = UpdateRecord(position, 1, key_back);
  // The changed flag is cleared whatever the update's status.
  Select(table)->AreaUpd(false);
  return status;
}

}  // namespace archive
