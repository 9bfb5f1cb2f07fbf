/*
 * Sorts record-manager statuses into archive faults and record-level outcomes, and turns a fault
 * into a message and the end of the run. StoreSucceeded sits on the store paths and lets
 * StopOnArchiveFault act first, so its false answer never means a fault. CheckArchiveFiles opens
 * each written table before the transfer begins, so an unusable file stops the run before anything
 * is written.
 */
#include "run/archive_faults.h"

#include "archive/current_table_guard.h"
#include "archive/dictionary.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/shutdown.h"
#include "recman/codes.h"
#include "run/record_manager_faults.h"

namespace run {
namespace {

// The archive tables the transfer reads and writes.
constexpr int16_t kWrittenTables[] = {
    schema::front_page::kTable,
    schema::section_o::kTable,
    schema::section_a::kTable,
    schema::vb_detail::kTable,
    schema::section_c::kTable,
    schema::section_m::kTable,
    schema::section_t::kTable,
    schema::section_e::kTable,
    schema::section_f::kTable,
    schema::anti_indicator::kTable,
    schema::section_l::kTable,
    schema::vi_detail::kTable,
    schema::prospect_a::kTable,
    schema::section_h_anti::kTable,
    schema::section_h::kTable,
    schema::prospect_bc::kTable,
    schema::section_k::kTable,
    schema::prospect_d::kTable,
    schema::section_j::kTable,
    schema::purchases::kTable,
    schema::vp_detail::kTable,
    schema::intercalare::kTable,
    schema::status::kTable,
};

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

}  // namespace

// Only the six listed statuses are record-level; every other value, including codes not named
// anywhere, counts as a fault.
bool IsArchiveFault(int16_t status) {
  switch (status) {
    case recman::status::kSuccess:
    case recman::status::kKeyNotFound:
    case recman::status::kDuplicateKey:
    case recman::status::kEndOfFile:
    case recman::status::kConflict:
    case recman::status::kRecordInUse:
      return false;
    default:
      return true;
  }
}

void StopOnArchiveFault(int16_t status, int16_t table) {
  if (!IsArchiveFault(status)) return;
  // The message names both the file path and the table number.
  ShowArchiveFault(archive::FilePath(archive::TableFile(table)), archive::TableNumberText(table), status);
  // An installation whose message table lacks the message still ends here.
  env::Shutdown();
}

bool StoreSucceeded(int16_t status, int16_t table) {
  StopOnArchiveFault(status, table);
  // For example, status 84 returns false without stopping, and so does 4; only 0 returns true.
  return status == recman::status::kSuccess;
}

// A view over the static array, valid for the whole run.
std::span<const int16_t> WrittenTables() { return kWrittenTables; }

void CheckArchiveFiles() {
  for (int16_t table : kWrittenTables) {
    int16_t status = recman::status::kSuccess;
    {
      // The guard restores the previous record set when the block ends, so the check leaves the
      // current table as it found it; the fault is acted on after that restore.
      archive::CurrentTableGuard keep(archive::CurrentTableGuard::Restore::kRecordSet);
      MakeCurrent(table);
      status = archive::OpenTableFile();
    }
    StopOnArchiveFault(status, table);
  }
}

}  // namespace run
