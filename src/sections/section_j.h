// Section J (table 032): a run of amounts, one list value and one indicator derived from
// two of the amounts, copied from the IVADAT record.
#pragma once

namespace sections {

struct SectionState;

void TransferSectionJ(SectionState& state, bool isNew);
void RegisterSectionJ(SectionState& state);

}  // namespace sections
