// Where record files live: the machine's folders (the embedded SQLite store, the
// default) or one PostgreSQL database (the server store). A space turns the path that
// BTRCALL's Open and Create take into a file of that store, and gives the file's locks.
//
// Which space a Create or Open uses: the process-level choice set with UseStore when
// there is one, otherwise the record-store setting (store_choice.h), read once. Every
// open file keeps the space it was opened in, so files of both stores can be open at
// once in one process (the archive copy between stores does that: UseStore before
// each Open).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_spec.h"
#include "recman/record_store.h"
#include "recman/store_choice.h"

namespace recman {

// The open-mode lock and the record locks of one open file (one position block). Two
// FileLocks of the same file conflict, also inside one process. All of them go when
// the object goes or the process ends, even when it is killed.
class FileLocks {
 public:
  enum class Result { kTaken, kHeldShared, kHeldExclusive, kDeadlock, kError };
  virtual ~FileLocks() = default;

  // Takes the open-mode lock, shared (every open) or exclusive, without waiting.
  // kHeldShared: others have the file open; kHeldExclusive: another has it exclusive.
  virtual Result Open(bool exclusive) = 0;
  // False after a failed Open, and for a file whose folder cannot hold locks.
  virtual bool is_open() const = 0;
  // The lock of the record at `pos`, exclusive. With `wait` the call blocks until the
  // record is free (kDeadlock when the wait could never end).
  virtual Result LockRecord(int64_t pos, bool wait) = 0;
  virtual void UnlockRecord(int64_t pos) = 0;
  // Whether `other` holds locks of the same file.
  virtual bool SameFile(const FileLocks& other) const = 0;
  // Drops every lock.
  virtual void Close() = 0;
};

class StoreSpace {
 public:
  virtual ~StoreSpace() = default;

  // Whether the files are on a server (false: the machine's folders).
  virtual bool on_server() const = 0;

  // Statuses as Open and Create answer them. `name` is BTRCALL's path argument.
  // 0 when the file exists, 12 when it does not, or an error.
  virtual int Exists(std::string_view name) = 0;
  // 0 when a file may be created there, 25 when not (a missing folder).
  virtual int CanCreate(std::string_view name) = 0;
  // The locks of the file, none taken yet. Null when the space cannot be used.
  virtual std::unique_ptr<FileLocks> Locks(std::string_view name) = 0;
  // Opens an existing record file: 0, 12, 30 (not a record file) or an error.
  virtual int Open(std::string_view name, std::unique_ptr<RecordStore>* out) = 0;
  // Makes the file empty with that specification, replacing what is there. The caller
  // holds the file's exclusive open lock. 0 or 25.
  virtual int Create(std::string_view name, const FileSpec& spec) = 0;
  // The names of every record file the store holds, in the form Open takes: on the
  // files, the Windows-form paths of the record files under the machine's drive
  // folders; on a server, the catalogue's names. 0 or an error.
  virtual int List(std::vector<std::string>* names) = 0;
  // Removes the record file (its records and its specification). The caller holds the
  // file's exclusive open lock. 0 (also when there was none) or an error.
  virtual int Remove(std::string_view name) = 0;
};

// Makes `choice` the store of every later Create and Open of this process (files
// already open keep theirs). A choice with `postgres` false names the files. Tools
// (copying an archive between stores) and tests use it.
void UseStore(const StoreChoice& choice);
// Goes back to the record-store setting, read again at the next Create or Open.
void ResetStoreChoice();
// The choice in force: UseStore's, else the setting.
StoreChoice ActiveStoreChoice();

// The space of the choice in force. Returns 0, or 2 when the chosen server cannot be
// used (the reason in `error` when given).
int ActiveSpace(std::shared_ptr<StoreSpace>* out, std::string* error = nullptr);

// Whether the record file that BTRCALL's Open would take `name` for exists in the
// store in force: 0 yes, 12 no, or 2 when the server cannot be used. The layers above
// ask this instead of the disk, which does not hold a server's files.
int RecordFileExists(std::string_view name);

// Removes the record file `name` from the store in force when no program has it open:
// 0, 85 (in use), or an error. The run's work files go this way at its end.
int RemoveRecordFile(std::string_view name);

// Opens again the file a store's locator() names (the recovery of units of work).
int OpenStoreAt(const std::string& locator, std::unique_ptr<RecordStore>* out);

// Whether the chosen store can be used: always for the files; for a server, the
// setting is valid, the server answers, and its record-store schema is there or can be
// made. False with a message for the user (never a password) otherwise. The program's
// start calls it before it writes anything and ends with exit status 1 when false.
bool CheckStore(std::string* message);

}  // namespace recman
