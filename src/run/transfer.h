// The transfer of the export files: their examination, the per-record transfer of
// ANAGRA, IVADAT, IVA_VB, IVA_VI, IVA_AE, IVA_VL and IVA_VP, the outcome logs and their
// printing. The start-up calls it once, after the start checks passed with a user known,
// and unloads the progress window afterwards.
#pragma once

#include "run/run_context.h"

namespace run {

// Examines the export files and the conversion state, transfers every export file in
// order, then closes the outcome logs that were opened and, when the log output switch
// is on, prints and shows them. Each record's outcome is a log row; nothing here ends
// the run early except through a fatal message.
void RunExportTransfer(RunContext& context);

}  // namespace run
