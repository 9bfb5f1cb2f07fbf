// Prospect C (table 025, second pass, other fields than prospect B): eight amounts with
// two decimals from the IVADAT record, registered only when filled.
#pragma once

namespace sections {

struct SectionState;

void TransferProspectC(SectionState& state, bool isNew);
void RegisterProspectC(SectionState& state);

}  // namespace sections
