#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

constexpr std::pair<std::string_view, int> encTypeNames[] = {
    {"vimo-zu", encTypeZu},
    {"zu", encTypeZu},
    {"convert", encTypeConvert},
    {"inp", encTypeConvert},
    {"meta", encTypeMeta},
    {"vhp", encTypeHeadphone},
    {"vimo-headphone", encTypeHeadphone},
    {"vimo-headphones", encTypeHeadphone},
};

constexpr std::pair<std::string_view, int> fileTypeNames[] = {
    {"mono channel wav", fileTypeMonoWav},
    {"wav", fileTypeMonoWav},
    {"multi_wav_smpte", fileTypeMultiWav},
    {"multi channel wav", fileTypeMultiWav},
    {"multi_wav", fileTypeMultiWav},
    {"multi_wav_itu", fileTypeMultiWav},
    {"dual_mc_wav", fileTypeDualMultiWav},
    {"vpm", fileTypeVpm},
    {"adm", fileTypeAdm},
    {"flac", fileTypeFlac},
    {"v3ds", fileTypeV3ds},
    {"mp4", fileTypeMp4},
    {"wav+flac", fileTypeWavFlac},
    {"mwav_hdr", fileTypeMultiWavHeader},
    {"embedded", fileTypeEmbedded},
    {"m4a", fileTypeM4a},
    {"mp4a", fileTypeM4a},
    {"master toc", fileTypeToc},
    {"toc", fileTypeToc},
    {"frag", fileTypeFragmented},
    {"hls", fileTypeFragmented},
    {"video", fileTypeVideo},
    {"image", fileTypeImage},
};

}  // namespace

std::string encTypeName(int encType) {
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

int encTypeFromName(const std::string& name) {
  const std::string lower = lowerCase(name);
  for (const auto& [text, type] : encTypeNames)
    if (lower == text) return type;
  return encTypeVimoCodec;
}

int fileTypeFromName(const std::string& name) {
  const std::string lower = lowerCase(name);
  for (const auto& [text, type] : fileTypeNames)
    if (lower == text) return type;
  return fileTypeUnknown;
}
