/*
 * Implements SecretHasher over libsodium, choosing the Argon2id work limits by strength, and hands
 * out one shared instance. Each method first checks that the single sodium_init succeeded and
 * otherwise answers nullopt, false or an empty text.
 */
#include "users/secret_hasher.h"

#include <sodium.h>

namespace users {
namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

class SodiumHasher final : public users::SecretHasher {
 public:
  std::optional<std::string> Hash(const std::string& secret, Strength strength) const override {
    if (!SodiumReady()) return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (strength == Strength::kLight) {
      ops = crypto_pwhash_OPSLIMIT_MIN;
      mem = crypto_pwhash_MEMLIMIT_MIN;
    } else if (strength == Strength::kModerate) {
      // The access code is checked at every start: about a tenth of the interactive cost.
      ops = 1;
      // 8u << 20 is 8,388,608 bytes of memory with one pass.
      mem = 8u << 20;
    }
    if (crypto_pwhash_str(out, secret.data(), secret.size(), ops, mem) != 0) return std::nullopt;
    return std::string(out);
  }

  bool Verify(const std::string& hash, const std::string& secret) const override {
    // A stored text of crypto_pwhash_STRBYTES or more bytes cannot fit with its terminator in the
    // buffer size the verifier expects, so it is refused before the call.
    if (!SodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), secret.data(), secret.size()) == 0;
  }

  std::string RandomSecret() const override {
    if (!SodiumReady()) return {};
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    // Twenty-four random bytes become 48 hex digits plus the terminator, 49 chars in all; the raw
    // bytes are wiped before returning.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
  }
};

}  // namespace

const users::SecretHasher& PasswordHasher() {
  static const SodiumHasher hasher;
  return hasher;
}

}  // namespace users
