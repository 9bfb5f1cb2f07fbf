// What every section routine shares with the run: the section success flag, the
// force-data flag, the check that every exported value passes before it is written,
// the small text helpers of the mappings and the conditions the routines test.
//
// The flags belong to the run's section state (section_state.h): the run sets them
// before each section and reads them afterwards; the routines only clear the success
// flag (through the check).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "archive/schema.h"
#include "rowcopy/export_check.h"
#include "rowcopy/text_rules.h"

namespace archive {
class ClsRs;
class RecordSets;
}

namespace sections {

// The IVADAT export table and the place of the module kind in its records.
using rowcopy::kIvadatTable;
using rowcopy::kModuleKindOffset;

// ---- The flags of the section being transferred ----

struct SectionFlags {
  // True while the section being transferred has had no refused value. The run sets it
  // true before each section; CheckExportField (and a copy that cannot be made) clears it.
  bool success = true;
  // True while the force-data field of the section being transferred holds "X". It lets
  // the register merge the user's changes back before the record is stored.
  bool force_data = false;
};

// ---- The export field check (rowcopy/export_check.h) ----

using rowcopy::ExportValue;

// The check of an exported value against the module kind of the IVADAT record of
// `records`, clearing `flags.success` when the value is refused.
ExportValue CheckExportField(SectionFlags& flags, const archive::RecordSets& records, const ExportValue& value,
                             const archive::ClsRs& exportRecordSet, int16_t exportField);

// The module kind of the current IVADAT record; -1 when the IVADAT record set is not open.
using rowcopy::ModuleKind;

// ---- Text helpers ----

// The text rules of the row copies (rowcopy/text_rules.h).
using rowcopy::NormaliseFlag;
using rowcopy::PadZeros;
using rowcopy::ReadNumber;
using rowcopy::TrimBlanks;

// ---- Conditions of the mappings ----

// The option-row condition: run argument 5 is exactly "1" and the status flag (table
// 088 offset 392 holds "X") is false.
bool OptionCondition(std::string_view option5, bool status);
// The accumulate option: run argument 6, read as a number, is 1.
bool AccumulateOn(std::string_view accumulate);
// Sets the form context's BufState from the record-new flag: 1 when new, 2 otherwise.
void SetBufStateFromNew(bool isNew);

// ---- Reading the export record (the loaded IVADAT record of `records`) ----

// The text at a 0-based offset of the IVADAT record (upper-cased when the record set
// upper-cases), "" when the record set is not open.
std::string IvadatText(const archive::RecordSets& records, int16_t offset, int16_t length);
// The same text read as a number (leading number, "," read as ".").
double IvadatNumber(const archive::RecordSets& records, int16_t offset, int16_t length);
// True when the one character at `offset`, upper-cased, is "X".
bool IvadatFlag(const archive::RecordSets& records, int16_t offset);

}  // namespace sections
