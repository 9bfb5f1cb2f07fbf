/*
 * Builds fixed-length export records for tests from the DMV dictionary source, which is parsed
 * once into record lengths per table and field layouts keyed by table and progressive. An
 * ExportRecord starts as blanks of its table's length, and every setter writes through At, which
 * clips at the record's end. Field looks a layout up and pads or zero-fills the value first.
 * ExportFileBytes joins the records' CR LF lines, and WriteExportFile stores them under the
 * table's export name. When the source cannot be read, each lookup fails the current test and
 * finds nothing, so records have length 0.
 */
#include "support/export_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "archive/schema.h"

namespace testsupport {
namespace {

// Indexed by the table number minus ANAGRA's, so the order must follow the table numbers.
const char* const kNames[] = {"ANAGRA", "IVADAT", "IVA_VB", "IVA_VI", "IVA_AE", "IVA_VL", "IVA_VP"};

// Empty text counts as not all digits, so an empty type-2 value is blank-padded rather than turned
// into zeros.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The lengths and fields of the DMV tables: the "table" and "field" lines of the source
// (doc/dictionary-source.md), which the tool checks when it compiles them.
struct DmvLayout {
  std::map<int, int> lengths;
  std::map<std::pair<int, int>, ExportField> fields;
};

// Anything after '#' is dropped. "table N ... len=120" records length 120 for N. A "field" line is
// kept only when all five numbers parse, and a repeated table/progressive pair keeps the last
// line.
std::optional<DmvLayout> ReadDmvLayout() {
  std::ifstream in(std::string(DATMOVE_SOURCE_DIR) + "/data/dictionary/dmv.dict");
  if (!in) return std::nullopt;
  DmvLayout layout;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string statement;
    words >> statement;
    if (statement == "table") {
      int number = 0;
      std::string option;
      words >> number;
      while (words >> option)
        if (option.rfind("len=", 0) == 0) layout.lengths[number] = std::stoi(option.substr(4));
    } else if (statement == "field") {
      int table = 0, progressive = 0;
      ExportField field;
      if (words >> table >> progressive >> field.offset >> field.length >> field.type)
        layout.fields[{table, progressive}] = field;
    }
  }
  return layout;
}

// The statics parse the file once per process. While it is unreadable, each call adds a failure to
// the running test and hands back an empty layout.
const DmvLayout& Dmv() {
  static const std::optional<DmvLayout> layout = ReadDmvLayout();
  static const DmvLayout none;
  if (!layout) ADD_FAILURE() << "data/dictionary/dmv.dict cannot be read";
  return layout ? *layout : none;
}

}  // namespace

const ExportField* FindExportField(int table, int progressive) {
  const auto found = Dmv().fields.find({table, progressive});
  return found == Dmv().fields.end() ? nullptr : &found->second;
}

std::string ExportFileName(int table) {
  if (table < schema::anagra::kTable || table > schema::iva_vp::kTable) return "";
  return kNames[table - schema::anagra::kTable];
}

int ExportRecordLength(int table) {
  const auto found = Dmv().lengths.find(table);
  return found == Dmv().lengths.end() ? 0 : found->second;
}

// An unknown table gives length 0, so bytes_ is empty and every later At call changes nothing.
ExportRecord::ExportRecord(int table) : table_(table), bytes_(static_cast<size_t>(ExportRecordLength(table)), ' ') {}

ExportRecord& ExportRecord::TaxCode(const std::string& text) {
  // Cut or blank-padded to the tax code's length, so the whole field is overwritten.
  std::string value = text;
  value.resize(schema::anagra::TAX_CODE.length, ' ');
  return At(schema::anagra::TAX_CODE.offset, value);
}
// Every export table has ANAGRA's leading fields.
ExportRecord& ExportRecord::KeySuffix(const std::string& text) {
  // Appending a blank before taking one byte gives the first character, or a blank when text is
  // empty.
  return At(schema::anagra::KEY_SUFFIX.offset, (text + " ").substr(0, 1));
}
ExportRecord& ExportRecord::Type(const std::string& text) {
  return At(schema::anagra::DECL_TYPE.offset, (text + " ").substr(0, 1));
}
ExportRecord& ExportRecord::Simulation(const std::string& text) {
  return At(schema::anagra::SIMULATION.offset, (text + " ").substr(0, 1));
}

ExportRecord& ExportRecord::Field(int progressive, const std::string& value) {
  const ExportField* field = FindExportField(table_, progressive);
  if (field == nullptr) {
    ADD_FAILURE() << "no field " << progressive << " in table " << table_;
    return *this;
  }
  // The value is cut first, so text.size() never exceeds length in the zero-fill below. For a
  // type-2 field of length 5, "42" becomes "00042", "4a" becomes "4a   " and "1234567" becomes
  // "12345".
  const size_t length = static_cast<size_t>(field->length);
  std::string text = value.substr(0, length);
  if (field->type == 2 && AllDigits(text)) {
    text.insert(0, length - text.size(), '0');
  } else {
    text.resize(length, ' ');
  }
  return At(field->offset, text);
}

ExportRecord& ExportRecord::At(int offset, const std::string& bytes) {
  // An offset outside the record is ignored. Otherwise the bytes are clipped: "abcd" at offset 8
  // of a 10-byte record writes only "ab".
  if (offset < 0 || static_cast<size_t>(offset) >= bytes_.size()) return *this;
  size_t count = std::min(bytes.size(), bytes_.size() - static_cast<size_t>(offset));
  bytes_.replace(static_cast<size_t>(offset), count, bytes.substr(0, count));
  return *this;
}

std::string ExportFileBytes(const std::vector<ExportRecord>& records, bool end_mark) {
  std::string bytes;
  for (const ExportRecord& record : records) bytes += record.Line();
  // The end mark follows the last CR LF.
  if (end_mark) bytes.push_back('\x1a');
  return bytes;
}

void WriteExportFile(const std::filesystem::path& folder, int table, const std::vector<ExportRecord>& records,
                     bool end_mark) {
  std::error_code error;
  // A folder that cannot be created is not reported here. It shows up as the write failure checked
  // below.
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder / ExportFileName(table), std::ios::binary | std::ios::trunc);
  std::string bytes = ExportFileBytes(records, end_mark);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << (folder / ExportFileName(table));
}

}  // namespace testsupport
