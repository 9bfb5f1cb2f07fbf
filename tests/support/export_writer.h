// Writes accounting export records and files for tests, from field values laid out by
// the DMV dictionary of the source tree (data/dictionary/dmv.dict): tables 801..807,
// one fixed-length record per line, ended by CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A field of an export table as the DMV source gives it (its "field" line).
struct ExportField {
  int offset = 0;  // 0-based
  int length = 0;
  int type = 1;
};

// Field `progressive` of `table` in the DMV set of the source tree (read once; fails
// the current test when the source cannot be read), or nullptr.
const ExportField* FindExportField(int table, int progressive);

// The export file name of table 801..807 ("ANAGRA", ..., "IVA_VP").
std::string ExportFileName(int table);
// The record length of the table (without the line end); 0 for an unknown table.
int ExportRecordLength(int table);

// One export record, all blanks to start with.
class ExportRecord {
 public:
  explicit ExportRecord(int table);

  // The leading fields every export record shares.
  ExportRecord& TaxCode(const std::string& text);    // offset 3, 16, left-aligned
  ExportRecord& KeySuffix(const std::string& text);  // offset 19, 1
  ExportRecord& Type(const std::string& text);       // offset 20, 1 ("0".."9" or any byte)
  ExportRecord& Type(int type) { return Type(std::to_string(type)); }
  ExportRecord& Simulation(const std::string& text);  // offset 21, 1

  // Field `progressive` of the table: text types left-aligned and blank-padded; digit
  // strings (type 2) given as digits are right-aligned and zero-filled, otherwise
  // left-aligned. A longer value is cut to the field.
  ExportRecord& Field(int progressive, const std::string& value);
  // Raw bytes at a 0-based offset (cut at the record's end).
  ExportRecord& At(int offset, const std::string& bytes);

  int table() const { return table_; }
  // The record without its line end.
  const std::string& Bytes() const { return bytes_; }
  // The record with CR LF.
  std::string Line() const { return bytes_ + "\r\n"; }

 private:
  int table_;
  std::string bytes_;
};

// The lines of the records, one after the other; `end_mark` adds the byte 26.
std::string ExportFileBytes(const std::vector<ExportRecord>& records, bool end_mark = false);

// Writes the records as the file `folder`/<export name of the first record's table, or
// `table`> (host path; folders created). Fails the test when it cannot.
void WriteExportFile(const std::filesystem::path& folder, int table, const std::vector<ExportRecord>& records,
                     bool end_mark = false);

}  // namespace testsupport
