// Table refresh at a version change: when a newer build of the program is installed,
// the tables and archive files its setup folder lists are copied into the archive
// before anything opens them, every copy is logged in "COPYTAB.LOG" and the new version
// is recorded in the archive's "ArcVer.Ini". When the record store in force is a server,
// the setup's record files are copied into it (through the store, by path) and every
// other file to the disk; on the files every file is copied on the disk.
//
// Paths come from the archive context (archive drive, program base); the services that
// belong to the environment layer (the program's exclusive lock, the INI writer) are
// passed in by the start-up.
#pragma once

#include <functional>
#include <string>

namespace archive {

struct TableRefreshServices {
  // The program's exclusive lock (procedure -1, year mode 0); false when it cannot be
  // taken (the service shows its own message).
  std::function<bool()> lock_program_exclusive;
  std::function<void()> unlock_program_exclusive;
  // Writes an INI value and reports its own failure; false when the write failed.
  std::function<bool(const std::string& section, const std::string& key, const std::string& file,
                     const std::string& value)>
      write_ini_value;
  // The shared database's archive folder (ArchiveDrive + CompletePath of its program
  // entry) and its setup counterpart (Drive + CompletePath + "_SETUP"); files marked
  // VELLDB are copied from the second into the first.
  std::string shared_db_archive_folder;
  std::string shared_db_setup_folder;
};

// Answers of CompareVersions.
constexpr int kVersionInvalid = -1;  // one of the texts is not a dotted version
constexpr int kVersionEqual = 0;
constexpr int kVersionFirstNewer = 1;
constexpr int kVersionSecondNewer = 2;

// Compares two dotted version texts ("1.2.3.4") part by part as numbers; missing parts
// count as 0 ("1.2" equals "1.2.0.0"), blanks around parts are ignored. A text that is
// empty or has a part that is not a number of at most 9 digits gives kVersionInvalid.
int CompareVersions(const std::string& first, const std::string& second);

// Refreshes the tables when the program's build is newer than the archive's. True when
// the run may go on: no setup folder or description, nothing to do, a version the
// archive is already past, or a refresh without failure. False when the exclusive lock
// cannot be taken (nothing copied) or a copy failed (the archive keeps its old build).
// `program_drive` ("C:") locates the setup folder: program drive + program base +
// "\SETUP".
bool RefreshTables(const std::string& program_drive, const TableRefreshServices& services);

// Log-line texts, as written to "COPYTAB.LOG".
std::string CopyOkLine(const std::string& value);
std::string SourceMissingLine(const std::string& value);
std::string CopyFailedLine(const std::string& value);
// `now` as "dd/MM/yyyy hh:mm:ss".
std::string ReleaseStartLine(const std::string& now, const std::string& version);
std::string ReleaseEndLine(const std::string& now, const std::string& version);

}  // namespace archive
