/*
 * Copies section L from the IVADAT record into table 019 and registers what it copied.
 * TransferSectionL applies its row groups in a fixed order: the option row, thirteen accumulating
 * amounts, sixteen replaced rows ending with field 127, then a constant indicator when field 127
 * holds a non-zero amount, then ten last amounts. RegisterSectionL follows the same group order.
 * It registers field 15 only under the option condition, and the indicator only when the exported
 * amount is non-zero rather than the stored one. The two routines share nothing but the constant
 * tables below and the table number.
 */
#include "sections/section_l.h"

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_l;

constexpr int16_t kTable = dest::kTable;

// Field 15 gets its own row because RegisterSectionL registers it only when
// OptionCondition(option5, status) holds, apart from the groups.
constexpr CopyRow kOptionRow = Amount(ivadat::F465, dest::F15, kWholeAmount).OptionRow();

// Accumulate rows. The export offsets of the eight amounts after offset 90 run on
// without gap while their destinations skip.
constexpr CopyRow kAccumulated[] = {
    Amount(ivadat::F466, dest::F17, kWholeAmount).Accumulating(),
    Amount(ivadat::F467, dest::F24, kWholeAmount).Accumulating(),
    Amount(ivadat::F468, dest::F26, kWholeAmount).Accumulating(),
    Amount(ivadat::F469, dest::F27, kWholeAmount).Accumulating(),
    Amount(ivadat::F470, dest::F28, kWholeAmount).Accumulating(),
    Amount(ivadat::F471, dest::F30, kWholeAmount).Accumulating(),
    Amount(ivadat::F472, dest::F31, kWholeAmount).Accumulating(),
    Amount(ivadat::F473, dest::F32, kWholeAmount).Accumulating(),
    Amount(ivadat::F474, dest::F33, kWholeAmount).Accumulating(),
    Amount(ivadat::F669, dest::F34, kWholeAmount).Accumulating(),
    Amount(ivadat::F475, dest::F47, kWholeAmount).Accumulating(),
    Amount(ivadat::F476, dest::F48, kWholeAmount).Accumulating(),
    Amount(ivadat::F477, dest::F54, kWholeAmount).Accumulating(),
};

// Replaced, up to the amount that the indicator follows.
constexpr CopyRow kReplaced[] = {
    Amount(ivadat::F667, dest::F57, kWholeAmount),
    ListInteger(ivadat::F481, dest::F65),
    Amount(ivadat::F482, dest::F66, kWholeAmount),
    Flag(ivadat::F483, dest::F67),
    ListInteger(ivadat::F484, dest::F68),
    Flag(ivadat::F485, dest::F69),
    Flag(ivadat::F486, dest::F70),
    Flag(ivadat::F487, dest::F71),
    Flag(ivadat::F488, dest::F72),
    Flag(ivadat::F489, dest::F73),
    Flag(ivadat::F490, dest::F74),
    Flag(ivadat::F491, dest::F77),
    Amount(ivadat::F478, dest::F62, kWholeAmount),
    Amount(ivadat::F479, dest::F63, kWholeAmount),
    ListInteger(ivadat::F480, dest::F64),
    Amount(ivadat::F492, dest::F127, kWholeAmount),
};

// Field 126 := 1 when the amount just stored in field 127 is not 0.
constexpr int16_t kIndicatorSource = dest::F127.offset;
// The indicator row writes the constant 1 from no export field; TransferSectionL applies it only
// when the stored field 127 is non-zero, so a zero amount leaves the indicator unwritten.
constexpr CopyRow kIndicator = ConstantInteger(dest::INDICATOR, 1);
// RegisterSectionL reads the same amount from the export record at this offset and length; field
// 127 is a replaced row, so both tests look at one amount, once as exported and once as stored.
constexpr int16_t kIndicatorExportOffset = ivadat::F492.offset;
constexpr int16_t kIndicatorExportLength = ivadat::F492.length;

constexpr CopyRow kLast[] = {
    Amount(ivadat::F493, dest::F128, kWholeAmount), Amount(ivadat::F494, dest::F134, kWholeAmount),
    Amount(ivadat::F495, dest::F135, kWholeAmount), Amount(ivadat::F496, dest::F145, kWholeAmount),
    Amount(ivadat::F497, dest::F146, kWholeAmount), Amount(ivadat::F498, dest::F147, kWholeAmount),
    Amount(ivadat::F499, dest::F148, kWholeAmount), Amount(ivadat::F500, dest::F151, kWholeAmount),
    Amount(ivadat::F501, dest::F152, kWholeAmount), Amount(ivadat::F502, dest::F153, kWholeAmount),
};

// Registration. The flags of fields 67, 69 to 74 and 77 are written but not registered.
constexpr RegisterRow kRegisterOption[] = {{dest::F15}};
// Fields 28, 30, 33 and 54 carry kIfFilled; the other nine carry no condition.
constexpr RegisterRow kRegisterFirst[] = {
    {dest::F17},
    {dest::F24},
    {dest::F26},
    {dest::F27},
    {dest::F28, kIfFilled},
    {dest::F30, kIfFilled},
    {dest::F31},
    {dest::F32},
    {dest::F33, kIfFilled},
    {dest::F34},
    {dest::F47},
    {dest::F48},
    {dest::F54, kIfFilled},
};
// A separate array so that RegisterSectionL can register the indicator on its own condition,
// between the first and last groups.
constexpr RegisterRow kRegisterIndicator[] = {{dest::INDICATOR}};
// Joins the replaced and last rows. Fields 62 to 64 are registered after 68 although they are
// written after 77, and fields 57, 127 and 128 carry no condition.
constexpr RegisterRow kRegisterLast[] = {
    {dest::F57},
    {dest::F65, kIfFilled},
    {dest::F68, kIfFilled},
    {dest::F62, kIfFilled},
    {dest::F63, kIfFilled},
    {dest::F64, kIfFilled},
    {dest::F66, kIfFilled},
    {dest::F127},
    {dest::F128},
    {dest::F134, kIfFilled},
    {dest::F135, kIfFilled},
    {dest::F145, kIfFilled},
    {dest::F146, kIfFilled},
    {dest::F147, kIfFilled},
    {dest::F148, kIfFilled},
    {dest::F151, kIfFilled},
    {dest::F152, kIfFilled},
    {dest::F153, kIfFilled},
};

}  // namespace

void TransferSectionL(SectionState& state, std::string_view option5, bool status, std::string_view accumulate,
                      int16_t /*regime*/, bool isNew) {
  SetBufStateFromNew(isNew);
  // Built once so that every group below is applied with the same accumulate setting and option
  // condition.
  const CopyContext ctx = MakeCopyContext(state, kTable, AccumulateOn(accumulate), OptionCondition(option5, status));
  ApplyRow(kOptionRow, ctx);
  ApplyRows(kAccumulated, ctx);
  // kReplaced ends with field 127, so it has to run before the indicator test that reads that
  // field back.
  ApplyRows(kReplaced, ctx);
  // With no destination record there is nothing to read back and the indicator is skipped, while
  // the other groups still get the same context.
  if (ctx.dest != nullptr && ctx.dest->CampoDouble(kIndicatorSource, kWholeAmount, false) != 0)
    ApplyRow(kIndicator, ctx);
  ApplyRows(kLast, ctx);
}

void RegisterSectionL(SectionState& state, std::string_view option5, bool status, std::string_view /*accumulate*/,
                      int16_t /*regime*/) {
  // Field 15 is registered under the same condition TransferSectionL builds its context with, so a
  // run without the option registers nothing for it.
  if (OptionCondition(option5, status)) state.transfer_register.RegisterFields(kTable, kRegisterOption);
  state.transfer_register.RegisterFields(kTable, kRegisterFirst);
  // Registration builds no copy context, so it tests the exported amount instead of reading field
  // 127 back.
  if (IvadatNumber(state.records, kIndicatorExportOffset, kIndicatorExportLength) != 0)
    state.transfer_register.RegisterFields(kTable, kRegisterIndicator);
  state.transfer_register.RegisterFields(kTable, kRegisterLast);
}

}  // namespace sections
