// The state of one run of datmove, gathered in one object that the run's entry point
// (run::Main) owns and hands down the calls; tests build one of their own. Each part is
// defined in the layer that uses it: this header only puts them together.
#pragma once

#include <string>

#include "archive/archive_state.h"
#include "env/env_state.h"
#include "frontpage/front_page.h"
#include "platform/process.h"
#include "run/outcome_log.h"
#include "run/run_context.h"
#include "run/run_summary.h"
#include "run/startup_hooks.h"
#include "run/windows.h"
#include "sections/section_state.h"

namespace run {

struct RunState {
  // The archive context, the form context, the dictionary, the record files and record
  // sets, and the services installed into the archive. Bound for as long as the run
  // state lives: the members below close their files through the archive when they go.
  archive::ArchiveState archive;
  const archive::ArchiveStateBinding archive_binding{archive};

  // The process's arguments joined by single blanks (ProcessCommandLine).
  std::string command_line;
  // The nine words and what the start-up derives from them.
  RunContext context;
  // The import log and the anti-avoidance log.
  OutcomeLogs logs;
  // The hidden host window and the progress window.
  FrmRidotto host;
  FrmElab progress;
  // What the start-up hooks remember (the previous-year folder).
  StartupHooks startup_hooks;
  // The register sink and stamp clock of the front page (InstallTransferHooks).
  frontpage::FrontPageServices front_page;
  // The flags of the section being transferred and the register of transferred fields.
  sections::SectionState sections{archive};
  // What the run did, counted for its summary (the outcome logs' rows, the records
  // read, the declarations created), and when it started.
  RunSummary summary;
  RunFacts summary_facts;  // set when the summary is shown
  uint32_t start_tick = platform::TickCount();
  // The message table, user management's run state and the shutdown's state; run::Main
  // binds it for the whole run (env::EnvStateBinding).
  env::EnvState env;
};

}  // namespace run
