#include "env/shutdown.h"

#include <utility>

#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "env/user_management.h"
#include "platform/process.h"

namespace env {
namespace {

bool g_running = false;
WindowCloser g_window_closer = nullptr;

}  // namespace

void SetShutdownWindowCloser(WindowCloser closer) { g_window_closer = std::move(closer); }

void Shutdown() {
  if (g_running) return;
  g_running = true;
  // Each step may raise messages of its own; a fatal one lands in the guard above.
  EndUserSession(false);
  archive::CloseRecordSets();
  archive::CloseAllFiles();
  archive::ResetRecordManager();
  if (g_window_closer) g_window_closer();
  platform::ExitProcess(platform::ExitStatus::kFatalMessage);
}

}  // namespace env
