#include "service/tables/file_types.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// One row per file type: the short name the answers write, the display name of an
// output type, and the lower-case names a request may give for it ("" for none).
struct file_type_row {
  file_type type;
  std::string_view shortName;
  std::string_view outputName;
  std::array<std::string_view, 4> readNames;
};

constexpr file_type_row fileTypeRows[] = {
    {fileTypeMonoWav, "WAV", "mono channel WAV", {"mono channel wav", "wav"}},
    {fileTypeMultiWav,
     "multi_wav",
     "multi channel WAV",
     {"multi_wav_smpte", "multi channel wav", "multi_wav", "multi_wav_itu"}},
    {fileTypeDualMultiWav, "dual_mc_wav", "", {"dual_mc_wav"}},
    {fileTypeVpm, "VPM", "VPM", {"vpm"}},
    {fileTypeAdm, "ADM", "ADM", {"adm"}},
    {fileTypeNonAudio, "", "", {}},
    {fileTypeFlac, "FLAC", "FLAC", {"flac"}},
    {fileTypeV3ds, "v3ds", "", {"v3ds"}},
    {fileTypeMp4, "mp4", "", {"mp4"}},
    {fileTypeWavFlac, "", "WAV+FLAC", {"wav+flac"}},
    {fileTypeMultiWavHeader, "", "", {"mwav_hdr"}},
    {fileTypeEmbedded, "embedded", "", {"embedded"}},
    {fileTypeM4a, "mp4a", "", {"m4a", "mp4a"}},
    {fileTypeToc, "Master TOC", "", {"master toc", "toc"}},
    {fileTypeFragmented, "HLS", "", {"frag", "hls"}},
    {fileTypeVideo, "video", "", {"video"}},
    {fileTypeImage, "image", "", {"image"}},
    {fileTypeUnknown, "unknown", "", {}},
};

// The rows run in the order of the codes, one per code, 17 left out: the
// name of a code is its row's.
constexpr bool rowsFollowTheCodes() {
  std::int32_t expected = 0;
  for (const file_type_row& row : fileTypeRows) {
    if (expected == 17) ++expected;
    if (fileTypeNumber(row.type) != expected++) return false;
  }
  return expected == fileTypeNumber(fileTypeUnknown) + 1;
}
static_assert(rowsFollowTheCodes());

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

IdTextMap namesOf(std::string_view file_type_row::*column) {
  IdTextMap names;
  for (const file_type_row& row : fileTypeRows)
    if (!(row.*column).empty()) names.emplace(fileTypeNumber(row.type), std::string(row.*column));
  return names;
}

}  // namespace

file_type fileTypeFromName(const std::string& name) {
  const std::string lower = lowerCase(name);
  if (lower.empty()) return fileTypeUnknown;
  for (const file_type_row& row : fileTypeRows)
    if (std::find(row.readNames.begin(), row.readNames.end(), lower) != row.readNames.end()) return row.type;
  return fileTypeUnknown;
}

IdTextMap fileTypeShortNames() { return namesOf(&file_type_row::shortName); }

std::string fileTypeShortName(file_type type) {
  for (const file_type_row& row : fileTypeRows)
    if (row.type == type) return std::string(row.shortName);
  return {};
}

IdTextMap fileTypeOutputNames() { return namesOf(&file_type_row::outputName); }
