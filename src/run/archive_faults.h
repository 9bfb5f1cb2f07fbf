// What an archive status that is a fault does: a record file the run cannot use ends
// the run with a message naming it, before anything after it is written. A status that
// concerns one record (not found, duplicate, held by another user) is the caller's.
#pragma once

#include <cstdint>
#include <span>

namespace run {

// Whether a record-manager status says that a record file cannot be used at all
// (missing or damaged, opened exclusively elsewhere beyond the retries, unreadable or
// unwritable, disk full) rather than something about one record: every status but 0,
// 4 (key not found), 5 (duplicate key), 9 (end of file), 80 (conflict) and 84 (record
// held by another user).
bool IsArchiveFault(int16_t status);
// When IsArchiveFault(status): shows the fault for the file of `table` (ShowArchiveFault,
// record_manager_faults.h: kMsgArchiveUnusable unless the record manager knows more) and
// ends the run (exit status 2); nothing after it is written. Otherwise returns.
void StopOnArchiveFault(int16_t status, int16_t table);
// The outcome of a store made for the current export record: true when it stored; a
// fault ends the run (StopOnArchiveFault); any other failure (another user holds the
// record) answers false, and the caller writes the busy row and stamps nothing.
bool StoreSucceeded(int16_t status, int16_t table);
// The archive tables the transfer reads and writes.
std::span<const int16_t> WrittenTables();
// Opens the record file of every archive table the transfer writes; the first one that
// cannot be used ends the run as above. Called before the first record is read.
void CheckArchiveFiles();

}  // namespace run
