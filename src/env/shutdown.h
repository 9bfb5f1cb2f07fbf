// The end of the program after a fatal message.
#pragma once

namespace env {

// Signs the program out of user management, releases the record sets, closes every
// record file, resets the record manager, closes the windows (through the installed
// closer) and ends the process with the fatal-message exit status (2). Every step
// ignores its own failures. Runs once: a call made while the first is still running
// (a fatal message raised by one of its steps) returns at once.
void Shutdown();

// What the run needs done with its windows when the program ends this way (the
// progress line finished, the host window unloaded). nullptr: nothing.
using WindowCloser = void (*)();
void SetShutdownWindowCloser(WindowCloser closer);

}  // namespace env
