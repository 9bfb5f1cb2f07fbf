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
  context.examined_files = {};
  if (!CheckExportFolder(context)) return false;
  const ExportExamination examination = ExamineExportFiles(
      context, state.logs, [&state] { return state.startup_hooks.ConversionNeeded(kConversionTable); });
  context.examined_files = examination.files;

  if (examination.state == kExportUsable && !examination.NothingFound()) {
    // Before the first record: every log the run will write can be created.
    if (!state.logs.CheckLogsCanBeCreated(examination.accounting_present, examination.anti_present)) return false;
    // What a run that died left half done is put back before anything is read.
    archive::RecoverInterruptedUnits();
    platform::RemoveSparesOfDeadProcesses(platform::HostPath(UserArchivePath(context.company_code)));
    CheckArchiveFiles();
    RunMemories memories;
    ExportTransfer transfer(state, memories);
    transfer.TransferFile(schema::anagra::kTable);
    transfer.TransferFile(schema::ivadat::kTable);
    transfer.TransferFile(schema::iva_vb::kTable);
    transfer.TransferFile(schema::iva_vi::kTable);
    transfer.TransferFile(schema::iva_ae::kTable);
    transfer.TransferFile(schema::iva_vl::kTable);
    transfer.TransferFile(schema::iva_vp::kTable);
  }

  // End phase: the logs are closed, then printed and shown when word 7 is "1".
  state.logs.CloseLogs();
  state.logs.PrintLogs(context.log_output);
  return !examination.Refused();
}

}  // namespace run
