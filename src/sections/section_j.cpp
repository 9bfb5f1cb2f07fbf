#include "sections/section_j.h"

#include <array>
#include <cmath>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_j;

constexpr int16_t kTable = dest::kTable;

// Fields 10 to 23.
constexpr std::array<CopyRow, 14> kFirstAmounts =
    RowRun<14>(Amount(ivadat::F242, dest::F10, kWholeAmount), Amount(ivadat::F243, dest::F11, kWholeAmount));

// Field 9: set to 1 when fields 22 and 23 (offsets 124 and 132) hold anything.
constexpr int16_t kIndicatorOffset = dest::INDICATOR.offset;
constexpr int16_t kIndicatorField = dest::INDICATOR.number;
constexpr int16_t kIndicatorSources[] = {dest::F22.offset, dest::F23.offset};

// Fields 24, 25 and the list value of field 47.
constexpr CopyRow kMiddle[] = {
    Amount(ivadat::F256, dest::F24, kWholeAmount),
    Amount(ivadat::F257, dest::F25, kWholeAmount),
    ListInteger(ivadat::F258, dest::F47),
};

// Fields 26 to 45.
constexpr std::array<CopyRow, 20> kLastAmounts =
    RowRun<20>(Amount(ivadat::F259, dest::F26, kWholeAmount), Amount(ivadat::F260, dest::F27, kWholeAmount));

// Sets field 9 to 1 when the stored amounts of fields 22 and 23 are not both zero;
// otherwise field 9 keeps what it holds.
void DeriveIndicator(const archive::RecordSets& records) {
  archive::ClsRs* section = records.Find(kTable);
  if (section == nullptr) return;
  double sum = 0;
  for (int16_t offset : kIndicatorSources) sum += std::fabs(section->CampoDouble(offset, kWholeAmount, false));
  if (sum > 0) section->CampoInteger(kIndicatorOffset, 1);
}

}  // namespace

void TransferSectionJ(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(state, kTable);
  ApplyRows(kFirstAmounts, ctx);
  DeriveIndicator(state.records);
  ApplyRows(kMiddle, ctx);
  ApplyRows(kLastAmounts, ctx);
}

void RegisterSectionJ(SectionState& state) {
  const CopyContext ctx = MakeCopyContext(state, kTable);
  RegisterCopiedFields(kFirstAmounts, ctx);
  state.transfer_register.RegisterField(kTable, kIndicatorField, false);
  RegisterCopiedFields(kMiddle, ctx);
  RegisterCopiedFields(kLastAmounts, ctx);
}

}  // namespace sections
