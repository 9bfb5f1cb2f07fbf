// The transfer of the export files: their examination, the per-record transfer of the
// accounting files ANAGRA, IVADAT, IVA_VB, IVA_VI and IVA_VL (the anti-avoidance files
// IVA_AE and IVA_VP have their places in that order for their own import), the outcome
// logs and their printing. The start-up calls it once, after the start checks passed with a user known,
// and unloads the progress window afterwards.
#pragma once

#include "run/run_state.h"

namespace run {

// Examines the export files and the conversion state, puts back what an interrupted
// run left half done (saying so, message kMsgRunMended), transfers every export file in
// order, then closes the outcome logs that were opened and, when the log output switch
// is on, prints and shows them; last it shows the run's summary (run_summary.h) and
// keeps its facts in state.summary_facts. Each record's outcome is a log row; nothing
// here ends the run early except through a fatal message or an interrupt request, which
// stops the transfer between two records (the summary then ends with kMsgInterrupted).
// False when a damaged export file refused the whole export (its message tells which;
// nothing was transferred, no summary).
bool RunExportTransfer(RunState& state);

// The whole records of the export files present, as the transfer will read them.
int64_t ExportRecordTotal(const RunContext& context);

// Installs the services the stores of the transfer rely on (RunExportTransfer does it
// first): the front page fills the derived key fields of the records it stores and
// enters its fields in the register of transferred fields (the sink of
// state.front_page), and the register merges the forced fields when a section record
// is asked whether it changed.
void InstallTransferHooks(RunState& state);

}  // namespace run
