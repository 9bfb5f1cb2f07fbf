#include "run/startup.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/file_utilities.h"
#include "archive/form_context.h"
#include "archive/program_archive.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/table_refresh.h"
#include "env/messages.h"
#include "env/settings.h"
#include "env/sql_settings.h"
#include "env/user_management.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "recman/store_space.h"
#include "run/command_line.h"
#include "run/record_manager_faults.h"
#include "run/startup_hooks.h"
#include "run/terminal_sign_in.h"
#include "run/transfer.h"
#include "run/windows.h"

namespace run {
namespace {

constexpr int16_t kOwnYear = 1;
constexpr int16_t kUserDatabaseProcedure = 16;
constexpr int16_t kSqlTablesProcedure = 37;
constexpr const char* kProgressCaption = "Trasf. Dati da Contabilita' a IVA-2020";

constexpr int32_t kMsgMissingParameters = 95148;
constexpr int32_t kMsgArchiveFolderMissing = 95149;

// Before anything is read or written: a record store on a server must be usable.
// False when it is not (the reason shown and logged).
bool RecordStoreUsable() {
  std::string message;
  if (recman::CheckStore(&message)) return true;
  platform::MessageBox(message, env::kProgramTitle, platform::kMbIconError);
  return false;
}

// Step 10: signs the run in. False when the run ends at once (no connection).
bool SignIn(RunContext& context) {
  archive::ArchiveContext& archive_context = archive::Context();
  archive_context.user_number = context.user_number;
  if (context.user_number != 0) {
    env::AttachUserByNumber(env::kVatReturnProcedure, kOwnYear, true);
  } else {
    if (!env::ConnectUserManagement(context.archive_drive + "\\" + context.root_path)) return false;
    // A person at a terminal signs in by name; the suite's menu signs in a temporary user.
    const bool signed_in = SignInAsksAtTerminal()
                               ? SignInAtTerminal()
                               : env::StartUserSession(env::kVatReturnProcedure, kOwnYear,
                                                       env::kProgramNameDatmove, "", "");
    if (!signed_in) archive_context.user_number = 0;
  }
  context.user_number = archive_context.user_number;

  // Where the shared users database keeps its own record files.
  const env::ProgramEntry users = env::GetProgramEntry(kUserDatabaseProcedure, 0);
  archive_context.user_db_archive_path = users.ArchiveDrive + users.CompletePath;
  return true;
}

// Step 11.
bool RefreshTablesForEntry() {
  const env::ProgramEntry program = env::GetProgramEntry(env::kVatReturnProcedure, kOwnYear);
  const env::ProgramEntry users = env::GetProgramEntry(kUserDatabaseProcedure, 0);
  archive::TableRefreshServices services;
  services.lock_program_exclusive = [] { return env::LockProgramExclusive(-1, 0); };
  services.unlock_program_exclusive = [] { env::UnlockProgramExclusive(-1, 0); };
  services.write_ini_value = &env::WriteIniValue;
  services.shared_db_archive_folder = users.ArchiveDrive + users.CompletePath;
  services.shared_db_setup_folder = users.Drive + users.CompletePath + "_SETUP";
  return archive::RefreshTables(program.Drive, services);
}

// Step 15. False when a check ended the run (its message shown).
bool StartChecksPass(const RunContext& context) {
  if (context.UserNumberMode() == "0" && AnyRequiredWordBlank(context)) {
    env::ShowMessage(kMsgMissingParameters);
    return false;
  }
  const archive::ArchiveContext& archive_context = archive::Context();
  if (!archive::FolderExists(archive_context.archive_drive + archive_context.ArchiveFolder())) {
    env::ShowMessage(kMsgArchiveFolderMissing,
                     {"ARCHIVI", archive_context.archive_drive + archive_context.program_base});
    return false;
  }
  return true;
}

void EndPhase(RunState& state) {
  state.context.sql_settings.reset();
  state.progress.UnloadFormElabora();
}

}  // namespace

bool ArchiveFolderWritable(const RunContext& context) {
  const std::string folder = context.archive_drive + context.ArchiveFolder();
  if (!platform::IsFolder(folder)) return true;
  const int error = platform::CheckFolderTakesNewFile(folder);
  if (error == 0) return true;
  const std::string where = folder + " (" + platform::HostPath(folder).string() + ")";
  platform::MessageBox(
      error == EROFS
          ? "La cartella dell'archivio " + where + " \xE8 in sola lettura: il trasferimento non pu\xF2 essere eseguito."
          : "La cartella dell'archivio " + where + " non accetta nuovi file (" + platform::ErrorDescription(error) +
                "): il trasferimento non pu\xF2 essere eseguito.",
      env::kProgramTitle, platform::kMbIconError);
  return false;
}

bool AnyRequiredWordBlank(const RunContext& context) {
  for (size_t i = 0; i < 7; ++i)
    if (archive::IsBlank(context.words[i])) return true;
  return false;
}

RunEnd RunTransfer(RunState& state) {
  if (!RecordStoreUsable()) return RunEnd::kEndedAtStart;

  // 1. A fresh form context for the run.
  archive::FormContext().BufState(0);
  archive::FormContext().ClearColTabDb();

  // 2-5. The run parameters.
  int count = 0;
  std::vector<std::string> words;
  SplitCommandLine(count, words, kCommandWords, state.command_line);
  state.context = DeriveRunContext(words);
  RunContext& context = state.context;

  // 6. The installation root (its lookup warns when there is none).
  context.root_path = env::InstallationRoot(context.archive_drive);
  if (context.root_path.empty()) return RunEnd::kEndedAtStart;

  // 7. The paths of the run.
  context.program_base = ProgramBaseFor(context.root_path);
  archive::ArchiveContext& archive_context = archive::Context();
  archive_context.archive_drive = context.archive_drive;
  archive_context.program_drive = context.program_drive;
  archive_context.program_base = context.program_base;
  archive_context.company_code = "001";
  archive_context.user_number = context.user_number;
  archive_context.debug_messages = env::DebugMessagesOn();

  // Every output lies under the archive folder: a read-only archive ends the run here.
  if (!ArchiveFolderWritable(context)) return RunEnd::kUnwritable;

  // 8. Record-manager messages stay quiet for a run started with a user number, until
  //    the first declaration lock switches them back on.
  if (context.UserNumberMode() == "1") archive_context.suppress_reports = true;

  // 9.
  (void)archive::ResetRecordManager();  // a fresh start; nothing is open yet

  // 10. From here to step 17 the archive drive is the one the program entry gives.
  if (!SignIn(context)) return RunEnd::kEndedAtStart;

  // 11.
  if (!RefreshTablesForEntry()) return RunEnd::kEndedAtStart;

  // 12.
  state.progress.LoadFormElabora(kProgressCaption, false, context.ProgramFolder());

  // 13-14.
  if (!archive::OpenProgramArchive(context.program_drive)) return RunEnd::kFatal;

  // 15.
  if (!StartChecksPass(context)) return RunEnd::kEndedAtStart;

  // 16. Nobody signed in: nothing is transferred.
  if (context.user_number == 0) {
    EndPhase(state);
    return RunEnd::kNobodySignedIn;
  }

  // 17. The SQL settings, the company code, and the archive drive of word 2 again.
  context.sql_settings = std::make_unique<env::ClsAccessoAdo>();
  context.sql_settings->SetApplication(kSqlTablesProcedure, 0);
  context.company_code = CompanyCodeOf(context.words[3]);
  archive_context.company_code = context.company_code;
  archive_context.archive_drive = context.archive_drive;

  // The user must have the right to the company's archive (the catalogue) as well as
  // to the program; user management shows 95187 when not.
  if (!env::IsCatalogueEnabled(context.company_code, 0, 0, true)) {
    EndPhase(state);
    return RunEnd::kEndedAtStart;
  }

  // 18. One export record on disk: the table's record plus the line end.
  for (int i = 0; i < kExportTableCount; ++i)
    context.export_record_lengths[static_cast<size_t>(i)] = archive::TableLength(kFirstExportTable + i) + 2;

  // Waits for another workstation's unit lock are told and bounded.
  InstallUnitLockWaits(context.user_number);

  // 19. Examination and transfer; the outcome logs are closed and printed there.
  const bool transferred = RunExportTransfer(state);

  EndPhase(state);
  return transferred ? RunEnd::kDone : RunEnd::kExportRefused;
}

}  // namespace run
