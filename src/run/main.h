// The process entry of datmove.
#pragma once

namespace run {

// Runs the program on the process's command line and returns its exit status.
int Main(int argc, char** argv);

}  // namespace run
