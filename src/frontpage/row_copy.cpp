/*
 * Copies one field per row from the ANAGRA record into a target record. SourceText reads the row's
 * text at the source base plus its offset. ApplyRow converts that text by the row's conversion and
 * writes it at the target base plus its offset, passing list-backed integers and characters
 * through the target field's value list. ApplyRows applies rows in array order.
 */
#include "frontpage/row_copy.h"

#include <string>

#include "archive/record_set.h"
#include "frontpage/text_rules.h"

namespace frontpage {
namespace {

// The comparison is exact: "0", "1" and "2" give regimes 1, 2 and 3, and any other text, blank
// included, gives 1.
int16_t RegimeFromCode(const std::string& code) {
  if (code == "0") return 1;
  if (code == "1") return 2;
  if (code == "2") return 3;
  return 1;
}

}  // namespace

std::string SourceText(const CopyRow& row, const CopyContext& ctx) {
  // A missing source, or a row without a positive source length, reads as empty text.
  if (ctx.source == nullptr || row.source_length <= 0) return "";
  const auto offset = static_cast<int16_t>(ctx.base.source + row.source_offset);
  if (row.conversion != Conversion::kTextKeepCase) return ctx.source->CampoString(offset, row.source_length, false);
  // The one field read as the taxpayer wrote it: upper-casing off for this read only.
  const bool upper = ctx.source->UcaseString();
  ctx.source->UcaseString(false);
  std::string text = ctx.source->CampoString(offset, row.source_length, false);
  // The previous setting is put back so that later reads keep the record set's upper-casing.
  ctx.source->UcaseString(upper);
  return text;
}

void ApplyRow(const CopyRow& row, const CopyContext& ctx) {
  if (ctx.source == nullptr || ctx.target == nullptr) return;
  archive::ClsRs& target = *ctx.target;
  const auto offset = static_cast<int16_t>(ctx.base.target + row.target_offset);
  const int16_t length = row.target_length;
  const int16_t field = TargetField(row, ctx);
  const std::string text = SourceText(row, ctx);

  switch (row.conversion) {
    case Conversion::kText:
    case Conversion::kTextKeepCase:
      target.CampoString(offset, length, false, std::string_view(text));
      return;
    case Conversion::kLeftTrimmedText:
      target.CampoString(offset, length, false, std::string_view(WithoutLeadingBlanks(text)));
      return;
    case Conversion::kNumericText:
      target.CampoString(offset, length, true, std::string_view(text));
      return;
    case Conversion::kFlag:
      target.CampoString(offset, length, false, std::string_view(NormaliseFlag(text)));
      return;
    case Conversion::kSimulationMarker:
      target.CampoString(offset, length, false, std::string_view(SimulationMarkerKey(text)));
      return;
    case Conversion::kZeroPadded:
      target.CampoString(offset, length, true, std::string_view(PadZeros(text, 3)));
      return;
    case Conversion::kListCharacter:
      // Only the first character is offered to the value list.
      target.CampoComboString(field, offset, length, false, std::string_view(text).substr(0, 1));
      return;
    case Conversion::kListInteger: {
      int16_t value = IntegerValue(text);
      target.CampoComboInteger(field, offset, value);
      return;
    }
    case Conversion::kSubjectType: {
      int16_t value = IntegerValue(text);
      // Values above 1 become 0, so "2" is stored as 0.
      if (value > 1) value = 0;
      target.CampoComboInteger(field, offset, value);
      return;
    }
    case Conversion::kRegimeCode: {
      int16_t value = RegimeFromCode(text);
      target.CampoComboInteger(field, offset, value);
      return;
    }
    case Conversion::kDeclarationType: {
      // A type of 0 is written as 1. If the value list still leaves 0 in the field, 1 is written
      // directly, without the list.
      int16_t value = ctx.declaration_type == 0 ? int16_t{1} : ctx.declaration_type;
      target.CampoComboInteger(field, offset, value);
      if (target.CampoInteger(offset) == 0) target.CampoInteger(offset, 1);
      return;
    }
  }
}

void ApplyRows(std::span<const CopyRow> rows, const CopyContext& ctx) {
  for (const CopyRow& row : rows) ApplyRow(row, ctx);
}

}  // namespace frontpage
