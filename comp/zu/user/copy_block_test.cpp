/*
 * Runs copy_block on a user block built from a sample configuration, with memory taken through a
 * manager that records requests and can refuse a chosen one. The full copy must hold equal values
 * at new addresses, so that it survives a rebuild of the source. The refusal tests first make a
 * complete copy to learn the sequence of requests, then repeat it on a fresh manager that fails at
 * one position. Altered tags show how far a copy gets before it is rejected.
 */
#include "comp/zu/user/copy_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/user/block_builder.h"
#include "comp/zu/user/testing/sample_config.h"

namespace vimo::zu::synchro {
namespace comp_zu_synchro_copy_block_test {

using vimo::vpm::v1::testing::CountingManager;

// Reads the raw bytes, so a stale value behind a cleared presence flag is found too. Padding
// counts as well: the check holds only for a record that was zeroed as a whole.
template <typename T>
bool all_zero(const T& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Suits only elements without pointers of their own, since a deep copy of those would differ in
// its bytes. Testing the count first keeps memcmp away from the data pointer of an empty list.
template <typename T>
bool same_values(const vimo::Vector<T>& a, const vimo::Vector<T>& b) {
  return a.count == b.count && (a.count == 0 || std::memcmp(a.data, b.data, a.count * sizeof(T)) == 0);
}

// Equal text is not enough: the array and each string must also have moved, or the copy would
// still lean on the source. A failed ASSERT leaves only this helper, and the calling test carries
// on.
void expect_same_names(const vimo::Vector<user::Name>& copy, const vimo::Vector<user::Name>& source) {
  ASSERT_EQ(copy.count, source.count);
  if (source.count != 0) {
    EXPECT_NE(copy.data, source.data);
  }
  for (uint64_t i = 0; i < source.count; ++i) {
    EXPECT_EQ(std::memcmp(copy.data[i].lang, source.data[i].lang, 3), 0);
    EXPECT_STREQ(copy.data[i].value, source.data[i].value);
    EXPECT_NE(copy.data[i].value, source.data[i].value);
  }
}

// The sample configuration built into a user block, and a counting manager
// for the copies.
class CopyBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(builder.reset(memory::Manager::heap()), VIMO_RC_OK);
    ASSERT_EQ(builder.build(sample.config), VIMO_RC_OK);
    // Valid for this build only, as the lists point into the builder's memory.
    source = builder.block();
    manager = memory::Manager::borrow(counting.get());
    ASSERT_TRUE(manager);
    // Taken after the borrow, so that request positions are counted from the first one copy_block
    // makes.
    first = counting.requests().size();
  }
  void refuse(std::size_t request) { counting.fail_at(static_cast<int64_t>(first + request)); }

  user::testing::SampleConfig sample;
  user::BlockBuilder builder;
  user::Block source{};
  CountingManager counting;
  memory::Manager manager;
  std::size_t first = 0;
  Block target{};
};

TEST_F(CopyBlock, CopiesEverythingButTheStreamParametersAndTheEncoderFields) {
  ASSERT_TRUE(copy_block(target, source, manager));
  EXPECT_EQ(target.codec.version, 1);
  EXPECT_EQ(target.codec.profile, 7u);
  EXPECT_EQ(target.bit_depth, 24);
  EXPECT_EQ(target.is_transport_mode, 1);
  EXPECT_EQ(target.default_program_idx, 1u);
  EXPECT_EQ(target.default_binaural_program_idx, 0u);

  ASSERT_EQ(target.programs.count, 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    const Program& copy = target.programs.data[i];
    const user::Program& from = source.programs.data[i];
    EXPECT_EQ(copy.idx, from.idx);
    EXPECT_EQ(copy.profile, from.profile);
    EXPECT_EQ(copy.is_native_content, from.is_native_content);
    expect_same_names(copy.names, from.names);
    EXPECT_TRUE(same_values(copy.beds, from.beds));
    EXPECT_TRUE(same_values(copy.object_groups, from.object_groups));
    EXPECT_TRUE(same_values(copy.switch_group_idxs, from.switch_group_idxs));
    // The source's first programme carries loudness and a kind: the box's
    // programme leaves them, and its quality, to the encoder.
    EXPECT_FALSE(copy.loudness.has_value());
    EXPECT_TRUE(all_zero(copy.loudness));
    EXPECT_FALSE(copy.kind.has_value());
    EXPECT_TRUE(all_zero(copy.quality));
  }
  EXPECT_TRUE(source.programs.data[0].loudness.has_value());
  EXPECT_TRUE(source.programs.data[0].kind.has_value());
  ASSERT_EQ(target.programs.data[1].switch_group_idxs.count, 3u);
  EXPECT_NE(target.programs.data[1].switch_group_idxs.data, source.programs.data[1].switch_group_idxs.data);

  ASSERT_EQ(target.beds.count, 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    const user::Bed& copy = target.beds.data[i];
    const user::Bed& from = source.beds.data[i];
    EXPECT_EQ(copy.idx, from.idx);
    expect_same_names(copy.names, from.names);
    EXPECT_EQ(copy.allow_binaural_rendering, from.allow_binaural_rendering);
    EXPECT_EQ(copy.compensate_head_movement, from.compensate_head_movement);
    EXPECT_EQ(std::memcmp(&copy.gain_interactivity, &from.gain_interactivity, sizeof(from.gain_interactivity)), 0);
    // Comparing the whole record covers the tag and the union behind it, whichever member is in
    // use.
    EXPECT_EQ(std::memcmp(&copy.config, &from.config, sizeof(from.config)), 0);
  }

  ASSERT_EQ(target.object_groups.count, 1u);
  const user::ObjectGroup& group = target.object_groups.data[0];
  expect_same_names(group.names, source.object_groups.data[0].names);
  EXPECT_EQ(group.nr_objects, 3u);
  // The code is read as exactly 3 bytes, so no terminator is needed.
  EXPECT_EQ(std::string(group.content_language.value, 3), "eng");
  EXPECT_FLOAT_EQ(group.gain_interactivity.value.relative_range.max, 6.0f);
  EXPECT_FLOAT_EQ(group.position_interactivity.value.relative_x.min, -1.0f);

  ASSERT_EQ(target.switch_groups.count, 1u);
  const user::SwitchGroup& switch_group = target.switch_groups.data[0];
  expect_same_names(switch_group.names, source.switch_groups.data[0].names);
  ASSERT_EQ(switch_group.elements.count, 2u);
  for (uint64_t e = 0; e < 2; ++e) {
    const user::SwitchGroupElement& copy = switch_group.elements.data[e];
    const user::SwitchGroupElement& from = source.switch_groups.data[0].elements.data[e];
    EXPECT_EQ(copy.idx, from.idx);
    EXPECT_EQ(std::memcmp(&copy.language, &from.language, sizeof(from.language)), 0);
    EXPECT_TRUE(same_values(copy.object_groups, from.object_groups));
    EXPECT_TRUE(same_values(copy.beds, from.beds));
  }

  ASSERT_EQ(target.extensions.count, 3u);
  EXPECT_EQ(target.extensions.data[0].vimo_matic.preset, 3);
  EXPECT_EQ(target.extensions.data[1].vimo_encoder_version.minor, 3);
  EXPECT_TRUE(same_values(target.extensions.data[2].unknown.payload, source.extensions.data[2].unknown.payload));
  EXPECT_NE(target.extensions.data[2].unknown.payload.data, source.extensions.data[2].unknown.payload.data);

  // The copy outlives the builder's memory.
  vimo_zu_schema_Config_t empty{};
  // From here on the lists in `source` must not be read, because this build reuses the memory they
  // point into.
  ASSERT_EQ(builder.build(empty), VIMO_RC_OK);
  EXPECT_STREQ(target.beds.data[0].names.data[1].value, "Music");
}

TEST_F(CopyBlock, EmptyBlockCopiesEvenFromAManagerThatRefusesEverything) {
  user::Block empty{};
  empty.sample_rate = 48000;
  empty.block_size = 1024;
  empty.bit_depth = 16;
  counting.refuse_all();
  // With every byte set beforehand, a 64-bit count left untouched would read 0xabababababababab,
  // so the zeros below must come from copy_block itself.
  std::memset(static_cast<void*>(&target), 0xab, sizeof(target));
  ASSERT_TRUE(copy_block(target, empty, manager));
  EXPECT_EQ(target.bit_depth, 16);
  EXPECT_EQ(target.programs.count, 0u);
  EXPECT_EQ(target.beds.count, 0u);
  EXPECT_EQ(target.object_groups.count, 0u);
  EXPECT_EQ(target.switch_groups.count, 0u);
  EXPECT_EQ(target.extensions.count, 0u);
  EXPECT_EQ(target.extensions.data, nullptr);
  // One request per list, in order, all of 0 bytes with alignment 8.
  EXPECT_EQ(counting.requests().size() - first, 5u);
}

TEST_F(CopyBlock, RefusedBedListStopsAfterTheProgrammes) {
  ASSERT_TRUE(copy_block(target, source, manager));
  // 0 means not found, which is unambiguous because request 0 belongs to the programmes. The loop
  // keeps the last match, so a later request of the same size as two beds would select the wrong
  // list.
  std::size_t beds_request = 0;
  for (std::size_t i = first; i < counting.requests().size(); ++i)
    if (counting.requests()[i].size == 2 * sizeof(user::Bed)) beds_request = i - first;
  ASSERT_GT(beds_request, 0u);

  CountingManager fresh;
  const memory::Manager fresh_manager = memory::Manager::borrow(fresh.get());
  // fail_at counts from the manager's very first request, hence the offset; the same source
  // repeats the same sequence, so the position carries over.
  fresh.fail_at(static_cast<int64_t>(fresh.requests().size() + beds_request));
  Block partial{};
  EXPECT_FALSE(copy_block(partial, source, fresh_manager));
  ASSERT_EQ(partial.programs.count, 2u);
  EXPECT_STREQ(partial.programs.data[0].names.data[0].value, "Main");
  EXPECT_EQ(partial.programs.data[1].switch_group_idxs.count, 3u);
  // The refused list keeps count 0 instead of 2, so no count is left without elements behind it.
  EXPECT_EQ(partial.beds.count, 0u);
  EXPECT_EQ(partial.object_groups.count, 0u);
}

TEST_F(CopyBlock, EveryRefusedNonEmptyRequestFailsTheCopy) {
  ASSERT_TRUE(copy_block(target, source, manager));
  const std::vector<CountingManager::Request> all(counting.requests().begin() + first, counting.requests().end());
  // A new manager for each k means exactly one position is refused per copy, with nothing left
  // over from the round before.
  for (std::size_t k = 0; k < all.size(); ++k) {
    CountingManager fresh;
    const memory::Manager fresh_manager = memory::Manager::borrow(fresh.get());
    fresh.fail_at(static_cast<int64_t>(fresh.requests().size() + k));
    Block partial{};
    // Refusing an empty list's request is no failure.
    EXPECT_EQ(copy_block(partial, source, fresh_manager), all[k].size == 0) << "request " << k;
  }
}

TEST_F(CopyBlock, UnknownUnionTagsFailTheCopy) {
  // Only the local bed changes. The block copied below is shallow, so its other lists are still
  // the source's, and `source` stays intact for the second half.
  user::Bed bed = source.beds.data[1];
  bed.config.tag = 2;
  user::Block bad_bed = source;
  bad_bed.beds = {1, &bed};
  EXPECT_FALSE(copy_block(target, bad_bed, manager));
  EXPECT_EQ(target.programs.count, 2u);  // copied before the bed
  // The bed's own fields are already in place when its tag is rejected.
  EXPECT_EQ(target.beds.data[0].config.tag, 2u);

  user::Extension extension = source.extensions.data[0];
  extension.tag = 5;
  user::Block bad_extension = source;
  bad_extension.extensions = {1, &extension};
  EXPECT_FALSE(copy_block(target, bad_extension, manager));
  // Extensions come after the switch groups, so those are complete even though the copy fails.
  EXPECT_EQ(target.switch_groups.count, 1u);
}

}  // namespace comp_zu_synchro_copy_block_test
}  // namespace vimo::zu::synchro
