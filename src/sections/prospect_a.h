// Prospect A (table 022): amounts with two decimals from the IVADAT record; the option
// row (field 26) last, under the option-row condition.
#pragma once

#include <string_view>

namespace sections {

struct SectionState;

void TransferProspectA(SectionState& state, std::string_view option5, bool status, bool isNew);
void RegisterProspectA(SectionState& state, std::string_view option5, bool status);

}  // namespace sections
