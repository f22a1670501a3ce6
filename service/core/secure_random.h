#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Bytes from the system's cryptographically secure source. Throws
// std::runtime_error when the source fails: callers must never fall back to
// anything guessable.
std::vector<unsigned char> secureRandomBytes(std::size_t count);

// `byteCount` secure random bytes as lower-case hex (twice as many characters).
std::string secureRandomHex(std::size_t byteCount);

std::string toHex(const unsigned char* data, std::size_t size);
