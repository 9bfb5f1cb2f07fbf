/*
 * Copies twelve amounts of section M from the IVADAT record into table 014 and registers them from
 * the same row table, so both routines cover the same fields.
 */
#include "sections/section_m.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_m;

constexpr int16_t kTable = dest::kTable;

// Fields 8 to 19.
constexpr std::array<CopyRow, 12> kRows = RowRun<12>(Amount(ivadat::F314, dest::F8, kWholeAmount).Accumulating(),
                                                     Amount(ivadat::F315, dest::F9, kWholeAmount));

}  // namespace

void TransferSectionM(SectionState& state, std::string_view accumulate, bool isNew) {
  SetBufStateFromNew(isNew);
  // Only the transfer passes AccumulateOn(accumulate); registration builds its context without it,
  // so the registered fields do not depend on the mode.
  ApplyRows(kRows, MakeCopyContext(state, kTable, AccumulateOn(accumulate)));
}

void RegisterSectionM(SectionState& state) { RegisterCopiedFields(kRows, MakeCopyContext(state, kTable)); }

}  // namespace sections
