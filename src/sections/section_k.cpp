/*
 * Copies section K's head fields and a run of eleven amounts, for fields 20 to 30, from the IVADAT
 * record. Registration uses the separate kRegister list instead of the copy rows, so any row added
 * to kHead or kAmounts must also be added there.
 */
#include "sections/section_k.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_k;

constexpr int16_t kTable = dest::kTable;

constexpr CopyRow kHead[] = {
    NumericText(ivadat::F326, dest::F7),
    NumericText(ivadat::F327, dest::F10),
    Text(ivadat::F328, dest::F11),
    Flag(ivadat::F329, dest::F12),
    Amount(ivadat::F330, dest::F13, kWholeAmount),
    Amount(ivadat::F331, dest::F14, kWholeAmount),
};
// Fields 20 to 30.
constexpr std::array<CopyRow, 11> kAmounts =
    RowRun<11>(Amount(ivadat::F332, dest::F20, kWholeAmount), Amount(ivadat::F333, dest::F21, kWholeAmount));

// Lists the six head fields, then the eleven amounts, in copy order. Only fields 13 and 14 are
// registered without kIfFilled.
constexpr RegisterRow kRegister[] = {
    {dest::F7, kIfFilled},
    {dest::F10, kIfFilled},
    {dest::F11, kIfFilled},
    {dest::F12, kIfFilled},
    {dest::F13},
    {dest::F14},
    {dest::F20, kIfFilled},
    {dest::F21, kIfFilled},
    {dest::F22, kIfFilled},
    {dest::F23, kIfFilled},
    {dest::F24, kIfFilled},
    {dest::F25, kIfFilled},
    {dest::F26, kIfFilled},
    {dest::F27, kIfFilled},
    {dest::F28, kIfFilled},
    {dest::F29, kIfFilled},
    {dest::F30, kIfFilled},
};

}  // namespace

void TransferSectionK(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(state, kTable);
  ApplyRows(kHead, ctx);
  ApplyRows(kAmounts, ctx);
}

// Ignores isNew; it registers the same list on every call.
void RegisterSectionK(SectionState& state) { state.transfer_register.RegisterFields(kTable, kRegister); }

}  // namespace sections
