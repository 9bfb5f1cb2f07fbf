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
#include "frontpage/text_rules.h"

namespace archive {
class ClsRs;
}

namespace sections {

// The IVADAT export table and the place of the module kind in its records.
constexpr int16_t kIvadatTable = schema::ivadat::kTable;
constexpr int16_t kModuleKindOffset = schema::ivadat::MODULE_KIND.offset;

// ---- The flags of the section being transferred ----

struct SectionFlags {
  // True while the section being transferred has had no refused value. The run sets it
  // true before each section; CheckExportField (and a copy that cannot be made) clears it.
  bool success = true;
  // True while the force-data field of the section being transferred holds "X". It lets
  // the register merge the user's changes back before the record is stored.
  bool force_data = false;
};

// ---- The export field check ----

// A value on its way from an export record to a section record: a text or a number.
using ExportValue = std::variant<std::string, double>;

// Checks an exported value against the dictionary entry of export field `exportField`
// of `exportRecordSet`'s table and returns the value to write:
//  - text types 1, 4, 10: a blank value gives "" at once;
//  - numeric text (type 2): a value that reads as zero ("," read as ".") gives 0 at once;
//  - otherwise the value is allowed when the module kind k (IVADAT offset 22, read as a
//    number) is 0..4 and bit k of the field's module-kind mask is set; when it is not
//    (any k outside 0..4 included) the value becomes 0 and `flags.success` is cleared;
//  - a result equal to zero of a text type (1, 4, 10) becomes "".
// A field the dictionary does not hold has no type and an empty mask: it is refused.
ExportValue CheckExportField(SectionFlags& flags, const ExportValue& value, const archive::ClsRs& exportRecordSet,
                             int16_t exportField);

// The same for the copy kinds: a text comes back as text (a number result in its text
// form, "0" for zero), a number as a number (a text result read as its leading number).
std::string CheckExportText(SectionFlags& flags, std::string_view value, const archive::ClsRs& exportRecordSet,
                            int16_t exportField);
double CheckExportNumber(SectionFlags& flags, double value, const archive::ClsRs& exportRecordSet, int16_t exportField);

// The module kind of the current IVADAT record (offset 22 read as a number; a blank or
// non-numeric character reads 0). -1 when the IVADAT record set is not open.
int ModuleKind();

// ---- Text helpers ----

// NormaliseFlag ("X" for "X" or "x", else "") and PadZeros ("" for a blank text, else
// the trimmed text left-padded with "0" and cut to its rightmost `length` characters)
// follow the front page's rules (frontpage/text_rules.h).
using frontpage::NormaliseFlag;
using frontpage::PadZeros;
// The text without leading and trailing blanks (NUL bytes count as blanks).
std::string TrimBlanks(std::string_view text);
// The leading number of a text with "," read as "." (the export check's reading).
double ReadNumber(std::string_view text);

// ---- Conditions of the mappings ----

// The option-row condition: run argument 5 is exactly "1" and the status flag (table
// 088 offset 392 holds "X") is false.
bool OptionCondition(std::string_view option5, bool status);
// The accumulate option: run argument 6, read as a number, is 1.
bool AccumulateOn(std::string_view accumulate);
// Sets the form context's BufState from the record-new flag: 1 when new, 2 otherwise.
void SetBufStateFromNew(bool isNew);

// The record set of `table` with the current buffer selected, without making the table
// current; nullptr when the table has no record set (no message).
archive::ClsRs* SectionRecordSet(int16_t table);

// ---- Reading the export record (the current IVADAT record) ----

// The text at a 0-based offset of the current IVADAT record (upper-cased when the record
// set upper-cases), "" when the record set is not open.
std::string IvadatText(int16_t offset, int16_t length);
// The same text read as a number (leading number, "," read as ".").
double IvadatNumber(int16_t offset, int16_t length);
// True when the one character at `offset`, upper-cased, is "X".
bool IvadatFlag(int16_t offset);

}  // namespace sections
