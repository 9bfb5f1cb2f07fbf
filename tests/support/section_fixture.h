// Fixture of the section routine tests: the demo installation's dictionaries (IVA and
// DMV, as datmove-tool installs them) with the run's record sets, an IVADAT record (and
// records of the other export tables) to fill field by field, and the section records
// prepared in their buffers the way the section sequence prepares them. Nothing is read
// from or stored in record files unless a test asks for it (StoreRecord, EmptyTables,
// StoredRecords, and the routines that store themselves).
//
// The installation is made once per test suite; every test opens the archive afresh
// (record sets, register, flags), but records stored in the record files stay for the
// suite's later tests: a test that stores starts with EmptyTables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/schema.h"
#include "sections/section_state.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/temp_root.h"

namespace testsupport {

// One amount row of a mapping: IVADAT offset -> section offset, destination field.
struct AmountRow {
  int16_t export_offset;
  int16_t dest_offset;
  int16_t field;
};

class SectionRoutineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The IVADAT record under construction: blanks with the module kind at offset 22
  // ('0' to start with). LoadIvadat puts it into export table 802's buffer.
  ExportRecord& Ivadat() { return ivadat_; }
  void SetModuleKind(char kind) { ivadat_.At(22, std::string(1, kind)); }
  void LoadIvadat();

  // A record of another export table (803 to 807) under construction: blanks to start
  // with. LoadExport puts it into that table's buffer.
  ExportRecord& Export(int16_t table);
  void LoadExport(int16_t table);

  // Table 001's buffer holds declaration 0001 with `subjectType` in field 28 (offset 138).
  void SetFrontPage(int16_t subjectType);

  // Prepares a new record of `table` for declaration 0001 and the current module in its
  // buffer, as a section record that does not exist yet (changed flag clear).
  void NewSection(int16_t table);
  // The same record with bytes written at 0-based offsets, as one that was stored
  // before (changed flag clear).
  void StoredSection(int16_t table, const std::vector<std::pair<int, std::string>>& bytes);

  // Stores a record of `table` for declaration 0001 and the current module in the
  // table's record file: a new record with bytes written at 0-based offsets, inserted
  // (fails the test when the record manager refuses). The table's buffer is cleared
  // afterwards, so that a routine has to read the record.
  void StoreRecord(int16_t table, const std::vector<std::pair<int, std::string>>& bytes);
  // Deletes every record of the tables from their record files.
  static void EmptyTables(std::initializer_list<int16_t> tables);
  // Every stored record of a table in key-1 order (the table's buffer then holds the
  // last one read).
  std::vector<std::string> StoredRecords(int16_t table);

  // Host path of the register file of declaration 0001 in the demo company folder.
  static std::filesystem::path RegisterFile();

  // The field progressives registered for `table` and the current module, in document
  // order.
  std::vector<int> RegisteredFields(int table) const;
  // The text of the register entry of a field ("" when none).
  std::string RegisteredValue(int table, int field) const;

  // The section flags and register the routines under test receive: fresh for each test
  // (with the register's source "CTB" in the section routine tests).
  sections::SectionState& State() const { return *state_; }
  // Replaces them by fresh ones (an empty register with no source) over the bound
  // archive state (the test's open archive).
  void NewSectionState() { state_ = std::make_unique<sections::SectionState>(archive::BoundArchiveState()); }

  // An amount as the export writes it: 12 characters, zero-filled.
  static std::string Amount12(long long value);

  using AmountRow = testsupport::AmountRow;
  // Writes the amount first + i at the export offset of row i.
  void FillAmounts(const std::vector<AmountRow>& rows, long long first);
  // Expects the amount first + i at the destination of row i, and the dictionary to
  // place field `field` of `table` at that offset.
  static void ExpectAmounts(int16_t table, const std::vector<AmountRow>& rows, long long first);
  // The destination fields of the rows, in order.
  static std::vector<int> FieldsOf(const std::vector<AmountRow>& rows);

 private:
  static std::unique_ptr<TempRoot> root_;
  std::unique_ptr<OpenArchive> archive_;
  ExportRecord ivadat_{schema::ivadat::kTable};
  std::map<int16_t, ExportRecord> exports_;
  std::unique_ptr<sections::SectionState> state_;
};

// The record image of `table` in its buffer (current buffer).
std::string SectionImage(int16_t table);
// Typed reads of `table`'s buffer at 0-based offsets.
std::string TextOf(int16_t table, int16_t offset, int16_t length);
double AmountOf(int16_t table, int16_t offset);
int16_t IntegerOf(int16_t table, int16_t offset);
// Writes an amount (8-byte double) into `table`'s buffer (changed flag cleared after).
void PutAmount(int16_t table, int16_t offset, double value);

// The dictionary's offset of field `progressive` of `table` (-1 when the dictionary has
// no such field).
int32_t DictionaryOffset(int table, int progressive);

}  // namespace testsupport
