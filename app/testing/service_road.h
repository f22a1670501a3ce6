#pragma once
// Test support: real music through the service's road, as a session drives
// its 3D encoder adapter for one Zu output written to an MP4 file. Shared by
// the real-music tests and the benchmark that sizes whole tracks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/audio/testing/real_music.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

namespace vimo::app::testing {

namespace music = ::vimo::audio::testing::real_music;

constexpr int32_t kServiceFrame = 1024;

// The service's layout of a material's channels: stereo, 5.1 or 7.1+4H.
inline LayoutId service_layout_of(const music::Material& m) {
  return m.ids.size() == 2 ? layoutStereo : m.ids.size() == 6 ? layoutSurround5_1 : layoutVimo11_1Ext;
}

// The material's channels in the position order of its service layout
// (buffer k is the channel at position k, as a session's buffers come),
// each value times `scale`, padded with silence to whole frames when asked;
// `ids` receives each buffer's engine channel. Empty when the layout names a
// channel the material lacks.
inline std::vector<std::vector<int32_t>> in_service_order(const music::Material& m, int32_t scale, bool whole_frames,
                                                          std::vector<int32_t>& ids) {
  const LayoutId layout = service_layout_of(m);
  const size_t frames = whole_frames ? (m.frames() + kServiceFrame - 1) / kServiceFrame * kServiceFrame : m.frames();
  std::vector<std::vector<int32_t>> out;
  ids.clear();
  for (int32_t position = 0; position < getLayoutNrChannels(layout); ++position) {
    const ChannelInfo* channel = getLayoutChannelByPosition(layout, position);
    const auto engine = channel ? engineChannelOf(channelIdToEngineChannel, channel->channelId) : std::nullopt;
    const auto at = engine ? std::find(m.ids.begin(), m.ids.end(), *engine) : m.ids.end();
    if (at == m.ids.end()) return {};
    ids.push_back(*engine);
    auto& x = out.emplace_back(frames, 0);
    const auto& source = m.channels[static_cast<size_t>(at - m.ids.begin())];
    for (size_t i = 0; i < source.size(); ++i) x[i] = source[i] * scale;
  }
  return out;
}

// Sets the adapter up as a session does for one output of `kind` and
// `quality` into the MP4 file `path`, encodes the whole frames of `input`
// (as in_service_order gives them); the first failing code, 0
// when every step succeeded.
inline int32_t encode_through_service_adapter(v3dencWrapper& adapter, const music::Material& m,
                                              v3dencWrapper::output_kind kind, enc_quality quality,
                                              const std::string& path, const std::vector<std::vector<int32_t>>& input) {
  const auto frames = static_cast<int32_t>(input.empty() ? 0 : input[0].size() / kServiceFrame);
  v3dencWrapper::Settings settings;
  settings.sampleRate = static_cast<float>(m.rate);
  settings.frameSize = kServiceFrame;
  settings.frameCount = frames;
  settings.sourceLength = static_cast<int64_t>(m.frames());
  settings.inputLayout = service_layout_of(m);
  settings.upmixOff = true;
  settings.upmixStrength = 1.0F;
  settings.upmixPreset = 0;
  settings.binauralOff = true;
  settings.writeMp4 = true;
  v3dencWrapper::Output output;
  output.kind = kind;
  output.quality = quality;
  output.sampleRate = static_cast<float>(m.rate);
  output.blockSize = kServiceFrame;
  output.mp4Path = path;
  settings.outputs.push_back(output);
  adapter.setUp(settings);
  int32_t rc = adapter.configure();
  std::vector<const int32_t*> pointers(input.size());
  for (int32_t f = 0; f < frames && rc == 0; ++f) {
    for (size_t c = 0; c < input.size(); ++c) pointers[c] = input[c].data() + static_cast<size_t>(f) * kServiceFrame;
    rc = adapter.processFrame(&pointers, kServiceFrame);
  }
  return rc;
}

}  // namespace vimo::app::testing
