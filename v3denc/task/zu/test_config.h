#pragma once
// Small stream configurations for the tests of the Zu task types: one
// programme over a channel bed and a group of objects.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comp/zu/schema/managed_config.h"

namespace vimo::v3denc::v1::task::zu::testing {

template <typename T>
T* grow(vimo::Vector<T>& list, uint64_t count, const ::vimo::zu::schema::ManagedConfig& c) {
  EXPECT_TRUE(::vimo::zu::schema::resize_array(list, count, c.manager()));
  return list.data;
}

// 48 kHz, 24 bits, blocks of 1024: a bed whose channel i (id i) is stream i,
// all in variant 0, then a group of objects on the streams after the bed,
// each with one gain per subblock (one subblock).
inline ::vimo::zu::schema::ManagedConfig bed_and_objects(uint32_t channels, uint32_t objects) {
  ::vimo::zu::schema::ManagedConfig c;
  EXPECT_EQ(c.set_sample_rate(48000), VIMO_RC_OK);
  EXPECT_EQ(c.set_bit_depth(24), VIMO_RC_OK);
  EXPECT_EQ(c.set_block_size(1024, false), VIMO_RC_OK);
  auto* program = c.program_at(0);
  EXPECT_NE(program, nullptr);
  if (channels > 0) {
    *grow(program->beds, 1, c) = {0, {0, 0}, 0};
    auto& bed = c.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels)->config.channels;
    auto* records = grow(bed.channels, channels, c);
    for (uint32_t i = 0; i < channels; ++i) {
      records[i].id = static_cast<vimo_channel_Id_t>(i);
      records[i].audio_stream_idx = i;
      records[i].variant_mask = 1;
    }
  }
  if (objects > 0) {
    *grow(program->object_groups, 1, c) = {0, {0, 0}, 0};
    auto* group = c.object_group_at(0);
    auto* records = grow(group->objects, objects, c);
    for (uint32_t i = 0; i < objects; ++i) {
      records[i].audio_stream_idx = channels + i;
      grow(records[i].gains, 1, c)[0] = {{0, 0}, 0};
      grow(records[i].positions, 1, c)[0] = {{0.0f, 0.5f, 0.0f}, 0};
      grow(records[i].spreads, 1, c)[0] = {{0.0f, 0.0f, 0.0f}, 0};
    }
  }
  EXPECT_EQ(c.complete(), VIMO_RC_OK);
  return c;
}

}  // namespace vimo::v3denc::v1::task::zu::testing
