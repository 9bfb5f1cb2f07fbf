/*
 * Sets up the section routine tests: a demo installation in a TempRoot shared by the suite, and a
 * fresh OpenArchive and SectionState for each test. Export records are built in memory and written
 * into their buffers only when loaded. Section records are prepared with the archive's buffer
 * calls, then the changed flag is cleared so the routines under test see them as untouched. Only
 * StoreRecord, EmptyTables and StoredRecords reach the record files. The free functions read and
 * write typed fields through the current buffer's record set.
 */
#include "support/section_fixture.h"

#include <cstdio>
#include <regex>

#include "archive/dictionary.h"
#include "archive/dictionary_records.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"

namespace testsupport {
namespace {

// The record calls later on (InsertRecord, ReadFirst, DeleteRecord) take no table argument, so
// each is preceded by this lookup for the intended table.
archive::ClsRs* RecordSet(int16_t table) { return archive::RecordSetOf(archive::CurrentBuffer(), table); }

// Clears image, position and changed flag, so the table holds no loaded record.
void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

}  // namespace

std::unique_ptr<TempRoot> SectionRoutineTest::root_;

void SectionRoutineTest::SetUpTestSuite() {
  root_ = std::make_unique<TempRoot>();
  std::string error;
  // A failed install marks the suite failed but does not stop it, so its tests still run.
  if (!InstallDemo(&error)) ADD_FAILURE() << "demo installation: " << error;
}

void SectionRoutineTest::TearDownTestSuite() { root_.reset(); }

void SectionRoutineTest::SetUp() {
  archive_ = std::make_unique<OpenArchive>();
  ASSERT_TRUE(archive_->ok());
  NewSectionState();  // over the archive just opened
  State().transfer_register.SetSource("CTB");
  archive::SetCurrentModule(0);
  // Each test starts from a blank IVADAT record and no other export records.
  ivadat_ = ExportRecord(schema::ivadat::kTable);
  exports_.clear();
  SetModuleKind('0');
  SetFrontPage(0);
}

void SectionRoutineTest::TearDown() {
  archive::SetCurrentModule(0);
  state_.reset();  // it works on the archive's record sets
  archive_.reset();
}

void SectionRoutineTest::LoadIvadat() { archive::SetRecordImage(schema::ivadat::kTable, ivadat_.Bytes()); }

// try_emplace builds ExportRecord(table) on first use and afterwards returns the same record, so
// edits add up within one test.
ExportRecord& SectionRoutineTest::Export(int16_t table) { return exports_.try_emplace(table, table).first->second; }

void SectionRoutineTest::LoadExport(int16_t table) { archive::SetRecordImage(table, Export(table).Bytes()); }

void SectionRoutineTest::SetFrontPage(int16_t subjectType) {
  ClearTable(1);
  archive::SetKeyPadre(1, "0001");
  RecordSet(1);
  archive::InitNewRecord(1);
  RecordSet(1)->CampoInteger(138, subjectType);
  archive::ClearChanged(1);
}

void SectionRoutineTest::NewSection(int16_t table) {
  ClearTable(table);
  RecordSet(table);
  archive::InitNewRecord(table);
  archive::ClearChanged(table);
}

void SectionRoutineTest::StoredSection(int16_t table, const std::vector<std::pair<int, std::string>>& bytes) {
  NewSection(table);
  // Offsets are 0-based while SetSubstring counts from 1: {0, "0001"} writes at position 1.
  for (const auto& [offset, text] : bytes)
    archive::SetSubstring(table, offset + 1, static_cast<int32_t>(text.size()), text);
  // InitNewRecord and the writes may set the changed flag, so it is cleared once more.
  archive::ClearChanged(table);
}

void SectionRoutineTest::StoreRecord(int16_t table, const std::vector<std::pair<int, std::string>>& bytes) {
  StoredSection(table, bytes);
  RecordSet(table);
  std::string position;
  std::string key_back;
  // The record goes in under key 1; the returned position and key are not used.
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 0) << "insert into table " << table;
  ClearTable(table);
}

void SectionRoutineTest::EmptyTables(std::initializer_list<int16_t> tables) {
  for (int16_t table : tables) {
    RecordSet(table);
    // Tables whose file cannot hold data are skipped. Otherwise the first record is deleted until
    // ReadFirst fails, so an empty file ends the loop at once.
    if (archive::RecordFileMayHoldData(archive::FilePath(archive::TableFile(table)))) {
      std::string position;
      std::string key_back;
      while (archive::ReadFirst(position, 1, key_back) == 0) {
        RecordSet(table);
        // A failed delete returns from EmptyTables at once, and the remaining tables are left as
        // they are.
        ASSERT_EQ(archive::DeleteRecord(position, 1), 0) << "delete from table " << table;
        RecordSet(table);
      }
    }
    ClearTable(table);
  }
}

std::vector<std::string> SectionRoutineTest::StoredRecords(int16_t table) { return archive_->Records(table); }

std::filesystem::path SectionRoutineTest::RegisterFile() {
  return DemoCompanyFolder(root_->path()) / "COLORDATA0001.XML";
}

std::vector<int> SectionRoutineTest::RegisteredFields(int table) const {
  std::vector<int> fields;
  const std::string text = State().transfer_register.DocumentText();
  char table_name[16];
  // Table 5 gives "<TAB005>". The module section "<CSTMn>" must open before the next "</TAB", and
  // fields are read only inside it.
  std::snprintf(table_name, sizeof table_name, "<TAB%03d>", table);
  const size_t start = text.find(table_name);
  if (start == std::string::npos) return fields;
  const size_t module_start = text.find("<CSTM" + archive::ModuleNumberText() + ">", start);
  const size_t end = text.find("</TAB", start);
  // With no "</TAB" after the table, `end` is npos, so any later module section counts.
  if (module_start == std::string::npos || module_start > end) return fields;
  // With no "</CSTM", the substring runs to the end of the text.
  const size_t module_end = text.find("</CSTM", module_start);
  const std::string module = text.substr(module_start, module_end - module_start);
  // Matches "<IP" with three digits followed by a blank, '/' or '>', so "<IP012/>" yields 12.
  static const std::regex field_name("<IP([0-9]{3})[ />]");
  for (std::sregex_iterator it(module.begin(), module.end(), field_name), last; it != last; ++it)
    fields.push_back(std::stoi((*it)[1].str()));
  return fields;
}

std::string SectionRoutineTest::RegisteredValue(int table, int field) const {
  return State().transfer_register.EntryValue(table, field, archive::CurrentModule()).value_or("");
}

std::string SectionRoutineTest::Amount12(long long value) {
  char text[32];
  // A minus sign takes one of the 12 places: -42 becomes "-00000000042" and 42 becomes
  // "000000000042". Longer values give longer text.
  if (value < 0) {
    std::snprintf(text, sizeof text, "-%011lld", -value);
  } else {
    std::snprintf(text, sizeof text, "%012lld", value);
  }
  return text;
}

void SectionRoutineTest::FillAmounts(const std::vector<AmountRow>& rows, long long first) {
  // With first 100 and three rows, the export offsets get 100, 101 and 102.
  for (size_t i = 0; i < rows.size(); ++i)
    ivadat_.At(rows[i].export_offset, Amount12(first + static_cast<long long>(i)));
}

void SectionRoutineTest::ExpectAmounts(int16_t table, const std::vector<AmountRow>& rows, long long first) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const AmountRow& row = rows[i];
    // The comparison is exact, with no tolerance.
    EXPECT_EQ(AmountOf(table, row.dest_offset), static_cast<double>(first + static_cast<long long>(i)))
        << "IVADAT offset " << row.export_offset << " -> offset " << row.dest_offset;
    EXPECT_EQ(DictionaryOffset(table, row.field), row.dest_offset) << "field " << row.field;
  }
}

std::vector<int> SectionRoutineTest::FieldsOf(const std::vector<AmountRow>& rows) {
  std::vector<int> fields;
  for (const AmountRow& row : rows) fields.push_back(row.field);
  return fields;
}

std::string SectionImage(int16_t table) { return archive::GetRecordImage(table); }

std::string TextOf(int16_t table, int16_t offset, int16_t length) {
  return RecordSet(table)->CampoString(offset, length, false);
}

double AmountOf(int16_t table, int16_t offset) { return RecordSet(table)->CampoDouble(offset, 0, true); }

int16_t IntegerOf(int16_t table, int16_t offset) { return RecordSet(table)->CampoInteger(offset); }

void PutAmount(int16_t table, int16_t offset, double value) {
  RecordSet(table)->CampoDouble(offset, 0, true, value);
  // Clearing the changed flag leaves the buffer reading as not modified, despite the write.
  archive::ClearChanged(table);
}

int32_t DictionaryOffset(int table, int progressive) {
  archive::FieldDescriptorInfo field;
  if (!archive::FieldDescriptorOf(table, progressive, field)) return -1;
  return field.offset;
}

}  // namespace testsupport
