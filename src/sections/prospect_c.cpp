#include "sections/prospect_c.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

// The second pass over table 025: fields that prospect B leaves alone.
constexpr int16_t kTable = 25;

// In export order; export field 391 goes to field 66 before fields 64 and 65.
constexpr CopyRow kRows[] = {
    Amount(4548, 15, 390, 433, 63, kTwoDecimals),
    Amount(4563, 15, 391, 457, 66, kTwoDecimals),
    Amount(4578, 15, 392, 441, 64, kTwoDecimals),
    Amount(4593, 15, 393, 449, 65, kTwoDecimals),
    Amount(4608, 15, 394, 473, 68, kTwoDecimals),
    Amount(4623, 15, 395, 481, 69, kTwoDecimals),
    Amount(4638, 15, 396, 489, 70, kTwoDecimals),
    Amount(4653, 15, 397, 505, 72, kTwoDecimals),
};

}  // namespace

void TransferProspectC(bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, MakeCopyContext(kTable));
}

void RegisterProspectC() { RegisterCopiedFields(kRows, MakeCopyContext(kTable), kIfFilled); }

}  // namespace sections
