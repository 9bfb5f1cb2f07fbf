#include "sections/section_c.h"

#include <array>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_c;

constexpr int16_t kTable = dest::kTable;

// The grid: row g (0..11) holds six amounts, column c of it at field F9 plus g row steps
// and c column steps. The export gives three runs of 24 amounts, two columns at a time, row after row: run r
// starts at IVADAT field `first` and goes on with the fields after it; it fills
// columns 2 r and 2 r + 1.
constexpr int kGridRows = 12;
constexpr int kRunLength = 2 * kGridRows;
constexpr FieldStep kColumnStep = StepBetween(dest::F9, dest::F10);
constexpr FieldStep kRowStep = StepBetween(dest::F9, dest::F15);

constexpr std::array<CopyRow, kRunLength> GridRun(int run, schema::Field first) {
  std::array<CopyRow, kRunLength> rows{};
  for (int k = 0; k < kRunLength; ++k) {
    const int row = k / 2;
    const int column = 2 * run + k % 2;
    rows[static_cast<size_t>(k)] = Amount(
        static_cast<int16_t>(first.offset + first.length * k), first.length, static_cast<int16_t>(first.number + k),
        static_cast<int16_t>(dest::F9.offset + kRowStep.offset * row + kColumnStep.offset * column),
        static_cast<int16_t>(dest::F9.number + kRowStep.number * row + kColumnStep.number * column), kWholeAmount);
  }
  return rows;
}

constexpr std::array<CopyRow, kRunLength> OptionRun(std::array<CopyRow, kRunLength> rows) {
  for (CopyRow& row : rows) row = row.OptionRow();
  return rows;
}

constexpr std::array<CopyRow, kRunLength> kColumnsZeroOne = GridRun(0, ivadat::F58);
constexpr std::array<CopyRow, kRunLength> kColumnsTwoThree = GridRun(1, ivadat::F82);
constexpr std::array<CopyRow, kRunLength> kColumnsFourFive = OptionRun(GridRun(2, ivadat::F106));

constexpr CopyRow kTotal[] = {
    Amount(ivadat::F130, dest::F87, kWholeAmount),
};

// Copied into a new record, or under the option-row condition.
constexpr CopyRow kFlags[] = {
    Flag(ivadat::F131, dest::F88),
    Flag(ivadat::F132, dest::F89),
};

}  // namespace

void TransferSectionC(SectionState& state, std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  const bool option = OptionCondition(option5, status);
  const CopyContext ctx = MakeCopyContext(state, kTable, false, option);
  ApplyRows(kColumnsZeroOne, ctx);
  ApplyRows(kColumnsTwoThree, ctx);
  ApplyRows(kColumnsFourFive, ctx);
  ApplyRows(kTotal, ctx);
  if (isNew || option) ApplyRows(kFlags, ctx);
}

void RegisterSectionC(SectionState& state, std::string_view option5, bool status, bool isNew) {
  const bool option = OptionCondition(option5, status);
  const CopyContext ctx = MakeCopyContext(state, kTable, false, option);
  RegisterCopiedFields(kColumnsZeroOne, ctx);
  RegisterCopiedFields(kColumnsTwoThree, ctx);
  RegisterCopiedFields(kColumnsFourFive, ctx);
  RegisterCopiedFields(kTotal, ctx);
  if (isNew || option) RegisterCopiedFields(kFlags, ctx);
}

}  // namespace sections
