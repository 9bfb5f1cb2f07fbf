#include "sections/section_o.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_o;

constexpr int16_t kTable = dest::kTable;

// IVADAT offset that asks for the flags.
constexpr int16_t kSwitchOffset = ivadat::F503.offset;

// The flags in the order written: fields 7 to 119, then 120, 121 and 122 to 125.
constexpr std::array<CopyRow, 113> kFirstRun = RowRun<113>(Flag(ivadat::F504, dest::F7), Flag(ivadat::F505, dest::F8));
constexpr CopyRow kSingles[] = {
    Flag(ivadat::F668, dest::F120),
    Flag(ivadat::F675, dest::F121),
};
constexpr std::array<CopyRow, 4> kLastRun = RowRun<4>(Flag(ivadat::F617, dest::F122), Flag(ivadat::F618, dest::F123));

}  // namespace

void TransferSectionO(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  if (!IvadatFlag(state.records, kSwitchOffset)) return;
  const CopyContext ctx = MakeCopyContext(state, kTable);
  ApplyRows(kFirstRun, ctx);
  ApplyRows(kSingles, ctx);
  ApplyRows(kLastRun, ctx);
}

}  // namespace sections
