// Section E (table 016): a list of 39 amounts, all copied every time from the IVADAT
// record.
#pragma once

namespace sections {

struct SectionState;

void TransferSectionE(SectionState& state, bool isNew);
void RegisterSectionE(SectionState& state);

}  // namespace sections
