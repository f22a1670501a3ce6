#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/managed_bed_channels.h"
#include "comp/zu/schema/managed_config.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_managed_config_serialize_test {

template <typename T>
T* grow(vimo::Vector<T>& list, uint64_t count, const ManagedConfig& c) {
  EXPECT_TRUE(resize_array(list, count, c.manager()));
  return list.data;
}

// A programme over one stereo bed and one group of two objects in two
// subblocks, with a name and an encoding-date extension: every part of the
// layout once.
ManagedConfig golden_config() {
  ManagedConfig c;
  EXPECT_EQ(c.set_sample_rate(48000), VIMO_RC_OK);
  EXPECT_EQ(c.set_bit_depth(24), VIMO_RC_OK);
  EXPECT_EQ(c.set_block_size(1024, false), VIMO_RC_OK);
  auto& h = c.config.header;
  h.nr_subblocks = 2;
  h.txt_size_bw = 4;

  auto* program = c.program_at(0);
  auto* name = grow(program->names, 1, c);
  std::memcpy(name->lang, "eng", 3);
  name->value = {1, 1, {4, grow(name->value.part, 4, c)}};
  std::memcpy(name->value.part.data, "Main", 4);
  *grow(program->beds, 1, c) = {0, {0, 0}, 0};
  *grow(program->object_groups, 1, c) = {0, {0, -60}, 0};

  auto& bed = c.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels)->config.channels;
  auto* channels = grow(bed.channels, 2, c);
  for (uint32_t i = 0; i < 2; ++i) {
    channels[i].id = static_cast<vimo_channel_Id_t>(i);
    channels[i].audio_stream_idx = i;
    channels[i].variant_mask = 1;
  }

  auto* group = c.object_group_at(0);
  auto* objects = grow(group->objects, 2, c);
  for (uint32_t i = 0; i < 2; ++i) {
    auto& o = objects[i];
    o.audio_stream_idx = 2 + i;
    auto* gains = grow(o.gains, 2, c);
    gains[0] = {{0, 0}, 0};
    gains[1] = {{0, -6 * static_cast<int32_t>(i)}, 0};
    auto* positions = grow(o.positions, 2, c);
    positions[0] = {{-1.0f, 0.5f, 0.0f}, 0};
    positions[1] = {{-1.0f + 0.25f * static_cast<float>(i), 0.5f, 0.0f}, 0};
    auto* spreads = grow(o.spreads, 2, c);
    spreads[0] = {{0.0f, 0.0f, 0.0f}, 1};
    spreads[1] = {{0.5f, 0.0f, 0.0f}, 0};
  }

  auto* date = c.extension_at(0);
  date->tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
  date->vimo_encoding_date_time.minutes_since_2023 = 300;
  EXPECT_EQ(c.complete(), VIMO_RC_OK);
  return c;
}

// The 339 bits of golden_config(), checked once field by field with an
// independent reader written from the layout tables: version 1, profile 3,
// 48 kHz, 24 bits, id 12, two subblocks, index width 2, text width 4, gains
// coded; the programme "Main" with its bed reference (0 cB) and group
// reference (-60 cB); the stereo bed; the group whose spreads are shared
// (128, 0, 0 then absent) and whose objects carry their gains (0, 0 and 0,
// -6 as a difference) and positions (-127, 64, 0 then a zero difference, or
// -95, 64, 0 in full); the date extension 0x82 0x2C.
const std::vector<uint8_t> kGoldenBytes = {
    0x9D, 0xB2, 0xD8, 0xA3, 0x22, 0x41, 0x9A, 0x99, 0x9A, 0xC2, 0xD2, 0xDC, 0x48, 0x77, 0x00,
    0x20, 0x00, 0x50, 0x00, 0x01, 0x02, 0x00, 0x20, 0x02, 0x42, 0x20, 0x10, 0xC0, 0x00, 0xC0,
    0x80, 0x75, 0x81, 0x40, 0x00, 0x85, 0x02, 0x01, 0x80, 0x11, 0x10, 0x64, 0x01,
};

std::vector<uint8_t> packed(const binary::BitWriter& w) {
  std::vector<uint8_t> out(w.byte_size());
  EXPECT_EQ(w.copy_to_bytes(out.data(), out.size()), VIMO_RC_OK);
  return out;
}

TEST(ManagedConfigSerialize, WritesTheGoldenBytes) {
  const ManagedConfig c = golden_config();
  binary::BitWriter out(false);
  ASSERT_EQ(c.serialize(out), VIMO_RC_OK);
  EXPECT_EQ(packed(out), kGoldenBytes);
  EXPECT_EQ(out.total_bits(), 339u);

  BitWriter schema;
  ASSERT_EQ(c.serialize_schema(schema), VIMO_RC_OK);
  EXPECT_EQ(schema.bit_size(), out.total_bits());
  uint64_t counted = 0;
  SizeContext ctx = SizeContext::with_identity_map();
  ASSERT_TRUE(count_Config(counted, c.config, ctx));
  EXPECT_EQ(counted, out.total_bits());

  // A copy serialises to the same bytes; a second run on this thread reuses
  // its writer.
  const ManagedConfig copy(c);
  ASSERT_EQ(copy.serialize(out), VIMO_RC_OK);
  EXPECT_EQ(packed(out), kGoldenBytes);
}

TEST(ManagedConfigSerialize, RefusesWhatIsNotConsistent) {
  ManagedConfig never_completed;
  binary::BitWriter out;
  ASSERT_TRUE(out.write(5, 3));
  EXPECT_EQ(never_completed.serialize(out), VIMO_RC_ERROR);
  EXPECT_EQ(out.total_bits(), 3u);  // left as it was

  ManagedConfig c = golden_config();
  c.config.header.nr_subblocks = 3;  // consistent, but no such header
  EXPECT_EQ(c.serialize(out), VIMO_RC_ERROR);
  EXPECT_EQ(out.total_bits(), 3u);
}

TEST(ManagedConfigSerialize, ACopyThatFailedPartWayIsNeverSerialised) {
  ManagedConfig source = golden_config();
  auto& channel = source.channel_bed(0)->channels.data[1];
  channel.downmix.valid = 1;
  channel.downmix.value.stereo_top_to_height = {1, {}};
  channel.downmix.value.stereo_top_to_height.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio;  // no such alternative
  const ManagedConfig copy(source);
  EXPECT_TRUE(copy.copy_failed());
  EXPECT_FALSE(copy.is_consistent());
  binary::BitWriter out;
  EXPECT_EQ(copy.serialize(out), VIMO_RC_ERROR);
  ManagedConfig assigned;
  assigned = copy;  // the mark travels with further copies
  EXPECT_TRUE(assigned.copy_failed());
  assigned = golden_config();
  EXPECT_FALSE(assigned.copy_failed());
  EXPECT_EQ(assigned.serialize(out), VIMO_RC_OK);
}

using ManagedBed = memory::Managed<vimo_zu_schema_BedConfigChannels_t>;

TEST(ManagedBedChannels, DeepCopiesAndReportsAFailedCopy) {
  const ManagedConfig c = golden_config();
  const auto& source = *c.channel_bed(0);
  ManagedBed bed(source);
  EXPECT_FALSE(bed.copy_failed());
  ASSERT_EQ(bed.value.channels.count, 2u);
  EXPECT_NE(bed.value.channels.data, source.channels.data);
  EXPECT_EQ(bed.value.channels.data[1].audio_stream_idx, 1u);
  EXPECT_EQ(bed.value.variants.count, 1u);

  ManagedBed copy(bed);
  bed = bed.value;  // from its own arrays
  EXPECT_EQ(bed.value.channels.data[1].id, 1);
  EXPECT_EQ(copy.value.channels.data[0].id, 0);

  vimo_zu_schema_BedConfigChannels_t broken = source;
  std::vector<vimo_zu_schema_Channel_t> channels(source.channels.data, source.channels.data + 2);
  channels[0].downmix.valid = 1;
  channels[0].downmix.value.mono_top_to_lower = {1, {}};
  channels[0].downmix.value.mono_top_to_lower.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid;
  broken.channels = {2, channels.data()};
  copy = broken;
  EXPECT_TRUE(copy.copy_failed());
  EXPECT_EQ(copy.value.channels.count, 0u);
  EXPECT_EQ(copy.value.variants.count, 0u);
  copy.reset();
  EXPECT_FALSE(copy.copy_failed());

  ManagedBed moved(std::move(bed));
  EXPECT_EQ(moved.value.channels.count, 2u);
  EXPECT_EQ(bed.value.channels.count, 0u);  // NOLINT: moved-from is empty
}

}  // namespace comp_zu_schema_managed_config_serialize_test
}  // namespace vimo::zu::schema
