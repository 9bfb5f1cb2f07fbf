#include "sections/record_imports.h"

namespace sections {

// The record imports are not part of this build yet: every routine handles nothing and
// says so, so that the run reports no transfer for these records.
bool TransferVbRecord() { return false; }
bool TransferViRecord() { return false; }
bool TransferVpRecord() { return false; }
bool TransferVlRecord() { return false; }
bool TransferAntiAvoidance() { return false; }

}  // namespace sections
