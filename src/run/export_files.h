// The accounting export files: their names, their examination before a transfer, and
// the reading of their records one at a time.
//
// The seven files lie in the export folder, named without extension. Each is a plain
// sequence of fixed-length records (the export table's dictionary length + CR LF),
// without header or trailer; a file may end with one extra byte 26 (the old
// end-of-file mark). Every record starts with the same leading fields:
//   offset 3, 16  tax code        offset 20, 1  declaration type (0 = not given)
//   offset 19, 1  key suffix      offset 21, 1  simulation marker
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "env/fatal_messages.h"
#include "platform/files.h"
#include "run/outcome_log.h"
#include "run/run_context.h"

namespace run {

// One export file: its name, export table, source letter and whether its rows go to
// the anti-avoidance log.
struct ExportFile {
  const char* name;
  int16_t table;
  const char* letter;
  bool anti_avoidance;
};

// ANAGRA, IVADAT, IVA_VB, IVA_VI, IVA_AE, IVA_VL, IVA_VP (tables 801..807).
const std::array<ExportFile, kExportTableCount>& ExportFiles();
// The file of an export table; nullptr for any other table.
const ExportFile* ExportFileOfTable(int16_t table);

// The export state of a run.
enum ExportState : int16_t {
  kExportUsable = 0,         // all files usable
  kExportBadLength = 1,      // some file is damaged: not a whole number of records, a
                             // record without its line end, or no regular file
  kExportWithExtension = 2,  // some file exists with an extension
  kExportConversion = 3,     // the previous year's data must be converted first
};

// What the examination learns.
struct ExportExamination {
  int16_t state = kExportUsable;
  bool accounting_present = false;  // ANAGRA, IVADAT, IVA_VB, IVA_VI or IVA_VL found
  bool anti_present = false;        // IVA_AE or IVA_VP found
  bool vl_present = false;          // IVA_VL found: the import log's longer legend
  // Each usable file as the examination saw it (tables 801..807 in order); nothing for
  // a file that was absent or not examined. The transfer reads only these files, and
  // only as long as they stay what was seen.
  ExaminedFiles files;

  bool named_file_found = false;    // one of the seven found under its own name (no extension)

  // None of the seven files was found, with or without an extension.
  bool NothingFound() const { return !accounting_present && !anti_present; }
  // Nothing is transferred and the run reports it in its exit status as a refused
  // export: a damaged file (its message), no export file at all (message
  // kMsgNoExportFiles), or files with an extension alone (message
  // kMsgExportFileExtension and the log rows). Beside files of the right names, a file
  // with an extension refuses the export through its log rows, as a conversion still to
  // be made does.
  bool Refused() const {
    return state == kExportBadLength || (state == kExportWithExtension && !named_file_found) || NothingFound();
  }
};

// Message shown for a file whose length is not a whole number of records (%1 the name).
constexpr int32_t kMsgBadExportLength = 95147;
// Message shown for a record that does not end with CR LF (%1 the file's name, %2 the
// record's number from 1).
constexpr int32_t kMsgMisplacedLineEnd = 95150;
// Message shown for an export file that is not a regular file (%1 the name).
constexpr int32_t kMsgNotARegularFile = 95151;
// Message shown when the previous year's data must be converted first.
constexpr int32_t kMsgConversionNeeded = 95213;
// Message shown when word 3 names no folder (%1 the word).
constexpr int32_t kMsgExportWordNoFolder = 95172;
// Message shown when word 3 has no separator after its drive, "C:EXPORT" (%1 the word,
// %2 the drive with its colon, %3 the rest).
constexpr int32_t kMsgExportWordNoSeparator = 95173;
// Message shown when the export folder does not exist (%1 the folder, %2 its host path).
constexpr int32_t kMsgExportFolderMissing = 95174;
// Message shown when the export folder holds none of the seven files (%1 the folder).
constexpr int32_t kMsgNoExportFiles = 95175;
// Message shown for an export file with an extension (%1 the folder, %2 the name found,
// %3 the name looked for).
constexpr int32_t kMsgExportFileExtension = 95176;
// Message shown for a folder (or a link to one) in place of an export file (%1 the
// export folder, %2 the name).
constexpr int32_t kMsgExportFileIsFolder = 95177;
// The messages that end the run when an export file changed under it.
using env::kMsgExportChanged;
using env::kMsgExportChangedWhileRead;

// Whether the export folder of the run can be examined: word 3 names a folder (a drive
// letter first; "C:EXPORT" is refused) and that folder exists. When not, the message
// that says why (kMsgExportWordNoFolder, kMsgExportWordNoSeparator,
// kMsgExportFolderMissing) is shown and nothing is transferred.
[[nodiscard]] bool CheckExportFolder(const RunContext& context);

// Examines one file: the first file of the export folder matching NAME.* (NAME alone
// too; folders never match) in the order the folder lists them. A folder named NAME (or
// a link to one) stands in the file's place: state 1, message kMsgExportFileIsFolder.
// No file: nothing is set. A name with a "." sets the state to 2 (message
// kMsgExportFileExtension). Otherwise the file is damaged, state 1 and a message naming
// it, when
//   - it is no regular file (a pipe, a device; it is never read, so never waited on):
//     message 95151;
//   - its length is not a whole number of records, or one byte more when that last
//     byte is 26: message 95147;
//   - a record does not end with CR LF (a record one byte short followed by one a byte
//     long has the right length, but would be read shifted): message 95150 with the
//     first such record's number.
// The message is shown whatever the user-number mode: it is the only record of why
// nothing was transferred. In every case the presence flags of the file are set. The
// state is overwritten, never combined. A sound file is noted in examination.files.
void CheckExportFile(const std::string& exportDrive, const std::string& exportDirectory, const std::string& name,
                     int recordLength, ExportExamination& examination);

// The whole examination: every file in order with its record length, then the
// conversion test (state 3; message 95213 unless the log output switch is "1"), then
// the rows of state 3 (kinds 9 and 109) or 2 (kinds 8 and 108) in each log whose files
// are present. No file at all: message kMsgNoExportFiles. Sets the import log's legend
// from the IVA_VL flag. Only state 0 with a file found lets files be transferred.
ExportExamination ExamineExportFiles(const RunContext& context, OutcomeLogs& logs,
                                     const std::function<bool()>& conversionNeeded);

// The declaration type a type byte reads as: its leading digits, so "0".."9" give their
// value and any other byte 0.
int16_t DeclarationTypeOf(std::string_view text);

// The leading fields of the export record loaded in `table`'s record set, read as text
// through the record set (NUL bytes as blanks, upper-cased when it upper-cases).
struct LeadingFields {
  std::string tax_code;           // leading blanks removed, padded with blanks to 16
  std::string key_suffix;         // 1 character
  int16_t declaration_type = 0;   // DeclarationTypeOf the type byte
  std::string simulation_marker;  // 1 character (blank when empty)

  // The 17-character declaration code: tax code + key suffix.
  std::string DeclarationCode() const { return tax_code + key_suffix; }
};
LeadingFields ReadLeadingFields(int16_t table);

// How an export file was found changed since the examination saw it.
enum class ExportChange {
  kNone,
  kBeforeReading,     // gone, another file, another length or content: nothing was read
  kCutShort,          // it ended before the records it had (records Count()+1..Total() not read)
  kChangedWhileRead,  // every record was read, but its length or content changed meanwhile
};

// Reads an export file one record at a time into a buffer of one record: memory does
// not grow with the file. Whatever the bytes, it never fails on content: a last record
// cut short ends the file quietly (so does a trailing byte 26).
class ExportRecordReader {
 public:
  ExportRecordReader() = default;
  ~ExportRecordReader();
  ExportRecordReader(const ExportRecordReader&) = delete;
  ExportRecordReader& operator=(const ExportRecordReader&) = delete;

  // Opens the file (Windows-form path) for records of `recordLength` bytes on disk
  // (line end included). False when it cannot be opened, is no regular file (never
  // waited on) or the length is below 3.
  bool Open(const std::string& path, int recordLength);
  // Opens the file as the examination saw it: as Open, but the file must still be that
  // file, unchanged; Next stops after the records it had then, and tells a file that
  // ended before them or changed while it was read. False (Change() kBeforeReading)
  // when it is gone or not what was seen.
  bool OpenExamined(const std::string& path, int recordLength, const platform::FileIdentity& examined);
  // What OpenExamined and Next found changed (kNone for a file opened with Open).
  ExportChange Change() const { return change_; }
  // Reads the next whole record, NUL bytes turned into blanks. False at the end of the
  // file (a partial record is dropped) and then the file is closed.
  bool Next();
  // The current record without its last 2 bytes (the line end).
  std::string_view Record() const;
  // Records read so far.
  int64_t Count() const { return count_; }
  // The whole records the file held when it was opened.
  int64_t Total() const { return total_; }
  void Close();

 private:
  std::FILE* file_ = nullptr;
  std::string buffer_;
  int64_t count_ = 0;
  int64_t total_ = 0;
  std::optional<platform::FileIdentity> examined_;
  ExportChange change_ = ExportChange::kNone;
};

// Ends the run for an export file found changed (reader.Change() not kNone): fatal
// message kMsgExportChanged naming the records of it not transferred, or, when every
// examined record was read, kMsgExportChangedWhileRead; then env::Shutdown (exit
// status 2). Nothing for a reader that found no change.
void ReportChangedExport(const std::string& name, const ExportRecordReader& reader);

// Ends the run for an export file that is there now but was absent when the export was
// examined, with `records` records now, none of them transferred: as ReportChangedExport.
void ReportExportFileAppeared(const std::string& name, int64_t records);

// Loads the reader's current record into the export table (SetRecordImage).
void LoadExportRecord(int16_t table, const ExportRecordReader& reader);

}  // namespace run
