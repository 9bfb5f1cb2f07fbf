// The declaration lock: the record manager's multiple no-wait lock on a declaration's
// front-page record (table 001), held while the run writes the declaration.
#pragma once

#include <cstdint>

namespace env {

// Answer of LockDeclaration when a new record was inserted but could not be read back
// under the lock.
constexpr int16_t kLockReadBackFailed = 999;

// Reads the current table's record by key 1 (key value RecordKey(1)) with the multiple
// no-wait lock, record-manager messages suppressed for the duration (and off after).
//  0: the record is locked and loaded, its position kept in the record set;
//  4: there was none: a new empty record was inserted, read back and locked (999 when
//     the read-back failed; the insert's status when the insert failed, position
//     cleared and an empty record prepared);
//  any other status (84: held by another user): position cleared, an empty record
//     prepared, the status returned.
[[nodiscard]] int16_t LockDeclaration();

// Releases every multiple lock of the current table's file; the record manager's status.
[[nodiscard]] int16_t UnlockDeclaration();

}  // namespace env
