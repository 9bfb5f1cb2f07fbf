#include "sections/record_imports.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "archive/current_table_guard.h"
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

namespace iva_vb = schema::iva_vb;
namespace iva_vi = schema::iva_vi;
namespace iva_ae = schema::iva_ae;
namespace iva_vl = schema::iva_vl;
namespace iva_vp = schema::iva_vp;
namespace vb_detail = schema::vb_detail;
namespace vi_detail = schema::vi_detail;
namespace vp_detail = schema::vp_detail;
namespace anti_indicator = schema::anti_indicator;
namespace section_l = schema::section_l;
namespace section_h_anti = schema::section_h_anti;
namespace status = schema::status;

// Export tables.
constexpr int16_t kVbExport = iva_vb::kTable;
constexpr int16_t kViExport = iva_vi::kTable;
constexpr int16_t kAeExport = iva_ae::kTable;
constexpr int16_t kVlExport = iva_vl::kTable;
constexpr int16_t kVpExport = iva_vp::kTable;

// Archive tables.
constexpr int16_t kVbDetail = vb_detail::kTable;
constexpr int16_t kViDetail = vi_detail::kTable;
constexpr int16_t kVpDetail = vp_detail::kTable;
constexpr int16_t kIndicatorTable = anti_indicator::kTable;
constexpr int16_t kSectionLTable = section_l::kTable;
constexpr int16_t kSectionHTable = section_h_anti::kTable;
constexpr int16_t kSectionHCompanion = schema::section_h::kTable;
constexpr int16_t kStatusTable = status::kTable;

// The force-data field of tables 019 and 023.
constexpr int32_t kForceDataOffset = section_l::FORCE_DATA.offset;
static_assert(section_h_anti::FORCE_DATA.offset == kForceDataOffset);
constexpr int32_t kNoForceData = -1;

// Marks of the declaration status record (table 088).
constexpr int32_t kSectionHMark = status::MARK_H.offset;
constexpr int32_t kTransferMark = status::MARK_ACCOUNTING.offset;

// The imports never check their values (MakeImportContext), so the export field a row
// names is never used: the computed rows of table 023 name none.
constexpr int16_t kUnchecked = 0;

// ---- IVA_VB, IVA_VI, IVA_VP: new detail records ----

constexpr CopyRow kVbRows[] = {
    Text(iva_vb::F7, vb_detail::F7),   Text(iva_vb::F8, vb_detail::F8),
    Text(iva_vb::F9, vb_detail::F9),   PaddedNumericText(iva_vb::F10, vb_detail::F10),
    Text(iva_vb::F11, vb_detail::F11),
};

constexpr CopyRow kViRows[] = {
    NumericText(iva_vi::F7, vi_detail::F7),
    NumericText(iva_vi::F8, vi_detail::F8),
    PaddedNumericText(iva_vi::F9, vi_detail::F9),
};

// Two numbers and two flags, a run of four amounts, a run of five, the list digit and
// the last amount.
constexpr CopyRow kVpNumbersAndFlags[] = {
    NumberAsText(iva_vp::F7, vp_detail::F8),
    NumberAsText(iva_vp::F8, vp_detail::F9),
    Flag(iva_vp::F9, vp_detail::F10),
    Flag(iva_vp::F10, vp_detail::F11),
};
constexpr auto kVpFirstAmounts =
    RowRun<4>(Amount(iva_vp::F11, vp_detail::F12, kTwoDecimals), Amount(iva_vp::F12, vp_detail::F13, kTwoDecimals));
constexpr auto kVpSecondAmounts =
    RowRun<5>(Amount(iva_vp::F15, vp_detail::F17, kTwoDecimals), Amount(iva_vp::F16, vp_detail::F18, kTwoDecimals));
constexpr CopyRow kVpListAndLastAmount[] = {
    ListInteger(iva_vp::F20, vp_detail::F22),
    Amount(iva_vp::F21, vp_detail::F23, kTwoDecimals),
};

// ---- IVA_VL: section L ----

constexpr CopyRow kVlRows[] = {
    Amount(iva_vl::F7, section_l::F37, kWholeAmount),
};

// ---- IVA_AE: sections H and L, table 018 ----

// Table 023: four blocks b of four rows i; row i of block b holds a first amount, a
// second amount and a flag, each block ends with a block flag. Written, and registered,
// group by group: all first amounts, all second amounts, all row flags, the four block
// flags.
constexpr int kBlocks = 4;
constexpr int kBlockRows = 4;
constexpr int kRowValues = 3 * kBlocks * kBlockRows;
// Steps from one value, row and block to the next, in the export and in table 023.
constexpr FieldStep kAeValueStep = StepBetween(iva_ae::F8, iva_ae::F9);
constexpr FieldStep kAeRowStep = StepBetween(iva_ae::F8, iva_ae::F11);
constexpr FieldStep kAeBlockStep = StepBetween(iva_ae::F8, iva_ae::F21);
constexpr FieldStep kHValueStep = StepBetween(section_h_anti::F8, section_h_anti::F9);
constexpr FieldStep kHRowStep = StepBetween(section_h_anti::F8, section_h_anti::F11);
constexpr FieldStep kHBlockStep = StepBetween(section_h_anti::F8, section_h_anti::F21);

constexpr std::array<CopyRow, kRowValues + kBlocks> SectionHBlockRows() {
  std::array<CopyRow, kRowValues + kBlocks> rows{};
  size_t at = 0;
  // value 0: first amount, 1: second amount, 2: row flag.
  for (int value = 0; value < 3; ++value) {
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlockRows; ++i) {
        const auto exportOffset = static_cast<int16_t>(iva_ae::F8.offset + kAeValueStep.offset * value +
                                                       kAeBlockStep.offset * b + kAeRowStep.offset * i);
        const auto destOffset = static_cast<int16_t>(section_h_anti::F8.offset + kHValueStep.offset * value +
                                                     kHBlockStep.offset * b + kHRowStep.offset * i);
        const auto field = static_cast<int16_t>(section_h_anti::F8.number + kHValueStep.number * value +
                                                kHBlockStep.number * b + kHRowStep.number * i);
        rows[at++] = value < 2 ? Amount(exportOffset, iva_ae::F8.length, kUnchecked, destOffset, field, kTwoDecimals)
                               : Flag(exportOffset, kUnchecked, destOffset, field);
      }
    }
  }
  for (int b = 0; b < kBlocks; ++b)
    rows[at++] = Flag(static_cast<int16_t>(iva_ae::F20.offset + kAeBlockStep.offset * b), kUnchecked,
                      static_cast<int16_t>(section_h_anti::F20.offset + kHBlockStep.offset * b),
                      static_cast<int16_t>(section_h_anti::F20.number + kHBlockStep.number * b));
  return rows;
}

constexpr auto kSectionHBlocks = SectionHBlockRows();

constexpr CopyRow kSectionHLastAmount[] = {
    Amount(iva_ae::F60, section_h_anti::F60, kTwoDecimals),
};

constexpr CopyRow kSectionLAmounts[] = {
    Amount(iva_ae::F61, section_l::F25, kWholeAmount),
    Amount(iva_ae::F62, section_l::F41, kWholeAmount),
};

constexpr CopyRow kIndicatorFlag[] = {
    Flag(iva_ae::F63, anti_indicator::ANTI_FLAG),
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

void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

// Clears the table and reads the current declaration's record of it for the current
// module by key 1, preparing a new one when there is none; true when it was missing.
bool ReadDeclarationRecord(const archive::RecordSets& records, int16_t table) {
  ClearTable(table);
  records.Select(table);
  bool isNew = false;
  archive::ReadByRecordKey(1, isNew);
  return isNew;
}

bool HoldsX(int16_t table, int32_t offset) { return archive::GetSubstring(table, offset + 1, 1) == "X"; }

void Mark(int32_t offset) { archive::SetSubstring(kStatusTable, offset + 1, 1, "X"); }

// A new record of `table` filled from the export record of `exportTable`.
bool TransferNewDetail(SectionState& state, int16_t exportTable, int16_t table, RowGroups groups) {
  const CopyContext ctx = MakeImportContext(state, exportTable, table);
  if (ctx.source == nullptr || ctx.dest == nullptr) return false;
  archive::CurrentTableGuard keep;  // the current table as it was when the import started
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(1);
  form.ColTabDb().clear();
  form.ColTabDb().push_back(table);
  ClearTable(table);
  (void)archive::LoadFormTables();  // reported; the rows go to what was loaded
  for (std::span<const CopyRow> group : groups) ApplyRows(group, ctx);
  return true;
}

bool CanImport(const archive::RecordSets& records, int16_t exportTable, const DeclarationImport& import) {
  return records.Has(exportTable) && records.Has(import.table) &&
         (import.companion == 0 || records.Has(import.companion));
}

// Prepares, fills, registers and, when changed, stores and marks one declaration record.
// Returns the status of a refused store, else 0.
int16_t ImportDeclarationRecord(SectionState& state, int16_t exportTable, const DeclarationImport& import) {
  const int16_t table = import.table;
  std::vector<int16_t>& tables = archive::FormContext().ColTabDb();
  tables.clear();
  tables.push_back(table);
  if (import.companion != 0) {
    tables.push_back(import.companion);
    ReadDeclarationRecord(state.records, import.companion);
  }
  const bool isNew = ReadDeclarationRecord(state.records, table);

  Register& transfer_register = state.transfer_register;
  transfer_register.DropSnapshots();
  transfer_register.KeepSnapshot(table, archive::GetRecordImage(table));
  state.flags.force_data = import.forceOffset != kNoForceData && HoldsX(table, import.forceOffset);
  SetBufStateFromNew(isNew);

  const CopyContext ctx = MakeImportContext(state, exportTable, table);
  for (std::span<const CopyRow> group : import.groups) {
    ApplyRows(group, ctx);
    if (import.registers) RegisterCopiedFields(group, ctx);
  }

  int16_t status = recman::status::kSuccess;
  if (archive::IsChanged(table)) {
    state.records.Select(table);
    // A refused store leaves the declaration unmarked; the record manager has reported it.
    status = archive::StoreFormTables();
    if (status == recman::status::kSuccess) Mark(import.mark);
  }

  transfer_register.DropSnapshots();
  state.flags.force_data = false;
  return status;
}

}  // namespace

bool TransferVbRecord(SectionState& state) { return TransferNewDetail(state, kVbExport, kVbDetail, kVbGroups); }

bool TransferViRecord(SectionState& state) { return TransferNewDetail(state, kViExport, kViDetail, kViGroups); }

bool TransferVpRecord(SectionState& state) { return TransferNewDetail(state, kVpExport, kVpDetail, kVpGroups); }

ImportResult TransferVlRecord(SectionState& state) {
  if (!CanImport(state.records, kVlExport, kVlImport) || !state.records.Has(kStatusTable)) return {false, 0, 0};
  archive::CurrentTableGuard keep;  // the current table as it was when the import started
  return {true, ImportDeclarationRecord(state, kVlExport, kVlImport), kVlImport.table};
}

ImportResult TransferAntiAvoidance(SectionState& state) {
  if (!state.records.Has(kStatusTable)) return {false, 0, 0};
  for (const DeclarationImport& import : kAntiAvoidanceImports)
    if (!CanImport(state.records, kAeExport, import)) return {false, 0, 0};
  archive::CurrentTableGuard keep;  // the current table as it was when the import started
  for (const DeclarationImport& import : kAntiAvoidanceImports) {
    const int16_t status = ImportDeclarationRecord(state, kAeExport, import);
    if (status != recman::status::kSuccess) return {true, status, import.table};
  }
  return {};
}

}  // namespace sections
