// Record-file paths by folder type (FilePath in record_files.h applies this to a file
// descriptor).
//
//   "PRG"  drive + tables folder + "\" + name; "TABELLE.BTR" (any case) keeps the bare name
//   "TAB"  drive + archive folder + "\" + name
//   "ARC"  company folder (UserArchivePath of the company code) + "\" + name
//   "TMP"  as "ARC", then the first "xx" becomes the user number's last two digits; when
//          that happened and the name does not begin with "MULTI_", "_" + process id goes
//          before the first "." of the file name (at its end when it has none)
//   "DB_"  user-management ArchiveDrive + CompletePath + "\" + name
//   "OLD"  with a non-zero kind number the first "xxx" of the name becomes the company
//          code; drive + company-folder pattern (its "xxx" kept) + "\" + name
//   other  the bare name
// Then OtherProgramArchivePath(folder type, path) is asked; a non-empty answer replaces it.
#pragma once

#include <cstdint>
#include <string>

namespace archive {

// `raw_name` is the descriptor's 12 characters (blanks and NUL bytes are trimmed).
std::string RecordFilePath(const std::string& raw_name, const std::string& folder_type, int16_t kind_number);

// Tests: the process id that "TMP" names carry (0 restores the real one).
void SetTemporaryFileProcessId(int process_id);

}  // namespace archive
