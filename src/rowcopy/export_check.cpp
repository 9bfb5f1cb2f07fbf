/*
 * Decides whether a value taken from an export field may be written, using the field's dictionary
 * entry and the module kind read from the IVADAT record. CheckExportField works on a
 * text-or-number variant. CheckExportText and CheckExportNumber wrap it for the copy kinds,
 * converting the result back to the caller's form. Blank texts and zero numeric texts pass at
 * once; every other value must be allowed by the field's module-kind mask, and a refused value is
 * replaced by zero while the success flag is cleared.
 */
#include "rowcopy/export_check.h"

#include "archive/dictionary.h"
#include "archive/dictionary_records.h"
#include "archive/encodings.h"
#include "archive/record_set.h"
#include "rowcopy/text_rules.h"

namespace rowcopy {
namespace {

bool IsTextType(int16_t type) { return type == 1 || type == 4 || type == 10; }

// A number result reaches a text caller in NumberText form; a refused value therefore comes back
// as that function's text for 0.
std::string ValueText(const ExportValue& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return archive::NumberText(std::get<double>(value));
}

double ValueNumber(const ExportValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  return ReadNumber(std::get<std::string>(value));
}

// True when the trimmed text is a complete decimal number ("," read as ".") equal to 0:
// "0", "000", "0,00", "-0". A text with anything else in it is not a zero.
bool IsZeroNumberText(std::string_view text) {
  // Examples: "0", "-000" and "0,00" are zero. "" and "+" have no digit and are not. "0.0.0" fails
  // at its second separator.
  std::string trimmed = TrimBlanks(text);
  size_t at = 0;
  if (at < trimmed.size() && (trimmed[at] == '+' || trimmed[at] == '-')) ++at;
  bool digit = false;
  bool separator = false;
  for (; at < trimmed.size(); ++at) {
    char c = trimmed[at];
    if (c == '0') {
      digit = true;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool IsZero(const ExportValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number == 0;
  return IsZeroNumberText(std::get<std::string>(value));
}

}  // namespace

int ModuleKind(const archive::ClsRs* ivadat) {
  // A null record set gives -1, which CheckExportField always refuses.
  if (ivadat == nullptr) return -1;
  double kind =
      archive::LeadingNumber(ivadat->CampoString(kModuleKindOffset, schema::ivadat::MODULE_KIND.length, false));
  // The leading number is truncated by the cast, so "3.9" counts as kind 3.
  return static_cast<int>(kind);
}

ExportValue CheckExportField(bool& success, const ExportValue& value, const archive::ClsRs& exportRecordSet,
                             int16_t exportField, const archive::ClsRs* ivadat) {
  archive::FieldDescriptorInfo field;
  archive::FieldDescriptorOf(exportRecordSet.NumTabella(), exportField, field);
  const int16_t type = field.type;

  if (IsTextType(type)) {
    // These early returns skip the module-kind test, so a blank text or a zero numeric text is
    // never refused. A type-2 zero comes back as the number 0 even when the input was text.
    if (TrimBlanks(ValueText(value)).empty()) return std::string();
  } else if (type == 2) {
    std::string text = ValueText(value);
    if (ReadNumber(text) == 0) return 0.0;
  }

  ExportValue result = value;
  const int kind = ModuleKind(ivadat);
  // Kind k is allowed when bit k of the mask is set. For example, kind 2 needs mask bit value 4,
  // and any kind of 5 or more is refused.
  const bool allowed = kind >= 0 && kind <= 4 && (field.module_mask & (1u << kind)) != 0;
  if (!allowed) {
    result = 0.0;
    success = false;
  }

  // A refused text-type value, now 0.0, ends up as "", so text destinations are blanked rather
  // than given "0".
  if (IsTextType(type) && IsZero(result)) return std::string();
  return result;
}

std::string CheckExportText(bool& success, std::string_view value, const archive::ClsRs& exportRecordSet,
                            int16_t exportField, const archive::ClsRs* ivadat) {
  return ValueText(CheckExportField(success, std::string(value), exportRecordSet, exportField, ivadat));
}

double CheckExportNumber(bool& success, double value, const archive::ClsRs& exportRecordSet, int16_t exportField,
                         const archive::ClsRs* ivadat) {
  return ValueNumber(CheckExportField(success, value, exportRecordSet, exportField, ivadat));
}

}  // namespace rowcopy
