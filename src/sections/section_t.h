// Section T (table 015): 44 amounts from the IVADAT record, replaced or, in accumulate
// mode, added to the stored whole amounts.
#pragma once

#include <cstdint>
#include <string_view>

namespace sections {

struct SectionState;

// `regime` is passed by the run and not used.
void TransferSectionT(SectionState& state, std::string_view accumulate, int16_t regime, bool isNew);
void RegisterSectionT(SectionState& state, std::string_view accumulate, int16_t regime);

}  // namespace sections
