#include "sections/section_a.h"

#include <array>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 11;
constexpr int16_t kFrontPageTable = 1;
constexpr int16_t kOptionalBlockSwitch = 138;  // table 001 field 28, list integer

// IVADAT offsets that steer the routine.
constexpr int16_t kBlockOneRequest = 28;  // "X": copy the first block into an existing record
constexpr int16_t kBlockChoice = 276;     // 1 selects the count-and-amounts branch
constexpr int16_t kSingleValue = 388;     // non-zero selects the single-value branch
constexpr int16_t kListRequest = 389;     // "X": copy the list value at offset 390

// Block 1: copied into a new record, or when IVADAT offset 28 asks for it.
constexpr CopyRow kBlockOne[] = {
    NumericText(29, 11, 11, 26, 9),
    NumericText(40, 8, 12, 37, 10),
    Flag(48, 13, 45, 11),
    Flag(49, 14, 46, 12),
    Amount(50, 12, 15, 58, 14, kWholeAmount),
    NumericText(62, 11, 16, 47, 13),
    Text(73, 6, 17, 66, 15),
    Text(79, 50, 18, 72, 16),
};

// Copied every time, up to the list row.
constexpr CopyRow kAlwaysFirst[] = {
    Flag(129, 19, 122, 17),
    Text(130, 24, 20, 123, 18),
    NumericText(154, 7, 21, 147, 19),
    NumericText(161, 11, 22, 154, 20),
    Amount(172, 12, 23, 165, 21, kWholeAmount),
    Amount(184, 12, 24, 173, 22, kWholeAmount),
    Amount(196, 12, 25, 181, 23, kWholeAmount),
    Amount(208, 12, 26, 189, 24, kWholeAmount),
    ListInteger(220, 2, 27, 197, 25),
    Flag(6615, 666, 199, 26),
    NumericText(247, 4, 31, 200, 27),
    Amount(251, 12, 32, 204, 28, kWholeAmount),
    Amount(263, 12, 33, 212, 29, kWholeAmount).Accumulating(),
    Flag(275, 34, 220, 30),
    Flag(392, 49, 268, 40),
};

// The list value, when IVADAT offset 389 asks for it.
constexpr CopyRow kListRow = ListInteger(390, 2, 48, 225, 33);

// Copied every time, after the list row.
constexpr CopyRow kAlwaysLast[] = {
    Amount(393, 12, 50, 235, 35, kWholeAmount),
    Amount(465, 12, 56, 251, 37, kWholeAmount),
    Flag(477, 57, 267, 39),
};

// Optional block, branch 1: the single value.
constexpr CopyRow kBranchOne[] = {
    ConstantInteger(221, 1),
    ListInteger(388, 1, 46, 223, 32),
};

// Optional block, branch 2: the count and nine amounts, paired as the export gives them.
constexpr CopyRow kBranchTwo[] = {
    Integer(277, 3, 36, 440, 75),
    Amount(280, 12, 37, 442, 76, kWholeAmount).Accumulating(),
    Amount(292, 12, 38, 466, 79, kWholeAmount).Accumulating(),
    Amount(304, 12, 39, 450, 77, kWholeAmount).Accumulating(),
    Amount(316, 12, 40, 458, 78, kWholeAmount).Accumulating(),
    Amount(328, 12, 41, 474, 80, kWholeAmount).Accumulating(),
    Amount(340, 12, 42, 506, 84, kWholeAmount).Accumulating(),
    Amount(352, 12, 43, 482, 81, kWholeAmount).Accumulating(),
    Amount(364, 12, 44, 490, 82, kWholeAmount).Accumulating(),
    Amount(376, 12, 45, 498, 83, kWholeAmount).Accumulating(),
};

// The eleven values that must all be zero for branch 1: offset and length.
struct ExportSlice {
  int16_t offset;
  int16_t length;
};
constexpr ExportSlice kBranchTwoValues[] = {
    {277, 3}, {276, 1}, {280, 12}, {292, 12}, {304, 12}, {316, 12},
    {328, 12}, {340, 12}, {352, 12}, {364, 12}, {376, 12},
};

// Registration lists.
constexpr RegisterRow kRegisterBlockOne[] = {
    {9}, {10}, {11}, {12}, {14, kIfFilled}, {13}, {15}, {16},
};
constexpr RegisterRow kRegisterAlways[] = {
    {17}, {18}, {19}, {20}, {21}, {22}, {23}, {24}, {25, kIfFilled}, {26},
    {27, kIfFilled}, {28, kIfFilled}, {29}, {30}, {32, kIfFilled}, {40},
};
constexpr RegisterRow kRegisterList[] = {{33}};
constexpr RegisterRow kRegisterFullList[] = {{35}, {37}};
constexpr RegisterRow kRegisterLast[] = {{39}};
constexpr RegisterRow kRegisterValue[] = {{32}};
constexpr RegisterRow kRegisterBlock[] = {
    {75}, {76}, {79}, {77}, {78}, {80}, {84}, {81}, {82}, {83},
};

bool BlockOneWanted(bool isNew) { return isNew || IvadatFlag(kBlockOneRequest); }

// Table 001 field 28 is not 0.
bool OptionalBlockEnabled() {
  const archive::ClsRs* front = SectionRecordSet(kFrontPageTable);
  return front != nullptr && front->CampoInteger(kOptionalBlockSwitch) != 0;
}

bool BranchTwoValuesAllZero() {
  for (const ExportSlice& slice : kBranchTwoValues)
    if (IvadatNumber(slice.offset, slice.length) != 0) return false;
  return true;
}

}  // namespace

void TransferSectionA(std::string_view accumulate, bool isNew, int16_t moduleNumber, bool& valueFlag,
                      bool& blockFlag) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(kTable, AccumulateOn(accumulate));

  if (BlockOneWanted(isNew)) ApplyRows(kBlockOne, ctx);
  ApplyRows(kAlwaysFirst, ctx);
  if (IvadatFlag(kListRequest)) ApplyRow(kListRow, ctx);
  ApplyRows(kAlwaysLast, ctx);

  if (!OptionalBlockEnabled()) return;
  const double single_value = IvadatNumber(kSingleValue, 1);
  if (BranchTwoValuesAllZero() && single_value != 0) {
    ApplyRows(kBranchOne, ctx);
    valueFlag = true;
  }
  if (moduleNumber != 0) return;  // the count and the amounts belong to the main module
  if (single_value == 0 && IvadatNumber(kBlockChoice, 1) == 1) {
    ApplyRows(kBranchTwo, ctx);
    blockFlag = true;
  }
}

void RegisterSectionA(std::string_view /*accumulate*/, bool isNew, bool fullList, bool valueFlag, bool blockFlag) {
  if (BlockOneWanted(isNew)) RegisterFields(kTable, kRegisterBlockOne);
  RegisterFields(kTable, kRegisterAlways);
  if (IvadatFlag(kListRequest)) RegisterFields(kTable, kRegisterList);
  if (fullList) RegisterFields(kTable, kRegisterFullList);
  RegisterFields(kTable, kRegisterLast);
  if (valueFlag) RegisterFields(kTable, kRegisterValue);
  if (blockFlag) RegisterFields(kTable, kRegisterBlock);
}

}  // namespace sections
