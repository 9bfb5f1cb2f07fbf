// The check every exported value passes before a section writes it, and the reading of
// the module kind it depends on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "archive/schema.h"

namespace archive {
class ClsRs;
}

namespace rowcopy {

// The IVADAT export table and the place of the module kind in its records.
constexpr int16_t kIvadatTable = schema::ivadat::kTable;
constexpr int16_t kModuleKindOffset = schema::ivadat::MODULE_KIND.offset;

// A value on its way from an export record to a section record: a text or a number.
using ExportValue = std::variant<std::string, double>;

// Checks an exported value against the dictionary entry of export field `exportField`
// of `exportRecordSet`'s table and returns the value to write:
//  - text types 1, 4, 10: a blank value gives "" at once;
//  - numeric text (type 2): a value that reads as zero ("," read as ".") gives 0 at once;
//  - otherwise the value is allowed when the module kind k of the loaded IVADAT record
//    `ivadat` (ModuleKind) is 0..4 and bit k of the field's module-kind mask is set; when it is not
//    (any k outside 0..4 included) the value becomes 0 and `success` is cleared;
//  - a result equal to zero of a text type (1, 4, 10) becomes "".
// A field the dictionary does not hold has no type and an empty mask: it is refused.
ExportValue CheckExportField(bool& success, const ExportValue& value, const archive::ClsRs& exportRecordSet,
                             int16_t exportField, const archive::ClsRs* ivadat);

// The same for the copy kinds: a text comes back as text (a number result in its text
// form, "0" for zero), a number as a number (a text result read as its leading number).
std::string CheckExportText(bool& success, std::string_view value, const archive::ClsRs& exportRecordSet,
                            int16_t exportField, const archive::ClsRs* ivadat);
double CheckExportNumber(bool& success, double value, const archive::ClsRs& exportRecordSet, int16_t exportField,
                         const archive::ClsRs* ivadat);

// The module kind of the IVADAT record `ivadat` (offset 22 read as a number; a blank or
// non-numeric character reads 0). -1 when there is no record set (not open).
int ModuleKind(const archive::ClsRs* ivadat);

}  // namespace rowcopy
