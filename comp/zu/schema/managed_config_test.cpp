/*
 * Builds configurations through the managed interface and checks what has to stay in step: header
 * counts with their arrays, the stream index width and variant masks that complete() derives, and
 * the memory each copy owns. Many tests start from ready(), which has a sample rate, a block size
 * and a bed of two channels, so that complete() can succeed on it. Values are set and arrays grown
 * first; complete() then derives the rest, and later edits can make the result inconsistent again.
 * Arrays come from a configuration's own manager, while an empty memory::Manager() plays the part
 * of a failing allocator.
 */
#include "comp/zu/schema/managed_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vimo::zu::schema {
namespace comp_zu_schema_managed_config_test {

std::string describe(const ManagedConfig& c) {
  std::ostringstream os;
  {
    // The inner block ends the writer's life before the text is read, so whatever it still writes
    // on destruction is in the string.
    naft::Writer w(os, false);
    c.describe(w.root);
  }
  return os.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Appends a channel to channel bed `b` with the given stream index, id and
// variant bits.
void add_channel(ManagedConfig& c, uint64_t b, uint64_t stream, int32_t id, uint8_t variant_mask) {
  // Creates the bed if index `b` is past the end, and gives null if a bed of another kind is
  // there. A failed ASSERT leaves only this helper, not the test that called it.
  auto* bed = c.bed_of_kind(b, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  ASSERT_NE(bed, nullptr);
  auto& channels = bed->config.channels.channels;
  ASSERT_TRUE(resize_array(channels, channels.count + 1, c.manager()));
  // Taken after the resize, because growing may move the array. The new element starts zeroed, so
  // only three fields need setting.
  auto& ch = channels.data[channels.count - 1];
  ch.id = static_cast<vimo_channel_Id_t>(id);
  ch.audio_stream_idx = stream;
  ch.variant_mask = variant_mask;
}

// Two channels with ids 0 and 1, both in variant 0, on streams 0 and `largest_stream`. The larger
// stream index is what decides the derived width. complete() is left to the caller, so a test can
// still change or spoil the configuration first.
ManagedConfig ready(uint64_t largest_stream) {
  ManagedConfig c;
  EXPECT_EQ(c.set_sample_rate(48000), VIMO_RC_OK);
  EXPECT_EQ(c.set_block_size(1024, false), VIMO_RC_OK);
  add_channel(c, 0, 0, 0, 1);
  add_channel(c, 0, largest_stream, 1, 1);
  return c;
}

TEST(ManagedConfig, DefaultsAndTheirDescription) {
  const ManagedConfig c;
  EXPECT_EQ(c.config.header.codec.version, 1);
  EXPECT_EQ(c.config.header.codec.profile, 3U);
  EXPECT_EQ(c.config.header.nr_subblocks, 1);
  EXPECT_EQ(c.config.header.audio_stream_idx_bw, 5U);
  EXPECT_EQ(c.subblock_count, 1U);
  EXPECT_FALSE(c.manager().get() == nullptr);
  const std::string text = describe(c);
  EXPECT_TRUE(contains(text, "[v1.zu.Config]")) << text;
  EXPECT_TRUE(contains(text, "(profile:3)")) << text;
  EXPECT_TRUE(contains(text, "(subblock_count:1)")) << text;
  // The header already holds a width of 5, but the description reports it as invalid until
  // complete() has fixed one.
  EXPECT_TRUE(contains(text, "(audio_stream_ix_bw:invalid)")) << text;
  EXPECT_TRUE(contains(text, "(block_size_id:BS_256)")) << text;
  EXPECT_TRUE(contains(text, "[StreamIxs]")) << text;
  EXPECT_TRUE(contains(text, "[POD](type:vimo_zu_schema_Config_t)(kind:Struct)")) << text;
  EXPECT_TRUE(contains(text, "[codec](type:vimo_zu_user_CodecId_t)(kind:Struct)")) << text;
  EXPECT_TRUE(contains(text, "[time.Range]")) << text;
}

TEST(ManagedConfig, CompleteFixesTheDerivedWidth) {
  ManagedConfig c = ready(5);
  // Asking for the width does not derive it, even though the channels are already in place.
  EXPECT_EQ(c.audio_stream_ix_bw(), std::nullopt);
  ASSERT_EQ(c.complete(), VIMO_RC_OK);
  EXPECT_EQ(c.audio_stream_ix_bw(), 3U);
  EXPECT_EQ(c.config.header.audio_stream_idx_bw, 3U);
  EXPECT_TRUE(c.is_consistent());
  EXPECT_TRUE(contains(describe(c), "(audio_stream_ix_bw:3)"));

  // The width is the number of bits the largest index needs, and at least one: 5 is 0b101 and
  // takes 3, 8 is 0b1000 and takes 4, and 0 still takes 1. The function works on the plain data,
  // without a call to complete().
  for (const auto& [largest, width] : std::vector<std::pair<uint64_t, uint32_t>>{{0, 1}, {5, 3}, {8, 4}}) {
    ManagedConfig d = ready(largest);
    EXPECT_EQ(derived_audio_stream_ix_bw(d.config), width) << largest;
  }
  EXPECT_EQ(derived_audio_stream_ix_bw(ManagedConfig().config), std::nullopt);
}

TEST(ManagedConfig, CompleteRefusesAConflictingWidthAndBadHeaders) {
  ManagedConfig c = ready(5);
  // Stream 5 needs 3 bits, so a width fixed at 4 conflicts with the derived one even though the
  // index would fit. The refusal leaves the header at its default of 5 and keeps the fixed value,
  // while audio_stream_ix_bw() still reports nothing.
  c.fix_audio_stream_ix_bw(4);
  EXPECT_EQ(c.complete(), VIMO_RC_ERROR);
  EXPECT_EQ(c.fixed_audio_stream_ix_bw(), 4U);
  EXPECT_EQ(c.config.header.audio_stream_idx_bw, 5U);
  EXPECT_EQ(c.audio_stream_ix_bw(), std::nullopt);

  ManagedConfig no_rate = ready(5);
  // The setter accepts a rate of 0; it is complete() that refuses it.
  EXPECT_EQ(no_rate.set_sample_rate(0), VIMO_RC_OK);
  EXPECT_EQ(no_rate.complete(), VIMO_RC_ERROR);
  ManagedConfig empty;
  EXPECT_EQ(empty.set_sample_rate(48000), VIMO_RC_OK);
  (void)empty.set_block_size(1024, false);
  EXPECT_EQ(empty.complete(), VIMO_RC_ERROR);  // no element: no width
}

TEST(ManagedConfig, CompleteBuildsVariantMasks) {
  ManagedConfig c = ready(1);  // channels 0 and 1 in variant 0
  // Mask 0b10 puts this channel in variant 1 alone, so the bed now has two variants.
  add_channel(c, 0, 2, 4, 0b10);
  ASSERT_EQ(c.complete(), VIMO_RC_OK);
  const auto* bed = c.channel_bed(0);
  ASSERT_NE(bed, nullptr);
  ASSERT_EQ(bed->variants.count, 2U);
  // A variant's mask has one bit for each channel id, not for each position in the array: ids 0
  // and 1 give 0b11, and the third channel, with id 4, gives 1 << 4.
  EXPECT_EQ(bed->variants.data[0], 0b11U);
  EXPECT_EQ(bed->variants.data[1], 1U << 4);
  EXPECT_TRUE(c.is_consistent());
  c.config.data.beds.data[0].config.channels.variants.data[1] = 0;  // stored mask no longer matches
  EXPECT_FALSE(c.is_consistent());

  ManagedConfig high = ready(1);
  add_channel(high, 0, 2, 4, 16);  // variant bit 4 does not exist
  EXPECT_EQ(high.complete(), VIMO_RC_ERROR);

  ManagedConfig none;
  EXPECT_EQ(none.set_sample_rate(48000), VIMO_RC_OK);
  (void)none.set_block_size(1024, false);
  // The only channel belongs to no variant, so there is no mask to build and complete() fails,
  // although rate, block size and stream index are set.
  add_channel(none, 0, 0, 0, 0);
  EXPECT_EQ(none.complete(), VIMO_RC_ERROR);

  ManagedConfig bad_tag = ready(1);
  // Tags 0 and 1 are the channel and ambisonics kinds; 2 is neither, and both complete() and
  // is_consistent() have to notice it.
  bad_tag.config.data.beds.data[0].config.tag = 2;
  EXPECT_EQ(bad_tag.complete(), VIMO_RC_ERROR);
  EXPECT_FALSE(bad_tag.is_consistent());
}

TEST(ManagedConfig, BedOfKindGrowsAndRefusesAKindClash) {
  ManagedConfig c;
  // Asking for index 2 in an empty list creates beds 0 to 2 and raises the header count with them.
  // Only the requested bed gets the kind; the two before it stay at tag 0.
  auto* bed = c.bed_of_kind(2, VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics);
  ASSERT_NE(bed, nullptr);
  EXPECT_EQ(c.config.data.beds.count, 3U);
  EXPECT_EQ(c.config.header.nr_beds, 3U);
  EXPECT_EQ(c.config.data.beds.data[0].config.tag, 0U);
  EXPECT_EQ(c.config.data.beds.data[1].config.tag, 0U);
  EXPECT_EQ(bed->config.tag, 1U);
  // An existing bed is never turned into another kind: a clash gives null, while asking again for
  // the same kind gives the same bed.
  EXPECT_EQ(c.bed_of_kind(2, VIMO_ZU_SCHEMA_BED_CONFIG_Channels), nullptr);
  EXPECT_EQ(c.bed_of_kind(2, VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics), bed);
  EXPECT_EQ(c.channel_bed(2), nullptr);
  // Bed 1 was only created to fill the gap, but its tag 0 makes it a channel bed.
  EXPECT_NE(c.channel_bed(1), nullptr);
  // bed() only looks up, so an index one past the end gives null and nothing grows.
  EXPECT_EQ(c.bed(3), nullptr);
  EXPECT_NE(c.bed_of_kind(3, 7), nullptr);  // an unknown kind leaves the new bed at tag 0
  EXPECT_EQ(c.config.data.beds.data[3].config.tag, 0U);
}

TEST(ManagedConfig, GetOrCreateKeepsHeaderCountsAndOldElements) {
  ManagedConfig c;
  ASSERT_NE(c.program_at(0), nullptr);
  c.program_at(0)->is_native_content = 1;
  // Growing from one programme to five keeps what was set in the first and zeroes the new ones.
  // The pointer is looked up again below, since the array may have moved.
  ASSERT_NE(c.program_at(4), nullptr);
  EXPECT_EQ(c.config.header.nr_programs, 5U);
  EXPECT_EQ(c.config.data.programs.data[0].is_native_content, 1);
  EXPECT_EQ(c.config.data.programs.data[3].is_native_content, 0);
  ASSERT_NE(c.object_group_at(1), nullptr);
  EXPECT_EQ(c.config.header.nr_object_groups, 2U);
  // The plain lookup does not create, unlike object_group_at().
  EXPECT_EQ(c.object_group(2), nullptr);
  ASSERT_NE(c.extension_at(0), nullptr);
  EXPECT_EQ(c.config.header.nr_extensions, 1U);
}

TEST(ManagedConfig, GrowthFailsWithoutMemoryAndChangesNothing) {
  vimo::Vector<vimo_zu_schema_Bed_t> beds{0, nullptr};
  EXPECT_FALSE(resize_elements(beds, 2, memory::Manager()));
  EXPECT_EQ(beds.count, 0U);
  // A resize to the present size needs no memory, so it succeeds even without an allocator.
  EXPECT_TRUE(resize_elements(beds, 0, memory::Manager()));
  // A count of 3 without data contradicts itself. It is refused even though the new count is
  // smaller and the manager could allocate.
  vimo::Vector<vimo_zu_schema_Program_t> broken{3, nullptr};
  EXPECT_FALSE(resize_programs(broken, 1, memory::Manager::heap()));
}

TEST(ManagedConfig, ElementResizesKeepOldBytesAndZeroNewOnes) {
  ManagedConfig c;
  vimo::Vector<vimo_zu_schema_Channel_t> channels{0, nullptr};
  ASSERT_TRUE(resize_elements224(channels, 3, c.manager()));
  // Fills the old elements with a pattern that cannot be mistaken for zeroed memory, so the byte
  // loop below sees both a lost old byte and a new one left unset.
  std::memset(static_cast<void*>(channels.data), 0xA5, 3 * sizeof(vimo_zu_schema_Channel_t));
  ASSERT_TRUE(resize_elements224(channels, 4, c.manager()));
  const auto* bytes = reinterpret_cast<const unsigned char*>(channels.data);
  for (size_t i = 0; i < 4 * sizeof(vimo_zu_schema_Channel_t); ++i) {
    ASSERT_EQ(bytes[i], i < 3 * sizeof(vimo_zu_schema_Channel_t) ? 0xA5 : 0) << i;
  }
  auto* held = channels.data;
  ASSERT_TRUE(resize_elements224(channels, 1, c.manager()));  // shrinking only sets the count
  EXPECT_EQ(channels.data, held);
  EXPECT_EQ(channels.count, 1U);

  vimo::Vector<vimo_zu_schema_BedReference_t> refs{0, nullptr};
  ASSERT_TRUE(resize_elements16(refs, 2, c.manager()));
  EXPECT_EQ(refs.count, 2U);
  vimo::Vector<vimo_zu_schema_Object_t> objects{0, nullptr};
  ASSERT_TRUE(resize_elements296(objects, 5, c.manager()));
  EXPECT_EQ(objects.data[4].audio_stream_idx, 0U);
  // A failed growth leaves the count at 5, so the old elements stay usable.
  EXPECT_FALSE(resize_elements296(objects, 6, memory::Manager()));
  EXPECT_EQ(objects.count, 5U);

  // Sizes beyond the manager's 32-bit requests are refused, not wrapped.
  EXPECT_FALSE(resize_elements224(channels, (uint64_t{1} << 58) + 1, c.manager()));
  // At 16 bytes each, 2^28 elements come to 2^32 bytes, which would become 0 if cut to 32 bits.
  EXPECT_FALSE(resize_elements16(refs, uint64_t{1} << 28, c.manager()));
  EXPECT_EQ(refs.count, 2U);
}

TEST(ManagedConfig, AllocatesAZeroedU32ArrayOnce) {
  ManagedConfig c;
  vimo::Vector<uint32_t> idxs{0, nullptr};
  ASSERT_TRUE(allocate_u32_array(idxs, 3, c.manager()));
  ASSERT_EQ(idxs.count, 3U);
  EXPECT_EQ(idxs.data[0] | idxs.data[1] | idxs.data[2], 0U);
  // Only an empty vector can be allocated: a second call is refused, even for fewer elements, and
  // the first array stays.
  EXPECT_FALSE(allocate_u32_array(idxs, 2, c.manager()));
  EXPECT_EQ(idxs.count, 3U);
  vimo::Vector<uint32_t> none{0, nullptr};
  EXPECT_TRUE(allocate_u32_array(none, 0, memory::Manager()));
  EXPECT_FALSE(allocate_u32_array(none, 1, memory::Manager()));
  // 2^31 elements of 4 bytes are 2^33 bytes, too many for a 32-bit request.
  EXPECT_FALSE(allocate_u32_array(none, uint64_t{1} << 31, c.manager()));
}

TEST(ManagedConfig, AppendChannelFailsWithoutWritingPastTheArray) {
  ManagedConfig c;
  vimo_zu_schema_BedConfigChannels_t bed{};
  vimo_zu_schema_Channel_t ch{};
  ch.id = VIMO_CHANNEL_ID_CENTER;
  ch.audio_stream_idx = 9;
  auto* added = append_channel(bed, ch, c.manager());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(bed.channels.count, 1U);
  EXPECT_EQ(added->audio_stream_idx, 9U);
  // Appending has to grow the array first. When that fails the result is null and the count stays
  // at 1, so callers must check the pointer before using it.
  EXPECT_EQ(append_channel(bed, ch, memory::Manager()), nullptr);
  EXPECT_EQ(bed.channels.count, 1U);
}

TEST(ManagedConfig, SetExtensionsOnceUpmixFirst) {
  ManagedConfig c;
  vimo::Optional<vimo_vpm_v1_VimoMatic_t> matic{};
  matic.valid = 1;
  matic.value.preset = 2;
  matic.value.strength = 7;
  vimo::Optional<vimo_vpm_v1_VimoHeadphones_t> headphones{};
  headphones.valid = 1;
  headphones.value.version = 3;  // refused by the conversion
  EXPECT_FALSE(c.set_extensions(matic, headphones));
  EXPECT_EQ(c.config.data.extensions.count, 0U);  // nothing added, not even the upmix
  headphones.value.version = 0;
  // With both inputs valid the order is fixed: the upmix extension first, the headphones second.
  ASSERT_TRUE(c.set_extensions(matic, headphones));
  ASSERT_EQ(c.config.data.extensions.count, 2U);
  EXPECT_EQ(c.config.data.extensions.data[0].tag, VIMO_ZU_USER_EXTENSION_VimoMatic);
  EXPECT_EQ(c.config.data.extensions.data[0].vimo_matic.preset, 2);
  EXPECT_EQ(c.config.data.extensions.data[0].vimo_matic.strength, 7);
  EXPECT_EQ(c.config.data.extensions.data[1].tag, VIMO_ZU_USER_EXTENSION_VimoHeadphones);
  // While extensions are present another call is refused; clear_extensions() has to come first.
  EXPECT_FALSE(c.set_extensions(matic, headphones));
  // set_extensions() fills the array but leaves the header count at 0, whereas extension_at()
  // raises both.
  EXPECT_EQ(c.config.header.nr_extensions, 0U);
  c.clear_extensions();
  EXPECT_EQ(c.config.data.extensions.count, 0U);
  // Two absent inputs count as success, with nothing to add.
  EXPECT_TRUE(c.set_extensions({}, {}));
}

TEST(ManagedConfig, BlockSizes) {
  ManagedConfig c;
  EXPECT_EQ(c.set_block_size(402, true), VIMO_RC_OK);
  EXPECT_EQ(c.config.header.block_size_id, VIMO_ZU_USER_BS_400_402);
  // The id covers a pair of sizes, so 400 is accepted as the current size after 402 was set. 401
  // is not in the pair, and its refusal leaves 400 in place.
  EXPECT_EQ(c.set_current_block_size(400), VIMO_RC_OK);
  EXPECT_EQ(c.config.header.block_size, 400);
  EXPECT_EQ(c.set_current_block_size(401), VIMO_RC_ERROR);
  EXPECT_EQ(c.config.header.block_size, 400);
  // The error is returned, yet an id without a name is stored too, which the description shows as
  // <unknown>.
  EXPECT_EQ(c.set_block_size(5000, false), VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);
  EXPECT_EQ(c.config.header.block_size_id, 32U);  // kept, so that serialising fails later
  EXPECT_TRUE(contains(describe(c), "(block_size_id:<unknown>)"));
}

TEST(ManagedConfig, CopiesShareNoMemory) {
  ManagedConfig source = ready(3);
  source.stream_ixs = {4, 9};
  source.subblock_count = 2;
  source.set_time_range({0, 1024, 48000});
  ManagedConfig copy(source);
  EXPECT_EQ(copy.stream_ixs, source.stream_ixs);
  EXPECT_EQ(copy.subblock_count, 2U);
  EXPECT_EQ(copy.time_range, source.time_range);
  ASSERT_EQ(copy.config.data.beds.count, 1U);
  // Kept to show later that changes to the copy neither alter nor move the source's channel array.
  const auto* channels = source.channel_bed(0)->channels.data;
  EXPECT_NE(copy.channel_bed(0)->channels.data, channels);
  EXPECT_EQ(copy.channel_bed(0)->channels.data[1].audio_stream_idx, 3U);

  // Grows the copy at both levels, the channels within a bed and the list of beds, since a shallow
  // copy at either level would show up in the source.
  add_channel(copy, 0, 7, 2, 1);
  ASSERT_NE(copy.bed_of_kind(1, VIMO_ZU_SCHEMA_BED_CONFIG_Channels), nullptr);
  EXPECT_EQ(source.config.data.beds.count, 1U);
  EXPECT_EQ(source.config.header.nr_beds, 1U);
  EXPECT_EQ(source.channel_bed(0)->channels.count, 2U);
  EXPECT_EQ(source.channel_bed(0)->channels.data, channels);

  ManagedConfig assigned;
  assigned = copy;
  EXPECT_EQ(assigned.config.data.beds.count, 2U);
  EXPECT_EQ(assigned.channel_bed(0)->channels.count, 3U);
  assigned = source;  // the earlier arrays go back to the pool
  EXPECT_EQ(assigned.config.data.beds.count, 1U);

  const auto* before = assigned.config.data.beds.data;
  auto& self = assigned;
  // Self-assignment must keep the arrays; releasing them before copying would destroy the source
  // as well.
  assigned = self;
  EXPECT_EQ(assigned.config.data.beds.data, before);

  // Moving hands over the same arrays without copying. The source is left empty rather than at its
  // defaults: profile 0 instead of 3, and no manager to allocate from.
  ManagedConfig moved(std::move(assigned));
  EXPECT_EQ(moved.config.data.beds.data, before);
  EXPECT_EQ(assigned.config.data.beds.count, 0U);
  EXPECT_EQ(assigned.config.header.codec.profile, 0U);
  EXPECT_EQ(assigned.subblock_count, 1U);
  EXPECT_TRUE(assigned.manager().get() == nullptr);
}

TEST(ManagedConfig, ClearNamesKeepsElements) {
  ManagedConfig c;
  auto* group = c.object_group_at(0);
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(resize_array(group->names, 2, c.manager()));
  // Drops the lists of names, count and pointer alike, while the group that held them remains.
  c.clear_names();
  EXPECT_EQ(c.config.data.object_groups.count, 1U);
  EXPECT_EQ(c.config.data.object_groups.data[0].names.count, 0U);
  EXPECT_EQ(c.config.data.object_groups.data[0].names.data, nullptr);
}

TEST(ManagedConfig, BoundedAccessors) {
  vimo_zu_schema_BedConfigChannels_t bed{};
  EXPECT_FALSE(set_variant_count(bed, 5));
  bed.variants.data[1] = 9;  // leftover beyond the count
  // Raising the count clears the entries it brings in, so the leftover 9 cannot turn into a
  // variant mask.
  ASSERT_TRUE(set_variant_count(bed, 2));
  EXPECT_EQ(bed.variants.data[1], 0U);
  EXPECT_NE(variant_at(bed, 1), nullptr);
  // The limit is the current count of 2, not the room in the array.
  EXPECT_EQ(variant_at(bed, 2), nullptr);
  EXPECT_EQ(channel_at(bed, 0), nullptr);
  uint32_t one[1] = {3};
  EXPECT_EQ(single_at(one, 0), &one[0]);
  EXPECT_EQ(single_at(one, 1), nullptr);
  vimo_zu_schema_Object_t object{};
  // An object has 16 zone exclusion slots, so 15 is the last valid index.
  EXPECT_NE(zone_exclusion_at(object, 15), nullptr);
  EXPECT_EQ(zone_exclusion_at(object, 16), nullptr);
  vimo_zu_schema_ObjectGroup_t group{};
  EXPECT_EQ(object_at(group, 0), nullptr);
  EXPECT_EQ(program_element_at({0, nullptr}, 0), nullptr);
}

TEST(DescribeStreamIxs, ListsSizeAndIndices) {
  // Without a name the field is left out altogether. Each entry pairs a position with its stream
  // index, in the given order: {7, 2} gives (0:7)(1:2).
  for (const auto& [ixs, name, expected] :
       std::vector<std::tuple<std::vector<uint64_t>, std::optional<std::string_view>, std::string>>{
           {{}, std::nullopt, "[StreamIxs](size:0)"}, {{7, 2}, "in", "[StreamIxs](name:in)(size:2)(0:7)(1:2)"}}) {
    std::ostringstream os;
    {
      naft::Writer w(os, false);
      describe_stream_ixs(ixs, w.root, name);
    }
    EXPECT_TRUE(contains(os.str(), expected)) << os.str();
  }
}

}  // namespace comp_zu_schema_managed_config_test
}  // namespace vimo::zu::schema
