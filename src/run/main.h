// The process entry of datmove.
#pragma once

#include "platform/process.h"
#include "run/run_summary.h"
#include "run/startup.h"

namespace run {

// Runs the program on the process's command line and returns its exit status: 0 the run
// went through and every export record was transferred, 1 it ended at a start check (no
// installation, no default printer, nobody signed in, ...) or a damaged export file
// refused the export, 2 a fatal message ended it, 3 another instance is running, 4 the
// run went through but some log row lacks its transferred mark, 130 SIGINT or SIGTERM
// ended it (after the export record being transferred). "-h"/"--help" and
// "-V"/"--version" alone print the usage or the version on standard output (status 0).
// A run without words whose standard error is a terminal ends with a usage hint.
int Main(int argc, char** argv);

// The exit status of a run that ended this way, before the counts are looked at.
platform::ExitStatus ExitStatusOf(RunEnd end);

// The exit status of a whole run: a fatal end is 2; otherwise an interrupted run is 130;
// a run that went through is 4 when some row was not transferred; else ExitStatusOf.
platform::ExitStatus RunExitStatus(RunEnd end, bool interrupted, const RunSummary& summary);

}  // namespace run
