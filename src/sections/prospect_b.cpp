#include "sections/prospect_b.h"

#include <span>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

// The first pass over table 025 (prospect C fills other fields of the same record).
namespace ivadat = schema::ivadat;
namespace dest = schema::prospect_bc;

constexpr int16_t kTable = dest::kTable;

// The rows follow the export; their destinations do not: export field 359 goes to field
// 19 before fields 17 and 18, and export field 366 to field 26 before fields 24 and 25.
// Split where the registration's only-if-filled mark changes.
constexpr CopyRow kFirst[] = {
    Flag(ivadat::F353, dest::F9),
    Amount(ivadat::F354, dest::F10, kTwoDecimals),
    Amount(ivadat::F355, dest::F11, kTwoDecimals),
    Amount(ivadat::F356, dest::F12, kTwoDecimals),
    Amount(ivadat::F357, dest::F13, kTwoDecimals),
    Amount(ivadat::F358, dest::F15, kTwoDecimals),
    Amount(ivadat::F359, dest::F19, kTwoDecimals),
};
constexpr CopyRow kFields17And18[] = {
    Amount(ivadat::F360, dest::F17, kTwoDecimals),
    Amount(ivadat::F361, dest::F18, kTwoDecimals),
};
constexpr CopyRow kFields20To26[] = {
    Amount(ivadat::F362, dest::F20, kTwoDecimals), Amount(ivadat::F363, dest::F21, kTwoDecimals),
    Amount(ivadat::F364, dest::F22, kTwoDecimals), Amount(ivadat::F365, dest::F23, kTwoDecimals),
    Amount(ivadat::F366, dest::F26, kTwoDecimals),
};
constexpr CopyRow kFields24And25[] = {
    Amount(ivadat::F367, dest::F24, kTwoDecimals),
    Amount(ivadat::F368, dest::F25, kTwoDecimals),
};
// The option row (field 27) after field 25, then the three amounts that decide field 30.
constexpr CopyRow kOptionAndIndicatorSources[] = {
    Amount(ivadat::F369, dest::F27, kTwoDecimals).OptionRow(),
    Amount(ivadat::F370, dest::F31, kTwoDecimals),
    Amount(ivadat::F371, dest::F32, kTwoDecimals),
    Amount(ivadat::F372, dest::F33, kTwoDecimals),
};
constexpr std::span<const CopyRow> kIndicatorSources = std::span(kOptionAndIndicatorSources).subspan(1);
constexpr CopyRow kLast[] = {
    Amount(ivadat::F373, dest::F34, kTwoDecimals), Amount(ivadat::F374, dest::F36, kTwoDecimals),
    Amount(ivadat::F375, dest::F37, kTwoDecimals), Amount(ivadat::F376, dest::F38, kTwoDecimals),
    Amount(ivadat::F377, dest::F39, kTwoDecimals), Amount(ivadat::F378, dest::F47, kTwoDecimals),
    Amount(ivadat::F379, dest::F48, kTwoDecimals), Amount(ivadat::F380, dest::F49, kTwoDecimals),
    Amount(ivadat::F381, dest::F50, kTwoDecimals), Amount(ivadat::F382, dest::F51, kTwoDecimals),
    Amount(ivadat::F383, dest::F52, kTwoDecimals), Amount(ivadat::F384, dest::F53, kTwoDecimals),
    Amount(ivadat::F385, dest::F54, kTwoDecimals), Amount(ivadat::F386, dest::F55, kTwoDecimals),
    Amount(ivadat::F387, dest::F56, kTwoDecimals), Amount(ivadat::F388, dest::F57, kTwoDecimals),
    Amount(ivadat::F389, dest::F58, kTwoDecimals),
};

// Written and registered in this order; field 30 follows, then kLast.
constexpr RowGroup kBeforeIndicator[] = {
    {kFirst, false},
    {kFields17And18, kIfFilled},
    {kFields20To26, false},
    {kFields24And25, kIfFilled},
    {kOptionAndIndicatorSources, false},
};

// Field 30, a list integer: set to 1 when any of the three source amounts is exported as
// a number other than zero; otherwise it keeps what it holds.
constexpr int16_t kIndicatorOffset = dest::F30.offset;
constexpr int16_t kIndicatorField = dest::F30.number;

bool IndicatorSet(const archive::RecordSets& records) {
  for (const CopyRow& row : kIndicatorSources)
    if (IvadatNumber(records, row.exportOffset, row.exportLength) != 0) return true;
  return false;
}

CopyContext Context(SectionState& state, std::string_view option5, bool status) {
  return MakeCopyContext(state, kTable, false, OptionCondition(option5, status));
}

}  // namespace

void TransferProspectB(SectionState& state, std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = Context(state, option5, status);
  for (const RowGroup& group : kBeforeIndicator) ApplyRows(group.rows, ctx);
  if (IndicatorSet(state.records)) {
    if (ctx.dest == nullptr) {
      state.flags.success = false;
    } else {
      int16_t one = 1;
      ctx.dest->CampoComboInteger(kIndicatorField, kIndicatorOffset, one);
    }
  }
  ApplyRows(kLast, ctx);
}

// Field 30 is entered only when the transfer set it, without the only-if-filled mark.
void RegisterProspectB(SectionState& state, std::string_view option5, bool status) {
  const CopyContext ctx = Context(state, option5, status);
  for (const RowGroup& group : kBeforeIndicator) RegisterCopiedFields(group.rows, ctx, group.onlyIfFilled);
  if (IndicatorSet(state.records)) state.transfer_register.RegisterField(kTable, kIndicatorField, false);
  RegisterCopiedFields(kLast, ctx);
}

}  // namespace sections
