// The one allocator of the one-bigint advisory lock keys that datmove takes on a
// PostgreSQL server (the record store's unit and schema locks, the users database's
// writer and session locks). Advisory locks are database-wide, so keys made by hashing
// could meet; here a lock name is given its key once, in the server table
// datmove_locks.lock_keys of the connection's database, and found again by that name by
// every session and process. A key is a number of the table's sequence times 2^32: a
// name owns the range key .. key + 2^32 - 1 (its lock is `key`; a user of numbered
// locks, the users database's sessions, adds numbers below 2^32), so two names never
// share a key. The table's own creation lock is the one negative key, outside every
// range. Layout and rules: doc/record-store.md, "Advisory lock keys".
//
// One thread at a time, like the connection it serves.
#pragma once

#include <cstdint>
#include <map>
#include <string>

typedef struct pg_conn PGconn;

namespace recman {

// The numbers a name's range holds above its key.
inline constexpr int64_t kLockKeyRange = int64_t{1} << 32;

class PgLockKeys {
 public:
  // `conninfo` reaches the same database as the connections passed to Key: a name that
  // is new while such a connection is inside a transaction is given its key through a
  // short connection of its own, so that the key is committed before anyone locks it.
  explicit PgLockKeys(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  ~PgLockKeys();
  PgLockKeys(const PgLockKeys&) = delete;
  PgLockKeys& operator=(const PgLockKeys&) = delete;

  // The key of `name` (any text), given once per database and the same ever after, in
  // every session. Creates the table on first use. Answers from this object's cache
  // after the first call. False with the server's reason in `error`.
  bool Key(PGconn* conn, const std::string& name, int64_t* key, std::string* error);

 private:
  bool Allocate(PGconn* conn, bool own, const std::string& name, int64_t* key, std::string* error);

  std::string conninfo_;
  bool prepared_ = false;  // the statements are prepared on the connection Key is given
  std::map<std::string, int64_t> cache_;
};

}  // namespace recman
