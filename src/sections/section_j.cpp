#include "sections/section_j.h"

#include <array>
#include <cmath>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 32;

// Fields 10 to 23.
constexpr std::array<CopyRow, 14> kFirstAmounts = RowRun<14>(Amount(2565, 12, 242, 28, 10, kWholeAmount), 12, 8);

// Field 9: set to 1 when fields 22 and 23 (offsets 124 and 132) hold anything.
constexpr int16_t kIndicatorOffset = 26;
constexpr int16_t kIndicatorField = 9;
constexpr int16_t kIndicatorSources[] = {124, 132};

// Fields 24, 25 and the list value of field 47.
constexpr CopyRow kMiddle[] = {
    Amount(2733, 12, 256, 140, 24, kWholeAmount),
    Amount(2745, 12, 257, 148, 25, kWholeAmount),
    ListInteger(2757, 1, 258, 324, 47),
};

// Fields 26 to 45.
constexpr std::array<CopyRow, 20> kLastAmounts = RowRun<20>(Amount(2758, 12, 259, 156, 26, kWholeAmount), 12, 8);

// Sets field 9 to 1 when the stored amounts of fields 22 and 23 are not both zero;
// otherwise field 9 keeps what it holds.
void DeriveIndicator() {
  archive::ClsRs* section = SectionRecordSet(kTable);
  if (section == nullptr) return;
  double sum = 0;
  for (int16_t offset : kIndicatorSources) sum += std::fabs(section->CampoDouble(offset, kWholeAmount, false));
  if (sum > 0) section->CampoInteger(kIndicatorOffset, 1);
}

}  // namespace

void TransferSectionJ(bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(kTable);
  ApplyRows(kFirstAmounts, ctx);
  DeriveIndicator();
  ApplyRows(kMiddle, ctx);
  ApplyRows(kLastAmounts, ctx);
}

void RegisterSectionJ() {
  const CopyContext ctx = MakeCopyContext(kTable);
  RegisterCopiedFields(kFirstAmounts, ctx);
  RegisterField(kTable, kIndicatorField, false);
  RegisterCopiedFields(kMiddle, ctx);
  RegisterCopiedFields(kLastAmounts, ctx);
}

}  // namespace sections
