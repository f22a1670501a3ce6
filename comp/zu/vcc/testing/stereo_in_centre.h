#pragma once
// The smallest VimoCodec-compatible bed for tests: a stereo original whose
// carrier is a single centre channel.

#include <cstdint>

#include <gtest/gtest.h>

#include "comp/zu/schema/managed_config.h"

namespace vimo::zu::vcc::testing {

inline constexpr uint32_t kBlock = 256;
inline constexpr uint32_t kRate = 48000;
inline constexpr uint32_t kStereo = 3;  // L, R: the original
inline constexpr uint32_t kCentre = 4;  // C: its carrier

// One bed: L and R (streams 0, 1) in variant 0, C (stream 2) in variant 1,
// and a programme of that bed alone.
inline schema::ManagedConfig stereo_in_centre() {
  schema::ManagedConfig config;
  config.config.header.sample_rate = kRate;
  config.config.header.block_size = kBlock;
  vimo_zu_schema_Bed_t* bed = config.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  EXPECT_NE(bed, nullptr);
  auto& channels = bed->config.channels;
  EXPECT_TRUE(schema::set_variant_count(channels, 2));
  *schema::variant_at(channels, 0) = kStereo;
  *schema::variant_at(channels, 1) = kCentre;
  for (uint32_t id = 0; id < 3; ++id) {
    vimo_zu_schema_Channel_t ch{};
    ch.id = static_cast<vimo_channel_Id_t>(id);
    ch.audio_stream_idx = id;
    ch.variant_mask = id == 2 ? 2 : 1;
    EXPECT_NE(schema::append_channel(channels, ch, config.manager()), nullptr);
  }
  vimo_zu_schema_Program_t* program = config.program_at(0);
  EXPECT_NE(program, nullptr);
  static vimo_zu_schema_BedReference_t ref{0, {0, 0}, 0};
  program->beds = {1, &ref};
  program->is_native_content = 1;
  return config;
}

}  // namespace vimo::zu::vcc::testing
