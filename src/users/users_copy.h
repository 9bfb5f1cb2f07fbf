// Moving the users database between its two stores (the SQLite file UTENTI.DB and a
// PostgreSQL server), so that an office that moves its record files to a server, or
// back, keeps its users: `datmove-tool store copy` calls it after the record files.
// What is copied and what is not: doc/users-database.md, "Copying between the stores".
#pragma once

#include <cstdint>
#include <string>

#include "users/sql_connection.h"

namespace users {

enum class UsersCopyResult {
  kCopied,
  kNoSource,      // the source store holds no users database: nothing copied
  kTargetExists,  // the target holds a users database and `replace` was not given
  kTargetInUse,   // the target's users database has live running programs, locks or temporary users
  kFailed,        // see the error
};

struct UsersCopyCounts {
  int64_t users = 0;
  int64_t programs = 0;
  int64_t rights = 0;
};

// Copies the setup of the users database in `from` into `to`: the meta values but the
// format marker (each store keeps its own), the access code and every permanent user's
// password as the hashes they are stored as, the permanent users with their
// preferences, every program entry (id and file_lav included) and the permanent users'
// rights. Running programs, exclusive locks and temporary users belong to the live
// processes of the source store and are not copied. The source is read inside its
// writers' transaction (no write of another process in between); the target is written
// in one transaction, so it gets the whole copy or keeps what it had. A target that
// holds a users database is replaced only with `replace`, and not while a live holder
// has a running program, lock or temporary user in it. `error` never holds a secret.
UsersCopyResult CopyUsersDatabase(SqlConnection& from, SqlConnection& to, bool replace, UsersCopyCounts* counts,
                                  std::string* error);

// CopyUsersDatabase between the file kUsersDatabaseFileName of `folder` (Windows form or
// host path) and the server `conninfo`: to the server when `to_server`, else to the
// file. A missing source file is kNoSource; a file made for a copy that did not happen
// is removed again.
UsersCopyResult CopyUsersDatabaseBetweenStores(const std::string& folder, const std::string& conninfo, bool to_server,
                                               bool replace, UsersCopyCounts* counts, std::string* error);

}  // namespace users
