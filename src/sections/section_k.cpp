#include "sections/section_k.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 26;

constexpr CopyRow kHead[] = {
    NumericText(3653, 11, 326, 23, 7),
    NumericText(3664, 2, 327, 37, 10),
    Text(3666, 34, 328, 39, 11),
    Flag(3700, 329, 73, 12),
    Amount(3701, 12, 330, 74, 13, kWholeAmount),
    Amount(3713, 12, 331, 82, 14, kWholeAmount),
};
// Fields 20 to 30.
constexpr std::array<CopyRow, 11> kAmounts = RowRun<11>(Amount(3725, 12, 332, 118, 20, kWholeAmount), 12, 8);

constexpr RegisterRow kRegister[] = {
    {7, kIfFilled},  {10, kIfFilled}, {11, kIfFilled}, {12, kIfFilled}, {13},
    {14},            {20, kIfFilled}, {21, kIfFilled}, {22, kIfFilled}, {23, kIfFilled},
    {24, kIfFilled}, {25, kIfFilled}, {26, kIfFilled}, {27, kIfFilled}, {28, kIfFilled},
    {29, kIfFilled}, {30, kIfFilled},
};

}  // namespace

void TransferSectionK(bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(kTable);
  ApplyRows(kHead, ctx);
  ApplyRows(kAmounts, ctx);
}

void RegisterSectionK() { RegisterFields(kTable, kRegister); }

}  // namespace sections
