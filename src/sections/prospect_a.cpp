#include "sections/prospect_a.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 22;

// In the order written; the option row (field 26) last.
constexpr CopyRow kRows[] = {
    Amount(3857, 15, 343, 26, 9, kTwoDecimals),
    Amount(3872, 15, 344, 34, 10, kTwoDecimals),
    Amount(3887, 15, 345, 42, 11, kTwoDecimals),
    Amount(3902, 15, 346, 50, 12, kTwoDecimals),
    Amount(3917, 15, 347, 58, 13, kTwoDecimals),
    Amount(3932, 15, 348, 66, 14, kTwoDecimals),
    Amount(3947, 15, 349, 74, 15, kTwoDecimals),
    Amount(3962, 15, 350, 82, 16, kTwoDecimals),
    Amount(3977, 15, 351, 114, 20, kTwoDecimals),
    Amount(3992, 15, 352, 156, 26, kTwoDecimals).OptionRow(),
};

CopyContext Context(std::string_view option5, bool status) {
  return MakeCopyContext(kTable, false, OptionCondition(option5, status));
}

}  // namespace

void TransferProspectA(std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, Context(option5, status));
}

void RegisterProspectA(std::string_view option5, bool status) { RegisterCopiedFields(kRows, Context(option5, status)); }

}  // namespace sections
