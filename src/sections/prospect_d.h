// Prospect D (table 028): amounts with two decimals from the IVADAT record and, under
// the option-row condition, four 3-character integers right after field 19.
#pragma once

#include <string_view>

namespace sections {

struct SectionState;

void TransferProspectD(SectionState& state, std::string_view option5, bool status, bool isNew);
void RegisterProspectD(SectionState& state, std::string_view option5, bool status);

}  // namespace sections
