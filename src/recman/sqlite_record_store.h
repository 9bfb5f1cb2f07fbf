// The embedded store: one record file is one SQLite database at the file's own path
// (schema in doc/record-store.md), with one index table per key holding the
// memcmp-ordered key value, the duplicate sequence and the position. Every positioning
// is one indexed query; every write is one transaction. Statements are prepared once
// per store; each store has its own connection.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recman/record_store.h"
#include "recman/store_counts.h"

struct sqlite3;
struct sqlite3_stmt;

namespace recman {

class SqliteRecordStore final : public RecordStore {
 public:
  ~SqliteRecordStore() override;

  // Opens an existing record file. Returns 0, 12 (missing), 30 (not a record file)
  // or 2 (I/O error).
  static int Open(const std::filesystem::path& path, std::unique_ptr<RecordStore>* out);

  // Writes an empty record file of that specification at `path`, replacing what is
  // there. The caller keeps other users away (the exclusive open lock). Returns 0 or
  // 25 (the file cannot be written).
  static int Create(const std::filesystem::path& path, const FileSpec& spec);

  const std::filesystem::path& path() const { return path_; }

  int SeekKey(int key_index, Seek how, std::string_view key, int64_t seq, Entry* out) override;
  int StepRecord(Step how, int64_t pos, Entry* out) override;
  int ReadRecord(int64_t pos, std::string* image) override;
  int IndexEntry(int key_index, int64_t pos, std::string* key, int64_t* seq) override;
  int Insert(std::string_view image, int64_t* pos) override;
  // `take_lock` is never asked for: the lock file's locks are taken by the caller.
  int Update(int64_t pos, std::string_view expected, std::string_view image, bool take_lock) override;
  int Delete(int64_t pos, std::string_view expected, bool take_lock) override;
  int Reinsert(int64_t pos, std::string_view image) override;
  int BeginUnitTransaction() override;
  int CommitUnitTransaction() override;
  void RollbackUnitTransaction() override;
  std::string sync_path() const override { return path_.string(); }
  int BeginUnitSavepoint() override;
  int ReleaseUnitSavepoint() override;
  void RollbackUnitSavepoint() override;
  std::string unit_lock_key() const override;
  std::unique_ptr<HeldLock> TakeUnitLock() override;
  int RecordCount(int64_t* count) override;
  int DistinctKeyCount(int key_index, int64_t* count) override;

 private:
  SqliteRecordStore() = default;

  struct KeyStatements {
    std::string table;
    sqlite3_stmt* seek[8] = {};
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* by_pos = nullptr;
    sqlite3_stmt* max_seq = nullptr;
  };

  // Prepares once; nullptr on failure (status in last_error_).
  // Every '@' in `sql` stands for `table`.
  sqlite3_stmt* Prepare(sqlite3_stmt** slot, std::string_view sql, std::string_view table = {});
  int Exec(sqlite3_stmt** slot, const char* sql);
  int InsertAt(std::string_view image, int64_t at, int64_t* pos);  // at 0: a new position
  int Begin();
  int Commit();
  void Rollback();
  void EndUnsynced();
  int InsertIndexEntry(int key_index, const std::string& key, int64_t pos, int64_t* seq);
  int Fail(int sqlite_code);                       // maps an SQLite result to a status
  int ReadImage(int64_t pos, std::string* image);  // ReadRecord, uncounted
  void Count(int64_t StoreCounts::*counter, int64_t n = 1) {
    if (counts_ != nullptr) counts_->*counter += n;
  }

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::vector<KeyStatements> keys_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* savepoint_ = nullptr;
  sqlite3_stmt* release_ = nullptr;
  sqlite3_stmt* rollback_to_ = nullptr;
  sqlite3_stmt* unit_savepoint_ = nullptr;
  sqlite3_stmt* unit_release_ = nullptr;
  sqlite3_stmt* unit_rollback_to_ = nullptr;
  sqlite3_stmt* sync_normal_ = nullptr;
  sqlite3_stmt* sync_full_ = nullptr;
  bool unsynced_ = false;  // the unit's transaction runs at synchronous=NORMAL
  sqlite3_stmt* insert_at_ = nullptr;
  sqlite3_stmt* insert_record_ = nullptr;
  sqlite3_stmt* update_record_ = nullptr;
  sqlite3_stmt* delete_record_ = nullptr;
  sqlite3_stmt* read_record_ = nullptr;
  sqlite3_stmt* step_[4] = {};
  sqlite3_stmt* count_ = nullptr;
  std::vector<sqlite3_stmt*> prepared_;
  StoreCounts* counts_ = nullptr;  // null unless measuring
};

// SQL that sets a connection up as the record manager does (WAL journal, full
// synchronisation, busy wait); the benchmark uses it for its direct SQLite figures.
extern const char* const kConnectionPragmas;

}  // namespace recman
