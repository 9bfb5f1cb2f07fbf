// Section K (table 026): an identifying code and description, a flag and thirteen
// amounts from the IVADAT record.
#pragma once

namespace sections {

struct SectionState;

void TransferSectionK(SectionState& state, bool isNew);
// Registers the copied fields of table 026; the code, description, flag and the last
// eleven amounts only when they hold something.
void RegisterSectionK(SectionState& state);

}  // namespace sections
