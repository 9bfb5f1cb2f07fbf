/*
 * Copies ten two-decimal amounts from the IVADAT record into table 022 and registers the same
 * destination fields. Transfer and registration build their context the same way, so the option
 * row for field 26 is written and registered under the same condition.
 */
#include "sections/prospect_a.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::prospect_a;

constexpr int16_t kTable = dest::kTable;

// In the order written; the option row (field 26) last.
constexpr CopyRow kRows[] = {
    Amount(ivadat::F343, dest::F9, kTwoDecimals),  Amount(ivadat::F344, dest::F10, kTwoDecimals),
    Amount(ivadat::F345, dest::F11, kTwoDecimals), Amount(ivadat::F346, dest::F12, kTwoDecimals),
    Amount(ivadat::F347, dest::F13, kTwoDecimals), Amount(ivadat::F348, dest::F14, kTwoDecimals),
    Amount(ivadat::F349, dest::F15, kTwoDecimals), Amount(ivadat::F350, dest::F16, kTwoDecimals),
    Amount(ivadat::F351, dest::F20, kTwoDecimals), Amount(ivadat::F352, dest::F26, kTwoDecimals).OptionRow(),
};

CopyContext Context(SectionState& state, std::string_view option5, bool status) {
  // Accumulation is always off for this prospect; only the option condition varies between calls.
  return MakeCopyContext(state, kTable, false, OptionCondition(option5, status));
}

}  // namespace

void TransferProspectA(SectionState& state, std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, Context(state, option5, status));
}

void RegisterProspectA(SectionState& state, std::string_view option5, bool status) {
  // Registered without the only-if-filled mark.
  RegisterCopiedFields(kRows, Context(state, option5, status));
}

}  // namespace sections
