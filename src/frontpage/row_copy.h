// The copy of one ANAGRA field into a front-page (or status) field, described as data: a
// mapping is an array of CopyRow that reads like its table, one row per field:
//
//   constexpr CopyRow kForeignResidenceRows[] = {
//       // ANAGRA offset, length -> front-page offset, length, field, conversion
//       {497, 3, 219, 3, 34, Conversion::kZeroPadded},
//       {500, 24, 222, 24, 35, Conversion::kText},
//   };
//
// Rows of repeated groups hold offsets and progressives relative to the group; the
// context adds the group's bases.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/schema.h"

namespace archive {
class ClsRs;
}

namespace frontpage {

enum class Conversion : uint8_t {
  kText,              // CampoString, cut or padded with blanks to the target length
  kTextKeepCase,      // as kText, the source read without upper-casing
  kLeftTrimmedText,   // as kText, the source's leading blanks removed first
  kNumericText,       // CampoString with bNumAscii: a value that reads as zero is stored as blanks
  kFlag,              // the source through NormaliseFlag: "X" or blank
  kSimulationMarker,  // the source through SimulationMarkerKey: "X" unless blank
  kZeroPadded,        // the source through PadZeros(3), then as kNumericText
  kListInteger,       // the source's numeric value through CampoComboInteger under the field
  kListCharacter,     // one source character through CampoComboString under the field
  kSubjectType,       // as kListInteger, a value above 1 becomes 0
  kRegimeCode,        // "0", "1", "2" give 1, 2, 3, any other text 1; as kListInteger
  kDeclarationType,   // no source: the type the run passes (0 gives 1) as kListInteger;
                      // a value that reads back as 0 is replaced by 1
};

struct CopyRow {
  int16_t source_offset = 0;  // ANAGRA offset
  int16_t source_length = 0;  // 0: the row has no ANAGRA source
  int16_t target_offset = 0;  // offset in the target record
  int16_t target_length = 0;  // 2 for the integers
  int16_t field = 0;          // target progressive (value lists, registration)
  Conversion conversion = Conversion::kText;
};

// A row from ANAGRA field `from` into field `to` of the target table.
constexpr CopyRow Row(schema::Field from, schema::Field to, Conversion conversion) {
  return CopyRow{from.offset, from.length, to.offset, to.length, to.number, conversion};
}
// A row without ANAGRA source (kDeclarationType) into field `to`.
constexpr CopyRow TargetRow(schema::Field to, Conversion conversion) {
  return CopyRow{0, 0, to.offset, to.length, to.number, conversion};
}

// What the row offsets and progressives are relative to.
struct RowBase {
  int16_t source = 0;
  int16_t target = 0;
  int16_t field = 0;
};

struct CopyContext {
  archive::ClsRs* source = nullptr;  // the ANAGRA record set
  archive::ClsRs* target = nullptr;  // the record set written
  int16_t declaration_type = 1;      // for kDeclarationType
  RowBase base;
};

// The row's target progressive with the context's base.
inline int16_t TargetField(const CopyRow& row, const CopyContext& ctx) {
  return static_cast<int16_t>(ctx.base.field + row.field);
}

// Copies one row. A context without source or target copies nothing.
void ApplyRow(const CopyRow& row, const CopyContext& ctx);
// Copies the rows in order.
void ApplyRows(std::span<const CopyRow> rows, const CopyContext& ctx);

// The ANAGRA text of the row, as the copy reads it (upper-cased unless the row keeps
// the case and the record set's upper-casing is on).
std::string SourceText(const CopyRow& row, const CopyContext& ctx);

}  // namespace frontpage
