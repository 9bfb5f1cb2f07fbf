// The detail records that earlier transfers left under a declaration: the purchase and
// sale details of IVA_VB and IVA_VI and the anti-avoidance details of IVA_VP. A run
// deletes them once per declaration, before the first new detail record of that kind.
#pragma once

#include <cstdint>
#include <string>

namespace run {

// Deletes the declaration's detail records left by earlier transfers: export table 803
// -> table 012 records whose field 12 is 1, 804 -> table 020 records whose field 10 is
// 1, 807 -> every table 053 record. The current table and the detail table's buffer
// (image, position, flags) are as they were afterwards. Returns how many were deleted.
int DeleteDetailRecords(const std::string& declarationNumber, int16_t exportTable);

}  // namespace run
