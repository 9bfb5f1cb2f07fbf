/*
 * Builds the contexts the row copy engine runs under for section tables and for record imports.
 * Registration goes through the same context, so a registration built like its transfer sees the
 * same destination and option rows.
 */
#include "sections/copy_rows.h"

#include "archive/record_set.h"

namespace sections {

CopyContext MakeCopyContext(SectionState& state, int16_t destTable, bool accumulate, bool optionRows) {
  CopyContext ctx;
  ctx.state = &state;
  ctx.success = &state.flags.success;
  ctx.source = state.records.Find(kIvadatTable);
  ctx.dest = state.records.Find(destTable);
  // Here the source and the IVADAT record set are one and the same; the import context keeps them
  // apart.
  ctx.ivadat = ctx.source;
  ctx.checked = true;
  ctx.accumulate = accumulate;
  ctx.optionRows = optionRows;
  return ctx;
}

CopyContext MakeImportContext(SectionState& state, int16_t sourceTable, int16_t destTable) {
  CopyContext ctx;
  ctx.state = &state;
  ctx.success = &state.flags.success;
  ctx.source = state.records.Find(sourceTable);
  ctx.dest = state.records.Find(destTable);
  ctx.ivadat = state.records.Ivadat();
  ctx.checked = false;
  return ctx;
}

void RegisterCopiedFields(std::span<const CopyRow> rows, const CopyContext& ctx, bool onlyIfFilled) {
  if (ctx.dest == nullptr) return;
  for (const CopyRow& row : rows) {
    if (row.destField == 0 || (row.option && !ctx.optionRows)) continue;
    ctx.state->transfer_register.RegisterField(*ctx.dest, row.destField, onlyIfFilled);
  }
}

}  // namespace sections
