/*
 * Wires the transfer hooks and runs the export transfer. RunExportTransfer resets the logs and
 * examines the export files. Only for a usable export with files found does it check the logs,
 * recover interrupted units, clear dead processes' spare files, check the archive and transfer
 * every file inside one group-commit scope. It then closes and prints the logs whatever happened,
 * returns false on a refused export, and otherwise records the facts and shows the summary.
 */
#include "run/transfer.h"

#include "archive/record_files.h"
#include "env/messages.h"
#include "archive/schema.h"
#include "frontpage/key_fields.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/spare_files.h"
#include "platform/text.h"
#include "run/export_files.h"
#include "run/archive_faults.h"
#include "run/group_commit.h"
#include "run/outcome_log.h"
#include "run/run_memories.h"
#include "run/run_summary.h"
#include "run/startup_hooks.h"
#include "run/transfer_loop.h"
#include "sections/register.h"

namespace run {
namespace {

constexpr int16_t kConversionTable = schema::previous_year::kTable;

}  // namespace

void InstallTransferHooks(RunState& state) {
  frontpage::InstallFrontPageHooks(state.sections.records);
  sections::Register& transfer_register = state.sections.transfer_register;
  // The sink keeps a reference to the register in the run's state, so fields are registered for as
  // long as that state lives.
  state.front_page.registration_sink = [&transfer_register](int16_t table, int16_t field, bool onlyIfFilled) {
    transfer_register.RegisterField(table, field, onlyIfFilled);
  };
  transfer_register.InstallHooks();
}

bool RunExportTransfer(RunState& state) {
  RunContext& context = state.context;
  state.logs.Reset();
  // Each log row written is also counted in the summary under its kind and letter.
  state.logs.SetRowObserver(
      [&summary = state.summary](int16_t kind, const std::string& letter) { summary.CountRow(kind, letter); });
  InstallTransferHooks(state);
  // Cleared first, so that a run that stops at the folder check keeps no identities from an
  // earlier examination.
  context.examined_files = {};
  // A folder that fails the check ends the run here, before any log is closed or printed and with
  // no summary.
  if (!CheckExportFolder(context)) return false;
  const ExportExamination examination = ExamineExportFiles(
      context, state.logs, [&state] { return state.startup_hooks.ConversionNeeded(kConversionTable); });
  context.examined_files = examination.files;

  RunFacts facts;
  // An unusable export, or one with no files, skips the transfer, and the end phase runs with
  // facts left at their defaults.
  if (examination.state == kExportUsable && !examination.NothingFound()) {
    // Before the first record: every log the run will write can be created.
    if (!state.logs.CheckLogsCanBeCreated(examination.accounting_present, examination.anti_present)) return false;
    // What a run that died left half done is put back before anything is read.
    const int mended = archive::RecoverInterruptedUnits();
    if (mended > 0) env::ShowMessage(kMsgRunMended, {std::to_string(mended)});
    platform::RemoveSparesOfDeadProcesses(platform::HostPath(UserArchivePath(context.company_code)));
    CheckArchiveFiles();
    RunMemories memories;
    ExportTransfer transfer(state, memories);
    // The total is counted before any record is transferred, so progress and the interruption
    // count refer to the whole run rather than to each file.
    const int64_t total = ExportRecordTotal(context);
    transfer.SetRunTotal(total);
    GroupCommitScope groups(state.env.shutdown.before_end);
    for (const ExportFile& file : ExportFiles()) transfer.TransferFile(file.table);
    // Groups are ended after the last file, including when an interrupt stopped the loop early.
    groups.EndGroups();
    facts.interrupted = transfer.Interrupted();
    facts.records_done = transfer.RecordsDone();
    facts.records_total = total;
  }

  // End phase: the logs are closed, then printed and shown when word 7 is "1".
  state.logs.CloseLogs();
  const std::vector<std::string> printed = state.logs.PrintLogs(context.log_output);
  // A refused export still had its logs closed and printed, but gets no facts and no summary.
  if (examination.Refused()) return false;

  facts.company_code = context.company_code;
  facts.company_word = context.words[3];
  // A log path that is empty is left out of the summary.
  for (const std::string& log : {state.logs.ImportLogPath(), state.logs.AntiLogPath()})
    if (!log.empty()) facts.logs.push_back(platform::Utf8ToCp1252(platform::HostPath(log).string()));
  for (const std::string& pdf : printed) facts.printed.push_back(platform::Utf8ToCp1252(platform::HostPath(pdf).string()));
  facts.elapsed_ms = platform::TickCount() - state.start_tick;
  state.summary_facts = facts;
  state.progress.FinishProgressLine();  // the summary starts on a line of its own
  ShowSummary(state.summary.Lines(facts));
  return true;
}

int64_t ExportRecordTotal(const RunContext& context) {
  int64_t total = 0;
  for (const ExportFile& file : ExportFiles()) {
    ExportRecordReader reader;
    // A file that does not open adds nothing. Its record length is found by table -
    // kFirstExportTable, so the table kFirstExportTable + 2 uses entry 2.
    if (reader.Open(context.ExportFilePath(file.name),
                    context.export_record_lengths[static_cast<size_t>(file.table - kFirstExportTable)]))
      total += reader.Total();
  }
  return total;
}

}  // namespace run
