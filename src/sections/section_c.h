// Section C (table 013): a grid of twelve rows of six amounts, one total and two flags,
// filled from the IVADAT record. Columns 0 to 3 of the grid and the total are copied
// every time; columns 4 and 5 only under the option-row condition; the two flags into
// a new record or under the option-row condition.
#pragma once

#include <string_view>

namespace sections {

struct SectionState;

// `option5` is run argument 5, `status` the status flag (table 088 offset 392 holds
// "X"), `isNew` the record-new flag.
void TransferSectionC(SectionState& state, std::string_view option5, bool status, bool isNew);
void RegisterSectionC(SectionState& state, std::string_view option5, bool status, bool isNew);

}  // namespace sections
