/*
 * Copies two-decimal amounts and four option integers from the IVADAT record into table 028, then
 * registers their destination fields. The rows are split into arrays so that write order, register
 * order and the only-if-filled mark can differ by group. The transfer writes fields 9 to 19, then
 * the option integers, then fields 21 to 76. The registration enters the option integers first.
 * Both routines build the same context, so option rows are written and registered under the same
 * condition.
 */
#include "sections/prospect_d.h"

#include <span>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::prospect_d;

constexpr int16_t kTable = dest::kTable;

// Split where the registration's only-if-filled mark changes.
constexpr CopyRow kFields9And10[] = {
    Amount(ivadat::F398, dest::F9, kTwoDecimals),
    Amount(ivadat::F399, dest::F10, kTwoDecimals),
};
constexpr CopyRow kFields11And15[] = {
    Amount(ivadat::F400, dest::F11, kTwoDecimals),
    Amount(ivadat::F401, dest::F15, kTwoDecimals),
};
constexpr CopyRow kFields17To19[] = {
    Amount(ivadat::F402, dest::F17, kTwoDecimals),
    Amount(ivadat::F403, dest::F18, kTwoDecimals),
    Amount(ivadat::F404, dest::F19, kTwoDecimals),
};
// Written right after field 19 and registered before everything else.
constexpr CopyRow kOptionIntegers[] = {
    Integer(ivadat::F417, dest::F36).OptionRow(),
    Integer(ivadat::F423, dest::F46).OptionRow(),
    Integer(ivadat::F429, dest::F56).OptionRow(),
    Integer(ivadat::F435, dest::F66).OptionRow(),
};
// This run skips export fields 417, 423, 429 and 435, which are the sources of kOptionIntegers.
constexpr CopyRow kFields21To76[] = {
    Amount(ivadat::F405, dest::F21, kTwoDecimals), Amount(ivadat::F406, dest::F22, kTwoDecimals),
    Amount(ivadat::F407, dest::F23, kTwoDecimals), Amount(ivadat::F408, dest::F25, kTwoDecimals),
    Amount(ivadat::F409, dest::F26, kTwoDecimals), Amount(ivadat::F410, dest::F27, kTwoDecimals),
    Amount(ivadat::F411, dest::F29, kTwoDecimals), Amount(ivadat::F412, dest::F30, kTwoDecimals),
    Amount(ivadat::F413, dest::F31, kTwoDecimals), Amount(ivadat::F414, dest::F33, kTwoDecimals),
    Amount(ivadat::F415, dest::F34, kTwoDecimals), Amount(ivadat::F416, dest::F35, kTwoDecimals),
    Amount(ivadat::F418, dest::F38, kTwoDecimals), Amount(ivadat::F419, dest::F39, kTwoDecimals),
    Amount(ivadat::F420, dest::F43, kTwoDecimals), Amount(ivadat::F421, dest::F44, kTwoDecimals),
    Amount(ivadat::F422, dest::F45, kTwoDecimals), Amount(ivadat::F424, dest::F48, kTwoDecimals),
    Amount(ivadat::F425, dest::F49, kTwoDecimals), Amount(ivadat::F426, dest::F53, kTwoDecimals),
    Amount(ivadat::F427, dest::F54, kTwoDecimals), Amount(ivadat::F428, dest::F55, kTwoDecimals),
    Amount(ivadat::F430, dest::F58, kTwoDecimals), Amount(ivadat::F431, dest::F59, kTwoDecimals),
    Amount(ivadat::F432, dest::F63, kTwoDecimals), Amount(ivadat::F433, dest::F64, kTwoDecimals),
    Amount(ivadat::F434, dest::F65, kTwoDecimals), Amount(ivadat::F436, dest::F67, kTwoDecimals),
    Amount(ivadat::F437, dest::F68, kTwoDecimals), Amount(ivadat::F438, dest::F71, kTwoDecimals),
    Amount(ivadat::F439, dest::F72, kTwoDecimals), Amount(ivadat::F440, dest::F73, kTwoDecimals),
    Amount(ivadat::F441, dest::F76, kTwoDecimals),
};

// The amounts in the order written and registered; the option integers follow field 19
// in the copy.
constexpr RowGroup kBeforeOptions[] = {
    {kFields9And10, kIfFilled},
    {kFields11And15, false},
    {kFields17To19, kIfFilled},
};

CopyContext Context(SectionState& state, std::string_view option5, bool status) {
  return MakeCopyContext(state, kTable, false, OptionCondition(option5, status));
}

}  // namespace

void TransferProspectD(SectionState& state, std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = Context(state, option5, status);
  // The groups' only-if-filled marks matter only to registration; here each group is simply
  // written in turn.
  for (const RowGroup& group : kBeforeOptions) ApplyRows(group.rows, ctx);
  // Written after field 19 and before field 21, although their export fields lie among those of
  // kFields21To76.
  ApplyRows(kOptionIntegers, ctx);
  ApplyRows(kFields21To76, ctx);
}

void RegisterProspectD(SectionState& state, std::string_view option5, bool status) {
  const CopyContext ctx = Context(state, option5, status);
  // The option integers are entered first and only when filled; when ctx.optionRows is false,
  // RegisterCopiedFields skips all four.
  RegisterCopiedFields(kOptionIntegers, ctx, kIfFilled);
  for (const RowGroup& group : kBeforeOptions) RegisterCopiedFields(group.rows, ctx, group.onlyIfFilled);
  // The later amounts are entered only when filled, unlike kFields11And15.
  RegisterCopiedFields(kFields21To76, ctx, kIfFilled);
}

}  // namespace sections
