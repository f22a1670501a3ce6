#pragma once
// Test support: Zu units decoded through the published "Decoder" table, as
// any client of the table decodes them: a decode per unit, every frame it
// makes available rendered at once, and a flush at the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/api/decoder_api.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::testing {

// Decodes every unit through `table`; the frames of each channel id of the
// layout, in order, and the decoder's latency. A non-zero output rate is
// asked of the decoder; otherwise the stream's own rate (`rate`) comes out.
inline bool decode_units(const vimo_zu_decoder_v1_api_Decoder_t* table, const std::vector<std::vector<uint8_t>>& units,
                         uint32_t layout, uint32_t bit_depth, std::vector<std::vector<int32_t>>& out, uint32_t& latency,
                         uint32_t rate = 48000, int32_t target_device = 0, uint32_t output_rate = 0) {
  if (table == nullptr) return false;
  vimo_zu_decoder_v1_parameter_Static_t p{};
  p.target_device = target_device;
  p.channel_layout = layout;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  p.bit_depth = bit_depth;
  if (output_rate != 0) {
    p.has_sample_rate = 1;
    p.sample_rate = output_rate;
    rate = output_rate;
  }
  EXPECT_EQ(table->validate(&p), VIMO_RC_OK);
  std::vector<uint64_t> storage(table->header.instance_size(&p) / 8 + 1);
  void* d = table->header.construct(storage.data(), &p);
  if (d == nullptr) return false;
  out.assign(31, {});
  bool ok = true;
  const auto drain = [&] {
    int32_t n = 0;
    if (table->get_frames_available(d, &n) != VIMO_RC_OK) return false;
    if (n == 0) return true;
    vimo_Frames_void_t frames{};
    frames.frame_size = static_cast<uint32_t>(n);
    frames.sample_rate = rate;
    frames.bit_depth = bit_depth;
    frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    std::vector<std::vector<int32_t>> buffers(31);
    for (uint32_t c = 0; c < 31; ++c)
      if ((layout >> c) & 1) {
        buffers[c].resize(static_cast<size_t>(n));
        frames.channels[c] = buffers[c].data();
      }
    const vimo_ReturnCode_t rc = table->render(d, &frames);
    EXPECT_EQ(rc, VIMO_RC_OK) << vimo::return_code_text(rc);
    if (rc != VIMO_RC_OK) return false;
    for (uint32_t c = 0; c < 31; ++c) out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].end());
    return true;
  };
  for (size_t i = 0; i < units.size(); ++i) {
    const auto& b = units[i];
    const vimo_ReturnCode_t set = table->set_buffer(d, {b.size(), b.data()}, nullptr, nullptr);
    EXPECT_EQ(set, VIMO_RC_OK) << vimo::return_code_text(set) << " (unit " << i << ")";
    const vimo_ReturnCode_t rc = table->decode(d, nullptr);
    EXPECT_EQ(rc, VIMO_RC_OK) << vimo::return_code_text(rc) << " (unit " << i << ")";
    if (set != VIMO_RC_OK || rc != VIMO_RC_OK || !drain()) {
      ok = false;
      break;
    }
  }
  if (ok) {
    EXPECT_EQ(table->get_latency(d, &latency), VIMO_RC_OK);
    ok = table->flush(d, nullptr) == VIMO_RC_OK && drain();
  }
  table->header.destruct(d);
  return ok;
}

}  // namespace vimo::zu::decoder::testing
