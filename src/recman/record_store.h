// One record file as a SQLite database (schema in doc/record-store.md): the records,
// one index table per key holding the memcmp-ordered key value, the duplicate sequence
// and the position, and the file specification. Every positioning is one indexed
// query; every write is one transaction. Statements are prepared once per store.
//
// Statuses are the record manager's (codes.h). The store knows nothing of position
// blocks, currency or locks; btrcall.cpp keeps those.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_spec.h"
#include "recman/store_counts.h"

struct sqlite3;
struct sqlite3_stmt;

namespace recman {

// The first row of the meta table; a database without it is not a record file.
constexpr const char* kFormatLine = "datmove record file 1";

class RecordStore {
 public:
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens an existing record file. Returns 0, 12 (missing), 30 (not a record file)
  // or 2 (I/O error).
  static int Open(const std::filesystem::path& path, std::unique_ptr<RecordStore>* out);

  // Writes an empty record file of that specification at `path`, replacing what is
  // there. The caller keeps other users away (the exclusive open lock). Returns 0 or
  // 25 (the file cannot be written).
  static int Create(const std::filesystem::path& path, const FileSpec& spec);

  const FileSpec& spec() const { return spec_; }
  const std::filesystem::path& path() const { return path_; }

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
  int SeekKey(int key_index, Seek how, std::string_view key, int64_t seq, Entry* out);

  enum class Step { kFirst, kLast, kAfter, kBefore };
  // Positions in record position order. Returns 0, 9 or an error.
  int StepRecord(Step how, int64_t pos, Entry* out);

  // Returns 0 with the image, 43 when there is no record at `pos`, or an error.
  int ReadRecord(int64_t pos, std::string* image);

  // The record's place on a key: 0, or 9 when the record is not in that key's index
  // (null key value, or no such record).
  int IndexEntry(int key_index, int64_t pos, std::string* key, int64_t* seq);

  // Stores a new record. Returns 0 with its position, 5 (a unique key value exists)
  // or an error.
  int Insert(std::string_view image, int64_t* pos);

  // Replaces the record at `pos` when it still holds `expected` (else 80). Returns 0,
  // 5 (unique key value exists), 10 (a non-modifiable key would change), 80 or an error.
  int Update(int64_t pos, std::string_view expected, std::string_view image);

  // Deletes the record at `pos` when it still holds `expected` (else 80).
  int Delete(int64_t pos, std::string_view expected);

  // Stores a record at a given position (a deleted record put back by the recovery of
  // an interrupted unit of work). Returns 0, 5 (the position or a unique key value is
  // taken) or an error.
  int Reinsert(int64_t pos, std::string_view image);

  // The unit of work (unit_of_work.h): while the store is in the open unit its writes
  // are savepoints of one transaction that the unit commits or rolls back.
  bool in_unit() const { return in_unit_; }
  int BeginUnitTransaction();
  int CommitUnitTransaction();
  void RollbackUnitTransaction();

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

  int RecordCount(int64_t* count);
  int DistinctKeyCount(int key_index, int64_t* count);

 private:
  RecordStore() = default;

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
  int InsertIndexEntry(int key_index, const std::string& key, int64_t pos, int64_t* seq);
  int Fail(int sqlite_code);  // maps an SQLite result to a status
  int ReadImage(int64_t pos, std::string* image);  // ReadRecord, uncounted
  void Count(int64_t StoreCounts::*counter, int64_t n = 1) {
    if (counts_ != nullptr) counts_->*counter += n;
  }

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  FileSpec spec_;
  std::vector<KeyStatements> keys_;
  std::vector<KeyPlace> places_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* savepoint_ = nullptr;
  sqlite3_stmt* release_ = nullptr;
  sqlite3_stmt* rollback_to_ = nullptr;
  sqlite3_stmt* insert_at_ = nullptr;
  bool in_unit_ = false;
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
