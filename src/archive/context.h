// The run's archive context: where the archive lies and the process-wide switches that
// the record files, the work-file helpers and the record sets read. The start-up fills
// it once; tests fill it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace archive {

// The folders of an installation of the VAT-return program, without drive, derived from
// its program base.
struct ProgramFolders {
  std::string program_drive;  // "C:" form: the program's own folder is on it
  std::string program_base;   // "\" + RootPath + "\2020\IVA-2020" (no drive)

  // Folders without drive, derived from program_base.
  std::string ArchiveFolder() const { return program_base + "\\ARCHIVI"; }
  std::string LogFolder() const { return ArchiveFolder() + "\\LOG"; }
  std::string WorkFolder() const { return ArchiveFolder() + "\\ELAB"; }
  std::string TempFolder() const { return ArchiveFolder() + "\\TMP"; }
  std::string SettingsFolder() const { return ArchiveFolder() + "\\CFG"; }
  std::string CompanyFolderPattern() const { return ArchiveFolder() + "\\xxx"; }
  std::string TablesFolder() const { return program_base + "\\TABELLE"; }
  // The program's own folder, on the program drive.
  std::string ProgramFolder() const { return program_drive + program_base; }
};

struct ArchiveContext : ProgramFolders {
  std::string archive_drive;  // "D:" form
  std::string company_code = "001";
  int16_t user_number = 0;

  // ArchiveDrive + CompletePath of the user-management program entry asked with the
  // codes 16 and 0 ("DB_" files and their folder); empty when unknown.
  std::string user_db_archive_path;

  // Start-up hooks the program answers in its own way (empty hooks answer "").
  std::function<std::string(const std::string& location, const std::string& base)> other_program_archive_path;
  std::function<std::string()> extra_archive_folder;

  bool skip_disk_space_check = false;  // the no-space marker file was found
  bool suppress_reports = false;       // record-manager messages off (the caller handles failures)
  bool debug_messages = false;         // diagnostic value-list messages shown

  // Archive drive + company folder pattern with "xxx" replaced by code ("001" when empty).
  std::string UserArchivePath(const std::string& code) const;
};

// The process-wide context.
ArchiveContext& Context();

}  // namespace archive
