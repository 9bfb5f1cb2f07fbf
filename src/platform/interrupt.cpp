/*
 * Records SIGINT and SIGTERM in one process-wide flag that callers poll and tests set or clear.
 * The handler only stores to a volatile sig_atomic_t, the kind of shared write the C standard
 * allows inside a handler.
 */
#include "platform/interrupt.h"

#include <signal.h>

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t g_requested = 0;

extern "C" void NoteInterruptRequest(int /*signal*/) { g_requested = 1; }

}  // namespace

void CatchInterruptRequests() {
  struct sigaction action {};
  action.sa_handler = &NoteInterruptRequest;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() { return g_requested != 0; }

void SetInterruptRequested(bool requested) { g_requested = requested ? 1 : 0; }

}  // namespace platform
