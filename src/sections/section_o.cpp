#include "sections/section_o.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"

namespace sections {
namespace {

constexpr int16_t kTable = 10;

// IVADAT offset that asks for the flags.
constexpr int16_t kSwitchOffset = 5961;

// The flags in the order written: fields 7 to 119, then 120, 121 and 122 to 125.
constexpr std::array<CopyRow, 113> kFirstRun = RowRun<113>(Flag(5962, 504, 23, 7), 1, 1);
constexpr CopyRow kSingles[] = {
    Flag(6628, 668, 136, 120),
    Flag(6679, 675, 137, 121),
};
constexpr std::array<CopyRow, 4> kLastRun = RowRun<4>(Flag(6075, 617, 138, 122), 1, 1);

}  // namespace

void TransferSectionO(bool isNew) {
  SetBufStateFromNew(isNew);
  if (!IvadatFlag(kSwitchOffset)) return;
  const CopyContext ctx = MakeCopyContext(kTable);
  ApplyRows(kFirstRun, ctx);
  ApplyRows(kSingles, ctx);
  ApplyRows(kLastRun, ctx);
}

}  // namespace sections
