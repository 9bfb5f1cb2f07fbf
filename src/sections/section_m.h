// Section M (table 014): twelve amounts from the IVADAT record, replaced or, in
// accumulate mode, added to the stored whole amounts.
#pragma once

#include <string_view>

namespace sections {

struct SectionState;

void TransferSectionM(SectionState& state, std::string_view accumulate, bool isNew);
// Registers fields 8 to 19 of table 014.
void RegisterSectionM(SectionState& state);

}  // namespace sections
