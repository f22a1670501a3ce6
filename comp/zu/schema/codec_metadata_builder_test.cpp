/*
 * Runs the metadata builder on a small hand-built stream and checks the values it writes there.
 * The fixture's stream configuration points at the fixture's own channel, bed, object and
 * programme members, so a test reads a result straight from those members after a call. A test
 * prepares the builder with build_block_metadata, usually followed by map_bed_updates, and then
 * passes blocks of updates to apply_block. The builder keeps object values, loudness schedules and
 * floors from block to block, so the order of the blocks within a test matters, and preparing it
 * again starts a new sequence. Expected gains are in centibels: -3 dB is -30.
 */
#include "comp/zu/schema/codec_metadata_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1::model {
namespace comp_zu_schema_codec_metadata_builder_test {

using testing::DocumentBuilder;
using testing::SampleDocument;

// Stream: bed 0 = document bed 1 variant 1 (L, T, Ls); object group 0 =
// document group 10 (object 100); programme 0 = document programme 1.
struct Tables : StreamIndexTables {
  std::optional<uint32_t> bed_id(uint32_t s) const override {
    return s == 0 ? std::optional<uint32_t>(1) : std::nullopt;
  }
  std::optional<uint32_t> variant_id(uint32_t s, uint32_t bit) const override {
    // The variant bit is 0 while the document's variant id is 1, so code that used one in place of
    // the other would miss the entry. Bit 0 is also the bit set by the variant_mask of 1 that the
    // fixture gives its channels.
    return s == 0 && bit == 0 ? std::optional<uint32_t>(1) : std::nullopt;
  }
  std::optional<uint32_t> object_group_index(uint32_t id) const override {
    return id == 10 ? std::optional<uint32_t>(0) : std::nullopt;
  }
  std::optional<uint32_t> object_index(uint32_t g, uint32_t id) const override {
    return g == 0 && id == 100 ? std::optional<uint32_t>(0) : std::nullopt;
  }
  std::optional<uint32_t> program_index(uint32_t id) const override {
    return id == 1 ? std::optional<uint32_t>(0) : std::nullopt;
  }
};

struct BuilderTest : ::testing::Test {
  SampleDocument doc;
  DocumentBuilder& b = doc.b;
  Tables tables;
  // The stream configuration holds pointers to these records, not copies. Changing one in a test
  // therefore changes what the builder reads, and the builder's results appear here.
  vimo_zu_schema_Channel_t channels[3]{};
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_Object_t object{};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_BedReference_t bed_ref{};
  vimo_zu_schema_ObjectGroupReference_t group_ref{};
  vimo_zu_schema_Program_t program{};
  vimo_zu_schema_Config_t stream{};
  CodecMetadataBuilder builder;
  // Supplies the memory for the per-subblock lists of `object`, which gains() and gain_flags()
  // read after a block. It has to stay alive for as long as those lists are in use.
  vimo::memory::Manager lists = vimo::memory::Manager::heap();

  void SetUp() override {
    const int32_t ids[3] = {VIMO_CHANNEL_ID_LEFT, VIMO_CHANNEL_ID_TOP, VIMO_CHANNEL_ID_LEFT_SURROUND};
    for (int i = 0; i < 3; ++i) {
      channels[i].id = static_cast<vimo_channel_Id_t>(ids[i]);
      channels[i].variant_mask = 1;
    }
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 1;
    // The mask has one bit per channel id: 0 is L, 4 is Ls and 12 is T, which gives 0x1011. It has
    // to agree with the three channel records above. Tests that need another layout overwrite this
    // mask and leave the records as they are.
    bed.config.channels.variants.data[0] = (1u << 0) | (1u << 12) | (1u << 4);
    bed.config.channels.channels = {3, channels};
    group.objects = {1, &object};
    bed_ref.ref_idx = 0;
    group_ref.ref_idx = 0;
    program.beds = {1, &bed_ref};
    program.object_groups = {1, &group_ref};
    // The loudness tests depend on these two numbers: at 48000 Hz a second is 48000 samples, or
    // almost 47 blocks of 1024.
    stream.header.sample_rate = 48000;
    stream.header.block_size = 1024;
    stream.header.nr_programs = 1;
    stream.data.beds = {1, &bed};
    stream.data.object_groups = {1, &group};
    stream.data.programs = {1, &program};
    // The sample bed: L R C Ls Rs T; R, C and Rs are not carried.
  }

  // Prepares the builder in the required order and returns the first failing code, so
  // map_bed_updates does not run after a failed build. Passing false for keep_loudness makes the
  // loudness schedule start anew and takes the block grid from the stream header as it stands now,
  // so header changes must come before this call.
  vimo_ReturnCode_t init_code(FloorLists floors = {}) {
    VIMO_RETURN_IF_ERROR(builder.build_block_metadata(stream, doc.config, tables, false, std::move(floors), lists));
    return builder.map_bed_updates(doc.config, stream, tables);
  }
  bool init(FloorLists floors = {}) { return init_code(std::move(floors)) == VIMO_RC_OK; }

  // An update that carries nothing but its time, relative to the start of the block. The builder
  // then goes on with the values it already has, which lets a test look at kept state or add an
  // update just for its time.
  static vimo_vpm_v1_Update_t at(uint64_t time) {
    vimo_vpm_v1_Update_t u{};
    u.time = time;
    return u;
  }

  // Reference 100 is the one object id that the fixture's tables can place in the stream. The gain
  // is given in dB and comes out in centibels.
  vimo_vpm_v1_Update_t object_gain(uint64_t time, float db, bool mute = false) {
    vimo_vpm_v1_ObjectUpdate_t o{};
    o.reference = 100;
    o.gain = DocumentBuilder::some(DocumentBuilder::gain(db, mute));
    auto u = at(time);
    u.objects = b.list({o});
    return u;
  }

  vimo_vpm_v1_Update_t channel_update(vimo_vpm_v1_ChannelUpdate_t channel, std::optional<float> bed_gain = {}) {
    vimo_vpm_v1_BedUpdate_t bu{};
    bu.reference = 1;
    bu.variant_id = 1;
    // Without a bed gain the field stays empty, which differs from sending 0 dB: the bed then
    // keeps the gain it had.
    if (bed_gain) bu.gain = DocumentBuilder::some(DocumentBuilder::gain(*bed_gain));
    bu.channels = b.list({channel});
    auto u = at(0);
    u.beds = b.list({bu});
    return u;
  }

  // An update at 0 that gives programme 1 this loudness.
  vimo_vpm_v1_Update_t loudness_update(const vimo_vpm_v1_Loudness_t& loudness) {
    vimo_vpm_v1_ProgramUpdate_t pu{};
    pu.reference = 1;
    pu.loudness = DocumentBuilder::some(loudness);
    auto u = at(0);
    u.programs = b.list({pu});
    return u;
  }
  // Programme 1 with a short-term maximum in both downmix data sets.
  vimo_vpm_v1_Update_t short_term_max_of_both_downmixes() {
    vimo_vpm_v1_Loudness_t loudness{};
    vimo_vpm_v1_LoudnessDataSet_t set{};
    set.levels[5] = DocumentBuilder::some(-10.0f);
    loudness.primary_downmix_data_set = DocumentBuilder::some(set);
    loudness.secondary_downmix_data_set = DocumentBuilder::some(set);
    return loudness_update(loudness);
  }

  // The view points into the by-value vector, so it is valid just for this call. `start` is the
  // block's absolute position, while the update times stay relative to it. An empty vector gives
  // an engaged view with no updates.
  vimo_ReturnCode_t block_code(std::vector<vimo_vpm_v1_Update_t> updates, uint32_t subblocks, int64_t start = 0) {
    return builder.apply_block(stream, {updates.data(), updates.data() + updates.size(), true}, {start, start + 1024},
                               subblocks, tables);
  }
  bool block(std::vector<vimo_vpm_v1_Update_t> updates, uint32_t subblocks, int64_t start = 0) {
    return block_code(std::move(updates), subblocks, start) == VIMO_RC_OK;
  }

  std::vector<int32_t> gains() const {
    std::vector<int32_t> out;
    // 9999 stands for a muted gain, so that a mute cannot pass for a real value when lists are
    // compared.
    for (const auto& g : object.gains) out.push_back(g.value.is_mute ? 9999 : g.value.value_in_cB);
    return out;
  }
  std::vector<bool> gain_flags() const {
    std::vector<bool> out;
    for (const auto& g : object.gains) out.push_back(g.is_interpolated != 0);
    return out;
  }
};

TEST_F(BuilderTest, SubblocksTakeTheUpdatesOfTheirTime) {
  ASSERT_TRUE(init());
  // Three subblocks of 1024 samples are about 341.3 long, so the boundaries fall at 341 and 682.
  // The update at 1023, the last sample of the block, still belongs to the third subblock.
  ASSERT_TRUE(block({object_gain(0, -1), object_gain(341, -2), object_gain(1023, -3)}, 3));
  EXPECT_EQ(stream.header.nr_subblocks, 3);
  EXPECT_EQ(gains(), (std::vector<int32_t>{-10, -20, -30}));  // 341 starts the second subblock
  EXPECT_TRUE(object.lfe_gain.is_mute);
  EXPECT_FLOAT_EQ(object.positions.data[0].value.y, 1.0f);

  ASSERT_TRUE(block({object_gain(0, -4)}, 3));  // one update: one subblock
  EXPECT_EQ(stream.header.nr_subblocks, 1);
  EXPECT_EQ(gains(), (std::vector<int32_t>{-40}));

  // Times in a block of 1024 samples run from 0 to 1023, the first update has to be at 0 and later
  // ones may not go back. An empty list is refused as well. The calls below break one of these
  // rules each.
  EXPECT_FALSE(block({object_gain(0, 0), object_gain(1024, 0)}, 2));  // at the block end
  EXPECT_FALSE(block({object_gain(5, 0)}, 2));                        // first not at 0
  EXPECT_FALSE(block({}, 2));
  EXPECT_FALSE(block({object_gain(0, 0), object_gain(600, 0), object_gain(500, 0)}, 2));  // time order
}

TEST_F(BuilderTest, ConstantGainIsInterpolatedBetweenSentValues) {
  ASSERT_TRUE(init());
  // The update at 1 changes no value. It is there because a block with a single update is reduced
  // to one subblock, as the test above shows, and the interpolation flags need four to be of
  // interest.
  ASSERT_TRUE(block({object_gain(0, -3), at(1)}, 4));
  EXPECT_EQ(gain_flags(), (std::vector<bool>{false, true, true, false}));  // no history yet
  // The gain stays at -30 from the last subblock of the block before, so the first subblock now
  // lies inside a constant run and need not be sent. The last one is still sent, as the end point
  // of the run.
  ASSERT_TRUE(block({at(0), at(1)}, 4));
  EXPECT_EQ(gain_flags(), (std::vector<bool>{true, true, true, false}));  // previous block starts the run
  // Subblocks are 256 samples long here, so 300, 520 and 800 fall into the second, third and
  // fourth. From -30 to -60 the gain drops by 10 per subblock, and the two middle values can be
  // interpolated from the ends.
  ASSERT_TRUE(block({at(0), object_gain(300, -4), object_gain(520, -5), object_gain(800, -6)}, 4));
  EXPECT_EQ(gains(), (std::vector<int32_t>{-30, -40, -50, -60}));
  // -3 (history), -3, -4, -5, -6: the ramp starts at the first subblock.
  EXPECT_EQ(gain_flags(), (std::vector<bool>{false, true, true, false}));
}

TEST_F(BuilderTest, FlooredGroupsAreNeverSilent) {
  FloorLists floors;
  // The entry is the index of the object group in the stream, not its document id 10.
  floors.object_groups = {0};
  ASSERT_TRUE(init(std::move(floors)));
  ASSERT_TRUE(block({object_gain(0, 0, true)}, 1));
  // The floor has to clear the mute flag as well as set the value; with the flag left on, the
  // group would still be silent.
  EXPECT_FALSE(object.gains.data[0].value.is_mute);
  EXPECT_EQ(object.gains.data[0].value.value_in_cB, -120);
  ASSERT_TRUE(block({object_gain(0, -20)}, 1));
  EXPECT_EQ(object.gains.data[0].value.value_in_cB, -120);
}

// The stream has no bed gain: a bed it carries must stay at exactly 0 dB,
// and its channels carry their own gains unchanged.
TEST_F(BuilderTest, BedGainOtherThanZeroFailsTheBlock) {
  // With these tables stream bed 0 has no document bed, so the 0 dB rule does not apply to the
  // document's bed and its gain of 0.5 dB is accepted.
  struct NoBed : Tables {
    std::optional<uint32_t> bed_id(uint32_t) const override { return std::nullopt; }
  } no_bed;
  const struct {
    vimo_Gain_t bed_gain;
    bool carried;
    vimo_ReturnCode_t expected;
    const char* failure;
  } cases[] = {
      {DocumentBuilder::gain(0.0f), true, VIMO_RC_OK, ""},
      {DocumentBuilder::gain(0.5f), true, VIMO_RC_UNEXPECTED_VALUE,
       "bed 1 variant 1 has a gain of 0.5 dB; the stream carries no bed gain, so a bed's gain must stay at 0 dB"},
      {DocumentBuilder::gain(0.0f, true), true, VIMO_RC_UNEXPECTED_VALUE,
       "bed 1 variant 1 is muted; the stream carries no bed gain, so a bed's gain must stay at 0 dB"},
      {DocumentBuilder::gain(0.5f), false, VIMO_RC_OK, ""},  // a bed the stream does not carry
  };
  for (const auto& c : cases) {
    const StreamIndexTables& t = c.carried ? static_cast<const StreamIndexTables&>(tables) : no_bed;
    // Both steps run again for each case, so that a case starts from the document's values and not
    // from the bed gain or the failure of the one before.
    ASSERT_EQ(builder.build_block_metadata(stream, doc.config, t, false, {}, lists), VIMO_RC_OK);
    ASSERT_EQ(builder.map_bed_updates(doc.config, stream, t), VIMO_RC_OK);
    // 77 is a marker that no case expects. If the block did not write the channel, the check for
    // -20 below would find it.
    channels[0].gain = {0, 77};
    vimo_vpm_v1_ChannelUpdate_t left{};
    left.id = VIMO_CHANNEL_ID_LEFT;
    left.gain = DocumentBuilder::some(DocumentBuilder::gain(-2.0f));
    auto u = channel_update(left);
    u.beds.data[0].gain = DocumentBuilder::some(c.bed_gain);
    EXPECT_EQ(builder.apply_block(stream, {&u, &u + 1, true}, {0, 1024}, 1, t), c.expected) << c.failure;
    EXPECT_EQ(builder.failure(), c.failure);
    if (c.expected == VIMO_RC_OK && c.carried) {
      EXPECT_EQ(channels[0].gain.value_in_cB, -20);
    }
  }
}

// A bed whose channels the stream cannot place fails the block rather than
// dropping them.
TEST_F(BuilderTest, BedChannelsWithoutStreamChannelsFailTheBlock) {
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  // The build accepts the bed without a channel configuration; the mismatch is reported when a
  // block is applied.
  ASSERT_EQ(builder.build_block_metadata(stream, doc.config, tables, false, {}, lists), VIMO_RC_OK);
  EXPECT_EQ(block_code({at(0)}, 1), VIMO_RC_UNEXPECTED_VALUE);
  EXPECT_EQ(builder.failure(), "bed 1 has channels but its stream bed 0 has no channel configuration");
}

// Programme reference gains come from the document; listed bed references
// are floored at -21 dB, listed object-group references capped at +21 dB.
TEST_F(BuilderTest, ProgrammeReferenceGainsFloorsAndCaps) {
  // The last row shows how the limits differ for a mute. A floor is a minimum, so the muted bed
  // reference is raised to -210 and unmuted. A cap is a maximum, which a muted group reference
  // already meets, so it stays muted. Without the lists, even -30 dB and +30 dB pass through
  // unchanged.
  const struct {
    vimo_Gain_t bed;
    vimo_Gain_t group;
    bool listed;
    vimo_IntegralGain_t bed_expected;
    vimo_IntegralGain_t group_expected;
  } cases[] = {
      {DocumentBuilder::gain(-3), DocumentBuilder::gain(5), false, {0, -30}, {0, 50}},
      {DocumentBuilder::gain(-30), DocumentBuilder::gain(30), false, {0, -300}, {0, 300}},
      {DocumentBuilder::gain(-30), DocumentBuilder::gain(30), true, {0, -210}, {0, 210}},
      {DocumentBuilder::gain(-10), DocumentBuilder::gain(10), true, {0, -100}, {0, 100}},
      {DocumentBuilder::gain(0, true), DocumentBuilder::gain(0, true), true, {0, -210}, {1, 0}},
  };
  // In the sample document the programme's first reference is the bed and the second is the object
  // group. The loop changes the document itself, so each case has to set both gains.
  auto& references = doc.config.programs.data[0].references;
  for (const auto& c : cases) {
    references.data[0].gain = c.bed;
    references.data[1].gain = c.group;
    bed_ref.gain = {0, 999};
    group_ref.gain = {0, 999};
    FloorLists floors;
    // The position in `programs` is the stream programme, here 0. Its first list names stream beds
    // and its second names stream object groups.
    if (c.listed) floors.programs = {{{0}, {0}}};
    ASSERT_TRUE(init(std::move(floors)));
    EXPECT_EQ(bed_ref.gain.is_mute, c.bed_expected.is_mute) << c.bed.value_in_dB;
    EXPECT_EQ(bed_ref.gain.value_in_cB, c.bed_expected.value_in_cB) << c.bed.value_in_dB;
    EXPECT_EQ(group_ref.gain.is_mute, c.group_expected.is_mute) << c.group.value_in_dB;
    EXPECT_EQ(group_ref.gain.value_in_cB, c.group_expected.value_in_cB) << c.group.value_in_dB;
  }
  // A floor for a bed that the programme does not reference is an error and is not skipped:
  // programme 0 refers to stream bed 0 alone, so bed 5 cannot be found.
  FloorLists missing;
  missing.programs = {{{5}, {}}};
  EXPECT_EQ(init_code(std::move(missing)), VIMO_RC_NOT_FOUND);
  EXPECT_EQ(builder.failure(), "stream programme 0 has no reference to stream bed 5 to floor");
}

// Channels of a listed bed variant never fall below -6 dB.
TEST_F(BuilderTest, BedChannelFloor) {
  const struct {
    uint32_t bit;
    vimo_Gain_t gain;
    vimo_IntegralGain_t expected;
  } cases[] = {
      {0, DocumentBuilder::gain(-10), {0, -60}},
      {0, DocumentBuilder::gain(0, true), {0, -60}},
      {0, DocumentBuilder::gain(-3), {0, -30}},
      {1, DocumentBuilder::gain(-10), {0, -100}},  // the channels are not in variant 1
  };
  for (const auto& c : cases) {
    FloorLists floors;
    // The pair is stream bed 0 and a variant bit. The channel records have mask 1, so bit 1
    // selects none of them, and the preparation still succeeds although the bed has a single
    // variant.
    floors.channel_gains = {{0, c.bit}};
    ASSERT_TRUE(init(std::move(floors)));
    vimo_vpm_v1_ChannelUpdate_t left{};
    left.id = VIMO_CHANNEL_ID_LEFT;
    left.gain = DocumentBuilder::some(c.gain);
    ASSERT_TRUE(block({channel_update(left)}, 1));
    EXPECT_EQ(channels[0].gain.is_mute, c.expected.is_mute) << c.gain.value_in_dB;
    EXPECT_EQ(channels[0].gain.value_in_cB, c.expected.value_in_cB) << c.gain.value_in_dB;
  }
}

// A Top channel whose document declares no movement (or "Default") leaves
// the stream's downmix record as it is: absent stays absent.
TEST_F(BuilderTest, TopChannelWithoutMovementKeepsItsDownmixRecordAbsent) {
  auto& top = doc.config.beds.data[0].variants.data[0].channels.plain.channels.data[5];
  // Index 5 relies on the channel order of the sample bed, L R C Ls Rs T. This check stops the
  // test if that order changes.
  ASSERT_EQ(top.id, VIMO_CHANNEL_ID_TOP);
  for (const bool declared_default : {false, true}) {
    top.downmix.top_to_height = declared_default ? DocumentBuilder::some(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT)
                                                 : vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>{};
    // Clears the record before each pass, so that one present afterwards can only come from the
    // builder.
    channels[1].downmix = {};
    ASSERT_TRUE(init());
    EXPECT_FALSE(channels[1].downmix.has_value()) << declared_default;
    // Applying a block must not create the record either, so the check is repeated after an update
    // without content.
    ASSERT_TRUE(block({at(0)}, 1));
    EXPECT_FALSE(channels[1].downmix.has_value()) << declared_default;
  }
}

TEST_F(BuilderTest, TopDownmixGains) {
  ASSERT_TRUE(init());
  // The second stream channel is T. Its movement is already declared before any block is applied,
  // because map_bed_updates takes it from the document.
  ASSERT_TRUE(channels[1].downmix.value.mono_top_to_height.has_value());  // Corners declared by the document
  EXPECT_EQ(channels[1].downmix.value.mono_top_to_height.value.tag, VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners);
  // The update carries no gains, so the -60 read below comes from the values the builder took from
  // the document.
  ASSERT_TRUE(block({at(0)}, 1));
  const auto& corners = channels[1].downmix.value.mono_top_to_height.value.corners;
  EXPECT_EQ(corners.ch_L.value_in_cB, -60);
  EXPECT_EQ(corners.ch_Rs.value_in_cB, -60);

  vimo_vpm_v1_ChannelUpdate_t top{};
  top.id = VIMO_CHANNEL_ID_TOP;
  vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
  // An update brings gains but does not choose the movement. That was fixed as Corners during
  // preparation, so the number of gains has to match it, and three do not.
  downmix.top_to_height = DocumentBuilder::some(vimo_vpm_v1_TopDownmix_t{
      0, {3, {DocumentBuilder::gain(-1), DocumentBuilder::gain(-1), DocumentBuilder::gain(-1)}}});
  top.downmix = DocumentBuilder::some(downmix);
  EXPECT_EQ(block_code({channel_update(top)}, 1), VIMO_RC_UNEXPECTED_VALUE);  // Corners needs four gains
  EXPECT_EQ(builder.failure(),
            "channel T of bed 1 variant 1, top downmix to the height layer: the Corners movement takes 4 gains, the "
            "update has 3");

  // A movement the channel cannot carry fails the configuration.
  auto& declared = doc.config.beds.data[0].variants.data[0].channels.plain.channels.data[5];
  declared.downmix.top_to_lower = DocumentBuilder::some(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID);
  EXPECT_EQ(init_code(), VIMO_RC_UNEXPECTED_VALUE);
  EXPECT_EQ(builder.failure(), "channel T of bed 1 variant 1: the stream cannot carry the top downmix movement Mid");
}

TEST_F(BuilderTest, LayerDownmixGains) {
  ASSERT_TRUE(init());
  vimo_vpm_v1_ChannelUpdate_t ls{};
  ls.id = VIMO_CHANNEL_ID_LEFT_SURROUND;
  vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
  // -30 dB would be -300, yet the record is expected to hold -256: lower values are cut off there.
  downmix.primary_gain = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixGain_t{0, DocumentBuilder::gain(-30)});
  ls.downmix = DocumentBuilder::some(downmix);
  ASSERT_TRUE(block({channel_update(ls)}, 1));
  ASSERT_TRUE(channels[2].downmix.has_value());
  EXPECT_EQ(channels[2].downmix.value.primary_gain.value.value_in_cB, -256);

  // Primary back to default, secondary given: without height channels in
  // the layout nothing remains to send.
  bed.config.channels.variants.data[0] = (1u << 0) | (1u << 4);
  // The -30 dB is still in the struct, so it is the default flag alone that must take the primary
  // gain out of the record.
  downmix.primary_gain.value.is_default = 1;
  downmix.secondary_gain = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixGain_t{0, DocumentBuilder::gain(-3)});
  ls.downmix = DocumentBuilder::some(downmix);
  ASSERT_TRUE(block({channel_update(ls)}, 1));
  EXPECT_FALSE(channels[2].downmix.has_value());
}

TEST_F(BuilderTest, LoudnessRepetition) {
  ASSERT_TRUE(init());
  vimo_vpm_v1_Loudness_t loudness{};
  vimo_vpm_v1_LoudnessDataSet_t set{};
  set.levels[3] = DocumentBuilder::some(-20.0f);  // momentary
  set.levels[4] = DocumentBuilder::some(-1.0f);   // true peak
  loudness.programme_data_set = DocumentBuilder::some(set);
  auto first = loudness_update(loudness);
  std::vector<int64_t> momentary;
  int true_peaks = 0;
  for (int64_t k = 0; k < 12; ++k) {
    // Just the first block carries the loudness. Later blocks repeat the values from the builder's
    // state, each when its schedule says so.
    ASSERT_TRUE(k == 0 ? block({first}, 1, 0) : block({at(0)}, 1, k * 1024));
    ASSERT_TRUE(program.loudness.has_value());
    const auto& levels = program.loudness.value.programme_data_set.value.levels;
    // Twelve blocks cover 12288 samples. That takes in the due times 1023, 5823 and 10623, but not
    // the next one at 15423.
    if (levels[3].has_value()) momentary.push_back(k);
    if (levels[4].has_value()) ++true_peaks;
  }
  EXPECT_EQ(true_peaks, 12);
  // Due at 1023, then every 4800 samples: blocks 0, 5 (5823) and 10 (10623).
  EXPECT_EQ(momentary, (std::vector<int64_t>{0, 5, 10}));
}

TEST_F(BuilderTest, IntegratedLoudnessOnTheFirstBlockAndOnANewTrack) {
  ASSERT_TRUE(init());
  vimo_vpm_v1_Loudness_t loudness{};
  vimo_vpm_v1_LoudnessDataSet_t set{};
  set.levels[0] = DocumentBuilder::some(-23.0f);  // integrated, due only after a second
  loudness.programme_data_set = DocumentBuilder::some(set);
  auto first = loudness_update(loudness);
  auto integrated = [&] { return program.loudness.value.programme_data_set.value.levels[0].has_value(); };
  // The three blocks of this test end at sample 3072, far short of the 48000 samples of a second.
  // The schedule alone would send no integrated value, so the two that appear are due to the reset
  // and to the new track.
  ASSERT_TRUE(block({first}, 1, 0));
  EXPECT_TRUE(integrated());  // first block after the reset
  ASSERT_TRUE(block({at(0)}, 1, 1024));
  EXPECT_FALSE(integrated());
  auto track = at(0);
  track.start_new_track = 1;
  ASSERT_TRUE(block({track}, 1, 2048));
  EXPECT_TRUE(integrated());
}

TEST_F(BuilderTest, DownmixMaximaAreSentInDifferentBlocks) {
  ASSERT_TRUE(init());
  auto first = short_term_max_of_both_downmixes();
  // One long range holds both first due times (47999 and 23999): the later
  // one waits for the next block.
  ASSERT_EQ(builder.apply_block(stream, {&first, &first + 1, true}, {0, 48000}, 1, tables), VIMO_RC_OK);
  EXPECT_FALSE(program.loudness.value.primary_downmix_data_set.has_value());
  EXPECT_TRUE(program.loudness.value.secondary_downmix_data_set.value.levels[5].has_value());
  auto next = at(0);
  // The secondary value is due again at 23999 + 48000 = 71999, which is inside this range too. The
  // two maxima may not share a block, so the primary value that has waited since 47999 goes out
  // and the secondary one is held back.
  ASSERT_EQ(builder.apply_block(stream, {&next, &next + 1, true}, {48000, 96000}, 1, tables), VIMO_RC_OK);
  EXPECT_TRUE(program.loudness.value.primary_downmix_data_set.value.levels[5].has_value());
  EXPECT_FALSE(program.loudness.value.secondary_downmix_data_set.has_value());
}

TEST_F(BuilderTest, DownmixMaximaLookAheadOnTheAlternatingGrid) {
  // Blocks [0, 400) [400, 800) [800, 1202) [1202, 1602) [1602, 2002) ...; at
  // 801 Hz the maxima repeat every 801 samples, first due at 800 (primary)
  // and 399 (secondary).
  stream.header.sample_rate = 801;
  // The id names a pair of alternating lengths, and the header holds one of them. The lengths
  // passed in the loop below have to follow the same pattern as the builder's grid, or the
  // look-ahead would be tested against the wrong next block.
  stream.header.block_size = 402;
  stream.header.block_size_id = VIMO_ZU_USER_BS_400_402;
  ASSERT_TRUE(init());
  const auto first = short_term_max_of_both_downmixes();
  const auto& out = program.loudness.value;
  std::string sent;
  int64_t start = 0;
  for (const int64_t length : {400, 400, 402, 400, 400}) {
    auto u = start == 0 ? first : at(0);
    ASSERT_EQ(builder.apply_block(stream, {&u, &u + 1, true}, {start, start + length}, 1, tables), VIMO_RC_OK);
    sent += out.primary_downmix_data_set.has_value() ? "P" : "";
    sent += out.secondary_downmix_data_set.has_value() ? "S" : "";
    sent += " ";
    start += length;
  }
  // Block 0 sends the secondary, next due at 1200. In [400, 800) both values
  // lie in the grid's next block [800, 1202), so the primary goes now; a next
  // block as long as the current one, [800, 1200), would have sent nothing.
  EXPECT_EQ(sent, "S P S P S ");
}

TEST_F(BuilderTest, BlockSizeOutsideItsAlternatingPairFailsInitialisation) {
  stream.header.block_size_id = VIMO_ZU_USER_BS_400_402;
  stream.header.block_size = 1024;
  EXPECT_FALSE(init());
  // Either length of the pair may stand in the header: 400 is accepted here, and the look-ahead
  // test uses 402.
  stream.header.block_size = 400;
  EXPECT_TRUE(init());
  stream.header.block_size_id = VIMO_ZU_USER_BS_1024;
  stream.header.block_size = 0;
  EXPECT_FALSE(init());
}

TEST_F(BuilderTest, MinimumLayerDownmixGains) {
  // L R C Ls Rs T: the base pair L/R gets -18 dB at least.
  bed.config.channels.variants.data[0] = 0x1037;
  FloorLists floors;
  floors.sasc_beds_dmx_gains = {{0, 0}};
  ASSERT_TRUE(init(std::move(floors)));
  auto with_primary = [](int32_t id, vimo_Gain_t gain) {
    vimo_vpm_v1_ChannelUpdate_t c{};
    c.id = static_cast<vimo_channel_Id_t>(id);
    vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
    downmix.primary_gain = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixGain_t{0, gain});
    c.downmix = DocumentBuilder::some(downmix);
    return c;
  };
  ASSERT_TRUE(block({channel_update(with_primary(VIMO_CHANNEL_ID_LEFT, DocumentBuilder::gain(-25)))}, 1));
  EXPECT_EQ(channels[0].downmix.value.primary_gain.value.value_in_cB, -180);
  // A mute counts as lower than the floor, so it is replaced by -180 with the mute flag cleared.
  ASSERT_TRUE(block({channel_update(with_primary(VIMO_CHANNEL_ID_LEFT, DocumentBuilder::gain(0, true)))}, 1));
  EXPECT_FALSE(channels[0].downmix.value.primary_gain.value.is_mute);
  EXPECT_EQ(channels[0].downmix.value.primary_gain.value.value_in_cB, -180);
  ASSERT_TRUE(block({channel_update(with_primary(VIMO_CHANNEL_ID_LEFT_SURROUND, DocumentBuilder::gain(-25)))}, 1));
  EXPECT_EQ(channels[2].downmix.value.primary_gain.value.value_in_cB, -250);  // not in the base
}

// Stream bed 0 with a second variant (bit 1, document variant 2): L R C Ls
// Rs HL HR, its own records. Its mix into its downmix target (L R C Ls Rs)
// folds HL and HR into L and R.
struct MixedVariantTest : BuilderTest {
  struct TwoVariants : Tables {
    std::optional<uint32_t> variant_id(uint32_t s, uint32_t bit) const override {
      if (s == 0 && bit == 1) return 2;
      return Tables::variant_id(s, bit);
    }
  } two_variants;
  // Replaces the fixture's three channel records as the bed's channel list, so the builder reads
  // and writes the records in here.
  std::vector<vimo_zu_schema_Channel_t> all;

  void SetUp() override {
    // Has to come first: it fills the channels copied below and sets up the bed whose variant
    // count and channel list are then replaced.
    BuilderTest::SetUp();
    all.assign(channels, channels + 3);
    for (int32_t id : {0, 1, 2, 4, 5, 9, 10}) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(id);
      c.audio_stream_idx = 200 + id;
      // Mask 2 is bit 1 alone, so these records belong to the second variant, even where an id
      // such as 0 for L also occurs in the first.
      c.variant_mask = 2;
      c.downmix.valid = 1;
      // Both starting gains lie below the -12 dB floor, one as a value and one as a mute, so
      // flooring shows in both fields, and an untouched record can be told by -250 and the mute.
      c.downmix.value.primary_gain = {1, {0, -250}};
      c.downmix.value.secondary_gain = {1, {1, 0}};
      all.push_back(c);
    }
    bed.config.channels.variants.count = 2;
    bed.config.channels.variants.data[1] = 0x637;
    // The pointer is taken after the last push_back, because growing the vector may move its
    // records.
    bed.config.channels.channels = {all.size(), all.data()};
  }
  // Does the work of init_code with the tables that know the second variant. By default the floor
  // is asked for variant bit 1, the one with the height channels to fold.
  bool init_mixed(uint32_t variant = 1) {
    FloorLists floors;
    floors.pcc_beds_dmx_gains = {{0, variant}};
    return builder.build_block_metadata(stream, doc.config, two_variants, false, std::move(floors), lists) ==
               VIMO_RC_OK &&
           builder.map_bed_updates(doc.config, stream, two_variants) == VIMO_RC_OK;
  }
  const vimo_zu_schema_ChannelDownmix_t& downmix_of(int32_t id) const {
    // Starts at 3 to pass over the first variant's records, since its L and Ls have the same ids,
    // 0 and 4, as records of the second variant.
    for (std::size_t k = 3; k < all.size(); ++k)
      if (all[k].id == id) return all[k].downmix.value;
    return all[0].downmix.value;
  }
};

TEST_F(MixedVariantTest, ChannelsTheMixNamesGetBothLayerGainsFloored) {
  ASSERT_TRUE(init_mixed());
  ASSERT_TRUE(block({at(0)}, 1));
  // HL and HR (9 and 10) are folded, and L and R (0 and 1) receive them. The mix names both sides,
  // so all four get the floor.
  for (int32_t id : {0, 1, 9, 10}) {
    const auto& d = downmix_of(id);
    EXPECT_EQ(d.primary_gain.value.value_in_cB, -120) << id;
    EXPECT_FALSE(d.secondary_gain.value.is_mute) << id;
    EXPECT_EQ(d.secondary_gain.value.value_in_cB, -120) << id;
  }
  for (int32_t id : {2, 4, 5}) {  // neither folded nor folded into
    EXPECT_EQ(downmix_of(id).primary_gain.value.value_in_cB, -250) << id;
    EXPECT_TRUE(downmix_of(id).secondary_gain.value.is_mute) << id;
  }
  EXPECT_FALSE(channels[0].downmix.has_value());  // the first variant's records are not touched
}

TEST_F(MixedVariantTest, RefusedPairsFailInitialisation) {
  // The bed has two variants, so bits 0 and 1 are valid and 2 is the first one out of range.
  EXPECT_FALSE(init_mixed(2));  // no third variant
  EXPECT_EQ(builder.failure(), "minimum downmix gains of a mix: stream bed 0 has 2 variants, not variant 2");
  bed.config.channels.variants.data[1] = 0x30;  // Ls Rs: no downmix target
  EXPECT_FALSE(init_mixed());
  // The shift binds tighter than the |, so the layout is 0x2637, with bit 13 added to the seven
  // channels.
  bed.config.channels.variants.data[1] = 0x637 | 1u << 13;  // HLs without HRs: no mix
  EXPECT_FALSE(init_mixed());
}

TEST(LayoutClasses, BaseLowerAndUpper) {
  // The layers are cumulative: lower contains the base, and upper contains lower. In the third row
  // the base is L+R (3), lower is bits 0 to 5, and upper adds the height channels 9 and 10. A
  // layout without one of the known bases, such as Ls alone, comes back whole in all three fields.
  const struct {
    uint32_t layout;
    LayoutClasses expected;
  } cases[] = {
      {1u << 30, {1u << 30, 1u << 30, 1u << 30}},
      {(1u << 2) | (1u << 3), {1u << 2, (1u << 2) | (1u << 3), (1u << 2) | (1u << 3)}},
      {0x3f | (1u << 9) | (1u << 10), {3, 0x3f, 0x3f | (1u << 9) | (1u << 10)}},
      {1u << 4, {1u << 4, 1u << 4, 1u << 4}},  // none of the three cases
      {0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const LayoutClasses got = classify_layout(c.layout);
    EXPECT_EQ(got.base, c.expected.base) << c.layout;
    EXPECT_EQ(got.lower, c.expected.lower) << c.layout;
    EXPECT_EQ(got.upper, c.expected.upper) << c.layout;
  }
}

TEST_F(BuilderTest, UnknownObjectIndexFailsInitialisation) {
  // Object group 10 can still be found through the inherited lookup, so the failure concerns the
  // object within it. It is reported by build_block_metadata, before any block is applied.
  struct Broken : Tables {
    std::optional<uint32_t> object_index(uint32_t, uint32_t) const override { return std::nullopt; }
  } broken;
  EXPECT_EQ(builder.build_block_metadata(stream, doc.config, broken, false, {}, lists), VIMO_RC_NOT_FOUND);
  EXPECT_EQ(builder.failure(), "object 100 of object group 10 has no stream object");
}

TEST(NameTextSize, BitsOfTheScaledLongestNameSet) {
  SampleDocument doc;                                    // programme names "Main" + "Haupt": 9 characters
  // The arguments after the document are a and then b, and the length is scaled by b / a and
  // rounded up. 9 is 1001 in binary and needs 4 bits, 5 is 101 and needs 3, and a scale of 0
  // leaves nothing to code, so 0 bits.
  EXPECT_EQ(max_name_text_sizes(doc.config, 1, 1), 4u);  // 9
  EXPECT_EQ(max_name_text_sizes(doc.config, 2, 1), 3u);  // ceil(4.5) = 5
  EXPECT_EQ(max_name_text_sizes(doc.config, 1, 0), 0u);
}

}  // namespace comp_zu_schema_codec_metadata_builder_test
}  // namespace vimo::vpm::v1::model
