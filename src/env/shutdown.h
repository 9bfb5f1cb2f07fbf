// The end of the program after a fatal message.
#pragma once

#include <functional>

namespace env {

// Signs the program out of user management, releases the record sets, closes every
// record file, resets the record manager, closes the windows (through the installed
// closer) and ends the process with the fatal-message exit status (2). Every step
// ignores its own failures. Runs once: a call made while the first is still running
// (a fatal message raised by one of its steps) returns at once. Without a bound env
// state no window closer runs and nothing guards a second call.
void Shutdown();

// What the run needs done with its windows when the program ends this way (the
// progress line finished, the host window unloaded). An empty function: nothing.
using WindowCloser = std::function<void()>;

// The shutdown's part of the run's env state (env_state.h); Shutdown uses the bound one.
struct ShutdownState {
  bool running = false;  // a shutdown has begun
  // The closer for the windows of the run that owns the state.
  WindowCloser window_closer;
};

}  // namespace env
