// The embedded store's space: every record file is a SQLite database at the host path
// of its Windows-form name (platform::HostPath), with its locks in the lock file beside
// it (lock_file.h).
#pragma once

#include <filesystem>
#include <memory>

#include "recman/store_space.h"

namespace recman {

// The process's space of the files.
std::shared_ptr<StoreSpace> FileSpace();

// Whether the file at `path` starts as a SQLite database does (only read, never opened
// as a database: opening an empty file would make one of it).
bool IsSqliteDatabase(const std::filesystem::path& path);

}  // namespace recman
