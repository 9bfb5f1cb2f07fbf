#include "sections/prospect_d.h"

#include <span>

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 28;

// Split where the registration's only-if-filled mark changes.
constexpr CopyRow kFields9And10[] = {
    Amount(4668, 15, 398, 26, 9, kTwoDecimals),
    Amount(4683, 15, 399, 34, 10, kTwoDecimals),
};
constexpr CopyRow kFields11And15[] = {
    Amount(4698, 15, 400, 42, 11, kTwoDecimals),
    Amount(4713, 15, 401, 68, 15, kTwoDecimals),
};
constexpr CopyRow kFields17To19[] = {
    Amount(4728, 15, 402, 84, 17, kTwoDecimals),
    Amount(4743, 15, 403, 92, 18, kTwoDecimals),
    Amount(4758, 15, 404, 100, 19, kTwoDecimals),
};
// Written right after field 19 and registered before everything else.
constexpr CopyRow kOptionIntegers[] = {
    Integer(4953, 3, 417, 236, 36).OptionRow(),
    Integer(5031, 3, 423, 304, 46).OptionRow(),
    Integer(5109, 3, 429, 372, 56).OptionRow(),
    Integer(5187, 3, 435, 440, 66).OptionRow(),
};
constexpr CopyRow kFields21To76[] = {
    Amount(4773, 15, 405, 116, 21, kTwoDecimals),
    Amount(4788, 15, 406, 124, 22, kTwoDecimals),
    Amount(4803, 15, 407, 132, 23, kTwoDecimals),
    Amount(4818, 15, 408, 148, 25, kTwoDecimals),
    Amount(4833, 15, 409, 156, 26, kTwoDecimals),
    Amount(4848, 15, 410, 164, 27, kTwoDecimals),
    Amount(4863, 15, 411, 180, 29, kTwoDecimals),
    Amount(4878, 15, 412, 188, 30, kTwoDecimals),
    Amount(4893, 15, 413, 196, 31, kTwoDecimals),
    Amount(4908, 15, 414, 212, 33, kTwoDecimals),
    Amount(4923, 15, 415, 220, 34, kTwoDecimals),
    Amount(4938, 15, 416, 228, 35, kTwoDecimals),
    Amount(4956, 15, 418, 246, 38, kTwoDecimals),
    Amount(4971, 15, 419, 254, 39, kTwoDecimals),
    Amount(4986, 15, 420, 280, 43, kTwoDecimals),
    Amount(5001, 15, 421, 288, 44, kTwoDecimals),
    Amount(5016, 15, 422, 296, 45, kTwoDecimals),
    Amount(5034, 15, 424, 314, 48, kTwoDecimals),
    Amount(5049, 15, 425, 322, 49, kTwoDecimals),
    Amount(5064, 15, 426, 348, 53, kTwoDecimals),
    Amount(5079, 15, 427, 356, 54, kTwoDecimals),
    Amount(5094, 15, 428, 364, 55, kTwoDecimals),
    Amount(5112, 15, 430, 382, 58, kTwoDecimals),
    Amount(5127, 15, 431, 390, 59, kTwoDecimals),
    Amount(5142, 15, 432, 416, 63, kTwoDecimals),
    Amount(5157, 15, 433, 424, 64, kTwoDecimals),
    Amount(5172, 15, 434, 432, 65, kTwoDecimals),
    Amount(5190, 15, 436, 442, 67, kTwoDecimals),
    Amount(5205, 15, 437, 450, 68, kTwoDecimals),
    Amount(5220, 15, 438, 468, 71, kTwoDecimals),
    Amount(5235, 15, 439, 476, 72, kTwoDecimals),
    Amount(5250, 15, 440, 484, 73, kTwoDecimals),
    Amount(5265, 15, 441, 496, 76, kTwoDecimals),
};

struct RowGroup {
  std::span<const CopyRow> rows;
  bool onlyIfFilled;  // how the registration enters the group's fields
};

// The amounts in the order written and registered; the option integers follow field 19
// in the copy.
constexpr RowGroup kBeforeOptions[] = {
    {kFields9And10, kIfFilled},
    {kFields11And15, false},
    {kFields17To19, kIfFilled},
};

CopyContext Context(std::string_view option5, bool status) {
  return MakeCopyContext(kTable, false, OptionCondition(option5, status));
}

}  // namespace

void TransferProspectD(std::string_view option5, bool status, bool isNew) {
  SetBufStateFromNew(isNew);
  const CopyContext ctx = Context(option5, status);
  for (const RowGroup& group : kBeforeOptions) ApplyRows(group.rows, ctx);
  ApplyRows(kOptionIntegers, ctx);
  ApplyRows(kFields21To76, ctx);
}

void RegisterProspectD(std::string_view option5, bool status) {
  const CopyContext ctx = Context(option5, status);
  RegisterCopiedFields(kOptionIntegers, ctx, kIfFilled);
  for (const RowGroup& group : kBeforeOptions) RegisterCopiedFields(group.rows, ctx, group.onlyIfFilled);
  RegisterCopiedFields(kFields21To76, ctx, kIfFilled);
}

}  // namespace sections
