#include "sections/prospect_b.h"

#include <span>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

// The first pass over table 025 (prospect C fills other fields of the same record).
constexpr int16_t kTable = 25;

// The rows follow the export; their destinations do not: export field 359 goes to field
// 19 before fields 17 and 18, and export field 366 to field 26 before fields 24 and 25.
// Split where the registration's only-if-filled mark changes.
constexpr CopyRow kFirst[] = {
    Flag(4007, 353, 26, 9),
    Amount(4008, 15, 354, 27, 10, kTwoDecimals),
    Amount(4023, 15, 355, 35, 11, kTwoDecimals),
    Amount(4038, 15, 356, 43, 12, kTwoDecimals),
    Amount(4053, 15, 357, 51, 13, kTwoDecimals),
    Amount(4068, 15, 358, 67, 15, kTwoDecimals),
    Amount(4083, 15, 359, 99, 19, kTwoDecimals),
};
constexpr CopyRow kFields17And18[] = {
    Amount(4098, 15, 360, 83, 17, kTwoDecimals),
    Amount(4113, 15, 361, 91, 18, kTwoDecimals),
};
constexpr CopyRow kFields20To26[] = {
    Amount(4128, 15, 362, 107, 20, kTwoDecimals),
    Amount(4143, 15, 363, 115, 21, kTwoDecimals),
    Amount(4158, 15, 364, 123, 22, kTwoDecimals),
    Amount(4173, 15, 365, 131, 23, kTwoDecimals),
    Amount(4188, 15, 366, 155, 26, kTwoDecimals),
};
constexpr CopyRow kFields24And25[] = {
    Amount(4203, 15, 367, 139, 24, kTwoDecimals),
    Amount(4218, 15, 368, 147, 25, kTwoDecimals),
};
// The option row (field 27) after field 25, then the three amounts that decide field 30.
constexpr CopyRow kOptionAndIndicatorSources[] = {
    Amount(4233, 15, 369, 163, 27, kTwoDecimals).OptionRow(),
    Amount(4248, 15, 370, 189, 31, kTwoDecimals),
    Amount(4263, 15, 371, 197, 32, kTwoDecimals),
    Amount(4278, 15, 372, 205, 33, kTwoDecimals),
};
constexpr std::span<const CopyRow> kIndicatorSources = std::span(kOptionAndIndicatorSources).subspan(1);
constexpr CopyRow kLast[] = {
    Amount(4293, 15, 373, 213, 34, kTwoDecimals),
    Amount(4308, 15, 374, 229, 36, kTwoDecimals),
    Amount(4323, 15, 375, 237, 37, kTwoDecimals),
    Amount(4338, 15, 376, 245, 38, kTwoDecimals),
    Amount(4353, 15, 377, 253, 39, kTwoDecimals),
    Amount(4368, 15, 378, 305, 47, kTwoDecimals),
    Amount(4383, 15, 379, 313, 48, kTwoDecimals),
    Amount(4398, 15, 380, 321, 49, kTwoDecimals),
    Amount(4413, 15, 381, 329, 50, kTwoDecimals),
    Amount(4428, 15, 382, 337, 51, kTwoDecimals),
    Amount(4443, 15, 383, 345, 52, kTwoDecimals),
    Amount(4458, 15, 384, 353, 53, kTwoDecimals),
    Amount(4473, 15, 385, 361, 54, kTwoDecimals),
    Amount(4488, 15, 386, 369, 55, kTwoDecimals),
    Amount(4503, 15, 387, 377, 56, kTwoDecimals),
    Amount(4518, 15, 388, 385, 57, kTwoDecimals),
    Amount(4533, 15, 389, 393, 58, kTwoDecimals),
};

struct RowGroup {
  std::span<const CopyRow> rows;
  bool onlyIfFilled;  // how the registration enters the group's fields
};

// Written and registered in this order; field 30 follows, then kLast.
constexpr RowGroup kBeforeIndicator[] = {
    {kFirst, false},         {kFields17And18, kIfFilled},           {kFields20To26, false},
    {kFields24And25, kIfFilled}, {kOptionAndIndicatorSources, false},
};

// Field 30, a list integer: set to 1 when any of the three source amounts is exported as
// a number other than zero; otherwise it keeps what it holds.
constexpr int16_t kIndicatorOffset = 187;
constexpr int16_t kIndicatorField = 30;

bool IndicatorSet() {
  for (const CopyRow& row : kIndicatorSources)
    if (IvadatNumber(row.exportOffset, row.exportLength) != 0) return true;
  return false;
}

CopyContext Context(std::string_view option5, bool status) {
  return MakeCopyContext(kTable, false, OptionCondition(option5, status));
}

}  // namespace

void TransferProspectB(std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = Context(option5, status);
  for (const RowGroup& group : kBeforeIndicator) ApplyRows(group.rows, ctx);
  if (IndicatorSet()) {
    if (ctx.dest == nullptr) {
      SetSectionSuccess(false);
    } else {
      int16_t one = 1;
      ctx.dest->CampoComboInteger(kIndicatorField, kIndicatorOffset, one);
    }
  }
  ApplyRows(kLast, ctx);
}

// Field 30 is entered only when the transfer set it, without the only-if-filled mark.
void RegisterProspectB(std::string_view option5, bool status) {
  const CopyContext ctx = Context(option5, status);
  for (const RowGroup& group : kBeforeIndicator) RegisterCopiedFields(group.rows, ctx, group.onlyIfFilled);
  if (IndicatorSet()) RegisterField(kTable, kIndicatorField, false);
  RegisterCopiedFields(kLast, ctx);
}

}  // namespace sections
