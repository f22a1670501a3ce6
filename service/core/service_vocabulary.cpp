/*
 * Translates encoder types to display names with a switch, and names back to types with a table of
 * spellings. Both directions fall back to Vimo-Codec instead of reporting an error.
 */
#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace {

std::string lowerCase(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keys must be lower case, as the name is lowered before the comparison; "Vimo-HeadPhone" is found
// as "vimo-headphone".
constexpr std::pair<std::string_view, encoder_type> encTypeNames[] = {
    {"vimo-zu", encTypeZu},
    {"zu", encTypeZu},
    {"convert", encTypeConvert},
    {"inp", encTypeConvert},
    {"meta", encTypeMeta},
    {"vhp", encTypeHeadphone},
    {"vimo-headphone", encTypeHeadphone},
    {"vimo-headphones", encTypeHeadphone},
};

}  // namespace

std::string encTypeName(encoder_type encType) {
  switch (encType) {
    case encTypeZu:
      return "Vimo-Zu";
    case encTypeConvert:
      return "Convert";
    case encTypeHeadphone:
      return "Vimo-HeadPhone";
    case encTypeMeta:
      return "Meta";
    default:
      return "Vimo-Codec";
  }
}

encoder_type encTypeFromName(const std::string& name) {
  const std::string lower = lowerCase(name);
  for (const auto& [text, type] : encTypeNames)
    if (lower == text) return type;
  return encTypeVimoCodec;
}
