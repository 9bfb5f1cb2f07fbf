// The run from the command line to the first export record, and its end phase.
#pragma once

#include "run/run_context.h"
#include "run/run_state.h"

namespace run {

// How RunTransfer ended.
enum class RunEnd {
  kDone,            // the transfer ran (each record's outcome is in the logs)
  kEndedAtStart,    // a start step or start check ended the run (its message was shown)
  kNobodySignedIn,  // the sign-in did not complete: end phase, nothing transferred
  kExportRefused,   // a damaged export file refused the export: nothing transferred
  kFatal,           // a fatal load ended the run (reached only when the fatal end returns)
  kUnwritable,      // the archive folder takes no new file: no output could be written
};

// The whole run: checks that the record store can be used (a server named by the
// record-store setting answers; else the reason is shown and the run ends at start,
// nothing read or written), cuts the run's command line into nine words, derives the run
// context, finds the installation root, resets the record manager, signs in through
// user management, refreshes the tables, loads the progress window, the field
// dictionaries and the record sets, runs the start checks (95148, 95149) and, with a
// user known, transfers the export files (RunExportTransfer) and ends with the end phase.
// A damaged export file ends it as kExportRefused, after the end phase.
RunEnd RunTransfer(RunState& state);

// Whether the archive folder of the archive drive (word 2) takes new files, as every
// output of the run needs. When it exists and does not (a drive mounted read-only, a
// folder nobody may write), a box names it and says why, and the run ends before the
// record manager or the message table is touched. A missing folder passes: the start
// check 95149 reports it.
bool ArchiveFolderWritable(const RunContext& context);

// Start check 1 (only without a user number): whether any of words 1 to 7 is blank.
bool AnyRequiredWordBlank(const RunContext& context);

}  // namespace run
