// The purchases prospect (table 043): amounts with two decimals from the IVADAT record.
#pragma once

namespace sections {

struct SectionState;

void TransferPurchases(SectionState& state, bool isNew);
void RegisterPurchases(SectionState& state);

}  // namespace sections
