// The purchases prospect (table 043): amounts with two decimals from the IVADAT record.
#pragma once

namespace sections {

void TransferPurchases(bool isNew);
void RegisterPurchases();

}  // namespace sections
