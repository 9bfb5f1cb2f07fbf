#include "sections/section_h.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_h;

constexpr int16_t kTable = dest::kTable;
constexpr int kPairs = 16;

constexpr CopyRow kHead[] = {
    Amount(ivadat::F312, dest::F43, kTwoDecimals).Accumulating(),
    ListInteger(ivadat::F313, dest::F42),
};

// Pair i: the first amount (field 10 + 2 i) and the second amount (field 11 + 2 i).
constexpr std::array<CopyRow, kPairs> kFirstAmounts = RowRun<kPairs>(
    Amount(ivadat::F279, dest::F10, kTwoDecimals).Accumulating(), Amount(ivadat::F280, dest::F12, kTwoDecimals));
constexpr std::array<CopyRow, kPairs> kSecondAmounts = RowRun<kPairs>(
    Amount(ivadat::F295, dest::F11, kTwoDecimals).Accumulating(), Amount(ivadat::F296, dest::F13, kTwoDecimals));

// The order in which accumulate mode nets the pairs.
constexpr int kNettingOrder[kPairs] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15};

// Adds the exported pair to the stored one (each sum through the export field check),
// then keeps only the difference, on the side where it is positive. The netted values
// are written as they come out: they were checked as sums.
void NetPair(int pair, const CopyContext& ctx) {
  const CopyRow& first_row = kFirstAmounts[static_cast<size_t>(pair)];
  const CopyRow& second_row = kSecondAmounts[static_cast<size_t>(pair)];
  archive::ClsRs& dest = *ctx.dest;
  const double first_sum = std::get<double>(RowValue(first_row, ctx));
  const double second_sum = std::get<double>(RowValue(second_row, ctx));
  dest.CampoDouble(first_row.destOffset, kTwoDecimals, false, first_sum);
  dest.CampoDouble(second_row.destOffset, kTwoDecimals, false, second_sum);

  // The difference of the values as they read back with two decimals.
  const double difference = dest.CampoDouble(second_row.destOffset, kTwoDecimals, false) -
                            dest.CampoDouble(first_row.destOffset, kTwoDecimals, false);
  if (difference > 0) {
    dest.CampoDouble(second_row.destOffset, kTwoDecimals, false, difference);
    dest.CampoDouble(first_row.destOffset, kTwoDecimals, false, 0);
  } else {
    dest.CampoDouble(first_row.destOffset, kTwoDecimals, false, std::fabs(difference));
    dest.CampoDouble(second_row.destOffset, kTwoDecimals, false, 0);
  }
}

}  // namespace

void TransferSectionH(SectionState& state, std::string_view accumulate, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(state, kTable, AccumulateOn(accumulate));
  ApplyRows(kHead, ctx);
  if (ctx.dest == nullptr || ctx.source == nullptr) {
    state.flags.success = false;
    return;
  }
  if (ctx.accumulate) {
    for (int pair : kNettingOrder) NetPair(pair, ctx);
    return;
  }
  ApplyRows(kFirstAmounts, ctx);
  ApplyRows(kSecondAmounts, ctx);
}

void RegisterSectionH(SectionState& state) {
  const CopyContext ctx = MakeCopyContext(state, kTable);
  RegisterCopiedFields(kHead, ctx);
  RegisterCopiedFields(kFirstAmounts, ctx);
  RegisterCopiedFields(kSecondAmounts, ctx);
}

}  // namespace sections
