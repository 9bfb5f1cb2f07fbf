// A request to stop the run, made by SIGINT (Ctrl-C at a terminal) or SIGTERM. The
// request is only noted: the run asks for it between two export records and ends there,
// so nothing is left half written.
#pragma once

namespace platform {

// Installs the handlers of SIGINT and SIGTERM that note the request (system calls under
// way are restarted). Calling it again does nothing more.
void CatchInterruptRequests();

// Whether SIGINT or SIGTERM arrived since CatchInterruptRequests.
[[nodiscard]] bool InterruptRequested();

// For tests: notes a request as the handler does, or forgets it.
void SetInterruptRequested(bool requested);

}  // namespace platform
