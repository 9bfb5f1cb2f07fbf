/*
 * Takes and releases the declaration lock on the current table's record of key 1. LockDeclaration
 * tries a no-wait locked read; when the key is missing it inserts an empty record and reads it
 * back under the lock, all with record-manager reports suppressed. UnlockDeclaration releases the
 * table's multiple locks.
 */
#include "env/declaration_locks.h"

#include <string>

#include "archive/context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"

namespace env {
namespace {

// Record-manager messages off while the lock is tried; off again afterwards, so from the
// first lock attempt on failures are reported in either start mode.
class QuietReports {
 public:
  QuietReports() { archive::Context().suppress_reports = true; }
  ~QuietReports() { archive::Context().suppress_reports = false; }
};

int16_t ReadLocked(int16_t table) {
  std::string position, key_back;
  int16_t status = archive::ReadEqual(position, 1, archive::RecordKey(1), key_back, archive::kMultipleNoWaitLock);
  // Only a successful read moves the table's position; a failed one leaves clearing it to the
  // caller.
  if (status == recman::status::kSuccess) archive::SetRecordPosition(table, position);
  return status;
}

void PrepareEmpty(int16_t table) {
  archive::ClearRecordPosition(table);
  archive::InitNewRecord(table);
}

}  // namespace

int16_t LockDeclaration() {
  QuietReports quiet;
  int16_t table = archive::CurrentTable();
  int16_t status = ReadLocked(table);
  if (status == recman::status::kSuccess) return status;
  if (status != recman::status::kKeyNotFound) {
    PrepareEmpty(table);
    return status;
  }
  PrepareEmpty(table);
  std::string position, key_back;
  int16_t inserted = archive::InsertRecord(position, 1, key_back);
  if (inserted != recman::status::kSuccess) {
    PrepareEmpty(table);
    return inserted;
  }
  archive::SetRecordPosition(table, position);
  // Success still answers 4 (kKeyNotFound), so the caller learns the record is new; a failed
  // read-back gives 999.
  return ReadLocked(table) == recman::status::kSuccess ? recman::status::kKeyNotFound : kLockReadBackFailed;
}

int16_t UnlockDeclaration() { return archive::UnlockAll(); }

}  // namespace env
