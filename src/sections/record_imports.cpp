#include "sections/record_imports.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set_registry.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

// Export tables.
constexpr int16_t kVbExport = 803;
constexpr int16_t kViExport = 804;
constexpr int16_t kAeExport = 805;
constexpr int16_t kVlExport = 806;
constexpr int16_t kVpExport = 807;

// Archive tables.
constexpr int16_t kVbDetail = 12;
constexpr int16_t kViDetail = 20;
constexpr int16_t kVpDetail = 53;
constexpr int16_t kIndicatorTable = 18;
constexpr int16_t kSectionLTable = 19;
constexpr int16_t kSectionHTable = 23;
constexpr int16_t kSectionHCompanion = 24;
constexpr int16_t kStatusTable = 88;

// The force-data field of tables 019 and 023.
constexpr int32_t kForceDataOffset = 23;
constexpr int32_t kNoForceData = -1;

// Marks of the declaration status record (table 088).
constexpr int32_t kSectionHMark = 64;
constexpr int32_t kTransferMark = 70;

// The imports never check their values, so their rows name no export field.
constexpr int16_t kUnchecked = 0;

// ---- IVA_VB, IVA_VI, IVA_VP: new detail records ----

constexpr CopyRow kVbRows[] = {
    Text(22, 16, kUnchecked, 23, 7),
    Text(38, 20, kUnchecked, 39, 8),
    Text(58, 60, kUnchecked, 59, 9),
    PaddedNumericText(118, 2, kUnchecked, 119, 10),
    Text(120, 60, kUnchecked, 121, 11),
};

constexpr CopyRow kViRows[] = {
    NumericText(22, 11, kUnchecked, 23, 7),
    NumericText(33, 17, kUnchecked, 34, 8),
    PaddedNumericText(50, 6, kUnchecked, 51, 9),
};

// Two numbers and two flags, four amounts at 32 + 8 k (fields 12 + k) from 28 + 15 k,
// five at 80 + 8 k (fields 17 + k) from 88 + 15 k, the list digit and the last amount.
constexpr CopyRow kVpNumbersAndFlags[] = {
    NumberAsText(22, 2, kUnchecked, 26, 8),
    NumberAsText(24, 2, kUnchecked, 28, 9),
    Flag(26, kUnchecked, 30, 10),
    Flag(27, kUnchecked, 31, 11),
};
constexpr auto kVpFirstAmounts = RowRun<4>(Amount(28, 15, kUnchecked, 32, 12, kTwoDecimals), 15, 8);
constexpr auto kVpSecondAmounts = RowRun<5>(Amount(88, 15, kUnchecked, 80, 17, kTwoDecimals), 15, 8);
constexpr CopyRow kVpListAndLastAmount[] = {
    ListInteger(163, 1, kUnchecked, 120, 22),
    Amount(164, 15, kUnchecked, 122, 23, kTwoDecimals),
};

// ---- IVA_VL: section L ----

constexpr CopyRow kVlRows[] = {
    Amount(22, 12, kUnchecked, 232, 37, kWholeAmount),
};

// ---- IVA_AE: sections H and L, table 018 ----

// Table 023: four blocks b of four rows i; row i of block b holds a first amount, a
// second amount and a flag (export 31 bytes apart, record 17), each block ends with a
// block flag (export blocks 125 bytes apart, record blocks 69, fields 13). Written, and
// registered, group by group: all first amounts, all second amounts, all row flags, the
// four block flags.
constexpr int kBlocks = 4;
constexpr int kBlockRows = 4;
constexpr int kRowValues = 3 * kBlocks * kBlockRows;

constexpr std::array<CopyRow, kRowValues + kBlocks> SectionHBlockRows() {
  std::array<CopyRow, kRowValues + kBlocks> rows{};
  size_t at = 0;
  // value 0: first amount, 1: second amount, 2: row flag.
  for (int value = 0; value < 3; ++value) {
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlockRows; ++i) {
        const auto exportOffset = static_cast<int16_t>(23 + 15 * value + 125 * b + 31 * i);
        const auto destOffset = static_cast<int16_t>(24 + 8 * value + 69 * b + 17 * i);
        const auto field = static_cast<int16_t>(8 + value + 13 * b + 3 * i);
        rows[at++] = value < 2 ? Amount(exportOffset, 15, kUnchecked, destOffset, field, kTwoDecimals)
                               : Flag(exportOffset, kUnchecked, destOffset, field);
      }
    }
  }
  for (int b = 0; b < kBlocks; ++b)
    rows[at++] = Flag(static_cast<int16_t>(147 + 125 * b), kUnchecked, static_cast<int16_t>(92 + 69 * b),
                      static_cast<int16_t>(20 + 13 * b));
  return rows;
}

constexpr auto kSectionHBlocks = SectionHBlockRows();

constexpr CopyRow kSectionHLastAmount[] = {
    Amount(523, 15, kUnchecked, 300, 60, kTwoDecimals),
};

constexpr CopyRow kSectionLAmounts[] = {
    Amount(538, 12, kUnchecked, 142, 25, kWholeAmount),
    Amount(550, 12, kUnchecked, 264, 41, kWholeAmount),
};

constexpr CopyRow kIndicatorFlag[] = {
    Flag(562, kUnchecked, 360, 14),
};

// ---- Declaration records ----

// The rows of every import come in groups, written in order; a declaration record
// registers each group right after writing it.
using RowGroups = std::span<const std::span<const CopyRow>>;

// One declaration record that an import writes.
struct DeclarationImport {
  int16_t table;
  int16_t companion;    // read before the table and stored with it; 0 none
  int32_t forceOffset;  // the force-data field; kNoForceData: the flag stays off
  RowGroups groups;
  bool registers;
  int32_t mark;  // table 088 offset marked "X" when the record changed and was stored
};

constexpr std::span<const CopyRow> kVbGroups[] = {kVbRows};
constexpr std::span<const CopyRow> kViGroups[] = {kViRows};
constexpr std::span<const CopyRow> kVpGroups[] = {kVpNumbersAndFlags, kVpFirstAmounts, kVpSecondAmounts,
                                                  kVpListAndLastAmount};
constexpr std::span<const CopyRow> kVlGroups[] = {kVlRows};
constexpr std::span<const CopyRow> kSectionHGroups[] = {kSectionHBlocks, kSectionHLastAmount};
constexpr std::span<const CopyRow> kSectionLGroups[] = {kSectionLAmounts};
constexpr std::span<const CopyRow> kIndicatorGroups[] = {kIndicatorFlag};

constexpr DeclarationImport kVlImport{kSectionLTable, 0, kForceDataOffset, kVlGroups, true, kTransferMark};

constexpr DeclarationImport kAntiAvoidanceImports[] = {
    {kSectionHTable, kSectionHCompanion, kForceDataOffset, kSectionHGroups, true, kSectionHMark},
    {kSectionLTable, 0, kForceDataOffset, kSectionLGroups, true, kTransferMark},
    {kIndicatorTable, 0, kNoForceData, kIndicatorGroups, false, kSectionHMark},
};

// ---- Record buffers ----

// Puts the current table back as it was when the import started.
class CurrentTableKeeper {
 public:
  CurrentTableKeeper() : saved_(archive::CurrentTable()) {}
  ~CurrentTableKeeper() { archive::SetCurrentTable(saved_); }
  CurrentTableKeeper(const CurrentTableKeeper&) = delete;
  CurrentTableKeeper& operator=(const CurrentTableKeeper&) = delete;

 private:
  int16_t saved_;
};

bool HasRecordSet(int16_t table) { return archive::FindRecordSet(table) != nullptr; }

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

// Clears the table and reads the current declaration's record of it for the current
// module by key 1, preparing a new one when there is none; true when it was missing.
bool ReadDeclarationRecord(int16_t table) {
  ClearTable(table);
  MakeCurrent(table);
  bool isNew = false;
  archive::ReadByRecordKey(1, isNew);
  return isNew;
}

bool HoldsX(int16_t table, int32_t offset) { return archive::GetSubstring(table, offset + 1, 1) == "X"; }

void Mark(int32_t offset) { archive::SetSubstring(kStatusTable, offset + 1, 1, "X"); }

// A new record of `table` filled from the export record of `exportTable`.
bool TransferNewDetail(int16_t exportTable, int16_t table, RowGroups groups) {
  const CopyContext ctx = MakeImportContext(exportTable, table);
  if (ctx.source == nullptr || ctx.dest == nullptr) return false;
  CurrentTableKeeper keeper;
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(1);
  form.ColTabDb().clear();
  form.ColTabDb().push_back(table);
  ClearTable(table);
  archive::LoadFormTables();
  for (std::span<const CopyRow> group : groups) ApplyRows(group, ctx);
  return true;
}

bool CanImport(int16_t exportTable, const DeclarationImport& import) {
  return HasRecordSet(exportTable) && HasRecordSet(import.table) &&
         (import.companion == 0 || HasRecordSet(import.companion));
}

// Prepares, fills, registers and, when changed, stores and marks one declaration record.
// Returns the status of a refused store, else 0.
int16_t ImportDeclarationRecord(int16_t exportTable, const DeclarationImport& import) {
  const int16_t table = import.table;
  std::vector<int16_t>& tables = archive::FormContext().ColTabDb();
  tables.clear();
  tables.push_back(table);
  if (import.companion != 0) {
    tables.push_back(import.companion);
    ReadDeclarationRecord(import.companion);
  }
  const bool isNew = ReadDeclarationRecord(table);

  DropSnapshots();
  KeepSnapshot(table, archive::GetRecordImage(table));
  SetForceDataFlag(import.forceOffset != kNoForceData && HoldsX(table, import.forceOffset));
  SetBufStateFromNew(isNew);

  const CopyContext ctx = MakeImportContext(exportTable, table);
  for (std::span<const CopyRow> group : import.groups) {
    ApplyRows(group, ctx);
    if (import.registers) RegisterCopiedFields(group, ctx);
  }

  int16_t status = archive::kStatusOk;
  if (archive::IsChanged(table)) {
    MakeCurrent(table);
    // A refused store leaves the declaration unmarked; the record manager has reported it.
    status = archive::StoreFormTables();
    if (status == archive::kStatusOk) Mark(import.mark);
  }

  DropSnapshots();
  SetForceDataFlag(false);
  return status;
}

}  // namespace

bool TransferVbRecord() { return TransferNewDetail(kVbExport, kVbDetail, kVbGroups); }

bool TransferViRecord() { return TransferNewDetail(kViExport, kViDetail, kViGroups); }

bool TransferVpRecord() { return TransferNewDetail(kVpExport, kVpDetail, kVpGroups); }

ImportResult TransferVlRecord() {
  if (!CanImport(kVlExport, kVlImport) || !HasRecordSet(kStatusTable)) return {false, 0, 0};
  CurrentTableKeeper keeper;
  return {true, ImportDeclarationRecord(kVlExport, kVlImport), kVlImport.table};
}

ImportResult TransferAntiAvoidance() {
  if (!HasRecordSet(kStatusTable)) return {false, 0, 0};
  for (const DeclarationImport& import : kAntiAvoidanceImports)
    if (!CanImport(kAeExport, import)) return {false, 0, 0};
  CurrentTableKeeper keeper;
  for (const DeclarationImport& import : kAntiAvoidanceImports) {
    const int16_t status = ImportDeclarationRecord(kAeExport, import);
    if (status != archive::kStatusOk) return {true, status, import.table};
  }
  return {};
}

}  // namespace sections
