#pragma once
// Test support: Zu streams in and out of MP4 files and through the decoder,
// by the engine's published tables as a program finds them in the registry:
// the "Writer" and "Serde" tables of "vimo_zu_mp4" and the "Decoder" table of
// "vimo_zu_decoder".

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/testing/encoder_table.h"
#include "comp/api/registry.h"
#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/decoder/api/testing/decode_units.h"
#include "comp/zu/mp4/api.h"
#include "core/std/return_code.h"

namespace vimo::app::testing {

using Encoded = TableEncoding;

// Writes the blobs into an MP4 file through the "Writer" table, with the
// encoder's stream description. With a `length`, the units last no longer
// than it in all (the last holds the input's last sample), as the service
// writes its files.
inline bool write_mp4(const Encoded& encoded, const vimo_zu_synchro_Metadata_t& metadata, const std::string& path,
                      uint64_t length = 0) {
  const vimo_api_Descriptor_t* found = nullptr;
  EXPECT_EQ(vimo_api_get(&found, "vimo_zu_mp4", "Writer", 1, -1, -1, -1, nullptr), VIMO_RC_OK);
  if (found == nullptr) return false;
  const auto* table = reinterpret_cast<const vimo_zu_mp4_v1_api_Writer_t*>(found);
  vimo_zu_mp4_v1_writer_parameter_Static_t parameters{};
  parameters.output_mode = 1;
  parameters.output_path = path.c_str();
  parameters.synchro = metadata;
  EXPECT_EQ(table->validate(&parameters), VIMO_RC_OK);
  std::vector<uint64_t> memory(table->header.instance_size(&parameters) / 8 + 1);
  void* writer = table->header.construct(memory.data(), &parameters);
  if (writer == nullptr) return false;
  bool ok = true;
  uint64_t written = 0;
  for (size_t i = 0; i < encoded.blobs.size() && ok; ++i) {
    const auto& b = encoded.blobs[i];
    uint32_t samples = encoded.samples[i];
    if (length > written && written + samples > length) samples = static_cast<uint32_t>(length - written);
    written += samples;
    ok = table->write(writer, {b.size(), b.data()}, samples) == VIMO_RC_OK;
  }
  ok = ok && table->set_stream_info(writer, &metadata) == VIMO_RC_OK;
  ok = table->finish(writer) == VIMO_RC_OK && ok;
  table->header.destruct(writer);
  return ok;
}

// The samples of the file's codec track, read back through the "Serde"
// table, in order; with `duration`, the track's duration in samples of its
// timescale.
inline std::vector<std::vector<uint8_t>> extract_mp4(const std::string& path, uint32_t& sample_rate,
                                                     uint64_t* duration = nullptr) {
  const vimo_api_Descriptor_t* found = nullptr;
  EXPECT_EQ(vimo_api_get(&found, "vimo_zu_mp4", "Serde", 1, -1, -1, -1, nullptr), VIMO_RC_OK);
  if (found == nullptr) return {};
  const auto* serde = reinterpret_cast<const vimo_zu_mp4_v1_api_Serde_t*>(found);
  std::vector<uint64_t> memory(serde->header.instance_size(nullptr) / 8 + 1);
  void* s = serde->header.construct(memory.data(), nullptr);
  if (s == nullptr) return {};
  std::vector<std::vector<uint8_t>> blobs;
  vimo_zu_mp4_v1_serde_Mp4Info_t info{};
  if (serde->read_file(s, &info, path.c_str()) == VIMO_RC_OK && info.track_count == 1) {
    const auto& track = info.tracks[0];
    sample_rate = track.timescale;
    if (duration != nullptr) *duration = track.duration;
    std::ifstream file(path, std::ios::binary);
    for (uint64_t i = 0; i < track.sample_count; ++i) {
      std::vector<uint8_t> bytes(track.samples[i].size);
      file.seekg(static_cast<std::streamoff>(track.samples[i].offset));
      file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!file) return {};
      blobs.push_back(std::move(bytes));
    }
  }
  serde->header.destruct(s);
  return blobs;
}

inline const vimo_zu_decoder_v1_api_Decoder_t* decoder_table() {
  const vimo_api_Descriptor_t* found = nullptr;
  EXPECT_EQ(vimo_api_get(&found, "vimo_zu_decoder", "Decoder", 1, 0, 0, 13, vimo::api::git_hash()), VIMO_RC_OK);
  EXPECT_EQ(found, &vimo_zu_decoder_v1_api_Decoder_get()->header);
  return reinterpret_cast<const vimo_zu_decoder_v1_api_Decoder_t*>(found);
}

// Decodes every blob through the table; the frames of each channel id of the
// layout, in order, and the latency. A non-zero output rate is asked of the
// decoder; otherwise the stream's own rate (`rate`) comes out.
inline bool decode(const std::vector<std::vector<uint8_t>>& blobs, uint32_t layout, uint32_t bit_depth,
                   std::vector<std::vector<int32_t>>& out, uint32_t& latency, uint32_t rate = 48000,
                   int32_t target_device = 0, uint32_t output_rate = 0) {
  return vimo::zu::decoder::testing::decode_units(decoder_table(), blobs, layout, bit_depth, out, latency, rate,
                                                  target_device, output_rate);
}

// Decodes an MP4 file's track as a player takes it: the decoder's latency
// dropped, and as long as the track's duration (its edit list's one segment
// spans the whole track from its first sample), every channel of the layout.
inline bool decode_track(const std::string& path, uint32_t layout, uint32_t bit_depth,
                         std::vector<std::vector<int32_t>>& out) {
  uint32_t rate = 0;
  uint64_t duration = 0;
  const auto units = extract_mp4(path, rate, &duration);
  uint32_t latency = 0;
  if (units.empty() || !decode(units, layout, bit_depth, out, latency, rate)) return false;
  for (uint32_t c = 0; c < out.size(); ++c) {
    if (((layout >> c) & 1) == 0) continue;
    auto& channel = out[c];
    if (channel.size() < latency + duration) return false;
    channel.erase(channel.begin(), channel.begin() + latency);
    channel.resize(duration);
  }
  return true;
}

}  // namespace vimo::app::testing
