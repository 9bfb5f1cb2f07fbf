// The process entry of datmove.
#pragma once

#include "platform/process.h"
#include "run/startup.h"

namespace run {

// Runs the program on the process's command line and returns its exit status: 0 the run
// went through, 1 it ended at a start check (or nobody could be signed in) or a damaged
// export file refused the export, 2 a fatal message ended it (the process ends inside
// Shutdown), 3 another instance is running.
int Main(int argc, char** argv);

// The exit status of a run that ended this way.
platform::ExitStatus ExitStatusOf(RunEnd end);

}  // namespace run
