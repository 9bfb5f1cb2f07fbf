// Prospect B (table 025, first pass): a flag and amounts with two decimals from the
// IVADAT record in export order, the option row (field 27) after field 25 and a list
// value (field 30) derived from three of the amounts.
#pragma once

#include <string_view>

namespace sections {

struct SectionState;

void TransferProspectB(SectionState& state, std::string_view option5, bool status, bool isNew);
void RegisterProspectB(SectionState& state, std::string_view option5, bool status);

}  // namespace sections
