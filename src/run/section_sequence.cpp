#include "run/section_sequence.h"

namespace run {

// The section sequence is not part of this build yet: nothing is written for an IVADAT
// record and no row reports a transfer.
bool TransferIvadatRecord(const IvadatRecord& /*record*/) { return false; }

}  // namespace run
