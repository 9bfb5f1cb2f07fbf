// The program's password hashing: libsodium's crypto_pwhash_str (Argon2id, salted,
// self-describing "$argon2id$..." texts). The users database keeps nothing else.
#pragma once

#include "users/user_management_db.h"

namespace users {

// The process-wide hasher. Hashing answers nothing when libsodium cannot start.
const users::SecretHasher& PasswordHasher();

}  // namespace users
