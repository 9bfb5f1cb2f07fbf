/*
 * Copies the IVADAT record into section A's table in fixed groups, some of them conditional, then,
 * when the front page enables it, into an optional block with two branches. TransferSectionA must
 * run before RegisterSectionA. It reports the optional branch it wrote through valueFlag and
 * blockFlag, which the caller hands to RegisterSectionA. The block-one and list conditions are
 * read again from the records in both calls, so both calls need the same records and isNew.
 * Registration uses its own RegisterRow lists instead of deriving them from the copy rows, so a
 * change to one side needs the matching change on the other.
 */
#include "sections/section_a.h"

#include <array>

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_a;

constexpr int16_t kTable = dest::kTable;
// Read only by OptionalBlockEnabled, which looks the front page up apart from the section's own
// table.
constexpr int16_t kFrontPageTable = schema::front_page::kTable;
constexpr int16_t kOptionalBlockSwitch = schema::front_page::SUBJECT_TYPE.offset;  // list integer

// IVADAT offsets that steer the routine.
constexpr int16_t kBlockOneRequest = ivadat::A_BLOCK1.offset;  // "X": copy the first block into an existing record
// Read as a one-character number. It is also one of the eleven values in kBranchTwoValues, so
// branch 1 needs it to be 0 and branch 2 needs it to be 1.
constexpr int16_t kBlockChoice = ivadat::F35.offset;           // 1 selects the count-and-amounts branch
// Read as a one-character number. Branch 1 needs it non-zero and branch 2 needs it zero, so at
// most one branch is written per call.
constexpr int16_t kSingleValue = ivadat::F46.offset;           // non-zero selects the single-value branch
constexpr int16_t kListRequest = ivadat::F47.offset;           // "X": copy the list value at offset 390

// Block 1: copied into a new record, or when IVADAT offset 28 asks for it.
constexpr CopyRow kBlockOne[] = {
    NumericText(ivadat::F11, dest::F9),
    NumericText(ivadat::F12, dest::F10),
    Flag(ivadat::F13, dest::F11),
    Flag(ivadat::F14, dest::F12),
    Amount(ivadat::F15, dest::F14, kWholeAmount),
    NumericText(ivadat::F16, dest::F13),
    Text(ivadat::F17, dest::F15),
    Text(ivadat::F18, dest::F16),
};

// Copied every time, up to the list row.
constexpr CopyRow kAlwaysFirst[] = {
    Flag(ivadat::F19, dest::F17),
    Text(ivadat::F20, dest::F18),
    NumericText(ivadat::F21, dest::F19),
    NumericText(ivadat::F22, dest::F20),
    Amount(ivadat::F23, dest::F21, kWholeAmount),
    Amount(ivadat::F24, dest::F22, kWholeAmount),
    Amount(ivadat::F25, dest::F23, kWholeAmount),
    Amount(ivadat::F26, dest::F24, kWholeAmount),
    ListInteger(ivadat::F27, dest::F25),
    Flag(ivadat::F666, dest::F26),
    NumericText(ivadat::F31, dest::F27),
    Amount(ivadat::F32, dest::F28, kWholeAmount),
    Amount(ivadat::F33, dest::F29, kWholeAmount).Accumulating(),
    Flag(ivadat::F34, dest::F30),
    Flag(ivadat::F49, dest::F40),
};

// The list value, when IVADAT offset 389 asks for it.
constexpr CopyRow kListRow = ListInteger(ivadat::F48, dest::F33);

// Copied every time, after the list row.
constexpr CopyRow kAlwaysLast[] = {
    Amount(ivadat::F50, dest::F35, kWholeAmount),
    Amount(ivadat::F56, dest::F37, kWholeAmount),
    Flag(ivadat::F57, dest::F39),
};

// Optional block, branch 1: the single value.
constexpr CopyRow kBranchOne[] = {
    ConstantInteger(dest::OPT_VALUE_SET.offset, 1),
    ListInteger(ivadat::F46, dest::F32),
};

// Optional block, branch 2: the count and nine amounts, paired as the export gives them.
constexpr CopyRow kBranchTwo[] = {
    Integer(ivadat::F36, dest::OPT_COUNT),
    Amount(ivadat::F37, dest::F76, kWholeAmount).Accumulating(),
    Amount(ivadat::F38, dest::F79, kWholeAmount).Accumulating(),
    Amount(ivadat::F39, dest::F77, kWholeAmount).Accumulating(),
    Amount(ivadat::F40, dest::F78, kWholeAmount).Accumulating(),
    Amount(ivadat::F41, dest::F80, kWholeAmount).Accumulating(),
    Amount(ivadat::F42, dest::F84, kWholeAmount).Accumulating(),
    Amount(ivadat::F43, dest::F81, kWholeAmount).Accumulating(),
    Amount(ivadat::F44, dest::F82, kWholeAmount).Accumulating(),
    Amount(ivadat::F45, dest::F83, kWholeAmount).Accumulating(),
};

// The eleven values that must all be zero for branch 1.
constexpr schema::Field kBranchTwoValues[] = {
    ivadat::F36, ivadat::F35, ivadat::F37, ivadat::F38, ivadat::F39, ivadat::F40,
    ivadat::F41, ivadat::F42, ivadat::F43, ivadat::F44, ivadat::F45,
};

// Registration lists.
constexpr RegisterRow kRegisterBlockOne[] = {
    {dest::F9}, {dest::F10}, {dest::F11}, {dest::F12}, {dest::F14, kIfFilled}, {dest::F13}, {dest::F15}, {dest::F16},
};
constexpr RegisterRow kRegisterAlways[] = {
    {dest::F17},
    {dest::F18},
    {dest::F19},
    {dest::F20},
    {dest::F21},
    {dest::F22},
    {dest::F23},
    {dest::F24},
    {dest::F25, kIfFilled},
    {dest::F26},
    {dest::F27, kIfFilled},
    {dest::F28, kIfFilled},
    {dest::F29},
    {dest::F30},
    {dest::F32, kIfFilled},
    {dest::F40},
};
constexpr RegisterRow kRegisterList[] = {{dest::F33}};
// Registered only when fullList is true, although TransferSectionA copies F35 and F37 on every
// call through kAlwaysLast.
constexpr RegisterRow kRegisterFullList[] = {{dest::F35}, {dest::F37}};
constexpr RegisterRow kRegisterLast[] = {{dest::F39}};
// Registered when TransferSectionA wrote branch 1, whose list value goes to F32.
constexpr RegisterRow kRegisterValue[] = {{dest::F32}};
// Same fields and order as the destinations of kBranchTwo.
constexpr RegisterRow kRegisterBlock[] = {
    {dest::OPT_COUNT}, {dest::F76}, {dest::F79}, {dest::F77}, {dest::F78},
    {dest::F80},       {dest::F84}, {dest::F81}, {dest::F82}, {dest::F83},
};

// Shared by transfer and registration so both decide block one the same way. A new record always
// takes it; an existing one takes it only on request.
bool BlockOneWanted(const archive::RecordSets& records, bool isNew) {
  return isNew || IvadatFlag(records, kBlockOneRequest);
}

// Table 001 field 28 is not 0.
bool OptionalBlockEnabled(const archive::RecordSets& records) {
  // A missing front-page record counts as disabled: the optional block is skipped and both flags
  // keep what the caller set.
  const archive::ClsRs* front = records.Find(kFrontPageTable);
  return front != nullptr && front->CampoInteger(kOptionalBlockSwitch) != 0;
}

bool BranchTwoValuesAllZero(const archive::RecordSets& records) {
  // Reads each field with its own offset and length, and returns false at the first non-zero
  // value.
  for (const schema::Field& slice : kBranchTwoValues)
    if (IvadatNumber(records, slice.offset, slice.length) != 0) return false;
  return true;
}

}  // namespace

void TransferSectionA(SectionState& state, std::string_view accumulate, bool isNew, int16_t moduleNumber,
                      bool& valueFlag, bool& blockFlag) {
  SetBufStateFromNew(isNew);
  // AccumulateOn turns run argument 6 into the accumulate switch that the context carries into
  // every ApplyRows call below.
  const CopyContext ctx = MakeCopyContext(state, kTable, AccumulateOn(accumulate));

  // The groups go in table order: block one, the first fixed group, the optional list row, then
  // the last fixed group. Registration follows the same order.
  if (BlockOneWanted(state.records, isNew)) ApplyRows(kBlockOne, ctx);
  ApplyRows(kAlwaysFirst, ctx);
  if (IvadatFlag(state.records, kListRequest)) ApplyRow(kListRow, ctx);
  ApplyRows(kAlwaysLast, ctx);

  // A disabled block returns here, before either flag can be set.
  if (!OptionalBlockEnabled(state.records)) return;
  const double single_value = IvadatNumber(state.records, kSingleValue, 1);
  // Example: a single value of 3 with all eleven values at 0 writes branch 1. The same single
  // value with F35 = 1 writes nothing here, and branch 2 is skipped too because the single value
  // is non-zero.
  if (BranchTwoValuesAllZero(state.records) && single_value != 0) {
    ApplyRows(kBranchOne, ctx);
    valueFlag = true;
  }
  // Branch 1 can still be written by a non-main module; only branch 2 is limited to module 0.
  if (moduleNumber != 0) return;  // the count and the amounts belong to the main module
  // Example: module 0, a single value of 0 and F35 = 1 write the count and nine amounts and set
  // blockFlag.
  if (single_value == 0 && IvadatNumber(state.records, kBlockChoice, 1) == 1) {
    ApplyRows(kBranchTwo, ctx);
    blockFlag = true;
  }
}

// Call after TransferSectionA with the flags it set and the same isNew. The accumulate argument is
// ignored.
void RegisterSectionA(SectionState& state, std::string_view /*accumulate*/, bool isNew, bool fullList, bool valueFlag,
                      bool blockFlag) {
  if (BlockOneWanted(state.records, isNew)) state.transfer_register.RegisterFields(kTable, kRegisterBlockOne);
  state.transfer_register.RegisterFields(kTable, kRegisterAlways);
  if (IvadatFlag(state.records, kListRequest)) state.transfer_register.RegisterFields(kTable, kRegisterList);
  if (fullList) state.transfer_register.RegisterFields(kTable, kRegisterFullList);
  state.transfer_register.RegisterFields(kTable, kRegisterLast);
  if (valueFlag) state.transfer_register.RegisterFields(kTable, kRegisterValue);
  if (blockFlag) state.transfer_register.RegisterFields(kTable, kRegisterBlock);
}

}  // namespace sections
