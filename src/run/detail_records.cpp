/*
 * Deletes the detail records an earlier transfer left under one declaration for one export table,
 * in two passes. The first pass walks key 1 from the declaration's key prefix and collects the
 * positions of the records that qualify. The second reads each position again and deletes that
 * record. Collecting first keeps deletes from disturbing the key walk. The detail table's record
 * set is saved before and restored after, and a CurrentTableGuard puts the previous current table
 * back, so a caller's buffer for that table survives.
 */
#include "run/detail_records.h"

#include <vector>

#include "archive/current_table_guard.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "recman/codes.h"

namespace run {
namespace {

constexpr int kFirstKey = 1;

// The export tables whose records have detail records.
constexpr int16_t kVbTable = schema::iva_vb::kTable, kViTable = schema::iva_vi::kTable,
                  kVpTable = schema::iva_vp::kTable;

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

}  // namespace

int DeleteDetailRecords(const std::string& declarationNumber, int16_t exportTable) {
  int16_t detail = 0;
  int16_t test_field = 0;  // 0: every record
  // The prefix is the number, the detail table's number text and the module number text; for
  // IVA_VP it goes through the indicator table first.
  std::string prefix = declarationNumber;
  switch (exportTable) {
    case kVbTable:
      detail = schema::vb_detail::kTable;
      test_field = schema::vb_detail::FROM_TRANSFER.number;
      prefix += archive::TableNumberText(detail) + archive::ModuleNumberText();
      break;
    case kViTable:
      detail = schema::vi_detail::kTable;
      test_field = schema::vi_detail::FROM_TRANSFER.number;
      prefix += archive::TableNumberText(detail) + archive::ModuleNumberText();
      break;
    case kVpTable:
      detail = schema::vp_detail::kTable;
      // Under its parent, the anti-avoidance indicator.
      prefix += archive::TableNumberText(schema::anti_indicator::kTable) + archive::ModuleNumberText() +
                archive::TableNumberText(detail);
      break;
    default:
      // Any other export table has no detail records, and nothing is read.
      return 0;
  }

  archive::CurrentTableGuard keep(archive::CurrentTableGuard::Restore::kRecordSet);
  archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), detail);
  if (record_set == nullptr) {
    keep.Dismiss();  // the current table did not change
    return 0;
  }
  // The walk overwrites the buffer's image, position and flags, so all four are kept for the
  // restore below.
  const std::string saved_image = record_set->Value();
  const std::string saved_position = record_set->BtrRecIdx();
  const bool saved_changed = record_set->AreaUpd();
  const bool saved_insert = record_set->AreaIns();

  std::vector<std::string> positions;
  std::string position;
  std::string key_back;
  int16_t status = archive::ReadGreaterOrEqual(position, kFirstKey, prefix, key_back);
  // The walk stops at the first key outside the declaration's prefix or at any failed read.
  while (status == recman::status::kSuccess && key_back.compare(0, prefix.size(), prefix) == 0) {
    // The field test reads the record just fetched; a test field of 0 takes every record under the
    // prefix.
    if (test_field == 0 || archive::ReadFieldNumber(detail, test_field) == 1) positions.push_back(position);
    // The detail table is selected again before each ReadNext so that the walk stays on it.
    MakeCurrent(detail);
    std::string last_key = key_back;
    // key_back is an output of the read, so the last key is copied to serve as its input.
    status = archive::ReadNext(position, kFirstKey, last_key, key_back);
  }

  int deleted = 0;
  for (const std::string& stored : positions) {
    MakeCurrent(detail);
    std::string direct_key;
    // A position that no longer reads is skipped and not counted.
    if (archive::ReadDirect(stored, kFirstKey, direct_key) != recman::status::kSuccess) continue;
    // Only successful deletes are counted; any other status is left as it is.
    if (archive::DeleteRecord(stored, kFirstKey) == recman::status::kSuccess) ++deleted;
  }

  // The record set is looked up again rather than reusing the earlier pointer before the saved
  // state is put back.
  record_set = archive::RecordSetOf(archive::CurrentBuffer(), detail);
  record_set->Value(saved_image);
  record_set->BtrRecIdx(saved_position);
  record_set->AreaUpd(saved_changed);
  record_set->AreaIns(saved_insert);
  return deleted;
}

}  // namespace run
