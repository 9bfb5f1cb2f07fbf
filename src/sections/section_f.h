// Section F (table 017): amounts with a few list values and flags, all copied every time
// from the IVADAT record.
#pragma once

namespace sections {

void TransferSectionF(bool isNew);
void RegisterSectionF();

}  // namespace sections
