// The users database on a PostgreSQL server: the server store of the SQL seam, for
// offices whose workstations share one archive. The tables are those of the file (same
// names and columns) in the first schema of the connection's search_path, created on
// first use; a holder is a server session, alive while that session holds its
// session-level advisory lock, so a workstation that dies releases what it held.
// The layout and the liveness rule are in doc/users-database.md.
#pragma once

#include <string>

#include "users/sql_connection.h"

namespace users {

// Connects to the server named by `conninfo` (a libpq connection string or URI without
// a password), creates the tables when the schema lacks them (one process at a time)
// and takes this connection's session lock. On failure the connection is null and
// failure/message say why; the message never holds a password.
StoreOpening OpenServerStore(const std::string& conninfo, int busy_timeout_ms);

}  // namespace users
