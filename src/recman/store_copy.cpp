/*
 * Copies record files between the two stores by briefly switching the process-wide store choice to
 * get each store's space, then putting the earlier choice back. CopyRecordFile checks the source,
 * takes the exclusive open lock on the source and then on the target, creates the target with the
 * source's specification, and reinserts each record at its own position. The locks live in
 * unique_ptrs, so they are dropped on every return, whether it succeeds or fails. ListStoreFiles
 * only asks the chosen store's space for its names.
 */
#include "recman/store_copy.h"

#include <memory>

#include "platform/paths.h"
#include "recman/codes.h"
#include "recman/file_space.h"
#include "recman/record_store.h"
#include "recman/store_space.h"

namespace recman {
namespace {

// The space of a choice, without disturbing the process's own choice.
int SpaceOf(const StoreChoice& choice, std::shared_ptr<StoreSpace>* space, std::string* error) {
  // The choice in force is read before the switch and put back after it. This keeps later Creates
  // and Opens of the caller on the process's own choice. Afterwards it is a UseStore choice, even
  // if it was only the setting before.
  const StoreChoice before = ActiveStoreChoice();
  UseStore(choice);
  const int st = ActiveSpace(space, error);
  UseStore(before);
  return st;
}

// Example: Failed("cannot open", "A.DAT", 12) gives "cannot open A.DAT: status 12".
std::string Failed(const std::string& what, const std::string& name, int status) {
  return what + " " + name + ": status " + std::to_string(status);
}

}  // namespace

int ListStoreFiles(const StoreChoice& choice, std::vector<std::string>* names, std::string* error) {
  std::shared_ptr<StoreSpace> space;
  int st = SpaceOf(choice, &space, error);
  if (st != status::kSuccess) return st;
  st = space->List(names);
  if (st != status::kSuccess) *error = "cannot list the record files: status " + std::to_string(st);
  return st;
}

int CopyStoreFile(const std::string& name, const StoreChoice& from, const StoreChoice& to, bool replace,
                  int64_t* records, std::string* error) {
  return CopyRecordFile(name, from, name, to, replace, records, error);
}

bool IsDatabaseOnDisk(const std::string& path) { return IsSqliteDatabase(platform::HostPath(path)); }

int CopyRecordFile(const std::string& name, const StoreChoice& from, const std::string& target_name,
                   const StoreChoice& to, bool replace, int64_t* records, std::string* error) {
  *records = 0;
  // Only a source on the files store is checked on disk. A server source goes straight on to
  // opening.
  if (!from.postgres && !IsDatabaseOnDisk(name)) {
    *error = name + ": not a record file";
    return status::kNotARecordFile;
  }
  std::shared_ptr<StoreSpace> source_space, target_space;
  // The target's space is fetched only once the source's has been had; `error` holds the reason
  // from whichever one failed.
  int st = SpaceOf(from, &source_space, error);
  if (st == status::kSuccess) st = SpaceOf(to, &target_space, error);
  if (st != status::kSuccess) return st;

  // The exclusive open lock on the source is kept until return, so no other program writes the
  // source while it is read.
  std::unique_ptr<FileLocks> source_lock = source_space->Locks(name);
  if (!source_lock || source_lock->Open(true) != FileLocks::Result::kTaken) {
    *error = name + ": in use by another program (or its locks cannot be taken)";
    return status::kFileInUse;
  }
  std::unique_ptr<RecordStore> source;
  st = source_space->Open(name, &source);
  if (st != status::kSuccess) {
    *error = Failed("cannot open", name, st);
    return st;
  }

  // Without `replace`, an existing target stops the copy before any lock is taken. With `replace`,
  // Create empties it.
  if (!replace && target_space->Exists(target_name) == status::kSuccess) {
    *error = target_name + ": the target store already holds it";
    return status::kFileExists;
  }
  std::unique_ptr<FileLocks> target_lock = target_space->Locks(target_name);
  if (!target_lock || target_lock->Open(true) != FileLocks::Result::kTaken) {
    *error = target_name + ": in use in the target store";
    return status::kFileInUse;
  }
  // CanCreate answers a missing folder before Create runs.
  st = target_space->CanCreate(target_name);
  if (st == status::kSuccess) st = target_space->Create(target_name, source->spec());
  if (st != status::kSuccess) {
    *error = Failed("cannot create", target_name, st);
    return st;
  }
  std::unique_ptr<RecordStore> target;
  st = target_space->Open(target_name, &target);
  if (st != status::kSuccess) {
    *error = Failed("cannot open the copy of", target_name, st);
    return st;
  }
  // Record by record in position order, each at its own position, so that the copy
  // answers every positioning as the original does.
  RecordStore::Entry entry;
  // The copy walks the records in position order: it starts at the first record and then steps
  // past each copied position. If a record fails to copy, the records already copied stay in the
  // target and `records` counts them.
  st = source->StepRecord(RecordStore::Step::kFirst, 0, &entry);
  while (st == status::kSuccess) {
    const int put = target->Reinsert(entry.pos, entry.image);
    if (put != status::kSuccess) {
      *error = Failed("cannot copy a record of", name, put);
      return put;
    }
    ++*records;
    st = source->StepRecord(RecordStore::Step::kAfter, entry.pos, &entry);
  }
  // The walk ends on end-of-file; any other status is a failed read.
  if (st != status::kEndOfFile) {
    *error = Failed("cannot read", name, st);
    return st;
  }
  return status::kSuccess;
}

}  // namespace recman
