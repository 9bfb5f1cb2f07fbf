/*
 * Turns each CopyRow into one field write from the export record set into the archive record set.
 * RowValue works out the value a row would write: it reads the export text through SourceText,
 * transforms it by the row's kind, and passes it through the export check when the context asks
 * for that. ApplyRow then writes that value with the CampoString, CampoDouble or CampoInteger
 * variant the kind calls for. Both steps add the context's RowBase to the row's offsets and
 * progressives, so one row array can serve every member of a repeated group. Failures are reported
 * only by clearing the shared success flag; nothing ever sets it back to true.
 */
#include "rowcopy/copy_rows.h"

#include <cmath>
#include <string>

#include "archive/encodings.h"
#include "archive/record_set.h"
#include "rowcopy/text_rules.h"

namespace rowcopy {
namespace {

// Constants and the declaration type take nothing from the export record, so ApplyRow lets them
// run without a source record set.
bool HasExportSource(const CopyRow& row) {
  return row.kind != CopyKind::kConstantInteger && row.kind != CopyKind::kConstantText &&
         row.kind != CopyKind::kDeclarationType;
}

// A context may carry no success flag; a failure is then dropped silently.
void ClearSuccess(const CopyContext& ctx) {
  if (ctx.success != nullptr) *ctx.success = false;
}

// Exact match on the whole text, so "0" gives 1, "2" gives 3, and a blank or padded text such as "
// 1" falls to 1.
int16_t RegimeFromCode(const std::string& code) {
  if (code == "0") return 1;
  if (code == "1") return 2;
  if (code == "2") return 3;
  return 1;
}

// Amounts and integers: the export digit string's leading number ("." as separator).
double ExportNumber(const CopyRow& row, const CopyContext& ctx) { return archive::LeadingNumber(SourceText(row, ctx)); }

// The value to write: through the export field check unless the context is unchecked.
std::string Checked(std::string value, const CopyRow& row, const CopyContext& ctx) {
  if (!ctx.checked) return value;
  bool ignored = true;
  // When the context has no success flag, the check clears a local flag instead of the caller's.
  // Dereferencing ctx.source is covered because ApplyRow returns before this point for any
  // source-reading row when the source is null.
  return CheckExportText(ctx.success != nullptr ? *ctx.success : ignored, value, *ctx.source, row.exportField, ctx.ivadat);
}
double Checked(double value, const CopyRow& row, const CopyContext& ctx) {
  if (!ctx.checked) return value;
  bool ignored = true;
  return CheckExportNumber(ctx.success != nullptr ? *ctx.success : ignored, value, *ctx.source, row.exportField,
                           ctx.ivadat);
}

// The 16-bit sum is taken as is; a base plus an offset beyond 32767 wraps.
int16_t DestOffset(const CopyRow& row, const CopyContext& ctx) {
  return static_cast<int16_t>(ctx.base.target + row.destOffset);
}

}  // namespace

bool ToInteger16(double value, int16_t& result) {
  if (!std::isfinite(value)) return false;
  double rounded = std::nearbyint(value);  // the default rounding mode: nearest, ties to even
  // Rounding happens before the range test, so 32767.4 is accepted as 32767, while 32767.5 rounds
  // to 32768 and is refused. 2.5 gives 2 and 3.5 gives 4.
  if (rounded < -32768.0 || rounded > 32767.0) return false;
  result = static_cast<int16_t>(rounded);
  return true;
}

std::string SourceText(const CopyRow& row, const CopyContext& ctx) {
  // Rows without a source, such as constants, have an exportLength of 0 and read as "".
  if (ctx.source == nullptr || row.exportLength <= 0) return "";
  const auto offset = static_cast<int16_t>(ctx.base.source + row.exportOffset);
  if (row.kind != CopyKind::kTextKeepCase) return ctx.source->CampoString(offset, row.exportLength, false);
  // The one field read as the taxpayer wrote it: upper-casing off for this read only.
  const bool upper = ctx.source->UcaseString();
  // The upper-casing switch belongs to the shared record set, so it is put back right after the
  // read. Otherwise every later read of other rows would also keep the case.
  ctx.source->UcaseString(false);
  std::string text = ctx.source->CampoString(offset, row.exportLength, false);
  ctx.source->UcaseString(upper);
  return text;
}

// The variant alternative returned here must match the one ApplyRow takes with std::get for the
// same kind. Otherwise std::get throws std::bad_variant_access.
ExportValue RowValue(const CopyRow& row, const CopyContext& ctx) {
  switch (row.kind) {
    case CopyKind::kText:
    case CopyKind::kTextKeepCase:
    case CopyKind::kNumericText:
      return Checked(SourceText(row, ctx), row, ctx);
    case CopyKind::kLeftTrimmedText:
      return Checked(WithoutLeadingBlanks(SourceText(row, ctx)), row, ctx);
    case CopyKind::kNumberAsText:
      return Checked(archive::NumberText(ExportNumber(row, ctx)), row, ctx);
    case CopyKind::kPaddedNumericText:
      return Checked(PadZeros(SourceText(row, ctx), row.destLength), row, ctx);
    case CopyKind::kFlag:
      return Checked(NormaliseFlag(SourceText(row, ctx)), row, ctx);
    case CopyKind::kSimulationMarker:
      return Checked(SimulationMarkerKey(SourceText(row, ctx)), row, ctx);
    case CopyKind::kListCharacter:
      return Checked(SourceText(row, ctx).substr(0, 1), row, ctx);
    case CopyKind::kAmount: {
      double amount = ExportNumber(row, ctx);
      // The stored amount is read back with the row's own decimals, and the sum goes through the
      // check. For example, export "12.5" and a stored value reading back 100 give 112.5 to check
      // and write.
      if (row.accumulate && ctx.accumulate)
        amount += ctx.dest->CampoDouble(DestOffset(row, ctx), row.decimals, false);
      return Checked(amount, row, ctx);
    }
    case CopyKind::kInteger:
    case CopyKind::kListInteger:
      return Checked(ExportNumber(row, ctx), row, ctx);
    case CopyKind::kSubjectType: {
      // The fraction is dropped and the value is not checked. "1" stays 1, "2" becomes 0, and a
      // negative value such as "-1" passes unchanged.
      int16_t value = IntegerValue(SourceText(row, ctx));
      return static_cast<double>(value > 1 ? int16_t{0} : value);
    }
    case CopyKind::kRegimeCode:
      return static_cast<double>(RegimeFromCode(SourceText(row, ctx)));
    case CopyKind::kDeclarationType:
      return static_cast<double>(ctx.declarationType == 0 ? int16_t{1} : ctx.declarationType);
    case CopyKind::kConstantInteger:
      return static_cast<double>(row.constant);
    case CopyKind::kConstantText:
      return std::string(row.constantText);
  }
  return std::string();
}

void ApplyRow(const CopyRow& row, const CopyContext& ctx) {
  // Option rows are skipped quietly; a skip is not a failure, so success is left alone.
  if (row.option && !ctx.optionRows) return;
  if (ctx.dest == nullptr || (HasExportSource(row) && ctx.source == nullptr)) {
    ClearSuccess(ctx);
    return;
  }
  // The value is computed before anything is written, so a row that reads its own stored amount
  // (accumulation) sees the old value.
  ExportValue value = RowValue(row, ctx);
  archive::ClsRs& dest = *ctx.dest;
  const int16_t offset = DestOffset(row, ctx);
  const int16_t field = TargetField(row, ctx);
  switch (row.kind) {
    case CopyKind::kText:
    case CopyKind::kTextKeepCase:
    case CopyKind::kLeftTrimmedText:
    case CopyKind::kFlag:
    case CopyKind::kSimulationMarker:
    case CopyKind::kConstantText:
      dest.CampoString(offset, row.destLength, false, std::string_view(std::get<std::string>(value)));
      return;
    case CopyKind::kNumericText:
    case CopyKind::kNumberAsText:
    case CopyKind::kPaddedNumericText:
      // The true argument is bNumAscii, which makes numeric kinds store a zero as blanks, unlike
      // the plain text kinds above.
      dest.CampoString(offset, row.destLength, true, std::string_view(std::get<std::string>(value)));
      return;
    case CopyKind::kListCharacter:
      dest.CampoComboString(field, offset, row.destLength, false, std::string_view(std::get<std::string>(value)));
      return;
    case CopyKind::kAmount:
      dest.CampoDouble(offset, row.decimals, false, std::get<double>(value));
      return;
    case CopyKind::kSubjectType:
    case CopyKind::kRegimeCode:
    case CopyKind::kDeclarationType: {
      // These three kinds produce whole numbers in a small range, so the plain cast loses nothing.
      int16_t number = static_cast<int16_t>(std::get<double>(value));
      dest.CampoComboInteger(field, offset, number);
      // The stored value is read back after the value-list write, and a 0 found there is
      // overwritten with 1.
      if (row.kind == CopyKind::kDeclarationType && dest.CampoInteger(offset) == 0) dest.CampoInteger(offset, 1);
      return;
    }
    case CopyKind::kInteger:
    case CopyKind::kListInteger:
    case CopyKind::kConstantInteger: {
      int16_t number = 0;
      // Under truncation, 40000.9 is written as 32767. Under the default rule, 40000 is refused
      // and the field keeps its old content.
      if (ctx.integers == IntegerRule::kTruncatedAndClamped) {
        number = TruncatedInteger(std::get<double>(value));
      } else if (!ToInteger16(std::get<double>(value), number)) {
        ClearSuccess(ctx);  // a count that no 2-byte field can hold: refuse the section
        return;
      }
      if (row.kind == CopyKind::kListInteger)
        dest.CampoComboInteger(field, offset, number);
      else
        dest.CampoInteger(offset, number);
      return;
    }
  }
}

// Rows are applied one by one, and a failed row does not stop the ones after it. The caller must
// set success to true beforehand and test it afterwards.
void ApplyRows(std::span<const CopyRow> rows, const CopyContext& ctx) {
  for (const CopyRow& row : rows) ApplyRow(row, ctx);
}

}  // namespace rowcopy
