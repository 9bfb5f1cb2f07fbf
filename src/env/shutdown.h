// The end of the program after a fatal message.
#pragma once

#include <functional>

namespace env {

// What Shutdown throws once the program is closed down. The entry point (run::Main, the
// tool's main) catches it and ends with the fatal-message exit status (2), so the calls
// in between return through their callers instead of the process ending inside them.
// Not a std::exception: no handler of ordinary failures takes it on the way.
struct FatalMessageEnd {};

// Signs the program out of user management, releases the record sets, closes every
// record file, resets the record manager, closes the windows (through the installed
// closer) and throws FatalMessageEnd. Every step ignores its own failures. Runs once: a
// call made while the first is still running or unwinding (a fatal message raised by one
// of its steps, or by a destructor on the way back) returns at once. Without a bound env
// state no window closer runs and nothing guards a second call.
void Shutdown();

// What the run needs done with its windows when the program ends this way (the
// progress line finished, the host window unloaded). An empty function: nothing.
using WindowCloser = std::function<void()>;

// Runs, once, what the bound state's `before_end` asks to be done before a message
// that ends the program is shown (the run commits the work that is done). Called by
// the fatal message boxes and by Shutdown.
void PrepareFatalEnd();

// The shutdown's part of the run's env state (env_state.h); Shutdown uses the bound one.
struct ShutdownState {
  bool running = false;  // a shutdown has begun
  // Called once before the program ends on a fatal message (PrepareFatalEnd).
  std::function<void()> before_end;
  // The closer for the windows of the run that owns the state.
  WindowCloser window_closer;
};

}  // namespace env
