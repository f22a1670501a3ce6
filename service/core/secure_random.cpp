/*
 * Draws random bytes from OpenSSL and writes bytes as hex; secureRandomHex chains the two, so a
 * failed draw throws before any text is made.
 */
#include "service/core/secure_random.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

std::vector<unsigned char> secureRandomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // RAND_bytes takes an int, so a larger count throws instead of being narrowed.
  if (count > static_cast<std::size_t>(INT_MAX) ||
      (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1))
    throw std::runtime_error("secure random source failed");
  return bytes;
}

std::string toHex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: 0x0a gives "0a".
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 0x0f]);
  }
  return text;
}

std::string secureRandomHex(std::size_t byteCount) {
  const auto bytes = secureRandomBytes(byteCount);
  return toHex(bytes.data(), bytes.size());
}
