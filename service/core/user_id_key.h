#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The per-installation secret that keys the registry's in-memory check of a
// name and password (see users::user::credential). It must not let two
// different name/password pairs match each other, so it is a keyed hash of
// the length-prefixed pair rather than a plain hash of the concatenation.
// User ids do not come from it: they are random and kept in the state file.
class user_id_key {
 public:
  static constexpr std::size_t secretSize = 32;
  using digest_t = std::array<unsigned char, 32>;

  explicit user_id_key(std::vector<unsigned char> secret);

  // Reads the key from `file`, creating it (owner-only, random) on first use.
  // A file that exists but holds no valid key is an error, not replaced
  // silently.
  static user_id_key loadOrCreate(const std::string& file);

  // HMAC-SHA-256 over len(name) ‖ name ‖ len(password) ‖ password, the
  // lengths as 8-byte little-endian counts.
  digest_t digest(const std::string& name, const std::string& password) const;

 private:
  std::vector<unsigned char> secret_;
};
