#include "recman/pg_lock_keys.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace recman {
namespace {

// The lock that makes the table's creation one at a time: negative, so no name's range
// holds it (ranges start at 2^32).
constexpr const char* kCreationLockKey = "-7236565956039631214";

// Read from the catalogue table itself: unlike to_regclass, a scan sees a table that
// another session committed while this one waited for the creation lock.
constexpr const char* kTablePresent =
    "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = 'datmove_locks' AND c.relname = 'lock_keys')";

// Everyone who may connect to the database may take keys: a key is no secret, and a
// workstation's role needs no right to create anything once the table is there.
constexpr const char* kCreateSql =
    "CREATE SCHEMA IF NOT EXISTS datmove_locks;"
    "CREATE SEQUENCE IF NOT EXISTS datmove_locks.lock_key_numbers MINVALUE 1 MAXVALUE 2147483647;"
    "CREATE TABLE IF NOT EXISTS datmove_locks.lock_keys ("
    " name text PRIMARY KEY,"
    " key bigint NOT NULL UNIQUE DEFAULT nextval('datmove_locks.lock_key_numbers') * 4294967296);"
    "GRANT USAGE ON SCHEMA datmove_locks TO PUBLIC;"
    "GRANT SELECT, INSERT ON datmove_locks.lock_keys TO PUBLIC;"
    "GRANT USAGE ON SEQUENCE datmove_locks.lock_key_numbers TO PUBLIC;"
    "COMMIT;";

constexpr const char* kFindName = "datmove_lock_key_find";
constexpr const char* kFindSql = "SELECT key FROM datmove_locks.lock_keys WHERE name = $1::text";
constexpr const char* kAddName = "datmove_lock_key_add";
// A name another session adds at the same moment makes this one do nothing; the find
// that follows sees whichever row won.
constexpr const char* kAddSql =
    "INSERT INTO datmove_locks.lock_keys (name) VALUES ($1::text) ON CONFLICT (name) DO NOTHING";

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool Ok(const Result& r) {
  const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string Reason(PGconn* conn, const Result& r) {
  const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string text = primary != nullptr ? primary : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return "lock keys: " + text;
}

// Makes the schema, the sequence and the table unless they are there. On an idle
// connection.
bool EnsureTable(PGconn* conn, std::string* error) {
  Result present(PQexec(conn, kTablePresent));
  if (!Ok(present)) {
    *error = Reason(conn, present);
    return false;
  }
  if (std::string(PQgetvalue(present.get(), 0, 0)) == "t") return true;
  // Each step runs only when the one before it succeeded; the first failure says why.
  auto step = [&](Result r) {
    if (!Ok(r)) *error = Reason(conn, r);
    return Ok(r);
  };
  const char* values[] = {kCreationLockKey};
  if (!step(Result(PQexec(conn, "BEGIN")))) return false;
  bool ok = step(
      Result(PQexecParams(conn, "SELECT pg_advisory_xact_lock($1::bigint)", 1, nullptr, values, nullptr, nullptr, 0)));
  if (ok) {
    Result again(PQexec(conn, kTablePresent));
    ok = Ok(again);
    if (!ok) *error = Reason(conn, again);
    // Another session may have made it while this one waited for the lock.
    if (ok && std::string(PQgetvalue(again.get(), 0, 0)) == "t") return step(Result(PQexec(conn, "COMMIT")));
  }
  if (ok && step(Result(PQexec(conn, kCreateSql)))) return true;
  Result rollback(PQexec(conn, "ROLLBACK"));
  return false;
}

void IgnoreNotice(void*, const char*) {}

PGconn* Connect(const std::string& conninfo, std::string* error) {
  // The setting's own connect_timeout and application_name win over these defaults.
  const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
  const char* values[] = {"10", "datmove", conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    *error = "lock keys: " + std::string(conn != nullptr ? PQerrorMessage(conn) : "out of memory");
    while (!error->empty() && error->back() == '\n') error->pop_back();
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);  // the notices of IF NOT EXISTS
  return conn;
}

}  // namespace

PgLockKeys::~PgLockKeys() = default;

bool PgLockKeys::Key(PGconn* conn, const std::string& name, int64_t* key, std::string* error) {
  auto found = cache_.find(name);
  if (found != cache_.end()) {
    *key = found->second;
    return true;
  }
  bool ok = false;
  // A name added inside the caller's transaction would vanish with its rollback while
  // the caller still held the key's lock: new names are committed at once.
  if (conn != nullptr && PQtransactionStatus(conn) == PQTRANS_IDLE) {
    ok = Allocate(conn, true, name, key, error);
  } else {
    PGconn* own = Connect(conninfo_, error);
    ok = own != nullptr && Allocate(own, false, name, key, error);
    PQfinish(own);
  }
  if (ok) cache_.emplace(name, *key);
  return ok;
}

bool PgLockKeys::Allocate(PGconn* conn, bool own, const std::string& name, int64_t* key, std::string* error) {
  if (!own || !prepared_) {
    if (!EnsureTable(conn, error)) return false;
    if (own) {
      Result find(PQprepare(conn, kFindName, kFindSql, 0, nullptr));
      Result add(PQprepare(conn, kAddName, kAddSql, 0, nullptr));
      if (!Ok(find) || !Ok(add)) {
        *error = Reason(conn, Ok(find) ? add : find);
        return false;
      }
      prepared_ = true;
    }
  }
  const char* values[] = {name.c_str()};
  auto run = [&](const char* statement, const char* sql) {
    return Result(own ? PQexecPrepared(conn, statement, 1, values, nullptr, nullptr, 0)
                      : PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result found = run(kFindName, kFindSql);
    if (!Ok(found)) {
      *error = Reason(conn, found);
      return false;
    }
    if (PQntuples(found.get()) == 1) {
      *key = std::strtoll(PQgetvalue(found.get(), 0, 0), nullptr, 10);
      return true;
    }
    Result added = run(kAddName, kAddSql);
    if (!Ok(added)) {
      *error = Reason(conn, added);
      return false;
    }
  }
  *error = "lock keys: no key for a lock name";
  return false;
}

}  // namespace recman
