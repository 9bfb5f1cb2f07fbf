#include "run/main.h"

#include "archive/dictionary.h"
#include "archive/record_files.h"
#include "env/messages.h"
#include "env/shutdown.h"
#include "env/user_management.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "run/command_line.h"
#include "run/startup_hooks.h"
#include "run/windows.h"

namespace run {
namespace {

// Name of the machine-wide guard that keeps a second run out.
constexpr const char* kInstanceGuard = "DATMOVE";

void CloseWindowsAtShutdown() {
  if (FrmElab::Loaded()) FrmElab::UnloadFormElabora();
  if (FrmRidotto::Loaded()) FrmRidotto::Unload();
}

}  // namespace

platform::ExitStatus ExitStatusOf(RunEnd end) {
  switch (end) {
    case RunEnd::kDone: return platform::ExitStatus::kRunDone;
    case RunEnd::kEndedAtStart:
    case RunEnd::kNobodySignedIn:
    case RunEnd::kExportRefused: return platform::ExitStatus::kStartCheckFailed;
    case RunEnd::kFatal: return platform::ExitStatus::kFatalMessage;
  }
  return platform::ExitStatus::kStartCheckFailed;
}

int Main(int argc, char** argv) {
  SetProcessCommandLine(argc, argv);
  env::InstallMessageServices();
  env::SetShutdownWindowCloser(&CloseWindowsAtShutdown);
  archive::SetDictionaryFatalEnd(&env::Shutdown);
  InstallStartupHooks();

  // Environment check.
  if (!platform::AcquireSingleInstance(kInstanceGuard)) return static_cast<int>(platform::ExitStatus::kAlreadyRunning);
  if (platform::DefaultPrinterName().empty()) {
    platform::MessageBox("Non esiste nessuna Stampante Predefinita nel Sistema", env::kProgramTitle,
                         platform::kMbIconError);
    return static_cast<int>(platform::ExitStatus::kStartCheckFailed);
  }

  FrmRidotto::Load();
  const RunEnd end = RunTransfer();

  // Closing steps: failures here change nothing.
  if (archive::AnyFileOpen()) archive::CloseAllFiles();
  FrmRidotto::Unload();
  env::EndUserSession(false);
  return static_cast<int>(ExitStatusOf(end));
}

}  // namespace run
