// Block reading of mono, dual and multichannel WAV sets in layout order.
#include "service/core/log_text.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Whether the path names a file that is no folder, and what the stat found
// of it. Asked before every block a pass reads: one stat, where a juce::File
// made a String of the path, normalised it and asked twice (exists, then is
// it a folder). The stat also tells the file's reader whether the file it
// reads still holds the block, so that the block may come from the bytes
// it read ahead.
bool existsAsFile(const std::string& path, file_state& seen) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  seen.device = static_cast<std::uint64_t>(status.st_dev);
  seen.inode = static_cast<std::uint64_t>(status.st_ino);
  seen.bytes = static_cast<std::int64_t>(status.st_size);
  seen.written = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

// Routes for `channels` file channels, every one unrouted.
std::int32_t** clearedRoutes(std::vector<std::int32_t*>& routes, int channels) {
  routes.assign(static_cast<std::size_t>(std::max(channels, 0)), nullptr);
  return routes.data();
}

// Opens the file and caches the result (a reader, or null for a file that
// is neither ".wav" nor ".flac"); a file that cannot be opened is not cached.
// A FLAC medium is taken in like a multichannel WAV, so its blocks must read
// too: without its reader every session of a FLAC source failed.
// `before`: the stat of the path just made. The reader is told the file when
// a second stat, once the file is open, finds the same one: a file put in
// its place between the two is not taken for the one it reads.
juce::AudioFormatReader* openIntoCache(file_reader_cache& cache, const std::string& path, const file_state& before) {
  const juce::File file(juce::String::fromUTF8(path.c_str()));
  auto stream = std::make_unique<juce::FileInputStream>(file);
  if (!stream->openedOk()) return nullptr;
  auto& slot = cache[path];
  slot = createAudioReader(file, std::move(stream));
  if (file_state after;
      slot && existsAsFile(path, after) && after.device == before.device && after.inode == before.inode)
    noteReaderFile(slot.get(), before);
  return slot.get();
}

// Reports an inconsistent dual set.
int dualSetFault(const char* text, int code) {
  std::printf("%s", text);
  std::fflush(stdout);
  return code;
}

// Reads a block of one file of the set through readAudioChannels, failing
// (1) where the file does not hold the medium's samples: a file cut short
// after its intake or while it is read, a stream that cannot be decoded
// there. Either would otherwise read as silence. Says which file and where,
// in the log and in the cache's read error.
int readHeld(juce::AudioFormatReader* reader, const enc_file& file, const file_state& seen, std::int64_t mediumLength,
             int channels, std::int64_t start, int count, std::int32_t* const* routes, bool wantFloat,
             file_reader_cache& cache) {
  // The file's name is made for a message only: a read per block allocates nothing.
  const auto name = [&file] { return file.path.substr(file.path.find_last_of('/') + 1); };
  if (reader != nullptr && start < mediumLength &&
      std::min<std::int64_t>(start + count, mediumLength) > reader->lengthInSamples) {
    const auto missing = static_cast<long long>(std::max<std::int64_t>(start, reader->lengthInSamples));
    std::printf("\nvse_server : read error : %s holds %lld samples, the medium %lld : samples from %lld are missing",
                logText(file.path, logPathBytes).c_str(), static_cast<long long>(reader->lengthInSamples),
                static_cast<long long>(mediumLength), missing);
    std::fflush(stdout);
    cache.readError = name() + " holds " + std::to_string(reader->lengthInSamples) + " samples of the medium's " +
                      std::to_string(mediumLength) + ": samples from " + std::to_string(missing) + " are missing";
    return 1;
  }
  const int result = readAudioChannels(reader, channels, start, count, routes, wantFloat, &seen);
  if (result == 1 && reader != nullptr) {
    std::printf("\nvse_server : read error : %s : samples %lld to %lld cannot be read",
                logText(file.path, logPathBytes).c_str(), static_cast<long long>(start),
                static_cast<long long>(start + count - 1));
    std::fflush(stdout);
    cache.readError = "samples " + std::to_string(start) + " to " + std::to_string(start + count - 1) + " of " +
                      name() + " cannot be read";
  }
  return result;
}

// Reports a read that would route no file channel to any layout position:
// the block would be silence that no file holds (maps never built, say).
int unroutedFault(std::int32_t mediaId) {
  std::printf("\nvse_server : media %d : no file channel is routed to a layout position", mediaId);
  std::fflush(stdout);
  return -11;
}

}  // namespace

juce::AudioFormatReader* openFileSetReader(file_reader_cache& cache, const enc_file& file) {
  file_state seen;
  return openFileSetReader(cache, file, seen);
}

juce::AudioFormatReader* openFileSetReader(file_reader_cache& cache, const enc_file& file, file_state& seen) {
  if (!existsAsFile(file.path, seen)) {
    std::printf("\nvse_server : multi-wav file does not exist (any longer) : %s",
                logText(file.path, logPathBytes).c_str());
    std::fflush(stdout);
    return nullptr;
  }
  if (const auto found = cache.find(file.path); found != cache.end()) return found->second.get();
  return openIntoCache(cache, file.path, seen);
}

int enc_source_media_element::readFileSamples(int count, std::int64_t start, std::int32_t* const* buffers,
                                              file_reader_cache& cache, int channelLimit, bool wantFloat) {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  const int channels = std::max(1, getLayoutNrChannels(layout));
  const int positions = channelLimit > 0 && channelLimit < channels ? channelLimit : channels;
  const auto buffer = [buffers](int position) { return buffers == nullptr ? nullptr : buffers[position]; };

  if (fileType == fileTypeAdm) return -1;

  if (fileType == fileTypeDualMultiWav) {
    if (files.size() < 2) return -2;
    const enc_file* low = nullptr;
    const enc_file* high = nullptr;
    for (const auto& file : files) {
      if (file->nrChannels <= 1 || file->channel < 0) continue;
      if (file->channel == dualLowFile) {
        if (low != nullptr) return dualSetFault("\nvse_server : dual multi-wav : > 1 Low file !!! ", -3);
        low = file.get();
      } else {
        if (high != nullptr) return dualSetFault("\nvse_server : dual multi-wav : > 1 High file !!! ", -4);
        high = file.get();
      }
    }
    if (low == nullptr) return dualSetFault("\nvse_server : dual multi-wav : missing low file ", -5);
    if (high == nullptr) return dualSetFault("\nvse_server : dual multi-wav : missing high file ", -6);
    if (positions != low->nrChannels + high->nrChannels)
      return dualSetFault("\nvse_server : dual multi-wav : low + high nr chan DIFF from total nr chan ", -7);
    // The layout gives each file its share of the channels: a low file of
    // another count would lose channels and leave speakers silent.
    if (low->nrChannels != dualLowFileShare(channels, layout))
      return dualSetFault("\nvse_server : dual multi-wav : low file nr chan DIFF from the layout's low share ", -7);
    file_state lowSeen;
    juce::AudioFormatReader* lowReader = openFileSetReader(cache, *low, lowSeen);
    if (lowReader == nullptr) return -8;
    file_state highSeen;
    juce::AudioFormatReader* highReader = openFileSetReader(cache, *high, highSeen);
    if (highReader == nullptr) return -9;

    // Route each layout position straight into its file channel.
    std::int32_t** lowRoute = clearedRoutes(cache.routes, low->nrChannels);
    std::int32_t** highRoute = clearedRoutes(cache.highRoutes, high->nrChannels);
    const auto lowCount = static_cast<std::size_t>(std::max(low->nrChannels, 0));
    const auto highCount = static_cast<std::size_t>(std::max(high->nrChannels, 0));
    int routed = 0;
    for (int position = 0; position < positions && static_cast<std::size_t>(position) < layoutLabels.size();
         ++position) {
      const std::int32_t label = layoutLabels[static_cast<std::size_t>(position)];
      if (const auto found = lowChannels.find(label); found != lowChannels.end() && found->second >= 0) {
        if (static_cast<std::size_t>(found->second) < lowCount) {
          lowRoute[static_cast<std::size_t>(found->second)] = buffer(position);
          ++routed;
        }
      } else if (const auto inHigh = highChannels.find(label); inHigh != highChannels.end() && inHigh->second >= 0 &&
                                                               static_cast<std::size_t>(inHigh->second) < highCount) {
        highRoute[static_cast<std::size_t>(inHigh->second)] = buffer(position);
        ++routed;
      }
    }
    if (routed == 0 && buffers != nullptr) return unroutedFault(id);
    const int result =
        readHeld(lowReader, *low, lowSeen, length, low->nrChannels, start, count, lowRoute, wantFloat, cache);
    if (result != 0) return result;
    return readHeld(highReader, *high, highSeen, length, high->nrChannels, start, count, highRoute, wantFloat, cache);
  }

  if (multiChannelFile) {
    if (files.empty()) return -1;
    file_state seen;
    juce::AudioFormatReader* reader = openFileSetReader(cache, *files.front(), seen);
    if (reader == nullptr) return -1;
    const int fileChannels = static_cast<int>(reader->numChannels);
    std::int32_t** route = clearedRoutes(cache.routes, fileChannels);
    int routed = 0;
    for (int position = 0; position < positions && static_cast<std::size_t>(position) < positionFileChannels.size();
         ++position) {
      const std::int32_t fileChannel = positionFileChannels[static_cast<std::size_t>(position)];
      if (fileChannel >= 0 && fileChannel < fileChannels) {
        route[static_cast<std::size_t>(fileChannel)] = buffer(position);
        ++routed;
      }
    }
    if (routed == 0 && buffers != nullptr) return unroutedFault(id);
    return readHeld(reader, *files.front(), seen, length, fileChannels, start, count, route, wantFloat, cache);
  }

  // Mono set: each layout position from the file that carries its label; a
  // single position is the first file, whatever labels the layout has.
  int routed = 0;
  for (int position = 0;
       position < positions && (positions < 2 || static_cast<std::size_t>(position) < layoutLabels.size());
       ++position) {
    std::int32_t* out = buffer(position);
    if (out == nullptr) continue;
    const enc_file* file = nullptr;
    if (positions < 2) {
      if (files.empty()) return 1;
      file = files.front().get();
    } else {
      const std::int32_t label = layoutLabels[static_cast<std::size_t>(position)];
      // The labels name 22.2's first LFE "LFE", which reads as the LFE of
      // every other layout: in a layout without that one, a file labelled
      // so carries the first LFE.
      const std::int32_t alsoLabel =
          channelAt(label) == channelLfe1 && layoutPositions.count(channelNumber(channelLfe)) == 0
              ? channelNumber(channelLfe)
              : label;
      for (const auto& candidate : files)
        if (candidate->channel == label) {
          file = candidate.get();
          break;
        }
      if (file == nullptr)
        for (const auto& candidate : files)
          if (candidate->channel == alsoLabel) {
            file = candidate.get();
            break;
          }
    }
    if (file == nullptr) {
      if (count > 0) std::memset(out, 0, static_cast<std::size_t>(count) * sizeof(std::int32_t));
      continue;
    }
    file_state seen;
    if (!existsAsFile(file->path, seen)) {
      std::printf("\nvse_server : mono wav file does not exist (any longer) : %s",
                  logText(file->path, logPathBytes).c_str());
      std::fflush(stdout);
      return -10;
    }
    juce::AudioFormatReader* reader = nullptr;
    if (const auto found = cache.find(file->path); found != cache.end())
      reader = found->second.get();
    else
      reader = openIntoCache(cache, file->path, seen);
    if (const int result = readHeld(reader, *file, seen, length, 1, start, count, &out, wantFloat, cache); result != 0)
      return result;
    ++routed;
  }
  if (routed == 0 && buffers != nullptr) return unroutedFault(id);
  return 0;
}
