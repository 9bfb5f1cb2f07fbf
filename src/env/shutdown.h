// The end of the program after a fatal message.
#pragma once

#include <functional>

namespace env {

// Signs the program out of user management, releases the record sets, closes every
// record file, resets the record manager, closes the windows (through the installed
// closer) and ends the process with the fatal-message exit status (2). Every step
// ignores its own failures. Runs once: a call made while the first is still running
// (a fatal message raised by one of its steps) returns at once.
void Shutdown();

// What the run needs done with its windows when the program ends this way (the
// progress line finished, the host window unloaded). An empty function: nothing. The
// run installs one for the windows of its state and removes it before they go.
using WindowCloser = std::function<void()>;
void SetShutdownWindowCloser(WindowCloser closer);

}  // namespace env
