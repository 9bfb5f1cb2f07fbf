// Section L (table 019): amounts (most of them replaced or accumulated), list values,
// flags and one indicator derived from an amount, from the IVADAT record.
#pragma once

#include <cstdint>
#include <string_view>

namespace sections {

struct SectionState;

// `option5` is run argument 5, `status` the status flag, `accumulate` run argument 6;
// `regime` is passed by the run and not used.
void TransferSectionL(SectionState& state, std::string_view option5, bool status, std::string_view accumulate,
                      int16_t regime, bool isNew);
void RegisterSectionL(SectionState& state, std::string_view option5, bool status, std::string_view accumulate,
                      int16_t regime);

}  // namespace sections
