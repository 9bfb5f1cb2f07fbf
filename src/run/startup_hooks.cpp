/*
 * Answers the callbacks that the archive layer and user management make during start-up, which
 * InstallStartupHooks places in the archive context and the user-management hooks. Most answers
 * are plain functions that read the archive context. Only StartupHooks keeps state:
 * ConversionNeeded scans the previous year's company folders for a table file that holds a record,
 * and it remembers the folder it looked into. ProgramArchiveFolder and OtherProgramArchivePath
 * build their paths from that remembered folder, so what they return depends on whether
 * ConversionNeeded has already run.
 */
#include "run/startup_hooks.h"

#include <string_view>

#include "archive/current_table_guard.h"
#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/file_utilities.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/user_management.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace run {
namespace {

constexpr int16_t kOwnYear = 1;       // this program's year (2020)
constexpr int16_t kPreviousYear = 2;  // the year before (2019)

// Table 70 holds the conversion flag: field 23, a list integer at offset 89.
constexpr int16_t kConversionFlagTable = schema::options::kTable;
constexpr int16_t kConversionFlagField = schema::options::CONVERTED.number;
constexpr int16_t kConversionFlagOffset = schema::options::CONVERTED.offset;

struct Location {
  const char* code;
  int16_t procedure;
  int16_t year_mode;
};
// Each code is matched to the procedure and year mode that are passed to env::GetProgramEntry. The
// lookup ignores case and stops at the first match.
constexpr Location kLocations[] = {
    {"IVA", 18, 2}, {"FCA", 11, 0}, {"403", 2, 2}, {"503", 3, 2},  {"603", 4, 2},
    {"404", 2, 1},  {"504", 3, 1},  {"604", 4, 1}, {"ISA", 48, 2},
};

// A linear scan that returns nullptr for an unknown code, which both path hooks turn into "".
const Location* FindLocation(const std::string& code) {
  for (const Location& location : kLocations)
    if (platform::SameNameIgnoringCase(code, location.code)) return &location;
  return nullptr;
}

// An empty string passes too, because find_first_not_of on it returns npos. So a table with a
// blank file name is skipped the same way as one whose name is all NUL bytes.
bool OnlyNul(const std::string& text) { return text.find_first_not_of('\0') == std::string::npos; }

void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
}

}  // namespace

// Whether table 181's file in previous-year company folder `folder` holds a record.
// The folder is remembered first, so that the file's path resolves into it.
bool StartupHooks::PreviousYearFileHoldsData(const std::string& archive_folder, const std::string& folder,
                                             const std::string& file_name, int16_t table) {
  // A file that cannot hold data leaves the remembered folder unchanged. The folder is set only
  // once this cheap check passes, and it stays set even when the read below finds nothing.
  if (!archive::RecordFileMayHoldData(archive_folder + folder + "\\" + file_name)) return false;
  previous_year_folder_ = folder;
  // This is the call that status_record's MakeCurrent uses to make a table current. Without a
  // record set for the table there is nothing to read into.
  if (archive::RecordSetOf(archive::CurrentBuffer(), table) == nullptr) return false;
  ClearTable(table);
  (void)archive::OpenTableFile();  // the read below answers for it
  std::string position = archive::NoRecordPosition();
  std::string key_back;
  // A successful ReadFirst by key 1 from no position means the file holds at least one record.
  // Clearing the table before and after the read leaves no image or position behind for later
  // users of the table.
  int16_t status = archive::ReadFirst(position, 1, key_back);
  (void)archive::CloseTableFile();
  ClearTable(table);
  return status == recman::status::kSuccess;
}

bool StartupHooks::ConversionPending(int16_t table) {
  // Any length other than -1 counts as the marker being present, an empty file included, and it
  // ends the check at once.
  if (archive::FileLength(ConversionMarkerPath()) != -1) return false;

  (void)archive::LoadTableRecord(kConversionFlagTable);  // none read: the flag reads 0
  const archive::ClsRs* flags = archive::FindRecordSet(kConversionFlagTable);
  // A missing record set reads as 0, the same as an unset flag, so the check goes on.
  int16_t converted = flags ? flags->CampoComboInteger(kConversionFlagField, kConversionFlagOffset) : 0;
  ClearTable(kConversionFlagTable);
  if (converted != 0) return false;

  const env::ProgramEntry previous = env::GetProgramEntry(env::kVatReturnProcedure, kPreviousYear);
  // The previous year's program file must exist, or no company folder is scanned.
  if (!archive::FileExists(previous.Drive + previous.CompletePath + "\\" + previous.FileName)) return false;

  const std::string archive_folder = previous.ArchiveDrive + previous.CompletePath + "\\ARCHIVI\\";
  // Folders are tried in the order FindFiles returns them. The first one the user may use whose
  // file holds a record ends the scan with true.
  for (const platform::FoundFile& found : platform::FindFiles(archive_folder + "*")) {
    if (!found.is_folder || found.name == "." || found.name == "..") continue;
    if (!env::IsCatalogueEnabled(found.name, env::kVatReturnProcedure, kPreviousYear, false)) continue;
    const std::string file_name = platform::Trim(archive::FileName(archive::TableFile(table)));
    if (OnlyNul(file_name)) continue;
    if (PreviousYearFileHoldsData(archive_folder, found.name, file_name, table)) return true;
  }
  return false;
}

std::string UserArchivePath(const std::string& code) { return archive::Context().UserArchivePath(code); }

std::string ExtraArchiveFolder() { return ""; }

std::string StartupHooks::OtherProgramArchivePath(const std::string& location, const std::string& base) const {
  if (FindLocation(location) == nullptr) return "";
  return ProgramArchiveFolder(location) + "\\" + base;
}

std::string StartupHooks::ProgramArchiveFolder(const std::string& location) const {
  const Location* found = FindLocation(location);
  if (found == nullptr) return "";
  const env::ProgramEntry entry = env::GetProgramEntry(found->procedure, found->year_mode);
  const std::string& folder = previous_year_folder_.empty() ? std::string("xxx") : previous_year_folder_;
  return entry.ArchiveDrive + entry.CompletePath + "\\ARCHIVI\\" + folder;
}

void ReadProgramSettings(env::CurrentUserRecord& user) {
  const env::ProgramEntry entry = env::GetProgramEntry(env::kVatReturnProcedure, kOwnYear);
  user.ArchiveDrive = entry.ArchiveDrive;
  user.KeyDrive = entry.KeyDrive;
  archive::ArchiveContext& context = archive::Context();
  // An entry that names no archive drive leaves the run's own.
  if (!entry.ArchiveDrive.empty()) context.archive_drive = entry.ArchiveDrive;
  if (archive::FileExists(context.archive_drive + context.SettingsFolder() + "\\NOSPACE.INI"))
    context.skip_disk_space_check = true;
}

bool ExtraAccessCheck(bool /*flag*/) { return false; }

std::string ConversionMarkerPath() {
  const archive::ArchiveContext& context = archive::Context();
  return context.archive_drive + context.ArchiveFolder() + "\\FLAGCONV.TXT";
}

bool StartupHooks::ConversionNeeded(int16_t table) {
  // The guard restores the current table when the function returns, whichever way the pending
  // check ends.
  archive::CurrentTableGuard keep;
  return ConversionPending(table);
}

void InstallStartupHooks(StartupHooks& startup_hooks) {
  archive::ArchiveContext& context = archive::Context();
  // The lambda keeps a reference to startup_hooks, so each path request reads
  // previous_year_folder_ as it stands at that moment.
  context.other_program_archive_path = [&startup_hooks](const std::string& location, const std::string& base) {
    return startup_hooks.OtherProgramArchivePath(location, base);
  };
  context.extra_archive_folder = &ExtraArchiveFolder;
  env::UserManagementHooks hooks;
  hooks.read_program_settings = &ReadProgramSettings;
  hooks.extra_access_check = &ExtraAccessCheck;
  env::SetUserManagementHooks(std::move(hooks));
}

}  // namespace run
