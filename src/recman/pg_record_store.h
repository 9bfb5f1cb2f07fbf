// The server store: record files kept in one PostgreSQL database shared by the
// workstations of an office (schema in doc/record-store.md). A record file is a row of
// the catalogue table, named by its canonical Windows-form path (ServerFileName), with
// its records and key entries in two tables shared by all files. Each statement is
// prepared once per connection and takes its values as parameters; every write is one
// statement (outside a unit of work, its own transaction, committed synchronously).
// The locks are the session's advisory locks (pg_session.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recman/pg_session.h"
#include "recman/record_store.h"
#include "recman/store_counts.h"
#include "recman/store_space.h"

namespace recman {

class PgRecordStore final : public RecordStore {
 public:
  ~PgRecordStore() override;

  // Opens the file with that canonical name. Returns 0, 12 (no such file), 30 (not a
  // record file) or 2.
  static int Open(std::shared_ptr<PgSession> session, const std::string& name, std::unique_ptr<RecordStore>* out);

  int SeekKey(int key_index, Seek how, std::string_view key, int64_t seq, Entry* out) override;
  int StepRecord(Step how, int64_t pos, Entry* out) override;
  int ReadRecord(int64_t pos, std::string* image) override;
  int IndexEntry(int key_index, int64_t pos, std::string* key, int64_t* seq) override;
  int Insert(std::string_view image, int64_t* pos) override;
  // Outside a unit, and in the unit this file has joined (pg_session.cpp, DM_LOCK).
  bool LocksInWrite() const override;
  int Update(int64_t pos, std::string_view expected, std::string_view image, bool take_lock) override;
  int Delete(int64_t pos, std::string_view expected, bool take_lock) override;
  int Reinsert(int64_t pos, std::string_view image) override;
  int BeginUnitTransaction() override;
  int BeginUnitSavepoint() override;
  int ReleaseUnitSavepoint() override;
  void RollbackUnitSavepoint() override;
  int CommitUnitTransaction() override;
  void RollbackUnitTransaction() override;
  std::string unit_lock_key() const override;
  std::unique_ptr<HeldLock> TakeUnitLock() override;
  int RecordCount(int64_t* count) override;
  int DistinctKeyCount(int key_index, int64_t* count) override;

 private:
  PgRecordStore() = default;
  int Join();  // joins the open unit of work, if any, before a write
  int InsertAt(std::string_view image, int64_t at, int64_t* pos);
  int ReadImage(int64_t pos, std::string* image);
  // The key entries a write made: key number and duplicate sequence, in that order.
  using NewEntries = std::vector<std::pair<int64_t, int64_t>>;
  // The entries a write's rows tell (the key number in `key_column`, its sequence in
  // the next; rows whose key is null made none).
  static NewEntries EntriesOf(const PgRows& rows, int key_column);
  // Whether this insert (at the next position, its key places set) has an outcome known
  // before the server answers: inside the unit, under the folder's unit lock (`known`),
  // with the file's next position learnt from an earlier insert and no entry holding
  // any of the record's key values, no unique value can clash and every entry is the
  // first of its value. Then `pos` and `made` are what the server will answer.
  bool ForeseeInsert(const SeekCache& known, int64_t* pos, NewEntries* made) const;
  // After a write of `image` at `pos`: the sequences of the entries made go into
  // places_, and while the folder's unit lock is held the record and those entries are
  // learnt (seek_cache.h). `written` marks the keys whose entry the write made; one
  // not in `made` is forgotten instead.
  void NoteNewEntries(int64_t pos, std::string_view image, const NewEntries& made, const std::vector<bool>& written);
  // The two advisory keys of the record's lock.
  std::vector<PgParam> LockKeys(int64_t pos) const;
  // The lock parameters of an update or delete (DM_LOCK: mode, then the keys).
  std::vector<PgParam> WriteLock(int64_t pos, bool take_lock) const;
  // Releases the session lock that a failed write may have left taken.
  void UnlockAfterFailure(int64_t pos, bool take_lock);
  // Runs an update or delete with its lock parameters appended to `params`. kSuccess
  // with the statement's rows, 84 when the lock was not granted, 80 when no row matched
  // the expected image, or the failure's status (its lock released).
  int RunLockedWrite(PgStatement statement, std::vector<PgParam> params, int64_t pos, bool take_lock, PgRows* rows);
  void Count(int64_t StoreCounts::*counter, int64_t n = 1) {
    if (counts_ != nullptr) counts_->*counter += n;
  }

  std::shared_ptr<PgSession> session_;
  std::string name_;
  std::string folder_;  // ServerFolderName(name_): whose unit lock keeps others out
  int32_t id_ = 0;
  int32_t tag_ = 0;                // the file's lock tag (PgSession::FileLockTag)
  StoreCounts* counts_ = nullptr;  // null unless measuring
};

// The space of the server that `conninfo` names; null with the reason in `error` when
// it cannot be used.
std::shared_ptr<StoreSpace> PgSpace(const std::string& conninfo, std::string* error);

// The locator of a file on a server ("server\t<conninfo>\t<name>") and its parts.
std::string ServerLocator(const std::string& conninfo, const std::string& name);
bool SplitServerLocator(const std::string& locator, std::string* conninfo, std::string* name);

}  // namespace recman
