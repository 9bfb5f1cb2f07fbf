// The users database in a SQLite file (UTENTI.DB in the users-database folder): the
// file store of the SQL seam. Holders are processes of this machine (host, boot id,
// pid, the pid's start time); the SQL functions holder_runs and holder_is_self check
// them. The layout is in doc/users-database.md.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "users/sql_connection.h"

namespace users {

enum class FileOpenMode {
  kExisting,  // opens the file as it is
  kNew,       // makes the file (and its folder) when missing
};

// Opens `file`. On failure the connection is null and failure/message say why.
StoreOpening OpenFileStore(const std::filesystem::path& file, FileOpenMode mode, int busy_timeout_ms);

// Removes a file made by OpenFileStore(kNew) whose creation did not complete.
void RemoveUnfinishedFile(const std::filesystem::path& file);

}  // namespace users
