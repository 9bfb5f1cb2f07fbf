// Section O (table 010): 119 one-character flags, copied from the IVADAT record only
// when the record asks for it (offset 5961 holds "X"). It has no registration routine
// and no force-data flag.
#pragma once

namespace sections {

struct SectionState;

void TransferSectionO(SectionState& state, bool isNew);

}  // namespace sections
