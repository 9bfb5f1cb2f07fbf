#include "sections/section_l.h"

#include "archive/record_set.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 19;

constexpr CopyRow kOptionRow = Amount(5625, 12, 465, 74, 15, kWholeAmount).OptionRow();

// Accumulate rows. The export offsets of the eight amounts after offset 90 run on
// without gap while their destinations skip.
constexpr CopyRow kAccumulated[] = {
    Amount(5637, 12, 466, 90, 17, kWholeAmount).Accumulating(),
    Amount(5649, 12, 467, 134, 24, kWholeAmount).Accumulating(),
    Amount(5661, 12, 468, 150, 26, kWholeAmount).Accumulating(),
    Amount(5673, 12, 469, 158, 27, kWholeAmount).Accumulating(),
    Amount(5685, 12, 470, 166, 28, kWholeAmount).Accumulating(),
    Amount(5697, 12, 471, 182, 30, kWholeAmount).Accumulating(),
    Amount(5709, 12, 472, 190, 31, kWholeAmount).Accumulating(),
    Amount(5721, 12, 473, 198, 32, kWholeAmount).Accumulating(),
    Amount(5733, 12, 474, 206, 33, kWholeAmount).Accumulating(),
    Amount(6629, 12, 669, 214, 34, kWholeAmount).Accumulating(),
    Amount(5745, 12, 475, 312, 47, kWholeAmount).Accumulating(),
    Amount(5757, 12, 476, 320, 48, kWholeAmount).Accumulating(),
    Amount(5769, 12, 477, 362, 54, kWholeAmount).Accumulating(),
};

// Replaced, up to the amount that the indicator follows.
constexpr CopyRow kReplaced[] = {
    Amount(6616, 12, 667, 386, 57, kWholeAmount),
    ListInteger(5807, 1, 481, 438, 65),
    Amount(5808, 12, 482, 440, 66, kWholeAmount),
    Flag(5820, 483, 448, 67),
    ListInteger(5821, 1, 484, 449, 68),
    Flag(5822, 485, 451, 69),
    Flag(5823, 486, 452, 70),
    Flag(5824, 487, 453, 71),
    Flag(5825, 488, 454, 72),
    Flag(5826, 489, 455, 73),
    Flag(5827, 490, 456, 74),
    Flag(5828, 491, 473, 77),
    Amount(5781, 12, 478, 420, 62, kWholeAmount),
    Amount(5793, 12, 479, 428, 63, kWholeAmount),
    ListInteger(5805, 2, 480, 436, 64),
    Amount(5829, 12, 492, 818, 127, kWholeAmount),
};

// Field 126 := 1 when the amount just stored in field 127 is not 0.
constexpr int16_t kIndicatorSource = 818;
constexpr CopyRow kIndicator = ConstantInteger(816, 1, 126);
constexpr int16_t kIndicatorExportOffset = 5829;
constexpr int16_t kIndicatorExportLength = 12;

constexpr CopyRow kLast[] = {
    Amount(5841, 12, 493, 826, 128, kWholeAmount),
    Amount(5853, 12, 494, 874, 134, kWholeAmount),
    Amount(5865, 12, 495, 882, 135, kWholeAmount),
    Amount(5877, 12, 496, 956, 145, kWholeAmount),
    Amount(5889, 12, 497, 964, 146, kWholeAmount),
    Amount(5901, 12, 498, 972, 147, kWholeAmount),
    Amount(5913, 12, 499, 980, 148, kWholeAmount),
    Amount(5925, 12, 500, 998, 151, kWholeAmount),
    Amount(5937, 12, 501, 1006, 152, kWholeAmount),
    Amount(5949, 12, 502, 1014, 153, kWholeAmount),
};

// Registration. The flags of fields 67, 69 to 74 and 77 are written but not registered.
constexpr RegisterRow kRegisterOption[] = {{15}};
constexpr RegisterRow kRegisterFirst[] = {
    {17}, {24}, {26}, {27}, {28, kIfFilled}, {30, kIfFilled}, {31}, {32}, {33, kIfFilled},
    {34}, {47}, {48}, {54, kIfFilled},
};
constexpr RegisterRow kRegisterIndicator[] = {{126}};
constexpr RegisterRow kRegisterLast[] = {
    {57},  {65, kIfFilled},  {68, kIfFilled},  {62, kIfFilled},  {63, kIfFilled},  {64, kIfFilled},
    {66, kIfFilled},  {127}, {128}, {134, kIfFilled}, {135, kIfFilled}, {145, kIfFilled},
    {146, kIfFilled}, {147, kIfFilled}, {148, kIfFilled}, {151, kIfFilled}, {152, kIfFilled},
    {153, kIfFilled},
};

}  // namespace

void TransferSectionL(std::string_view option5, bool status, std::string_view accumulate, int16_t /*regime*/,
                      bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = MakeCopyContext(kTable, AccumulateOn(accumulate), OptionCondition(option5, status));
  ApplyRow(kOptionRow, ctx);
  ApplyRows(kAccumulated, ctx);
  ApplyRows(kReplaced, ctx);
  if (ctx.dest != nullptr && ctx.dest->CampoDouble(kIndicatorSource, kWholeAmount, false) != 0)
    ApplyRow(kIndicator, ctx);
  ApplyRows(kLast, ctx);
}

void RegisterSectionL(std::string_view option5, bool status, std::string_view /*accumulate*/, int16_t /*regime*/) {
  if (OptionCondition(option5, status)) RegisterFields(kTable, kRegisterOption);
  RegisterFields(kTable, kRegisterFirst);
  if (IvadatNumber(kIndicatorExportOffset, kIndicatorExportLength) != 0) RegisterFields(kTable, kRegisterIndicator);
  RegisterFields(kTable, kRegisterLast);
}

}  // namespace sections
