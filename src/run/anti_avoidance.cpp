/*
 * Moves one anti-avoidance export record into the archive, choosing the IVA_AE or the IVA_VP path
 * by its table. Each path first decides whether the declaration may change. It then lets the
 * section layer write the record's tables, stores the status record with the anti-avoidance stamp
 * and writes one log row. The AE path switches the transfer register on around the import and
 * saves it afterwards. The VP path makes sure the parent indicator record exists and deletes old
 * detail records before it stores the new detail table. Both rely on StoreSucceeded ending the run
 * on an archive fault, so a false store means only that another user holds the record.
 */
#include "run/anti_avoidance.h"

#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "run/archive_faults.h"
#include "run/detail_records.h"
#include "run/outcome_log.h"
#include "run/run_memories.h"
#include "run/section_sequence.h"
#include "run/status_record.h"
#include "sections/conventions.h"
#include "sections/record_imports.h"
#include "sections/register.h"

namespace run {
namespace {

constexpr int16_t kAeTable = schema::iva_ae::kTable;
constexpr int16_t kVpTable = schema::iva_vp::kTable;
// The status letter of IVA_AE and IVA_VP records; IVA_VP has no field for it (its first
// number shares the offset) and reads it by the same position.
constexpr int16_t kStatusLetterOffset = schema::iva_ae::STATUS_LETTER.offset;

constexpr int16_t kIndicatorTable = schema::anti_indicator::kTable;  // the parent of the IVA_VP detail records
constexpr int16_t kVpDetailTable = schema::vp_detail::kTable;

// Table 088 offsets.
constexpr int32_t kClosedFlag = schema::status::CLOSED.offset;
constexpr int32_t kSectionHMark = schema::status::MARK_H.offset;
constexpr int32_t kImportStatus = schema::status::IMPORT_STATUS.offset;

const char kRegisterSource[] = "ANTI";

// Selects the record set of `table` in the current buffer as the current table; the returned
// pointer is not needed.
void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

// A regime outside 1..3 skips the transfer itself, and that record gets no log row.
bool RegimeKnown(int16_t regime) { return regime >= 1 && regime <= 3; }

// Without a log nothing is written; the trailing number and text of every anti-avoidance row are
// always 0 and "".
void WriteRow(const AntiAvoidanceRecord& record, int16_t kind) {
  if (record.logs != nullptr)
    record.logs->WriteLogRow(record.declaration_number, kind, record.letter, record.declaration_code, 0, "");
}

void TransferAe(const AntiAvoidanceRecord& record) {
  const std::string letter = AntiAvoidanceStatusLetter(record.sections->records, kAeTable);
  // The closed test comes before the register is touched, so a refused declaration loads and saves
  // nothing.
  if (!DeclarationMayChange(record.closed, letter)) {
    WriteRow(record, kRowAntiClosed);
    return;
  }
  sections::Register& transfer_register = record.sections->transfer_register;
  transfer_register.SetSource(kRegisterSource);
  transfer_register.Load(true);
  transfer_register.SetEnabled(true);
  // An unknown regime yields handled == false, so no row is written, but the register is still
  // saved and disabled below.
  const sections::ImportResult imported = RegimeKnown(record.regime) ? sections::TransferAntiAvoidance(*record.sections)
                                                                     : sections::ImportResult{false, 0, 0};
  if (imported.handled) {
    // A refused store of one of the three tables stamps nothing.
    bool stored = StoreSucceeded(imported.status, imported.table);
    // The status record changes only after the section tables stored; when ImportStatusFor asks to
    // reopen, the closed flag is blanked before the import status is written.
    if (stored) {
      const ImportStatus status = ImportStatusFor(letter, record.closed);
      if (status.reopen) SetStatusText(kClosedFlag, " ");
      SetStatusText(kImportStatus, status.value);
      StampAntiAvoidanceTransfer(NowStamp());
      // A second store: if the status record is refused, the row is the busy one even though the
      // section tables were already stored.
      stored = StoreSucceeded(StoreStatusRecord(record.status_is_new), kStatusTable);
    }
    WriteRow(record, stored ? kRowAntiTransferred : kRowAntiOtherUser);
  }
  // Runs on every path past the closed check, including unhandled imports, so the register never
  // stays enabled after the call.
  transfer_register.Save();
  transfer_register.SetEnabled(false);
}

// Stores an empty table-018 record when the declaration has none: the IVA_VP detail
// records hang under it.
void MakeSureOfIndicatorRecord() {
  bool isNew = false;
  ReadDeclarationRecord(kIndicatorTable, isNew);
  // An existing indicator record is left as it is; only a missing one is inserted.
  if (!isNew) return;
  archive::FormContext().BufState(1);
  // The boolean is discarded: a refused insert goes unreported here, while an archive fault still
  // ends the run.
  StoreSucceeded(archive::InsertTableRecord(), kIndicatorTable);
}

void TransferVp(const AntiAvoidanceRecord& record) {
  // Unlike IVA_AE, the status letter plays no part; either closed flag refuses the record.
  if (record.closed || record.remembered_closed == "X") {
    WriteRow(record, kRowAntiClosed);
    return;
  }
  if (!RegimeKnown(record.regime)) return;
  MakeSureOfIndicatorRecord();
  const std::string number = FourDigits(record.declaration_number);
  // The memory key is the number text followed by the source letter; old detail records are
  // deleted only when NoteCleared answers true for that key.
  if (record.memories != nullptr && record.memories->NoteCleared(number + record.letter))
    DeleteDetailRecords(number, kVpTable);
  if (!sections::TransferVpRecord(*record.sections)) return;
  // An unchanged detail table means nothing new to store, so there is no row and no stamp.
  if (!archive::IsChanged(kVpDetailTable)) return;

  MakeCurrent(kVpDetailTable);
  if (!StoreSucceeded(archive::StoreFormTables(), kVpDetailTable)) {
    WriteRow(record, kRowAntiOtherUser);
    return;
  }
  // Section H is marked only after the detail table stored, so a busy detail record leaves the
  // status record untouched.
  SetStatusText(kSectionHMark, "X");
  StampAntiAvoidanceTransfer(NowStamp());
  MarkImportStatusIfBlank();
  const bool stored = StoreSucceeded(StoreStatusRecord(record.status_is_new), kStatusTable);
  WriteRow(record, stored ? kRowAntiTransferred : kRowAntiOtherUser);
}

}  // namespace

// The letter is read at the IVA_AE offset whichever table is passed, since IVA_VP keeps it at the
// same position.
std::string AntiAvoidanceStatusLetter(const archive::RecordSets& records, int16_t table) {
  const archive::ClsRs* record_set = records.Find(table);
  if (record_set == nullptr) return "";
  return archive::UpperCase1252(
      sections::TrimBlanks(record_set->CampoString(kStatusLetterOffset, schema::iva_ae::STATUS_LETTER.length, false)));
}

// A table other than 805 or 807 is ignored and writes no row.
void TransferAntiAvoidanceRecord(const AntiAvoidanceRecord& record) {
  if (record.table == kAeTable) {
    TransferAe(record);
  } else if (record.table == kVpTable) {
    TransferVp(record);
  }
}

}  // namespace run
