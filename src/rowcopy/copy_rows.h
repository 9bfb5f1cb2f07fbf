// The one engine that copies export fields into archive records, described as data. A
// mapping is an array of CopyRow that reads like the mapping table it comes from, one
// row per field, built with the functions below:
//
//   constexpr CopyRow kAlways[] = {
//       Flag(129, 19, 122, 17),
//       Text(130, 24, 20, 123, 18),
//       NumericText(154, 7, 21, 147, 19),
//       Amount(172, 12, 23, 165, 21, kWholeAmount),
//       Amount(263, 12, 33, 212, 29, kWholeAmount).Accumulating(),
//       ListInteger(220, 2, 27, 197, 25),
//       Amount(1054, 12, 106, 58, 13, kWholeAmount).OptionRow(),
//       ConstantInteger(221, 1),
//       Row(anagra::SIMULATION, front::SIMULATION, CopyKind::kSimulationMarker),
//   };
//
// The context says what the rows read and write: the export record set, the archive
// record set, the bases rows of a repeated group are relative to, whether every value
// taken from an export field passes CheckExportField with that field just before it is
// written (an accumulated amount: the sum), and the flag a refused value clears.
// Constants are written as given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/schema.h"
#include "rowcopy/export_check.h"

namespace archive {
class ClsRs;
}

namespace rowcopy {

enum class CopyKind : uint8_t {
  kText,               // CampoString, destination length, cut or blank-padded
  kTextKeepCase,       // as kText, the source read without upper-casing
  kLeftTrimmedText,    // as kText, the source's leading blanks removed first
  kNumericText,        // CampoString with bNumAscii: a zero is stored as blanks
  kNumberAsText,       // numeric text of the number the export text reads as ("07" -> "7")
  kPaddedNumericText,  // numeric text through PadZeros to the destination length
  kFlag,               // one character through NormaliseFlag: "X" or blank
  kSimulationMarker,   // the source through SimulationMarkerKey: "X" unless blank
  kAmount,             // CampoDouble of the leading number ("." decimal, blank 0), unrounded
  kInteger,            // CampoInteger of the number, made an integer by the context's rule
  kListInteger,        // as kInteger, through CampoComboInteger (value-list check)
  kListCharacter,      // one source character through CampoComboString under the field
  kSubjectType,        // as kListInteger (fraction dropped), a value above 1 becomes 0
  kRegimeCode,         // "0", "1", "2" give 1, 2, 3, any other text 1; as kListInteger
  kDeclarationType,    // no source: the context's declaration type (0 gives 1) as
                       // kListInteger; a value that reads back as 0 is replaced by 1
  kConstantInteger,    // CampoInteger of the row's constant
  kConstantText,       // CampoString of the row's constant text
};

// Read-back decimals of amounts (iDec of CampoDouble; bAllDecimali is always false).
constexpr int16_t kWholeAmount = 0;  // a stored fraction reads back as its integer part
constexpr int16_t kTwoDecimals = 3;  // a stored value reads back with two decimals

struct CopyRow {
  int16_t exportOffset = 0;  // 0-based offset in the export record
  int16_t exportLength = 0;  // 0: the row has no export source
  int16_t exportField = 0;  // progressive of the export field (0: none, constants)
  int16_t destOffset = 0;   // 0-based offset in the archive record
  int16_t destField = 0;    // destination progressive (value lists, registration; 0 none)
  CopyKind kind = CopyKind::kText;
  int16_t destLength = 0;              // texts: destination length; 2 for the integers
  int16_t decimals = 0;                // amounts: iDec
  bool accumulate = false;             // amount added to the stored value when accumulating
  bool option = false;                 // copied only under the option-row condition
  int16_t constant = 0;                // kConstantInteger
  std::string_view constantText = {};  // kConstantText

  // The row marked as an accumulate row (amounts only).
  constexpr CopyRow Accumulating() const {
    CopyRow row = *this;
    row.accumulate = true;
    return row;
  }
  // The row marked as an option row.
  constexpr CopyRow OptionRow() const {
    CopyRow row = *this;
    row.option = true;
    return row;
  }
};

// ---- Row builders (export offset, export length, export field -> dest offset, dest field) ----

// A row of any kind copied from the export record.
constexpr CopyRow ExportRow(CopyKind kind, int16_t exportOffset, int16_t exportLength, int16_t exportField,
                            int16_t destOffset, int16_t destField, int16_t destLength) {
  CopyRow row;
  row.exportOffset = exportOffset;
  row.exportLength = exportLength;
  row.exportField = exportField;
  row.destOffset = destOffset;
  row.destField = destField;
  row.kind = kind;
  row.destLength = destLength;
  return row;
}

// destLength 0 takes the export length.
constexpr CopyRow Text(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                       int16_t destField, int16_t destLength = 0) {
  return ExportRow(CopyKind::kText, exportOffset, exportLength, exportField, destOffset, destField,
                   destLength == 0 ? exportLength : destLength);
}

constexpr CopyRow NumericText(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                              int16_t destField, int16_t destLength = 0) {
  CopyRow row = Text(exportOffset, exportLength, exportField, destOffset, destField, destLength);
  row.kind = CopyKind::kNumericText;
  return row;
}

// A numeric text written back as the plain digits of the number it reads as (leading
// number, "." as separator): "07" is written "7", a blank or zero text as blanks.
constexpr CopyRow NumberAsText(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                               int16_t destField, int16_t destLength = 0) {
  CopyRow row = Text(exportOffset, exportLength, exportField, destOffset, destField, destLength);
  row.kind = CopyKind::kNumberAsText;
  return row;
}

// A numeric text through PadZeros with the destination length: "7" is written "07" in a
// two-character field, a blank text stays blank (and, as any numeric text, a zero is
// stored as blanks).
constexpr CopyRow PaddedNumericText(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                                    int16_t destField, int16_t destLength = 0) {
  CopyRow row = Text(exportOffset, exportLength, exportField, destOffset, destField, destLength);
  row.kind = CopyKind::kPaddedNumericText;
  return row;
}

// One export character into a one-character destination.
constexpr CopyRow Flag(int16_t exportOffset, int16_t exportField, int16_t destOffset, int16_t destField) {
  CopyRow row = Text(exportOffset, 1, exportField, destOffset, destField, 1);
  row.kind = CopyKind::kFlag;
  return row;
}

constexpr CopyRow Amount(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                         int16_t destField, int16_t decimals) {
  CopyRow row = ExportRow(CopyKind::kAmount, exportOffset, exportLength, exportField, destOffset, destField, 8);
  row.decimals = decimals;
  return row;
}

constexpr CopyRow Integer(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                          int16_t destField) {
  return ExportRow(CopyKind::kInteger, exportOffset, exportLength, exportField, destOffset, destField, 2);
}

// destField is required: the value list is the one of that field of the section table.
constexpr CopyRow ListInteger(int16_t exportOffset, int16_t exportLength, int16_t exportField, int16_t destOffset,
                              int16_t destField) {
  CopyRow row = Integer(exportOffset, exportLength, exportField, destOffset, destField);
  row.kind = CopyKind::kListInteger;
  return row;
}

// destField only names the field for registration (0: not registered).
constexpr CopyRow ConstantInteger(int16_t destOffset, int16_t value, int16_t destField = 0) {
  CopyRow row;
  row.destOffset = destOffset;
  row.destField = destField;
  row.kind = CopyKind::kConstantInteger;
  row.destLength = 2;
  row.constant = value;
  return row;
}

constexpr CopyRow ConstantText(int16_t destOffset, int16_t destLength, std::string_view text, int16_t destField = 0) {
  CopyRow row;
  row.destOffset = destOffset;
  row.destField = destField;
  row.kind = CopyKind::kConstantText;
  row.destLength = destLength;
  row.constantText = text;
  return row;
}

// ---- The same rows over the dictionary's fields (export field -> destination field) ----
// Offsets, lengths and progressives come from the schema; a text's destination length is
// its field's.

constexpr CopyRow Text(schema::Field from, schema::Field to) {
  return Text(from.offset, from.length, from.number, to.offset, to.number, to.length);
}
constexpr CopyRow NumericText(schema::Field from, schema::Field to) {
  return NumericText(from.offset, from.length, from.number, to.offset, to.number, to.length);
}
constexpr CopyRow NumberAsText(schema::Field from, schema::Field to) {
  return NumberAsText(from.offset, from.length, from.number, to.offset, to.number, to.length);
}
constexpr CopyRow PaddedNumericText(schema::Field from, schema::Field to) {
  return PaddedNumericText(from.offset, from.length, from.number, to.offset, to.number, to.length);
}
constexpr CopyRow Flag(schema::Field from, schema::Field to) {
  return Flag(from.offset, from.number, to.offset, to.number);
}
constexpr CopyRow Amount(schema::Field from, schema::Field to, int16_t decimals) {
  return Amount(from.offset, from.length, from.number, to.offset, to.number, decimals);
}
constexpr CopyRow Integer(schema::Field from, schema::Field to) {
  return Integer(from.offset, from.length, from.number, to.offset, to.number);
}
constexpr CopyRow ListInteger(schema::Field from, schema::Field to) {
  return ListInteger(from.offset, from.length, from.number, to.offset, to.number);
}
// Registered under `to`.
constexpr CopyRow ConstantInteger(schema::Field to, int16_t value) {
  return ConstantInteger(to.offset, value, to.number);
}

// The step from a field of one member of a repeated group to the same field of another
// member: the distance of their offsets and of their progressives.
struct FieldStep {
  int16_t offset = 0;
  int16_t number = 0;
};
constexpr FieldStep StepBetween(schema::Field from, schema::Field to) {
  return {static_cast<int16_t>(to.offset - from.offset), static_cast<int16_t>(to.number - from.number)};
}

// `count` rows going on as `first` and `second` (the same row over the next member's
// fields) begin: row k reads and writes the offsets and fields of `first` plus k times
// the steps from `first` to `second` (a field of 0 stays 0).
template <size_t count>
constexpr std::array<CopyRow, count> RowRun(CopyRow first, CopyRow second) {
  std::array<CopyRow, count> rows{};
  for (size_t k = 0; k < count; ++k) {
    const int i = static_cast<int>(k);
    CopyRow row = first;
    row.exportOffset = static_cast<int16_t>(first.exportOffset + (second.exportOffset - first.exportOffset) * i);
    if (first.exportField != 0)
      row.exportField = static_cast<int16_t>(first.exportField + (second.exportField - first.exportField) * i);
    row.destOffset = static_cast<int16_t>(first.destOffset + (second.destOffset - first.destOffset) * i);
    if (first.destField != 0)
      row.destField = static_cast<int16_t>(first.destField + (second.destField - first.destField) * i);
    rows[k] = row;
  }
  return rows;
}

// A row of kind `kind` from export field `from` into field `to`, the destination length
// the field's.
constexpr CopyRow Row(schema::Field from, schema::Field to, CopyKind kind) {
  return ExportRow(kind, from.offset, from.length, from.number, to.offset, to.number, to.length);
}
// A row without export source (kDeclarationType) into field `to`.
constexpr CopyRow TargetRow(schema::Field to, CopyKind kind) {
  CopyRow row;
  row.destOffset = to.offset;
  row.destField = to.number;
  row.destLength = to.length;
  row.kind = kind;
  return row;
}

// Groups of rows applied and registered one after the other.
struct RowGroup {
  std::span<const CopyRow> rows;
  bool onlyIfFilled;  // how the registration enters the group's fields
};

// ---- Applying rows ----

// What the row offsets and progressives are relative to (the members of a repeated
// group); zero for rows that name their places outright.
struct RowBase {
  int16_t source = 0;
  int16_t target = 0;
  int16_t field = 0;
};

// How a number becomes a 2-byte integer.
enum class IntegerRule : uint8_t {
  kNearestOrRefuse,     // nearest, ties to even; a value that does not fit is not written
                        // and clears the success flag
  kTruncatedAndClamped  // the fraction dropped, clamped to the 16-bit range (TruncatedInteger)
};

struct CopyContext {
  archive::ClsRs* source = nullptr;  // the export record set
  archive::ClsRs* dest = nullptr;    // the archive record set written
  RowBase base;
  bool* success = nullptr;   // cleared by a refused value or a copy that cannot be made
  bool checked = false;      // exported values pass CheckExportField
  const archive::ClsRs* ivadat = nullptr;  // whose module kind CheckExportField reads
  bool accumulate = false;   // accumulate rows add to the stored amount
  bool optionRows = false;   // option rows are copied
  IntegerRule integers = IntegerRule::kNearestOrRefuse;
  int16_t declarationType = 1;  // for kDeclarationType
};

// The row's destination progressive with the context's base.
inline int16_t TargetField(const CopyRow& row, const CopyContext& ctx) {
  return static_cast<int16_t>(ctx.base.field + row.destField);
}

// Copies one row (an option row only when ctx.optionRows). A context without
// destination, or without source for a row that reads one, copies nothing and clears
// the success flag. An integer that does not fit 16 bits under kNearestOrRefuse is not
// written and clears the success flag.
void ApplyRow(const CopyRow& row, const CopyContext& ctx);
// Copies the rows in order.
void ApplyRows(std::span<const CopyRow> rows, const CopyContext& ctx);

// The export text of the row, as the copy reads it (upper-cased unless the row keeps
// the case and the record set's upper-casing is on); "" for a row without source.
std::string SourceText(const CopyRow& row, const CopyContext& ctx);

// The value a row would write, after the check when ctx.checked (amounts: with
// accumulation applied), without writing it. Texts for the text kinds, numbers for the
// others.
ExportValue RowValue(const CopyRow& row, const CopyContext& ctx);

// Nearest 16-bit integer, ties to even; false when the value does not fit (or is not a
// number).
bool ToInteger16(double value, int16_t& result);

}  // namespace rowcopy
