/*
 * Checks the state against a sample document: the defaults that build sets, the channel lists for
 * each variant kind, and the way updates merge or fail. The tests share a fixture that owns the
 * document, a heap manager and the state, and each calls build() before it looks at records or
 * applies updates. Updates are put together by hand with the document's builder, whose lists they
 * point to.
 */
#include "comp/vpm/model/state.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1::model {
namespace comp_vpm_model_state_test {

using testing::DocumentBuilder;
using testing::SampleDocument;

struct StateTest : ::testing::Test {
  SampleDocument doc;
  // Refers into doc, so doc has to be declared, and thus constructed, before it.
  DocumentBuilder& b = doc.b;
  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  State state;

  // A failed ASSERT leaves only this helper, not the test that called it.
  void build() { ASSERT_TRUE(State::build(doc.config, manager, state)); }

  // Looks in bed 1, variant 1, which must exist because the result of find_bed is used unchecked.
  // Only the id is compared, so channels that differ just in variant id are not told apart.
  vimo_vpm_v1_ChannelUpdate_t* channel(int32_t id) {
    for (auto& c : state.find_bed(1, 1)->channels)
      if (c.id == id) return &c;
    return nullptr;
  }

  // Wraps one channel in an otherwise empty update for bed 1, variant 1, so the result depends on
  // that channel alone.
  bool apply_channel(vimo_vpm_v1_ChannelUpdate_t channel_update) {
    vimo_vpm_v1_BedUpdate_t bed{};
    bed.reference = 1;
    bed.variant_id = 1;
    bed.channels = b.list({channel_update});
    vimo_vpm_v1_Update_t update{};
    update.beds = b.list({bed});
    return state.apply_update(update);
  }
};

TEST_F(StateTest, DefaultsOfAFreshState) {
  build();
  ASSERT_EQ(state.beds.count, 1u);
  ASSERT_EQ(state.beds.data[0].channels.count, 6u);
  EXPECT_TRUE(state.beds.data[0].gain.has_value());
  const auto* left = channel(0);
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->downmix.value.primary_gain.value.is_default);
  EXPECT_TRUE(left->downmix.value.secondary_gain.has_value());
  EXPECT_TRUE(left->downmix.value.intra_layer_gains.value.is_default);
  // Channel 0 is not top-class, so the top downmixes must be absent, not merely default; channel
  // 12 below is the reverse case.
  EXPECT_FALSE(left->downmix.value.top_to_height.has_value());
  const auto* top = channel(12);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->downmix.value.top_to_height.value.is_default);
  EXPECT_EQ(top->downmix.value.top_to_lower.value.gains.count, 0u);
  EXPECT_FALSE(top->downmix.value.primary_gain.has_value());

  ASSERT_EQ(state.objects.count, 3u);
  const auto& object = state.objects.data[0];
  EXPECT_EQ(object.reference, 100u);
  EXPECT_FLOAT_EQ(object.position.value.y, 1.0f);
  EXPECT_FLOAT_EQ(object.spread.value.x, 0.0f);
  EXPECT_FALSE(object.gain.value.is_mute);
  EXPECT_TRUE(object.lfe_gain.value.is_mute);
  ASSERT_EQ(state.programs.count, 1u);
  EXPECT_FALSE(state.programs.data[0].loudness.has_value());
}

TEST_F(StateTest, ChannelsByVariantKind) {
  vimo_vpm_v1_BedVariant_t codec{};
  codec.id = 2;
  codec.channels.tag = VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
  // The layout is 7, binary 111, which should give three channels with ids 0, 1 and 2.
  codec.vc_bed_config = DocumentBuilder::some(vimo_vpm_v1_VimoCodecInputBedConfig_t{7, 1024, 0});
  vimo_vpm_v1_BedVariant_t ambi{};
  ambi.id = 3;
  ambi.channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
  vimo_vpm_v1_BedVariant_t binaural{};
  binaural.id = 4;
  binaural.channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
  // Only the second channel gets an id; the first keeps the zero it was initialised with.
  binaural.channels.binaural.channels[1].id = VIMO_CHANNEL_ID_RIGHT;
  doc.bed().variants = b.list({doc.variant(), codec, ambi, binaural});
  build();
  ASSERT_EQ(state.beds.count, 4u);
  const auto& vc = *state.find_bed(1, 2);
  ASSERT_EQ(vc.channels.count, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vc.channels.data[i].id, i);
  EXPECT_EQ(state.find_bed(1, 3)->channels.count, 0u);
  EXPECT_EQ(state.find_bed(1, 4)->channels.count, 2u);

  // Zero-initialised, so it names channel 0 without a variant id.
  vimo_vpm_v1_ChannelUpdate_t left{};
  vimo_vpm_v1_BedUpdate_t bed{};
  bed.reference = 1;
  bed.variant_id = 3;
  bed.channels = b.list({left});
  vimo_vpm_v1_Update_t update{};
  update.beds = b.list({bed});
  EXPECT_FALSE(state.apply_update(update));  // ambisonics has no channel elements

  // No case in build_channels has this tag, so the whole build has to fail.
  doc.variant().channels.tag = 7;
  EXPECT_FALSE(State::build(doc.config, manager, state));
}

TEST_F(StateTest, GainChangesWithinToleranceAreIgnored) {
  build();
  vimo_vpm_v1_ChannelUpdate_t update{};
  update.id = VIMO_CHANNEL_ID_LEFT;
  // Half the tolerance of 0.00001, so the update succeeds but must not be stored.
  update.gain = DocumentBuilder::some(DocumentBuilder::gain(0.000005f));
  ASSERT_TRUE(apply_channel(update));
  // An exact comparison on purpose: a tolerant one could not tell whether the small change had
  // been written.
  EXPECT_EQ(channel(0)->gain.value.value_in_dB, 0.0f);
  update.gain = DocumentBuilder::some(DocumentBuilder::gain(-3.0f));
  ASSERT_TRUE(apply_channel(update));
  EXPECT_EQ(channel(0)->gain.value.value_in_dB, -3.0f);
}

TEST_F(StateTest, DownmixFieldsMustMatchTheChannelClass) {
  build();
  struct Case {
    int32_t channel;
    bool primary;  // else a Top downmix
    bool ok;
  };
  // Each class is tried with its own field and with the other's. Channel 12 refuses a primary gain
  // and channel 0 a top downmix, as those fields are absent from their defaults.
  for (const Case c : {Case{12, true, false}, Case{0, false, false}, Case{0, true, true}, Case{12, false, true}}) {
    SCOPED_TRACE(c.channel);
    vimo_vpm_v1_ChannelUpdate_t update{};
    update.id = static_cast<vimo_channel_Id_t>(c.channel);
    vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
    if (c.primary)
      downmix.primary_gain = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixGain_t{0, DocumentBuilder::gain(-2)});
    else
      downmix.top_to_height = DocumentBuilder::some(vimo_vpm_v1_TopDownmix_t{0, {1, {DocumentBuilder::gain(-1)}}});
    update.downmix = DocumentBuilder::some(downmix);
    EXPECT_EQ(apply_channel(update), c.ok);
  }
  EXPECT_TRUE(is_top_class_channel(28));
  EXPECT_TRUE(is_top_class_channel(29));
  EXPECT_FALSE(is_top_class_channel(9));
}

TEST_F(StateTest, UnknownKeysFail) {
  build();
  vimo_vpm_v1_ChannelUpdate_t not_in_bed{};
  // The bed has no such channel. The update carries no gain or downmix, so the failure can come
  // only from the lookup.
  not_in_bed.id = VIMO_CHANNEL_ID_LEFT_BACK;
  EXPECT_FALSE(apply_channel(not_in_bed));
  vimo_vpm_v1_ChannelUpdate_t numbered{};
  numbered.variant_id = DocumentBuilder::some(2u);  // L exists only without a number
  EXPECT_FALSE(apply_channel(numbered));

  vimo_vpm_v1_Update_t update{};
  vimo_vpm_v1_ObjectUpdate_t object{};
  object.reference = 555;
  update.objects = b.list({object});
  EXPECT_FALSE(state.apply_update(update));
  // Emptied between attempts; otherwise the unknown object would still be there and would fail the
  // next update before its own key was tried.
  update = {};
  vimo_vpm_v1_ProgramUpdate_t program{};
  program.reference = 9;
  update.programs = b.list({program});
  EXPECT_FALSE(state.apply_update(update));
  update = {};
  vimo_vpm_v1_BedUpdate_t bed{};
  bed.reference = 1;
  // Bed 1 exists but has no variant 9, which shows that both parts of the key have to match.
  bed.variant_id = 9;
  update.beds = b.list({bed});
  EXPECT_FALSE(state.apply_update(update));
}

TEST_F(StateTest, LoudnessLevelsMergeOneByOne) {
  build();
  vimo_vpm_v1_Loudness_t first{};
  first.standard = VIMO_VPM_V1_LOUDNESS_STANDARD_ATSC_A_85;
  vimo_vpm_v1_LoudnessDataSet_t all{};
  // Gives the levels distinct values, -20 down to -28, so a value that ended up at the wrong index
  // would show.
  for (uint32_t i = 0; i < 9; ++i) all.levels[i] = DocumentBuilder::some(-20.0f - static_cast<float>(i));
  first.programme_data_set = DocumentBuilder::some(all);
  first.primary_downmix_data_set = DocumentBuilder::some(all);
  vimo_vpm_v1_ProgramUpdate_t program{};
  program.reference = 1;
  program.loudness = DocumentBuilder::some(first);
  vimo_vpm_v1_Update_t update{};
  update.programs = b.list({program});
  ASSERT_TRUE(state.apply_update(update));

  vimo_vpm_v1_Loudness_t second{};
  second.standard = VIMO_VPM_V1_LOUDNESS_STANDARD_EBU_R_128;
  // Carries level 0 only, and the second update has no primary downmix set, so both a missing
  // level and a missing set are tested.
  vimo_vpm_v1_LoudnessDataSet_t one{};
  one.levels[0] = DocumentBuilder::some(-31.0f);
  second.programme_data_set = DocumentBuilder::some(one);
  update.programs.data[0].loudness = DocumentBuilder::some(second);
  ASSERT_TRUE(state.apply_update(update));

  const auto& loudness = state.programs.data[0].loudness;
  ASSERT_TRUE(loudness.has_value());
  EXPECT_EQ(loudness.value.standard, VIMO_VPM_V1_LOUDNESS_STANDARD_EBU_R_128);
  EXPECT_FLOAT_EQ(loudness.value.programme_data_set.value.levels[0].value, -31.0f);
  // Levels 1 to 8 still hold the first update's values, -21 to -28.
  for (uint32_t i = 1; i < 9; ++i)
    EXPECT_FLOAT_EQ(loudness.value.programme_data_set.value.levels[i].value, -20.0f - static_cast<float>(i));
  EXPECT_FLOAT_EQ(loudness.value.primary_downmix_data_set.value.levels[0].value, -20.0f);
  // Neither update carried an album set, and merging the others must not create one.
  EXPECT_FALSE(loudness.value.album_data_set.has_value());
}

}  // namespace comp_vpm_model_state_test
}  // namespace vimo::vpm::v1::model
