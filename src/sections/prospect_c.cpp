#include "sections/prospect_c.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

// The second pass over table 025: fields that prospect B leaves alone.
namespace ivadat = schema::ivadat;
namespace dest = schema::prospect_bc;

constexpr int16_t kTable = dest::kTable;

// In export order; export field 391 goes to field 66 before fields 64 and 65.
constexpr CopyRow kRows[] = {
    Amount(ivadat::F390, dest::F63, kTwoDecimals), Amount(ivadat::F391, dest::F66, kTwoDecimals),
    Amount(ivadat::F392, dest::F64, kTwoDecimals), Amount(ivadat::F393, dest::F65, kTwoDecimals),
    Amount(ivadat::F394, dest::F68, kTwoDecimals), Amount(ivadat::F395, dest::F69, kTwoDecimals),
    Amount(ivadat::F396, dest::F70, kTwoDecimals), Amount(ivadat::F397, dest::F72, kTwoDecimals),
};

}  // namespace

void TransferProspectC(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, MakeCopyContext(state, kTable));
}

void RegisterProspectC(SectionState& state) { RegisterCopiedFields(kRows, MakeCopyContext(state, kTable), kIfFilled); }

}  // namespace sections
