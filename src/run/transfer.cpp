#include "run/transfer.h"

#include "archive/record_files.h"
#include "archive/schema.h"
#include "frontpage/key_fields.h"
#include "platform/paths.h"
#include "platform/spare_files.h"
#include "run/export_files.h"
#include "run/outcome_log.h"
#include "run/startup_hooks.h"
#include "run/transfer_loop.h"
#include "sections/register.h"

namespace run {
namespace {

constexpr int16_t kConversionTable = schema::previous_year::kTable;

}  // namespace

void InstallTransferHooks(RunState& state) {
  frontpage::InstallFrontPageHooks();
  sections::Register& transfer_register = state.sections.transfer_register;
  state.front_page.registration_sink = [&transfer_register](int16_t table, int16_t field, bool onlyIfFilled) {
    transfer_register.RegisterField(table, field, onlyIfFilled);
  };
  transfer_register.InstallHooks();
}

bool RunExportTransfer(RunState& state) {
  RunContext& context = state.context;
  state.logs.Reset();
  InstallTransferHooks(state);
  const ExportExamination examination = ExamineExportFiles(
      context, state.logs, [&state] { return state.startup_hooks.ConversionNeeded(kConversionTable); });

  if (examination.state == kExportUsable) {
    // What a run that died left half done is put back before anything is read.
    archive::RecoverInterruptedUnits();
    platform::RemoveSparesOfDeadProcesses(platform::HostPath(UserArchivePath(context.company_code)));
    CheckArchiveFiles();
    RunMemories memories;
    ExportTransfer transfer(state, memories);
    transfer.TransferFile(801);  // ANAGRA
    transfer.TransferFile(802);  // IVADAT
    transfer.TransferFile(803);  // IVA_VB
    transfer.TransferFile(804);  // IVA_VI
    transfer.TransferFile(805);  // IVA_AE
    transfer.TransferFile(806);  // IVA_VL
    transfer.TransferFile(807);  // IVA_VP
  }

  // End phase: the logs are closed, then printed and shown when word 7 is "1".
  state.logs.CloseLogs();
  state.logs.PrintLogs(context.log_output);
  return !examination.Refused();
}

}  // namespace run
