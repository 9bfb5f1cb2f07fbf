// The process's unit of work: the record manager's transaction (begin, end and abort
// transaction) spanning every record file the process writes while it is open, and the
// files (the register of transferred fields) whose saves belong to it.
//
// While a unit is open, a record file's first write begins one transaction on it (each
// later write is a savepoint inside it), after the process has taken the unit lock of
// the file's folder: units of two processes on one archive follow each other, so that
// their file locks can never wait on each other. Files on one server share the
// process's connection and so one server transaction. A file save handed over with
// DeferFileWrite is kept until the end.
//
// Ending the unit: (1) the undo journal (the old image of every record written, the
// old content of every file to save) is written and synced; (2) each record file
// commits; (3) the deferred files are saved; (4) the journal is emptied. A process
// killed at any step leaves either nothing (before 2: SQLite and the server drop the open
// transactions) or a journal, which the next start's recovery applies: every record
// and file that still holds what the unit wrote gets its old content back, so the
// archive and the registers are as before the unit, and a rerun does the unit again.
// Journals lie in <machine root>/journal, one per process ("<pid>.undo"), locked by
// their process while it lives; recovery only touches journals nobody holds. The
// format is in doc/record-store.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace recman {

class HeldLock;
class RecordStore;

// ---- Through BTRCALL (operations 19, 20, 21; no position block) ----

// 0, or 37 when a unit is already open.
int BeginUnit();
// Commits as above (with group commit: ends the unit in its group, and commits the
// group when it is due). 0, 39 when no unit is open, or the status of the step that
// failed: the unit (the group) is then aborted when no file has committed yet;
// otherwise what its files committed and its saves wrote is put back, or, where that
// fails now (a full disk), left in the journal for the next start's recovery. Either
// way nothing of the unit (the group) stays.
int EndUnit();
// Rolls the unit's writes back and drops its deferred saves (the group's earlier units
// stay). 0 or 39.
int AbortUnit();

// ---- Group commit ----
//
// With group commit the units of a group share one transaction per record file (each
// unit a savepoint of it, so a unit taken back undoes only itself), and the group
// commits when a unit ends with the group `max_units` units long or `max_age` old, or
// when CommitGroup is called. The disk is waited for a few times per group instead of
// once per file and unit; the journal covers the whole group, so a process killed or a
// machine stopped leaves the archive and the registers as they were at a group
// boundary. Without it (the default) every unit commits at its end.
struct GroupLimits {
  int max_units = 300;
  std::chrono::milliseconds max_age{250};
};
void SetGroupCommit(std::optional<GroupLimits> limits);
// Whether record files commit without syncing, for the group's one sync (group commit on).
bool UnitCommitsUnsynced();
// Called with the outcome of every commit of a group (without group commit: of every
// unit that ended with EndUnit): 0 when every unit ended since the last call is on
// disk, otherwise the failed step's status, and nothing of those units stayed.
using GroupListener = std::function<void(int status)>;
void SetGroupListener(GroupListener listener);
// Commits the group now (the end of a run, before a message that ends it). 0 when there
// is nothing to commit or without group commit; 37 while a unit is open; otherwise as
// EndUnit.
int CommitGroup();
// CommitGroup made as a call of the record manager (under its lock, BTRCALL's rule for
// the failure's reason, failure_reason.h): what the layers above call.
int CommitGroupCall();
// Whether ended units wait for their group's commit.
bool GroupPending();
// Calls `fn` once the group's records are committed or taken back, before its unit
// locks are released; at once when no group is pending. What was locked for a group's
// units is released this way, so that no other workstation reads what is not yet
// committed.
void AtGroupEnd(std::function<void()> fn);

// ---- For the layers above ----

// Whether a unit is open in this process.
bool UnitOpen();
// Hands the save of a whole file (Windows-form path, saved with
// platform::WriteFileAtomic) to the open unit. False when no unit is open: the caller
// saves it itself.
bool DeferFileWrite(const std::string& path, std::string bytes);
// The content that a save handed to the open unit or to its group will give the file at
// `path` (the latest one); nothing when no save of it waits. Whoever reads such a file
// inside a unit reads this first, so that it sees what the group's earlier units saved.
std::optional<std::string> PendingFileWrite(const std::string& path);
// Applies the journals of dead processes (see above) and removes them. Returns how
// many were applied.
int RecoverInterruptedUnits();

// ---- For the record store ----

// Called before a store's write: joins the store to the open unit (taking the folder's
// unit lock and beginning its transaction). False when no unit is open (the write is
// its own transaction). A failure to begin returns its status in `status`; after a
// unit lock wait of the unit reached its limit, every later join of the unit fails at
// once (status 2, the same wait as the reason).
bool JoinUnit(RecordStore* store, int* status);
// Notes a write made inside the unit: the old image (empty for an insert) and the new
// one (empty for a delete) at `pos`.
void NoteUnitWrite(RecordStore* store, char kind, int64_t pos, std::string_view old_image, std::string_view new_image);
// A store that closes while in the unit commits at once, after the journal so far.
void LeaveUnit(RecordStore* store);
// A store that closes while in the unit, whose writes another store of the unit
// commits (files on one server share its transaction): it only leaves the unit.
void DropFromUnit(RecordStore* store);
// The unit lock of a folder of the files (".datmove-unit.lck", the whole file,
// exclusive), waiting for it as unit_lock_wait.h says; the lock file holds the
// holder's identity while it is held. Null when it cannot be taken or the wait
// reached its limit.
std::unique_ptr<HeldLock> LockUnitFolder(const std::filesystem::path& folder);

// ---- Tests ----

// With DATMOVE_CRASH_AT=<n> in the environment the process kills itself (SIGKILL) at
// its n-th crash point: every write of a record and every step of EndUnit counts one.
void CrashPoint();
// The same from within a test process: the n-th crash point from now on (0: none).
void SetCrashPoint(long n);
// Called just before (`after` false) and just after (true) every wait for the disk at a
// group's end: "journal", "files" (record files and staged registers), "registers"
// (their renames). A test copies the files there to see what a machine that stopped
// at that moment would leave.
using SyncObserver = std::function<void(const char* what, bool after)>;
void SetSyncObserver(SyncObserver observer);

}  // namespace recman
