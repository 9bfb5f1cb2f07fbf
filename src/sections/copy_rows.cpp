#include "sections/copy_rows.h"

#include "archive/record_set.h"

namespace sections {

CopyContext MakeCopyContext(SectionState& state, int16_t destTable, bool accumulate, bool optionRows) {
  CopyContext ctx;
  ctx.state = &state;
  ctx.success = &state.flags.success;
  ctx.source = SectionRecordSet(kIvadatTable);
  ctx.dest = SectionRecordSet(destTable);
  ctx.checked = true;
  ctx.accumulate = accumulate;
  ctx.optionRows = optionRows;
  return ctx;
}

CopyContext MakeImportContext(SectionState& state, int16_t sourceTable, int16_t destTable) {
  CopyContext ctx;
  ctx.state = &state;
  ctx.success = &state.flags.success;
  ctx.source = SectionRecordSet(sourceTable);
  ctx.dest = SectionRecordSet(destTable);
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
