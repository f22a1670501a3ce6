/*
 * Loads or creates the installation key and computes keyed digests of name and password pairs with
 * it. loadOrCreate turns the file's hex text into bytes and hands them to the constructor, which
 * insists on 32 of them, so digest can rely on the size.
 */
#include "service/core/user_id_key.h"

#include "service/core/private_files.h"
#include "service/core/secure_random.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <filesystem>
#include <stdexcept>

namespace {

// The prefix keeps pairs apart: "ab" with "c" and "a" with "bc" join to the same text but carry
// different lengths. A length of 300 is written as 2c 01 and six zero bytes.
void appendLengthPrefixed(std::string& out, const std::string& text) {
  std::uint64_t length = text.size();
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>(length & 0xff));
    length >>= 8;
  }
  out += text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

user_id_key::user_id_key(std::vector<unsigned char> secret) : secret_(std::move(secret)) {
  if (secret_.size() != secretSize) throw std::invalid_argument("user id key must be 32 bytes");
}

user_id_key user_id_key::loadOrCreate(const std::string& file) {
  ensurePrivateFolder(std::filesystem::path(file).parent_path().string());
  const std::string text = readOrCreatePrivateFile(file, [] { return secureRandomHex(secretSize) + "\n"; });

  std::vector<unsigned char> secret;
  // Kept outside the loop so that the check below starts where parsing stopped.
  std::size_t i = 0;
  for (; i + 1 < text.size() && secret.size() < secretSize; i += 2) {
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    secret.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  // With 64 digits and a newline, i is 64 and only the newline is left; a 65th digit would be
  // found here and the file refused.
  const bool onlyLineEndLeft = text.find_first_not_of("\r\n", i) == std::string::npos;
  if (secret.size() != secretSize || !onlyLineEndLeft)
    throw std::runtime_error("installation key file " + file +
                             " is damaged; restore it from a backup or remove it (a new key is then made)");
  return user_id_key(std::move(secret));
}

user_id_key::digest_t user_id_key::digest(const std::string& name, const std::string& password) const {
  std::string message;
  // 16 is the room for the two 8-byte lengths.
  message.reserve(16 + name.size() + password.size());
  appendLengthPrefixed(message, name);
  appendLengthPrefixed(message, password);

  digest_t out{};
  unsigned int outLength = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &outLength) ||
      outLength != out.size())
    throw std::runtime_error("HMAC-SHA-256 failed");
  return out;
}
