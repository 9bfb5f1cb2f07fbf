// The run parameters (the nine words of the command line) and what the run derives from
// them, held for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/context.h"
#include "archive/schema.h"
#include "env/sql_settings.h"
#include "platform/files.h"

namespace run {

constexpr int kCommandWords = 9;
// The export tables follow each other: ANAGRA, IVADAT, IVA_VB, IVA_VI, IVA_AE, IVA_VL, IVA_VP.
constexpr int kFirstExportTable = schema::anagra::kTable;
constexpr int kExportTableCount = schema::iva_vp::kTable - kFirstExportTable + 1;

// The leading number of a word, as the classic numeric reading of a text gives it:
// blanks skipped, sign, digits, fraction, exponent; "12abc" reads 12, "abc" 0.
double NumericValue(const std::string& word);

// A 16-bit number from a word: the numeric value rounded to the nearest integer (halves
// to even). A value outside -32768..32767 names no user and gives 0.
int16_t Int16Value(const std::string& word);

// The company code of word 4: a value above 0 and at most 999 gives its whole part as 3
// digits with leading zeros ("7" 007, "12" 012, "0012" 012); anything else, and a value
// whose whole part is 0, gives "001". The code is always 3 digits, whatever follows the
// number in the word.
std::string CompanyCodeOf(const std::string& word);

// The export folder of word 3 ("~" standing for a blank): the drive letter and the
// directory from the first "\" or "/" on (each "/" read as "\"), ending with "\" ("\"
// when the word has none).
struct ExportFolder {
  std::string drive;      // the first character of the word ("" when the word is empty)
  std::string directory;  // "\EXPORT DATI\IVA\"
};
ExportFolder ExportFolderOf(const std::string& word);

// What keeps word 3 ("~" standing for a blank) from naming an export folder.
enum class ExportWordFault {
  kNone,
  kNoDrive,  // empty, or its first character is no drive letter: it names no folder
  // A drive, a colon and a name without "\" or "/" between ("C:EXPORT", what a shell
  // leaves of C:\EXPORT given unquoted). Windows would read it from the drive's
  // current folder, which this program does not have: it is refused, never guessed.
  kNoSeparatorAfterDrive,
};
ExportWordFault ExportWordFaultOf(const std::string& word);

// Each export file (tables 801..807 in order) as the examination of the export saw it;
// nothing for a file it did not see whole and sound.
using ExaminedFiles = std::array<std::optional<platform::FileIdentity>, kExportTableCount>;

struct RunContext : archive::ProgramFolders {
  // Words 1..9 as cut from the command line (words[0] is word 1).
  std::vector<std::string> words = std::vector<std::string>(kCommandWords);

  // program_drive (first character of word 1 + ":") and program_base are inherited.
  std::string archive_drive;  // first character of word 2 + ":" (the word's own drive)
  ExportFolder export_folder;
  std::string company_code = "001";    // from word 4
  std::string option_rows;             // word 5 as given
  std::string accumulate_option;       // word 6 as given
  std::string log_output;              // word 7 as given
  int16_t user_number = 0;             // word 8; 0 when the sign-in did not complete
  std::string user_number_mode = "0";  // "1" when word 8 gave a user number
  bool lock_switch = false;            // word 9 reads 1

  // Installation root on the archive drive and the paths of the run (no drive).
  std::string root_path;

  // Record length on disk of each export table (801..807): its dictionary length + 2.
  std::array<int, kExportTableCount> export_record_lengths{};
  // The export files as the examination saw them: the transfer reads only these.
  ExaminedFiles examined_files;

  // The SQL settings object while a user is known.
  std::unique_ptr<env::ClsAccessoAdo> sql_settings;

  // "1" when the run was started with a user number, else "0" (fixed for the run).
  const std::string& UserNumberMode() const { return user_number_mode; }
  bool OptionRowsOn() const { return option_rows == "1"; }
  bool AccumulateOn() const { return NumericValue(accumulate_option) == 1; }
  bool LogOutputOn() const { return log_output == "1"; }
  // No declaration locks: word 9 reads 1 and word 8 gave a user number (a user signed in
  // through user management, whose number the run also keeps, does not count).
  bool TakesNoLocks() const { return lock_switch && user_number_mode == "1"; }
  // Export file NAME: export drive + ":" + export directory + NAME.
  std::string ExportFilePath(const std::string& name) const;
};

// Derives the run parameters from the nine words (steps 3 to 5 of the start-up): drives,
// export folder, the texts of words 4 to 7, user number, lock switch. The company code
// stays "001" until the start-up takes it from word 4 (CompanyCodeOf).
RunContext DeriveRunContext(const std::vector<std::string>& words);

// Program base for an installation root: "\" + root + "\2020\IVA-2020".
std::string ProgramBaseFor(const std::string& root_path);

}  // namespace run
