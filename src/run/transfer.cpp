#include "run/transfer.h"

namespace run {

// The transfer loop is not part of this build yet: no export file is read and no log
// is written.
void RunExportTransfer(RunContext& /*context*/) {}

}  // namespace run
