// The SQL-execution seam under the users database: one connection to a store (the
// SQLite file or a PostgreSQL server) that prepares statements, binds numbered
// parameters, steps through rows and runs write transactions. The component's logic
// (user_management_db.cpp) writes every statement once, in the SQL both stores accept:
// parameters as ?1, ?2 ...; case-insensitive comparisons as COLLATE NOCASE (the
// server's schema defines a collation of that name); upserts as ON CONFLICT ... DO
// UPDATE; time stamps bound as parameters. What differs between the stores is behind
// this interface: opening, the schema, the exclusive writer, and what a holder is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace users {

// Why a call failed, as far as the component tells its callers apart.
enum class SqlFailure {
  kNone,
  kBusy,      // another writer held the store beyond the busy timeout
  kDamaged,   // the file is not a database or is corrupt
  kNoAccess,  // cannot be opened or written (permissions, read-only)
  kLost,      // the connection to the server is gone
  kOther,     // see the message
};

enum class StepResult { kRow, kDone, kError };

class SqlStatement {
 public:
  virtual ~SqlStatement() = default;
  // Parameter `index` counts from 1. Texts are byte strings (Windows-1252).
  virtual SqlStatement& Bind(int index, const std::string& text) = 0;
  virtual SqlStatement& Bind(int index, int64_t value) = 0;
  virtual SqlStatement& BindNull(int index) = 0;
  // Binds NULL for std::nullopt; an empty text stays a text.
  SqlStatement& BindOptional(int index, const std::optional<std::string>& text) {
    return text ? Bind(index, *text) : BindNull(index);
  }
  // The first call runs the statement; each call gives the next row (kRow), then kDone.
  // A statement that failed to prepare answers kError.
  virtual StepResult Step() = 0;
  // Columns of the current row, counted from 0. NULL reads as empty text and 0.
  virtual bool IsNull(int column) const = 0;
  virtual std::string Text(int column) const = 0;
  virtual int64_t Int(int column) const = 0;
  std::optional<std::string> OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
  }
  // Rows inserted, updated or deleted by the statement once it is done.
  virtual int64_t Changes() const = 0;
};

// Who holds a running row, a lock or a temporary user: four values recorded in the
// holder columns of the row. A file store records the process (host, boot id, pid,
// the pid's start time); a server store records the client (host, boot id, pid) and
// the server session that keeps the row alive.
struct HolderValues {
  std::string host;
  std::string boot;
  int64_t pid = 0;
  int64_t key = 0;  // the pid's start time (file) or the server session (server)
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // A statement for `sql` (parameters ?1, ?2 ...). Preparing fails quietly: the
  // statement then answers kError at its first Step.
  virtual std::unique_ptr<SqlStatement> Prepare(const std::string& sql) = 0;
  // Runs SQL without parameters or rows (the file store accepts several statements).
  virtual bool Execute(const std::string& sql) = 0;

  // Starts a transaction in which this connection is the only writer of the users
  // database (waiting up to the busy timeout for another one). REQUIRES: none open.
  virtual bool BeginWrite() = 0;
  // False when the transaction did not commit (it is then rolled back).
  virtual bool Commit() = 0;
  virtual void Rollback() = 0;

  virtual void SetBusyTimeout(int milliseconds) = 0;
  // Creates the tables of an empty store (inside BeginWrite); a no-op where they exist.
  virtual bool CreateTables() = 0;
  // Whether `table` has the column `column`.
  virtual bool HasColumn(const std::string& table, const std::string& column) = 0;
  // Whether the store can be read but not written through this connection.
  virtual bool IsReadOnly() = 0;

  // The holder columns of `running`, `locks` and `users`, in HolderValues order.
  virtual const char* HolderColumns() const = 0;
  // An SQL condition on a row's holder columns: true while its holder is alive.
  virtual const char* HolderRunsCondition() const = 0;
  // An SQL condition on a row's holder columns: true when this connection's process
  // (file) or session (server) is the row's holder.
  virtual const char* HolderIsSelfCondition() const = 0;
  // The holder values this connection records for process `pid`.
  virtual HolderValues Holder(int64_t pid) const = 0;

  // The format marker kept in meta, distinct per layout.
  virtual const char* FormatMarker() const = 0;
  // Where the users database is, for messages: the file, or the server (no password).
  virtual std::string Location() const = 0;
  virtual bool OnServer() const = 0;

  // The last failure of this connection and the store's own text for it.
  virtual SqlFailure LastFailure() const = 0;
  virtual std::string LastMessage() const = 0;
};

// A connection, or why there is none.
struct StoreOpening {
  std::unique_ptr<SqlConnection> connection;  // null when the store cannot be used
  SqlFailure failure = SqlFailure::kNone;
  std::string message;  // the store's own text for the failure
};

}  // namespace users
