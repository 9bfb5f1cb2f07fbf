// The process's connection to one record-store server (one per connection string),
// shared by every record file of that server the process has open. It creates the
// fixed schema on first use (doc/record-store.md), runs the store's prepared
// statements, holds the unit of work's server transaction, and holds the record
// manager's locks as session advisory locks, so the server drops them when the process
// dies or its connection ends. Position blocks of this process share the session, so
// conflicts between them are kept here, in the process.
//
// One thread at a time (BTRCALL serialises its calls). A forked child never uses its
// parent's sessions: it connects anew.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recman/reply_wait.h"
#include "recman/seek_cache.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace recman {

class PgLockKeys;
struct UnitLockHolder;

// The statements of the server store; their texts are in pg_session.cpp.
enum class PgStatement {
  kFileFind,
  kFileEnsure,
  kFileReset,
  kSeekFirst,
  kSeekLast,
  kSeekEqualOrGreater,
  kSeekGreater,
  kSeekLessOrEqual,
  kSeekLess,
  kSeekAfter,
  kSeekBefore,
  kStepFirst,
  kStepLast,
  kStepAfter,
  kStepBefore,
  kRead,
  kIndexEntry,
  kInsert,
  kUpdate,
  kDelete,
  kCount,
  kDistinct,
  kTryLock,
  kTryLockShared,
  kWaitLock,
  kUnlock,
  kUnlockShared,
  kWaitFolderLock,
  kUnlockFolder,
  kFileList,
  kFolderLockHolder,
  kCountOfStatements,
};

// One parameter of a statement: its bytes, in binary form unless `text`.
struct PgParam {
  std::string bytes;
  bool null = false;
  bool text = false;
};
PgParam PgInt2(int16_t v);
PgParam PgInt4(int32_t v);
PgParam PgInt8(int64_t v);
PgParam PgBytes(std::string_view bytes);
PgParam PgText(std::string_view text);
// A bytea[] of the values, null where `present` is false.
PgParam PgByteaArray(const std::vector<std::string>& values, const std::vector<bool>& present);

// A statement's result: rows of binary columns.
class PgRows {
 public:
  PgRows() = default;
  explicit PgRows(PGresult* result);
  ~PgRows();
  PgRows(PgRows&& other) noexcept;
  PgRows& operator=(PgRows&& other) noexcept;
  PgRows(const PgRows&) = delete;
  PgRows& operator=(const PgRows&) = delete;

  int size() const;
  bool IsNull(int row, int column) const;
  std::string_view Bytes(int row, int column) const;
  void Bytes(int row, int column, std::string* out) const;
  int64_t Int(int row, int column) const;  // int2, int4 or int8 column
  bool Bool(int row, int column) const;

 private:
  PGresult* result_ = nullptr;
};

class PgSession {
 public:
  ~PgSession();
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  // The process's session for `conninfo`, connecting and making sure of the schema on
  // first use. Null, with the reason in `error`, when the server cannot be used.
  static std::shared_ptr<PgSession> For(const std::string& conninfo, std::string* error);
  // Ends the sessions that no open file, unit or lock of this process uses any more.
  static void ForgetIdle();

  const std::string& conninfo() const { return conninfo_; }

  // Runs a statement. Returns 0 with the rows, or the record manager's status for the
  // server's error (5 a unique value exists, 78 deadlock, 18 disk full, 85 a lock
  // wait ran out, 46 no privilege, 2 anything else). Inside the unit's transaction a
  // failed statement undoes only itself (each runs in a savepoint, sent in one
  // round trip with it).
  int Run(PgStatement statement, const std::vector<PgParam>& params, PgRows* rows = nullptr);

  // Sends a statement whose outcome the caller already knows, without waiting for the
  // server's answer: it is read in the round trip of the next statement (or of the
  // unit's commit), and `expected` (when given) checks its rows then. With `in_unit`
  // the statement belongs to the unit's transaction (the unit's pending BEGIN and
  // savepoint commands go in front of it); without, it must not depend on one (an
  // unlock). False when it cannot be sent so now (nothing was sent: run it with Run).
  // An answer that fails or that `expected` refuses breaks the session: the unit can
  // then never commit, and every later call answers 2 with the server's words.
  bool Defer(PgStatement statement, const std::vector<PgParam>& params, bool in_unit,
             std::function<bool(const PgRows&)> expected = {});

  // The unit of work's transaction: every statement between Begin and Commit or
  // Rollback belongs to it. Begin is counted: each store of the unit begins once,
  // the first commit or rollback ends the transaction for all. BEGIN itself goes to
  // the server with the unit's first write (in its round trip); until then there is
  // nothing to commit, and reads see what they would see inside.
  int BeginUnit();
  int CommitUnit();
  void RollbackUnit();
  // The open unit's savepoint inside a group's transaction, shared by every file of the
  // session: Start is idempotent within a unit. SAVEPOINT goes to the server with the
  // unit's first write, and RELEASE with the next unit's (or with COMMIT), so a unit
  // costs no round trip of its own; Rollback undoes the unit's writes (one round trip,
  // none when it wrote nothing).
  void StartUnitSavepoint();
  void ReleaseUnitSavepoint();
  int RollbackUnitSavepoint();
  bool in_unit() const { return unit_depth_ > 0; }
  int unit_members() const { return unit_depth_; }
  void LeaveUnitMember() {
    if (unit_depth_ > 0) --unit_depth_;
  }

  // The catalogue id of the file with that canonical name, making its catalogue row
  // (without a file: format null) when there is none. Ids never change.
  int FileId(const std::string& name, int32_t* id);
  // The lock tag of the file with catalogue id `id`: the first of the two advisory lock
  // keys of its open-mode lock (second key 0) and record locks (second key = position).
  // It is the number the lock-key allocator gives the file's name, so no two files of
  // any schema of the database share it. kSuccess, or kIoError when the server cannot
  // give it.
  int FileLockTag(int32_t id, int32_t* tag);

  enum class LockResult { kTaken, kHeldShared, kHeldExclusive, kDeadlock, kError };
  // The open-mode lock of the file with `tag`, without waiting. Between position
  // blocks of this process: exclusive meets any other holder, shared meets exclusive.
  LockResult TakeOpenLock(int32_t tag, bool exclusive);
  void ReleaseOpenLock(int32_t tag, bool exclusive);
  // A record lock for `holder` (one open file). Another holder of this process has it:
  // kHeldExclusive, or kDeadlock when `wait` (the wait would never end).
  LockResult TakeRecordLock(int32_t tag, int64_t pos, const void* holder, bool wait);
  void ReleaseRecordLock(int32_t tag, int64_t pos, const void* holder);

  // The unit lock of a folder (canonical name), waiting for it as unit_lock_wait.h says
  // (false when the wait reached its limit). Counted in-process. Its key is the
  // lock-key allocator's (pg_lock_keys.h) for the folder of this schema.
  bool TakeFolderLock(const std::string& folder);
  // Looks up the key of the folder's unit lock now when the session is outside a
  // transaction, so that a unit that reaches the folder later needs no connection of
  // its own to learn it (pg_lock_keys.h). Nothing happens otherwise, or on a failure.
  void LearnFolderKey(const std::string& folder);
  void ReleaseFolderLock(const std::string& folder);

  // The answers of earlier key seeks in the files of `folder` (seek_cache.h) while this
  // session holds the folder's unit lock; null otherwise. Forgotten when the lock goes,
  // a transaction or savepoint is rolled back or ends, or a file is made or emptied.
  SeekCache* SeekAnswers(const std::string& folder);
  // The cache itself, for forgetting what a write changes (empty while no unit lock is
  // held).
  SeekCache& seek_cache() { return seek_cache_; }

 private:
  PgSession() = default;
  int Connect(std::string* error);
  int EnsureSchema(std::string* error);
  int Prepare(PgStatement statement);
  int RunPlain(PgStatement statement, const std::vector<PgParam>& params, PgRows* rows);
  // Waits briefly with the CPU busy for the next answer to `statement` (reply_wait.h);
  // returns when it has come or the busy wait is over. Nothing for a lock wait.
  void AwaitAnswer(PgStatement statement);
  int RunInSavepoint(PgStatement statement, const std::vector<PgParam>& params, PgRows* rows);
  // RunPlain behind deferred statements: one pipeline, one round trip for all.
  int RunBehindDeferred(PgStatement statement, const std::vector<PgParam>& params, PgRows* rows);
  // A statement's one result: kSuccess with its rows (taken into `rows`, or cleared),
  // or the failure's status.
  int TakeResult(PGresult* r, PgRows* rows);
  // The commands that wait for the unit's next write (BEGIN, the last unit's RELEASE,
  // this unit's SAVEPOINT), in the order they go in front of it.
  std::vector<const char*> UnitPrefix() const;
  // Reads the answers of the deferred statements (their pipeline must have been synced
  // after each); false, with the session broken, when one failed or was not expected.
  bool ReadDeferred();
  // Reads the deferred answers and leaves pipeline mode, before a call that talks to
  // the server on its own; kSuccess at once when nothing is deferred.
  int Settle();
  int Simple(const char* sql);
  // Maps an error to a status; notes a lost connection, and the server's text of an
  // error that is not part of the normal course (failure_reason.h).
  int Failure(PGresult* result);
  // The server's words for a failed result (primary message, detail, SQLSTATE), or
  // the connection's when there is no result.
  std::string ServerText(const PGresult* result) const;
  // Marks the connection lost and notes why (`text`, else the connection's last
  // words); kIoError.
  int Broken(const std::string& text = std::string());
  bool WaitForFolderLock(const std::string& folder, int64_t key);
  UnitLockHolder FolderLockHolder(int64_t key);
  void AnnounceIdentity();
  bool TrueResult(PgStatement statement, const std::vector<PgParam>& params, bool* value);
  bool FolderKey(const std::string& folder, int64_t* key);

  PGconn* conn_ = nullptr;
  std::string conninfo_;
  int owner_ = 0;  // the process the connection belongs to
  bool broken_ = false;
  std::string broken_reason_;  // the connection's last words
  bool names_itself_ = false;  // the application name is ours to set (the setting names none)
  std::string announced_;      // the application name set last
  std::string files_oid_;      // the catalogue table's oid: names this schema's lock keys
  std::unique_ptr<PgLockKeys> lock_keys_;
  bool prepared_[static_cast<int>(PgStatement::kCountOfStatements)] = {};
  int unit_depth_ = 0;
  bool unit_failed_ = false;
  bool begin_pending_ = false;  // the unit's BEGIN waits for its first write
  bool unit_savepoint_open_ = false;     // a unit of the group is open
  bool unit_savepoint_pending_ = false;  // its SAVEPOINT waits for its first write
  bool unit_release_pending_ = false;    // the last unit's RELEASE waits for the next write
  ReplyWait reply_wait_;
  SeekCache seek_cache_;
  struct Deferred {
    PgStatement statement;
    int prefix = 0;  // unit commands sent in front of it
    std::function<bool(const PgRows&)> expected;
  };
  std::vector<Deferred> deferred_;  // sent, answers not read yet (the connection is in pipeline mode)

  struct OpenHolders {
    int shared = 0;
    bool exclusive = false;
  };
  std::map<int32_t, OpenHolders> open_locks_;
  std::map<std::pair<int32_t, int64_t>, const void*> record_locks_;
  struct FolderHold {
    int count = 0;
    int64_t key = 0;
  };
  std::map<std::string, FolderHold> folder_locks_;
};

// The canonical name of a record file on the server: the Windows-form path the program
// names (drive, folders and name; relative paths completed from the current folder,
// "." and ".." resolved, "/" read as "\"), folded to upper case. A host path ("/...")
// that lies under a drive folder takes its drive form; any other keeps its host form,
// folded. Two workstations with different machine roots reach the same name.
std::string ServerFileName(std::string_view path);

// The folder part of a canonical name (without the last "\" or "/").
std::string ServerFolderName(const std::string& name);

}  // namespace recman
