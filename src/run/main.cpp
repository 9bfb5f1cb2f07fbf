#include "run/main.h"

#include <cstdio>
#include <optional>
#include <string>

#include "archive/record_files.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "env/shutdown.h"
#include "env/user_management.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/machine_checks.h"
#include "run/startup_hooks.h"
#include "run/windows.h"

namespace run {
namespace {

#ifndef DATMOVE_VERSION
#define DATMOVE_VERSION "0"
#endif

const char kVersionText[] = "datmove " DATMOVE_VERSION "\n";

const char kUsageText[] =
    "usage: datmove W1 W2 W3 W4 W5 W6 W7 W8 W9\n"
    "       datmove -EMBEDDING | -h | --help | -V | --version\n"
    "\n"
    "Transfers an accounting export (ANAGRA, IVADAT, IVA_VB, IVA_VI, IVA_AE, IVA_VL,\n"
    "IVA_VP) into the VAT-return archive. The nine words, one blank apart:\n"
    "  W1 program drive      W2 archive drive     W3 export folder (~ for a blank)\n"
    "  W4 company code       W5 option rows (1)   W6 accumulate (1)\n"
    "  W7 print the logs (1) W8 user number (0: sign in)\n"
    "  W9 no declaration locks (1, with a user number)\n"
    "Exit status: 0 every record transferred, 1 ended at a start check or export\n"
    "refused, 2 fatal, 3 another instance running, 4 some records not transferred\n"
    "(the logs say why), 130 interrupted (Ctrl-C or SIGTERM, after the current record).\n"
    "Without a user number (W8 = 0) at a terminal the run asks for a user and password.\n"
    "Machine root: $DATMOVE_ROOT (made by datmove-tool install).\n";

// Name of the machine-wide guard that keeps a second run out.
constexpr const char* kInstanceGuard = "DATMOVE";

// Takes the single-instance guard. When another run holds it, or its lock file cannot
// be made, a box says so (naming the lock file) and the exit status is returned.
std::optional<platform::ExitStatus> GuardAgainstSecondInstance() {
  const platform::InstanceGuard guard = platform::TakeSingleInstance(kInstanceGuard);
  switch (guard.outcome) {
    case platform::InstanceGuard::Outcome::kTaken:
      return std::nullopt;
    case platform::InstanceGuard::Outcome::kHeldElsewhere: {
      const std::string holder = guard.holder != 0 ? " (processo " + std::to_string(guard.holder) + ")" : "";
      platform::MessageBox("Un'altra esecuzione di DATMOVE" + holder + " \xE8 in corso: lo indica il file di blocco " +
                               guard.lock_file + ". Il trasferimento non viene eseguito.",
                           env::kProgramTitle, platform::kMbIconError);
      return platform::ExitStatus::kAlreadyRunning;
    }
    case platform::InstanceGuard::Outcome::kNotCreated:
      platform::MessageBox("Impossibile creare il file di blocco " + guard.lock_file + " (" +
                               platform::ErrorDescription(guard.error) + "): il trasferimento non viene eseguito.",
                           env::kProgramTitle, platform::kMbIconError);
      return platform::ExitStatus::kFatalMessage;
  }
  return platform::ExitStatus::kFatalMessage;
}

void CloseWindowsAtShutdown(RunState& state) {
  if (state.progress.Loaded()) state.progress.UnloadFormElabora();
  if (state.host.Loaded()) state.host.Unload();
}

}  // namespace

platform::ExitStatus RunExitStatus(RunEnd end, bool interrupted, const RunSummary& summary) {
  if (end == RunEnd::kFatal) return platform::ExitStatus::kFatalMessage;
  if (interrupted) return platform::ExitStatus::kInterrupted;
  if (end == RunEnd::kDone && summary.AnyRowNotTransferred()) return platform::ExitStatus::kSomeNotTransferred;
  return ExitStatusOf(end);
}

platform::ExitStatus ExitStatusOf(RunEnd end) {
  switch (end) {
    case RunEnd::kDone:
      return platform::ExitStatus::kRunDone;
    case RunEnd::kEndedAtStart:
    case RunEnd::kNobodySignedIn:
    case RunEnd::kExportRefused:
      return platform::ExitStatus::kStartCheckFailed;
    case RunEnd::kFatal:
    case RunEnd::kUnwritable:
      return platform::ExitStatus::kFatalMessage;
  }
  return platform::ExitStatus::kStartCheckFailed;
}

namespace {

// The text a lone "-h", "--help", "-V" or "--version" asks for; nullptr for any other
// command line.
const char* InformationRequest(int argc, char** argv) {
  if (argc != 2) return nullptr;
  const std::string word = argv[1];
  if (word == "--help" || word == "-h") return kUsageText;
  if (word == "--version" || word == "-V") return kVersionText;
  return nullptr;
}

// The run after its state is set up: the environment check, the transfer, the closing
// steps. Returns the exit status.
int CheckAndRun(RunState& state) {
  // Environment check.
  if (const std::optional<platform::ExitStatus> stop = GuardAgainstSecondInstance()) return static_cast<int>(*stop);
  if (!InstallationPresent()) {
    ShowNoInstallation();
    return static_cast<int>(platform::ExitStatus::kStartCheckFailed);
  }
  if (platform::DefaultPrinterName().empty()) {
    ShowNoDefaultPrinter();
    return static_cast<int>(platform::ExitStatus::kStartCheckFailed);
  }

  state.host.Load();
  const RunEnd end = RunTransfer(state);

  // Closing steps: failures here change nothing.
  if (archive::AnyFileOpen()) archive::CloseAllFiles();
  state.host.Unload();
  env::EndUserSession(false);
  return static_cast<int>(
      RunExitStatus(end, state.summary_facts.interrupted || platform::InterruptRequested(), state.summary));
}

}  // namespace

int Main(int argc, char** argv) {
  // A lone "--help" or "--version" is no run: the answer, and nothing else happens.
  if (const char* text = InformationRequest(argc, argv)) {
    std::fputs(text, stdout);
    return static_cast<int>(platform::ExitStatus::kRunDone);
  }
  // Ctrl-C and SIGTERM end the run between two export records.
  platform::CatchInterruptRequests();
  platform::ReturnLargeBlocksToTheSystem();
  RunState state;
  state.command_line = ProcessCommandLine(argc, argv);
  // The env layer's calls use the run's state until the run ends (the archive's are
  // bound by the state itself).
  const env::EnvStateBinding env_binding(state.env);
  state.env.shutdown.window_closer = [&state] { CloseWindowsAtShutdown(state); };
  env::InstallMessageServices();
  InstallStartupHooks(state.startup_hooks);

  try {
    const int status = CheckAndRun(state);
    // A person who typed the bare name at a terminal is told how to give the words.
    if (argc == 1 && platform::StandardErrorIsTerminal()) ShowUsageHint();
    return status;
  } catch (const env::FatalMessageEnd&) {
    // A fatal message: the shutdown has already closed everything down. The current
    // record's unit did not commit, so its held rows say so.
    state.logs.DiscardHeldRows();
    return static_cast<int>(platform::ExitStatus::kFatalMessage);
  }
}

}  // namespace run
