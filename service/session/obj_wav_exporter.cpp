#include "service/session/obj_wav_exporter.h"

#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

using order = std::vector<std::int32_t>;

struct order_row {
  std::int32_t minCount, maxCount;
  std::int32_t layout;  // -1 any
  order plain, smpte;   // smpte empty: the same as plain
};

const std::vector<order_row>& orderRows() {
  // Built once, on first use (thread-safe static initialisation).
  static const std::vector<order_row> rows = {
      {0, 3, -1, {0, 2, 8}, {}},
      {4, 4, -1, {0, 2, 3, 4}, {0, 2, 1, 3, 4}},
      {5, 5, -1, {0, 2, 1, 3, 4}, {}},
      {6, 6, 12, {0, 2, 3, 4, 9, 11}, {}},
      {6, 6, -1, {0, 2, 1, 8, 3, 4}, {}},
      {7, 7, -1, {0, 2, 1, 5, 7, 3, 4}, {0, 2, 1, 3, 4, 5, 7}},
      {8, 8, 13, {0, 2, 3, 4, 9, 11, 12, 13}, {}},
      {8, 8, 20, {0, 2, 1, 8, 3, 4, 27, 28}, {}},
      {8, 8, -1, {0, 2, 1, 8, 5, 7, 3, 4}, {0, 2, 1, 8, 3, 4, 5, 7}},
      {9, 9, -1, {0, 2, 1, 3, 4, 9, 11, 12, 13}, {}},
      {10, 10, 19, {0, 2, 1, 8, 5, 7, 3, 4, 27, 28}, {}},
      {10, 10, 36, {0, 2, 1, 3, 4, 17, 9, 11, 12, 13}, {0, 2, 1, 3, 4, 9, 11, 12, 13, 17}},
      {10, 10, -1, {0, 2, 1, 8, 3, 4, 9, 11, 12, 13}, {}},
      {11, 11, 15, {0, 2, 1, 8, 3, 4, 17, 9, 11, 12, 13}, {0, 2, 1, 8, 3, 4, 9, 11, 12, 13, 17}},
      {11, 11, 37, {0, 2, 1, 3, 4, 17, 9, 10, 11, 12, 13}, {0, 2, 1, 3, 4, 9, 11, 12, 13, 10, 17}},
      {11, 11, -1, {0, 2, 1, 5, 7, 3, 4, 9, 11, 12, 13}, {0, 2, 1, 3, 4, 5, 7, 9, 11, 12, 13}},
      {12, 12, 16, {0, 2, 1, 8, 3, 4, 17, 9, 10, 11, 12, 13}, {0, 2, 1, 8, 3, 4, 9, 11, 12, 13, 10, 17}},
      {12, 12, 24, {0, 1, 2, 23, 24, 3, 4, 5, 7, 8, 27, 28}, {}},
      {12, 12, -1, {0, 2, 1, 8, 5, 7, 3, 4, 9, 11, 12, 13}, {0, 2, 1, 8, 3, 4, 5, 7, 9, 11, 12, 13}},
      {13, 13, -1, {0, 2, 1, 5, 7, 3, 4, 17, 9, 10, 11, 12, 13}, {0, 2, 1, 3, 4, 5, 7, 9, 11, 12, 13, 10, 17}},
      {14, 14, 21, {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 27, 28, 12, 13}, {}},
      {14, 14, 23, {0, 1, 2, 23, 24, 3, 4, 5, 7, 8, 9, 11, 12, 13}, {}},
      {14, 14, -1, {0, 2, 1, 8, 5, 7, 3, 4, 17, 9, 10, 11, 12, 13}, {0, 2, 1, 8, 3, 4, 5, 7, 9, 11, 12, 13, 10, 17}},
      {15, 1 << 30, -1, {0, 1, 2, 23, 24, 3, 4, 5, 7, 8, 9, 11, 27, 28, 12, 13}, {}},
  };
  return rows;
}

// WAV speaker masks (bit n-1 for channel type n: 1 L, 2 R, 3 C, 4 LFE, 5 Ls,
// 6 Rs, 10/11 side pair, 12 top middle, 13-15 top front, 16/18 top rear).
constexpr std::uint32_t kNine = 0x2d037;  // L R C Ls Rs, top front and rear pairs

// The mask of a layout's multichannel file; none when the WAV form has no
// set for it.
std::optional<std::uint32_t> layoutMask(std::int32_t count, std::int32_t layout) {
  if (layout == 13) return 0x2d033;
  switch (count) {
    case 2:
      return 0x3;
    case 3:
      return 0xb;
    case 4:
      return 0x107;
    case 5:
      return 0x37;
    case 6:
      return layout == 12 ? 0x5033 : 0x3f;
    case 7:
      return 0x637;
    case 8:
      return 0x63f;
    case 9:
      return kNine;
    case 10:
      if (layout == 19) return std::nullopt;  // 7.1.2 has no WAV speaker set
      return layout == 36 ? kNine | 0x800 : kNine | 0x8;
    case 11:
      return layout == 15 ? kNine | 0x808 : layout == 37 ? kNine | 0x2800 : kNine | 0x600;
    case 12:
      return layout == 16 ? kNine | 0x2808 : kNine | 0x608;
    case 13:
      return kNine | 0x2e00;
    case 14:
      return kNine | 0x2e08;
    default:
      return std::nullopt;
  }
}

// The speaker set of a file made from its channel count alone.
std::uint32_t countMask(std::int32_t count) {
  static const std::uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3f, 0xf7, 0xff};
  return count >= 0 && count <= 8 ? masks[count] : 0;  // more channels: discrete
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

const std::vector<std::int32_t>& wavChannelOrderTable(std::int32_t channelCount, std::int32_t layoutId,
                                                      bool smpteOrder) {
  for (const order_row& row : orderRows()) {
    if (channelCount < row.minCount || channelCount > row.maxCount) continue;
    if (row.layout >= 0 && row.layout != layoutId) continue;
    return smpteOrder && !row.smpte.empty() ? row.smpte : row.plain;
  }
  return orderRows().front().plain;
}

std::string exportChannelLabel(std::int32_t channelId, bool lssLabels) {
  switch (channelId) {
    case 3:
      return lssLabels ? "Lss" : "Ls";
    case 4:
      return lssLabels ? "Rss" : "Rs";
    case 5:
      return lssLabels ? "Lsr" : "Lb";
    case 7:
      return lssLabels ? "Rsr" : "Rb";
    default:
      break;
  }
  static const char* const labels[] = {"L",  "C",   "R",   "",    "",    "",    "CS",  "",   "LFE", "HL",   "HC",
                                       "HR", "HLs", "HRs", "HLb", "HCS", "HRb", "T",   "BL", "BC",  "BR",   "LC",
                                       "RC", "Lw",  "Rw",  "",    "",    "Lts", "Rts", "",   "",    "LFE1", "LFE2"};
  if (channelId < 0 || channelId >= static_cast<std::int32_t>(std::size(labels))) return {};
  return labels[channelId];
}

ObjWavExporter::ObjWavExporter(std::string exporterName) : name(std::move(exporterName)) {}

ObjWavExporter::~ObjWavExporter() { stopExport(); }

std::int32_t ObjWavExporter::startExport(float rate, std::int32_t layout) {
  sampleRate = static_cast<std::int32_t>(rate);
  layoutId = layout;
  const std::int32_t count = getLayoutNrChannels(layout);
  if (count <= 0) return -1;
  if (channelOrder.empty()) {
    for (std::int32_t j = 0; j < count; ++j) {
      const ChannelInfo* channel = findLayoutChannelAt(layout, j);
      channelOrder.push_back(channel == nullptr ? -1 : channel->channelId);
    }
  }

  const std::string folder = subFolder.empty() ? exportFolder : joinPath(exportFolder, subFolder);
  std::error_code error;
  if (folder.empty() ||
      (!std::filesystem::is_directory(folder, error) &&
       (std::filesystem::create_directories(folder, error), !std::filesystem::is_directory(folder, error))))
    return -3;
  outputPath = folder;

  if (!writers_.empty()) {
    std::printf("\nObjWav Exporter : export started");
    std::fflush(stdout);
    return 0;
  }
  const auto entryAt = [this](std::int32_t j) {
    return j < static_cast<std::int32_t>(channelOrder.size()) ? channelOrder[static_cast<std::size_t>(j)] : -1;
  };

  if (multiChannel && count >= 2) {
    const std::string path = joinPath(folder, fileBaseName + ".wav");
    const bool countOnly = smpteOrder || (layout >= 21 && layout <= 24) || (layout != 13 && count >= 15);
    const std::optional<std::uint32_t> mask =
        countOnly ? std::optional<std::uint32_t>(countMask(count)) : layoutMask(count, layout);
    auto writer = std::make_unique<wav_file_writer>();
    if (!mask) {
      // Fails before any file is made, as no writer takes the set.
      std::printf("\nObjWav Exporter Could not start export: can't create audio file writer for %s \n ", path.c_str());
      std::fflush(stdout);
      return -2;
    }
    if (!writer->open(path, sampleRate, count, *mask)) {
      std::printf("\nObjWav Exporter Could not start export: can't create Outputstream for %s \n ", path.c_str());
      std::fflush(stdout);
      return -1;
    }
    const std::vector<std::int32_t>& fileOrder = wavChannelOrderTable(count, layout, smpteOrder);
    filePositions.assign(static_cast<std::size_t>(count), -1);
    for (std::int32_t j = 0; j < count; ++j) {
      const auto found = std::find(fileOrder.begin(), fileOrder.end(), entryAt(j));
      if (found == fileOrder.end()) {
        std::printf("\nObjWav Exporter Could not start export: Mixlayout %d NOT supported \n ", layout);
        std::fflush(stdout);
        writer->close();
        std::filesystem::remove(path, error);
        filePositions.clear();
        return -3;
      }
      filePositions[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(found - fileOrder.begin());
    }
    writers_.push_back(std::move(writer));
  } else {
    for (std::int32_t l = 0; l < count; ++l) {
      std::string label = exportChannelLabel(entryAt(l), lssLabels);
      if (entryAt(l) < 0 || label.empty()) label = std::to_string(l);
      const std::string file = count >= 2 ? fileBaseName + channelSeparator + label : fileBaseName;
      const std::string path = joinPath(folder, file + ".wav");
      auto writer = std::make_unique<wav_file_writer>();
      if (!writer->open(path, sampleRate, 1, countMask(1))) {
        std::printf("\nObjWav Exporter Could not start export: can't create Outputstream for %s \n ", path.c_str());
        std::fflush(stdout);
        return -1;
      }
      writers_.push_back(std::move(writer));
    }
  }
  std::printf("\nObjWav Exporter : export started");
  std::fflush(stdout);
  return 0;
}

std::int32_t ObjWavExporter::executeFrame(const float* const* channels, std::int32_t channelCount,
                                          std::int32_t sampleCount) {
  if (channels == nullptr) {
    std::printf("\nObjWav Exporter ***  executeFrame: zero pBedAudioChannels ***");
    std::fflush(stdout);
    return -2;
  }
  if (sampleCount > 0 && silence_.size() < static_cast<std::size_t>(sampleCount))
    silence_.resize(static_cast<std::size_t>(sampleCount), 0.0f);
  if (multiChannel && channelCount >= 2) {
    if (filePositions.empty() || writers_.empty()) return -2;
    wav_file_writer& writer = *writers_.front();
    const std::int32_t fileChannels = writer.channelCount();
    framePointers_.assign(static_cast<std::size_t>(fileChannels), nullptr);
    for (std::int32_t i = 0; i < channelCount && i < static_cast<std::int32_t>(filePositions.size()); ++i) {
      const std::int32_t p = filePositions[static_cast<std::size_t>(i)];
      if (p >= 0 && p < fileChannels)
        framePointers_[static_cast<std::size_t>(p)] = channels[i] != nullptr ? channels[i] : silence_.data();
    }
    if (std::find(framePointers_.begin(), framePointers_.end(), nullptr) != framePointers_.end()) return -1;
    return writer.write(framePointers_.data(), sampleCount) ? 0 : -3;
  }
  for (std::size_t k = 0; k < writers_.size() && static_cast<std::int32_t>(k) < channelCount; ++k) {
    const float* channel = channels[k] != nullptr ? channels[k] : silence_.data();
    if (!writers_[k]->write(&channel, sampleCount)) return -3;
  }
  return 0;
}

std::int32_t ObjWavExporter::stopExport() {
  if (writers_.empty()) return 0;
  bool ok = true;
  for (auto& writer : writers_) ok = writer->close() && ok;
  writers_.clear();
  std::printf("\nObjWav Export stopped : %s", exportFolder.c_str());
  std::fflush(stdout);
  return ok ? 0 : -3;
}

std::string ObjWavExporter::getOutputFileName() const {
  return writers_.size() == 1 ? writers_.front()->path() : std::string();
}

void ObjWavExporter::getOutputFileNames(std::vector<ExportFileEntry>& list) const {
  list.clear();
  if (multiChannel) {
    if (!writers_.empty()) list.push_back({writers_.front()->path(), 0, -1});
    return;
  }
  for (std::size_t k = 0; k < writers_.size(); ++k)
    list.push_back({writers_[k]->path(), 0, k < channelOrder.size() ? channelOrder[k] : -1});
}
