// Section E (table 016): a list of 39 amounts, all copied every time from the IVADAT
// record.
#pragma once

namespace sections {

void TransferSectionE(bool isNew);
void RegisterSectionE();

}  // namespace sections
