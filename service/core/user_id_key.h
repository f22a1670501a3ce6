#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The per-installation secret from which user ids are derived. A user id must
// stay the same for the same name and password across restarts (the stored
// state is keyed by it), but must not reveal the password and must not let two
// different name/password pairs share an account, so it is a keyed hash of the
// length-prefixed pair rather than a plain hash of the concatenation.
class user_id_key {
 public:
  static constexpr std::size_t secretSize = 32;
  using digest_t = std::array<unsigned char, 32>;

  explicit user_id_key(std::vector<unsigned char> secret);

  // Reads the key from `file`, creating it (owner-only, random) on first use.
  // A file that exists but holds no valid key is an error: a new key would
  // silently give every user a new id.
  static user_id_key loadOrCreate(const std::string& file);

  // HMAC-SHA-256 over len(name) ‖ name ‖ len(password) ‖ password, the
  // lengths as 8-byte little-endian counts.
  digest_t digest(const std::string& name, const std::string& password) const;

  // 63 bits of the digest; never 0 (no user) and never 1 (the initial account).
  static std::int64_t idFromDigest(const digest_t& digest);

  std::int64_t idOf(const std::string& name, const std::string& password) const {
    return idFromDigest(digest(name, password));
  }

 private:
  std::vector<unsigned char> secret_;
};
