/*
 * Copies 23 two-decimal amounts from the IVADAT record into table 043 and registers the same
 * destination fields in the same order. There are no option rows and no accumulation.
 */
#include "sections/purchases_prospect.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::purchases;

constexpr int16_t kTable = dest::kTable;

// Export fields run from 442 to 464 without a gap, one per row, while the destination fields skip
// numbers (8, 10, 12, 14, 18, …).
constexpr CopyRow kRows[] = {
    Amount(ivadat::F442, dest::F8, kTwoDecimals),  Amount(ivadat::F443, dest::F10, kTwoDecimals),
    Amount(ivadat::F444, dest::F12, kTwoDecimals), Amount(ivadat::F445, dest::F14, kTwoDecimals),
    Amount(ivadat::F446, dest::F18, kTwoDecimals), Amount(ivadat::F447, dest::F19, kTwoDecimals),
    Amount(ivadat::F448, dest::F20, kTwoDecimals), Amount(ivadat::F449, dest::F21, kTwoDecimals),
    Amount(ivadat::F450, dest::F22, kTwoDecimals), Amount(ivadat::F451, dest::F23, kTwoDecimals),
    Amount(ivadat::F452, dest::F24, kTwoDecimals), Amount(ivadat::F453, dest::F27, kTwoDecimals),
    Amount(ivadat::F454, dest::F29, kTwoDecimals), Amount(ivadat::F455, dest::F31, kTwoDecimals),
    Amount(ivadat::F456, dest::F33, kTwoDecimals), Amount(ivadat::F457, dest::F35, kTwoDecimals),
    Amount(ivadat::F458, dest::F39, kTwoDecimals), Amount(ivadat::F459, dest::F40, kTwoDecimals),
    Amount(ivadat::F460, dest::F41, kTwoDecimals), Amount(ivadat::F461, dest::F42, kTwoDecimals),
    Amount(ivadat::F462, dest::F43, kTwoDecimals), Amount(ivadat::F463, dest::F44, kTwoDecimals),
    Amount(ivadat::F464, dest::F47, kTwoDecimals),
};

}  // namespace

void TransferPurchases(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  // The default context has accumulation and option rows off and every exported value checked, so
  // a refused value is reported through the section success flag.
  ApplyRows(kRows, MakeCopyContext(state, kTable));
}

// Registered without the only-if-filled mark, unlike prospect C.
void RegisterPurchases(SectionState& state) { RegisterCopiedFields(kRows, MakeCopyContext(state, kTable)); }

}  // namespace sections
