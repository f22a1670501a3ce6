#include "service/sources/media/channel_layout_detection.h"

#include "service/core/enc_file.h"
#include "service/core/log_text.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/tables/speaker_layouts.h"

#include <cstdio>
#include <mutex>

LayoutId defaultLayoutForChannelCount(int channelCount) {
  switch (channelCount) {
    case 1:
      return layoutMono;
    case 2:
      return layoutStereo;
    case 3:
      return layoutLcr;
    case 4:
      return layoutQuad;
    case 5:
      return layoutSurround5_0;
    case 6:
      return layoutSurround5_1;
    case 7:
      return layoutSurround7_0;
    case 8:
      return layoutVimo8_0;
    case 9:
      return layoutVimo9_0;
    case 10:
      return layoutVimo9_1;
    case 11:
      return layoutVimo10_1;
    case 12:
      return layoutVimo11_1Ext;
    case 13:
      return layoutVimo13_0Ext;
    case 14:
      return layoutVimo13_1Ext;
    case 16:
      return layout9_1_6;
    case 21:
      return layoutVimoMax20_1;
    case 23:
      return layoutVimoMax22_1;
    case 24:
      return layout22_2;
    case 27:
      return layoutVimoMax26_1;
    default:
      return kNoDefaultLayout;
  }
}

LayoutId layoutFromChannelTypes(int channelCount, const std::vector<int>& channelTypes, bool& itu) {
  // Channel-type codes that the counts below look at.
  constexpr int kLfe = 4;
  constexpr int kBackLeft = 5;
  constexpr int kBackRight = 6;
  constexpr int kSideLeft = 10;
  constexpr int kRearLeft = 20;
  constexpr int kRearRight = 21;
  constexpr int kFirstDiscrete = 128;

  // With side channels present, the WAVE mask's surround pair is the back pair.
  bool sides = false;
  for (const int code : channelTypes) sides = sides || code == kSideLeft;

  itu = true;
  int backs = 0;
  int lfes = 0;
  int tops = 0;
  for (const int code : channelTypes) {
    if (code >= kFirstDiscrete) {
      itu = false;
      break;
    }
    if (code == kLfe)
      ++lfes;
    else if ((code == kBackLeft || code == kBackRight) && sides)
      ++backs;
    else if (code == kRearLeft || code == kRearRight)
      ++backs;
    else if (code == 22 || code == 24 || code == 28 || code == 29)  // height pairs beyond the WAVE mask
      ++tops;
  }

  switch (channelCount) {
    case 8:
      return itu && tops > 0 ? layout5_1_2 : layoutSurround7_1;
    case 10:
      if (itu && backs == 0 && lfes == 0) return layoutVimo10_0;
      return itu && tops > 0 ? layout7_1_2 : layoutVimo9_1;
    case 11:
      if (!itu || backs > 0) return layoutVimo11_0Ext;
      return lfes > 0 ? layoutVimo10_1 : layoutVimo11_0;
    case 12:
      return !itu || backs > 0 ? layoutVimo11_1Ext : layoutVimo11_1;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 13:
    case 14:
    case 16:
      // One layout per count: the mask changes nothing.
      return defaultLayoutForChannelCount(channelCount);
    default:
      return layoutMono;
  }
}

int detectChannelLayout(const std::string& path, int& channelCount, std::int64_t& length, enc_file* entry,
                        juce::StringArray* metadataKeys, juce::StringArray* metadataValues) {
  int channels = 0;
  std::uint64_t samples = 0;
  int bits = 0;
  bool floatingPoint = false;
  float sampleRate = 0.0f;
  juce::AudioChannelSet channelSet;
  if (getAudioFileInfo(path, channels, samples, bits, floatingPoint, sampleRate, channelSet, metadataKeys,
                       metadataValues) != 0)
    return 0;

  channelCount = channels;
  length = static_cast<std::int64_t>(samples);
  if (entry != nullptr) {
    // The record may be shared already: requests and state saves read it.
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    entry->sampleRate = sampleRate;
    entry->bitsPerSample = bits;
    entry->floatingPoint = floatingPoint;
    entry->length = length;
    entry->nrChannels = channels;
  }
  if (channels <= 1) return 0;

  std::vector<int> codes;
  for (const auto type : channelSet.getChannelTypes()) codes.push_back(static_cast<int>(type));
  bool itu = true;
  const LayoutId layout = layoutFromChannelTypes(channels, codes, itu);
  if (entry != nullptr) {
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    entry->layout = layout;
    entry->channelOrderType = itu ? 1 : 0;
  }
  std::printf("\nvse_server : in file  channels : %s   layout : %d  itu %d \n",
              logText(channelSet.getSpeakerArrangementAsString().toStdString()).c_str(), layoutNumber(layout),
              itu ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
