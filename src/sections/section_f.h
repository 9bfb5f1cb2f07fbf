// Section F (table 017): amounts with a few list values and flags, all copied every time
// from the IVADAT record.
#pragma once

namespace sections {

struct SectionState;

void TransferSectionF(SectionState& state, bool isNew);
void RegisterSectionF(SectionState& state);

}  // namespace sections
