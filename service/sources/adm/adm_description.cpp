#include "service/sources/adm/adm_description.h"

#include <cstddef>

std::uint32_t admIdNumber(std::string_view id) {
  const std::string_view tail = id.size() > 4 ? id.substr(id.size() - 4) : id;
  std::uint32_t number = 0;
  for (const char c : tail) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      break;
    number = number * 16 + digit;
  }
  return number;
}

std::int32_t packLanguageCode(std::string_view language) {
  std::uint32_t packed = 0;
  for (std::size_t i = 0; i < 3 && i < language.size(); ++i)
    packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(language[i])) << (8 * i);
  return static_cast<std::int32_t>(packed);
}

std::int32_t languageInteger(std::string_view language) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && i < language.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(language[i])) << (8 * i);
  return static_cast<std::int32_t>(value);
}
