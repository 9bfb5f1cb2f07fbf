// One record file as the record manager's store sees it: the records, each key's index
// of memcmp-ordered encoded key values (with the duplicate sequence and the position),
// and the file specification. Two stores implement it (schemas in doc/record-store.md):
// the embedded files (sqlite_record_store.h, one SQLite database per record file) and a
// PostgreSQL database shared by workstations (pg_record_store.h).
//
// Statuses are the record manager's (codes.h). A store knows nothing of position
// blocks, currency or record locks; btrcall.cpp keeps those. Which store a Create or
// Open uses is chosen by store_space.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_spec.h"

namespace recman {

// The first row of a record file's meta data; a file without it is not a record file.
constexpr const char* kFormatLine = "datmove record file 1";

// A lock that is released when the object goes.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  const FileSpec& spec() const { return spec_; }

  // Names the file for the undo journal of units of work: the host path of a file, or
  // "server\t<conninfo>\t<name>" for a file on a server. OpenStoreAt (store_space.h)
  // opens it again from this text.
  const std::string& locator() const { return locator_; }

  struct Entry {
    std::string key;  // encoded key value (empty for physical steps)
    int64_t seq = 0;  // duplicate sequence among equal key values
    int64_t pos = 0;
    std::string image;
  };

  enum class Seek { kFirst, kLast, kEqualOrGreater, kGreater, kLessOrEqual, kLess, kAfter, kBefore };
  // Positions on the key at `key_index` of spec().keys. kAfter and kBefore take the
  // current place (key, seq); the others take the key only (kFirst and kLast nothing).
  // Equal key values are ordered by seq, so kLess and kLessOrEqual find the last of
  // their duplicates. Returns 0 with the entry, 9 when there is none, or an error.
  virtual int SeekKey(int key_index, Seek how, std::string_view key, int64_t seq, Entry* out) = 0;

  enum class Step { kFirst, kLast, kAfter, kBefore };
  // Positions in record position order. Returns 0, 9 or an error.
  virtual int StepRecord(Step how, int64_t pos, Entry* out) = 0;

  // Returns 0 with the image, 43 when there is no record at `pos`, or an error.
  virtual int ReadRecord(int64_t pos, std::string* image) = 0;

  // The record's place on a key: 0, or 9 when the record is not in that key's index
  // (null key value, or no such record).
  virtual int IndexEntry(int key_index, int64_t pos, std::string* key, int64_t* seq) = 0;

  // Stores a new record. Returns 0 with its position, 5 (a unique key value exists)
  // or an error.
  virtual int Insert(std::string_view image, int64_t* pos) = 0;

  // Whether Update and Delete can hold the record's lock for the length of the write
  // themselves (`take_lock` below) at this moment: on a server this saves the two
  // calls that take and release it. False: the caller holds the lock around the write.
  virtual bool LocksInWrite() const { return false; }

  // Replaces the record at `pos` when it still holds `expected` (else 80). Returns 0,
  // 5 (unique key value exists), 10 (a non-modifiable key would change), 80 or an error.
  // With `take_lock` (only when LocksInWrite()) the record's lock is first taken
  // without waiting, 84 and nothing written when another holder has it, and released
  // when the write ends; the caller has checked this process's other holders.
  virtual int Update(int64_t pos, std::string_view expected, std::string_view image, bool take_lock) = 0;

  // Deletes the record at `pos` when it still holds `expected` (else 80); `take_lock`
  // as for Update.
  virtual int Delete(int64_t pos, std::string_view expected, bool take_lock) = 0;

  // Stores a record at a given position (a deleted record put back by the recovery of
  // an interrupted unit of work). Returns 0, 5 (the position or a unique key value is
  // taken) or an error.
  virtual int Reinsert(int64_t pos, std::string_view image) = 0;

  // The unit of work (unit_of_work.h): while the store is in the open unit its writes
  // are savepoints of one transaction that the unit commits or rolls back.
  // With group commit the transaction spans the group's units, and each unit is a
  // savepoint of it (below), so that a unit taken back undoes only its own writes.
  bool in_unit() const { return in_unit_; }
  virtual int BeginUnitTransaction() = 0;
  virtual int CommitUnitTransaction() = 0;
  virtual void RollbackUnitTransaction() = 0;
  // With group commit (UnitCommitsUnsynced) a store on the files commits without
  // waiting for the disk: the unit of work makes the commit durable by syncing the file
  // system of sync_path() afterwards. A store whose commit is durable by itself (the
  // server) returns an empty path.
  virtual std::string sync_path() const { return {}; }

  // The open unit's savepoint inside the group's transaction. Begin is called once per
  // unit and store; Release keeps the unit's writes in the group, Rollback undoes them.
  virtual int BeginUnitSavepoint() = 0;
  virtual int ReleaseUnitSavepoint() = 0;
  virtual void RollbackUnitSavepoint() = 0;
  // The serial number of the unit whose savepoint the store holds (0: none); kept by
  // the unit of work.
  uint64_t unit_serial() const { return unit_serial_; }
  void set_unit_serial(uint64_t serial) { unit_serial_ = serial; }

  // The unit lock of the file's folder, which a unit takes (waiting) before its first
  // write to the file, so that units of two processes on one archive follow each
  // other. `unit_lock_key` names it: a unit takes each lock once and holds it until it
  // ends. TakeUnitLock returns null when the lock cannot be taken.
  virtual std::string unit_lock_key() const = 0;
  virtual std::unique_ptr<HeldLock> TakeUnitLock() = 0;

  // Where the last Insert or Update put the record on each key (index of
  // spec().keys): known for every key after Insert, for the keys whose value changed
  // after Update.
  struct KeyPlace {
    bool known = false;
    bool indexed = false;  // false: null value, not in the key's index
    std::string key;
    int64_t seq = 0;
  };
  const KeyPlace& last_place(int key_index) const { return places_[key_index]; }

  virtual int RecordCount(int64_t* count) = 0;
  virtual int DistinctKeyCount(int key_index, int64_t* count) = 0;

 protected:
  RecordStore() = default;

  // Sets the specification and sizes the key places after it.
  void SetSpec(FileSpec spec) {
    spec_ = std::move(spec);
    places_.assign(spec_.keys.size(), KeyPlace{});
  }

  std::string locator_;
  FileSpec spec_;
  std::vector<KeyPlace> places_;
  bool in_unit_ = false;
  uint64_t unit_serial_ = 0;
};

}  // namespace recman
