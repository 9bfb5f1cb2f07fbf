/*
 * Reads, stamps and stores the declaration status record of table 088 through its archive buffer.
 * ReadStatusRecord must come first: the Stamp and Set calls only change bytes in the buffer, and
 * StoreStatusRecord writes them, inserting or updating according to the isNew that the read set.
 * Offsets here are 0-based, and each access adds one for the 1-based positions that GetSubstring
 * and SetSubstring take.
 */
#include "run/status_record.h"

#include <cstdio>
#include <ctime>

#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set_registry.h"
#include "env/user_management.h"
#include "run/archive_faults.h"

namespace run {
namespace {

namespace status = schema::status;

// Table 088 offsets.
constexpr int32_t kChangeDate = status::CHANGE_DATE.offset, kChangeTime = status::CHANGE_TIME.offset,
                  kChangeUser = status::CHANGE_USER.offset;
constexpr int32_t kClosedFlag = status::CLOSED.offset;
constexpr int32_t kTransferMark = status::MARK_ACCOUNTING.offset;
constexpr int32_t kImportStatus = status::IMPORT_STATUS.offset;
constexpr int32_t kTransferDate = status::TRANSFER_DATE.offset, kTransferTime = status::TRANSFER_TIME.offset;
constexpr int32_t kTransferStamp = status::STAMP_ACCOUNTING.offset;
constexpr int32_t kAntiStamp = status::STAMP_ANTI.offset, kAntiDate = status::ANTI_DATE.offset,
                  kAntiTime = status::ANTI_TIME.offset;

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

// Clears a table's buffer: image, position and changed flag.
void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

// Table 088 bytes by 0-based offset.
std::string StatusText(int32_t offset, int32_t length) {
  // For example, offset 49 with length 1 reads position 50.
  return archive::GetSubstring(kStatusTable, offset + 1, length);
}

}  // namespace

StampTime NowStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The fields are local time. tm_mon counts from 0 and tm_year from 1900, which is why 1 and 1900
  // are added below; tm_mon 2, for example, prints "03".
  localtime_r(&now, &local);
  char date[40];
  char time[40];
  std::snprintf(date, sizeof date, "%02d%02d%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return {date, time};
}

int16_t ReadDeclarationRecord(int16_t table, bool& isNew) {
  ClearTable(table);
  MakeCurrent(table);
  return archive::ReadByRecordKey(1, isNew);
}

void SetStatusText(int32_t offset, const std::string& text) {
  // Exactly as many bytes as the text holds are written, so callers pad to the field's width
  // themselves.
  archive::SetSubstring(kStatusTable, offset + 1, static_cast<int32_t>(text.size()), text);
}

// Three bytes: the mark and two blanks, which overwrite whatever the companion bytes held.
void SetStatusStamp(int32_t offset) { SetStatusText(offset, "X  "); }

void ReadStatusRecord(bool& isNew) { StopOnArchiveFault(ReadDeclarationRecord(kStatusTable, isNew), kStatusTable); }

// An exact comparison: blank or any other content counts as open.
bool StatusRecordClosed() { return StatusText(kClosedFlag, status::CLOSED.length) == "X"; }

void StampChange(const StampTime& now) {
  std::string alias = env::CurrentUser().Alias;
  // The alias is padded or cut to 10 bytes so that it fills the user field and overwrites a longer
  // alias stored before.
  alias.resize(10, ' ');
  SetStatusText(kChangeDate, now.date);
  SetStatusText(kChangeTime, now.time);
  SetStatusText(kChangeUser, alias);
}

void StampAccountingTransfer(const StampTime& now, bool transferMark) {
  // The mark is only ever set here. A call without transferMark leaves an earlier "X" in place.
  if (transferMark) SetStatusText(kTransferMark, "X");
  SetStatusStamp(kTransferStamp);
  SetStatusText(kTransferDate, now.date);
  SetStatusText(kTransferTime, now.time);
  StampChange(now);
}

void StampAntiAvoidanceTransfer(const StampTime& now) {
  SetStatusStamp(kAntiStamp);
  SetStatusText(kAntiDate, now.date);
  SetStatusText(kAntiTime, now.time);
  StampChange(now);
}

void MarkImportStatusIfBlank() {
  // An import status that is already set is kept.
  if (archive::CSNull(StatusText(kImportStatus, status::IMPORT_STATUS.length))) SetStatusText(kImportStatus, "X");
}

int16_t StoreStatusRecord(bool isNew) {
  MakeCurrent(kStatusTable);
  // The buffer state, 1 for new and 2 for existing, is set before the matching insert or update
  // runs.
  archive::FormContext().BufState(isNew ? 1 : 2);
  return isNew ? archive::InsertTableRecord() : archive::UpdateTableRecord();
}

}  // namespace run
