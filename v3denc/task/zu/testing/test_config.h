#pragma once
// Small stream configurations for the tests of the Zu task types: one
// programme over a channel bed and a group of objects.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/testing/test_jobs.h"

namespace vimo::v3denc::v1::task::zu::testing {

inline bool run(std::vector<async::Job>& jobs) { return run_jobs(jobs); }

// The bits of a writer (or a chain of writers), least significant first.
template <typename Writer>
inline std::vector<int> bits_of(const Writer& w) {
  std::vector<uint8_t> bytes(w.byte_size());
  EXPECT_EQ(w.copy_to_bytes(bytes.data(), bytes.size()), VIMO_RC_OK);
  std::vector<int> out;
  for (uint64_t i = 0; i < w.total_bits(); ++i) out.push_back((bytes[i / 8] >> (i % 8)) & 1);
  return out;
}

// An expected field sequence, least significant bit first.
struct Bits {
  std::vector<int> v;
  Bits& put(uint64_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) v.push_back(static_cast<int>((value >> i) & 1));
    return *this;
  }
  // The payload size code of Exp-Golomb order 8.
  Bits& size(uint64_t payload_bits) {
    const uint64_t value = payload_bits - 1;
    const uint64_t d = (value >> 8) + 1;
    const auto m = static_cast<uint32_t>(std::bit_width(d) - 1);
    for (uint32_t i = 0; i < m; ++i) v.push_back(1);
    v.push_back(0);
    return put((value & 255) | ((d - (uint64_t{1} << m)) << 8), 8 + m);
  }
};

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
