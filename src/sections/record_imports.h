// The record imports of the detail and anti-avoidance export files. Each works on the
// export record that the run has loaded into its export table and on the declaration the
// run has found (table 001's KeyPadre, current module).
//
//   TransferVbRecord       IVA_VB (803) -> a new table 012 record, not stored
//   TransferViRecord       IVA_VI (804) -> a new table 020 record, not stored
//   TransferVpRecord       IVA_VP (807) -> a new table 053 record, not stored
//   TransferVlRecord       IVA_VL (806) -> table 019 (section L), registered and stored
//   TransferAntiAvoidance  IVA_AE (805) -> tables 023, 019, 018, registered and stored
//
// Each returns false when it could not handle the record at all (nothing was prepared
// or written); the run then reports no transfer for it.
#pragma once

namespace sections {

bool TransferVbRecord();
bool TransferViRecord();
bool TransferVpRecord();
bool TransferVlRecord();
bool TransferAntiAvoidance();

}  // namespace sections
