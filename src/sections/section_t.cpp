/*
 * Copies section T from the IVADAT record into table 015 in two groups, fields 11 and 12 and then
 * a run of forty-two, and registers exactly the rows it copies.
 */
#include "sections/section_t.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_t;

constexpr int16_t kTable = dest::kTable;

// Fields 11 and 12.
constexpr CopyRow kFirst[] = {
    Amount(ivadat::F621, dest::F11, kWholeAmount).Accumulating(),
    Amount(ivadat::F622, dest::F12, kWholeAmount).Accumulating(),
};
// Fields 15 to 56.
constexpr std::array<CopyRow, 42> kRun = RowRun<42>(Amount(ivadat::F623, dest::F15, kWholeAmount).Accumulating(),
                                                    Amount(ivadat::F624, dest::F16, kWholeAmount));

}  // namespace

void TransferSectionT(SectionState& state, std::string_view accumulate, int16_t /*regime*/, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(state, kTable, AccumulateOn(accumulate));
  ApplyRows(kFirst, ctx);
  ApplyRows(kRun, ctx);
}

// Both accumulate and regime are ignored: the registered fields come only from kFirst and kRun, so
// they are the same in either mode.
void RegisterSectionT(SectionState& state, std::string_view /*accumulate*/, int16_t /*regime*/) {
  const CopyContext ctx = MakeCopyContext(state, kTable);
  RegisterCopiedFields(kFirst, ctx);
  RegisterCopiedFields(kRun, ctx);
}

}  // namespace sections
