// The start-up hooks (module STARTPR_): fixed names that the shared library modules
// (record files, user management) call back into, answered the way this program needs.
// They read the run's folders from the archive context; the one thing they remember (the
// previous-year folder) is part of the run's state (RunState::startup_hooks).
#pragma once

#include <cstdint>
#include <string>

#include "env/user_management.h"

namespace run {

// Archive drive + company folder pattern with "xxx" replaced by `code` ("001" when empty).
std::string UserArchivePath(const std::string& code);
// "": this program needs no further folder to be created.
std::string ExtraArchiveFolder();
// From the program entry (procedure 18, year mode 1): its ArchiveDrive becomes the
// current user's (`user`, the signed-in user's record) and the run's archive drive, its
// KeyDrive the user's key drive; then the skip-disk-space switch is set when
// "NOSPACE.INI" lies in the settings folder.
void ReadProgramSettings(env::CurrentUserRecord& user);
// false: this program adds no access right of its own.
bool ExtraAccessCheck(bool flag);
// Archive drive + archive folder + "\FLAGCONV.TXT".
std::string ConversionMarkerPath();

// The hooks that depend on the previous-year folder.
class StartupHooks {
 public:
  // For the location codes "IVA", "FCA", "403", "503", "603", "404", "504", "604" and
  // "ISA": ProgramArchiveFolder(location) + "\" + `base` (the file's bare name); "" for
  // any other code (the caller keeps its own path).
  std::string OtherProgramArchivePath(const std::string& location, const std::string& base) const;
  // ArchiveDrive + CompletePath of the program entry of the location's procedure and
  // year mode + "\ARCHIVI\xxx", with "xxx" replaced by the previous-year folder that
  // ConversionNeeded found (left as it is while none was found). "" for other codes.
  std::string ProgramArchiveFolder(const std::string& location) const;

  // Whether the previous year's VAT-return data still wait for conversion (table 181):
  // no conversion marker, table 70's conversion flag 0, the previous year's program
  // installed, and a previous-year company folder the user may use whose table-181 file
  // holds a record. The current table is restored.
  bool ConversionNeeded(int16_t table);

  // The previous-year folder found by the last ConversionNeeded ("" while none).
  const std::string& PreviousYearFolder() const { return previous_year_folder_; }

 private:
  bool ConversionPending(int16_t table);
  bool PreviousYearFileHoldsData(const std::string& archive_folder, const std::string& folder,
                                 const std::string& file_name, int16_t table);

  std::string previous_year_folder_;
};

// Installs the hooks where the archive layer and user management look for them; those
// of `startup_hooks` must outlive their use (the run's state does).
void InstallStartupHooks(StartupHooks& startup_hooks);

}  // namespace run
