#include "sections/copy_rows.h"

#include <cmath>
#include <string>

#include "archive/encodings.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"

namespace sections {
namespace {

bool HasExportField(const CopyRow& row) {
  return row.kind != CopyKind::kConstantInteger && row.kind != CopyKind::kConstantText;
}

std::string ExportText(const CopyRow& row, const CopyContext& ctx) {
  return ctx.source->CampoString(row.exportOffset, row.exportLength, false);
}

// Amounts and integers: the export digit string's leading number ("." as separator).
double ExportNumber(const CopyRow& row, const CopyContext& ctx) { return archive::LeadingNumber(ExportText(row, ctx)); }

// The value to write: through the export field check unless the context is unchecked.
std::string Checked(std::string value, const CopyRow& row, const CopyContext& ctx) {
  return ctx.checked ? CheckExportText(ctx.state->flags, value, *ctx.source, row.exportField) : value;
}
double Checked(double value, const CopyRow& row, const CopyContext& ctx) {
  return ctx.checked ? CheckExportNumber(ctx.state->flags, value, *ctx.source, row.exportField) : value;
}

}  // namespace

CopyContext MakeCopyContext(SectionState& state, int16_t destTable, bool accumulate, bool optionRows) {
  CopyContext ctx;
  ctx.state = &state;
  ctx.source = SectionRecordSet(kIvadatTable);
  ctx.dest = SectionRecordSet(destTable);
  ctx.accumulate = accumulate;
  ctx.optionRows = optionRows;
  return ctx;
}

CopyContext MakeImportContext(SectionState& state, int16_t sourceTable, int16_t destTable) {
  CopyContext ctx;
  ctx.state = &state;
  ctx.source = SectionRecordSet(sourceTable);
  ctx.dest = SectionRecordSet(destTable);
  ctx.checked = false;
  return ctx;
}

bool ToInteger16(double value, int16_t& result) {
  if (!std::isfinite(value)) return false;
  double rounded = std::nearbyint(value);  // the default rounding mode: nearest, ties to even
  if (rounded < -32768.0 || rounded > 32767.0) return false;
  result = static_cast<int16_t>(rounded);
  return true;
}

ExportValue RowValue(const CopyRow& row, const CopyContext& ctx) {
  switch (row.kind) {
    case CopyKind::kText:
    case CopyKind::kNumericText:
      return Checked(ExportText(row, ctx), row, ctx);
    case CopyKind::kNumberAsText:
      return Checked(archive::NumberText(ExportNumber(row, ctx)), row, ctx);
    case CopyKind::kPaddedNumericText:
      return Checked(PadZeros(ExportText(row, ctx), row.destLength), row, ctx);
    case CopyKind::kFlag:
      return Checked(NormaliseFlag(ExportText(row, ctx)), row, ctx);
    case CopyKind::kAmount: {
      double amount = ExportNumber(row, ctx);
      if (row.accumulate && ctx.accumulate) amount += ctx.dest->CampoDouble(row.destOffset, row.decimals, false);
      return Checked(amount, row, ctx);
    }
    case CopyKind::kInteger:
    case CopyKind::kListInteger:
      return Checked(ExportNumber(row, ctx), row, ctx);
    case CopyKind::kConstantInteger:
      return static_cast<double>(row.constant);
    case CopyKind::kConstantText:
      return std::string(row.constantText);
  }
  return std::string();
}

void ApplyRow(const CopyRow& row, const CopyContext& ctx) {
  if (row.option && !ctx.optionRows) return;
  if (ctx.dest == nullptr || (HasExportField(row) && ctx.source == nullptr)) {
    ctx.state->flags.success = false;
    return;
  }
  ExportValue value = RowValue(row, ctx);
  archive::ClsRs& dest = *ctx.dest;
  switch (row.kind) {
    case CopyKind::kText:
    case CopyKind::kFlag:
    case CopyKind::kConstantText:
      dest.CampoString(row.destOffset, row.destLength, false, std::string_view(std::get<std::string>(value)));
      return;
    case CopyKind::kNumericText:
    case CopyKind::kNumberAsText:
    case CopyKind::kPaddedNumericText:
      dest.CampoString(row.destOffset, row.destLength, true, std::string_view(std::get<std::string>(value)));
      return;
    case CopyKind::kAmount:
      dest.CampoDouble(row.destOffset, row.decimals, false, std::get<double>(value));
      return;
    case CopyKind::kInteger:
    case CopyKind::kListInteger:
    case CopyKind::kConstantInteger: {
      int16_t number = 0;
      if (!ToInteger16(std::get<double>(value), number)) {
        ctx.state->flags.success = false;  // a count that no 2-byte field can hold: refuse the section
        return;
      }
      if (row.kind == CopyKind::kListInteger)
        dest.CampoComboInteger(row.destField, row.destOffset, number);
      else
        dest.CampoInteger(row.destOffset, number);
      return;
    }
  }
}

void ApplyRows(std::span<const CopyRow> rows, const CopyContext& ctx) {
  for (const CopyRow& row : rows) ApplyRow(row, ctx);
}

void RegisterCopiedFields(std::span<const CopyRow> rows, const CopyContext& ctx, bool onlyIfFilled) {
  if (ctx.dest == nullptr) return;
  for (const CopyRow& row : rows) {
    if (row.destField == 0 || (row.option && !ctx.optionRows)) continue;
    ctx.state->transfer_register.RegisterField(*ctx.dest, row.destField, onlyIfFilled);
  }
}

}  // namespace sections
