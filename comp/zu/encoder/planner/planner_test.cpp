/*
 * Checks the planner against small documents assembled in code. A test adds beds, object groups,
 * programmes and encode groups to a PlannerDoc, edits what it wants to vary, and calls build() to
 * turn the gathered vectors into one configuration. That configuration goes either to prepare,
 * after which the composed result is read and blocks may be stepped with plan_block, or to
 * initialize, after which the coding units are read as well. The expected stream numbers follow
 * from the order in which elements were added, because each channel or object takes the next
 * stream. Refusals are checked by the return code alone.
 */
#include "comp/zu/encoder/planner/planner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_planner_test {

using vpm::v1::testing::DocumentBuilder;

constexpr auto kBed = VIMO_VPM_V1_GROUP_TYPE_BED;
constexpr auto kObjects = VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP;
constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr auto kLossy = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
constexpr auto kTransparent = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT;

// A document built element by element: sources 1..n carry streams 0..n-1,
// every bed is a plain one-variant bed of the given channel ids on
// consecutive sources, and encode 1 is a Zu encode at 1024-sample blocks.
struct PlannerDoc {
  DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};
  // The elements wait in these vectors until build() turns them into lists, so a test can still
  // change, repeat or remove one before that. A change made afterwards needs another build() to
  // reach the configuration.
  std::vector<vimo_vpm_v1_Source_t> sources;
  std::vector<vimo_vpm_v1_Bed_t> beds;
  std::vector<vimo_vpm_v1_ObjectGroup_t> groups;
  std::vector<vimo_vpm_v1_Program_t> programs;
  std::vector<vimo_vpm_v1_ZuV1EncodeGroup_t> encode_groups;
  // build() copies this into the encode by value, so settings such as the bit rate type or the
  // internal parameters have to be in place before it is called.
  vimo_vpm_v1_ZuV1Encode_t zu{};
  // One counter serves beds and object groups alike. A two-channel bed followed by a group of two
  // objects gives the bed streams 0 and 1 and the objects streams 2 and 3.
  uint32_t next_source = 1;

  PlannerDoc() { zu.block_size = DocumentBuilder::some<uint32_t>(1024); }

  uint32_t source() {
    vimo_vpm_v1_Source_t s{};
    s.id = next_source++;
    // Source ids start at 1 and streams at 0, hence the offset: source 4 carries stream 3.
    s.audio_stream_idx = s.id - 1;
    sources.push_back(s);
    return s.id;
  }
  void bed(uint32_t id, std::initializer_list<int32_t> channel_ids) {
    std::vector<vimo_vpm_v1_Channel_t> channels;
    // Sources are drawn in list order, not in channel id order, so {1, 0} puts channel 1 on the
    // first stream.
    for (int32_t c : channel_ids) channels.push_back(DocumentBuilder::channel(c, source()));
    vimo_vpm_v1_BedVariant_t v{};
    v.id = 1;
    v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    v.channels.plain.channels = b.list(channels);
    vimo_vpm_v1_Bed_t bed{};
    bed.id = id;
    bed.variants = b.list({v});
    beds.push_back(bed);
  }
  void object_group(uint32_t id, uint32_t objects) {
    std::vector<vimo_vpm_v1_Object_t> list;
    for (uint32_t i = 0; i < objects; ++i) {
      vimo_vpm_v1_Object_t o{};
      // Object ids derive from the group id: the first object of group 10 is 1000, which is the id
      // the update tests refer to. The ids stay distinct for up to 100 objects per group; the
      // 101st of group 10 would be 1100, the first of group 11.
      o.id = id * 100 + i;
      o.source_id = source();
      list.push_back(o);
    }
    vimo_vpm_v1_ObjectGroup_t g{};
    g.id = id;
    g.objects = b.list(list);
    groups.push_back(g);
  }
  void program(uint32_t id, std::initializer_list<vimo_vpm_v1_GroupReference_t> refs) {
    vimo_vpm_v1_Program_t p{};
    p.id = id;
    p.references = b.list(refs);
    programs.push_back(p);
  }
  void encode_group(std::initializer_list<vimo_vpm_v1_GroupReference_t> refs, vimo_vpm_v1_ZuV1WaveformCodingType_t type,
                    std::optional<uint32_t> rate = std::nullopt) {
    vimo_vpm_v1_ZuV1EncodeGroup_t g{};
    g.references = b.list(refs);
    g.waveform_coding_type = type;
    // Without a rate the field keeps its zero-initialised state, which is how a test states an
    // encode group that has none.
    if (rate.has_value()) g.bit_rate = DocumentBuilder::some(*rate);
    encode_groups.push_back(g);
  }
  // Can be called again after an edit, since it reassigns each list from its vector. Fields it
  // does not assign, such as the default programme ids and the switch groups, keep what the test
  // gave them.
  const vimo_vpm_v1_Config_t& build() {
    config.sources = b.list(sources);
    config.beds = b.list(beds);
    config.object_groups = b.list(groups);
    config.programs = b.list(programs);
    zu.encode_groups = b.list(encode_groups);
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 1;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    encode.parameters.vzuv1 = zu;
    config.encodes = b.list({encode});
    // Set on each build, so a test at another sample rate has to overwrite it after build(), not
    // before.
    config.update_time_scale = 48000;
    return config;
  }
};

vimo_vpm_v1_GroupReference_t element_ref(vimo_vpm_v1_GroupType_t type, uint32_t id) {
  return DocumentBuilder::ref(type, id);
}

// The parameters run rate, block, channels, while InputShape starts with the block size; the
// return statement reorders them. The channel count defaults to 0, so stream indices are compared
// with the input only in tests that pass a count.
InputShape input_of(uint64_t rate = 48000, uint64_t block = 1024, uint64_t channels = 0) {
  return {block, rate, 16, channels};
}

// 5.1: L R C LFE Ls Rs.
constexpr std::initializer_list<int32_t> k51 = {0, 1, 2, 3, 4, 5};

// Takes the route through initialize, which also fills the plan's units and the public latency and
// update fields. The metadata carries no updates and the input states a format without setting any
// samples.
vimo_ReturnCode_t initialize_planner(Planner& planner, const vimo_vpm_v1_Config_t& config, uint32_t block = 1024,
                                     uint32_t rate = 48000) {
  vimo_vpm_v1_Block_t metadata{};
  metadata.config = config;
  vimo_Frames_const_int32_t input{};
  input.frame_size = block;
  input.sample_rate = rate;
  input.bit_depth = 16;
  // Well above the number of streams any document here uses, so the channel count is not what
  // makes an initialisation fail.
  input.channel_count = 32;
  // Encode id 1 is the one build() writes.
  return planner.initialize(metadata, input, 1);
}

TEST(PlannerComposition, ProfilesFollowTheWeightedChannelCount) {
  struct Case {
    uint64_t rate;
    vimo_vpm_v1_ZuV1WaveformCodingType_t type;
    bool with_objects;
    float weight;
    uint32_t profile;
  };
  // The same 5.1 bed gives three weights: five channels without the LFE, 5 x 96000 / 48000 = 10 at
  // the double rate, and six when lossless coding includes the LFE. Each of these lands on profile
  // 1; an object group raises the programme to 3 although the bed still weighs 5.
  const Case cases[] = {
      {48000, kLossy, false, 5.0F, 1},     // the LFE is not counted
      {96000, kLossy, false, 10.0F, 1},    // twice the rate factor
      {48000, kLossless, false, 6.0F, 1},  // lossless codes the LFE too
      {48000, kLossy, true, 5.0F, 3},      // an object group
  };
  for (const Case& c : cases) {
    PlannerDoc d;
    d.bed(1, k51);
    if (c.with_objects) {
      d.object_group(10, 1);
      d.program(1, {element_ref(kBed, 1), element_ref(kObjects, 10)});
      // No rate is stated even for the lossy cases: prepare composes the configuration without
      // one, and the refusal of a missing rate is tested through initialize.
      d.encode_group({element_ref(kBed, 1), element_ref(kObjects, 10)}, c.type);
    } else {
      d.program(1, {element_ref(kBed, 1)});
      d.encode_group({element_ref(kBed, 1)}, c.type);
    }
    d.build();
    // Has to come after build(), which sets the time scale back to 48000.
    d.config.update_time_scale = static_cast<uint32_t>(c.rate);
    Planner planner;
    ASSERT_EQ(planner.prepare(d.config, input_of(c.rate), 1, std::nullopt), VIMO_RC_OK) << c.rate;
    EXPECT_FLOAT_EQ(planner.bed_weight(d.config.beds.data[0]).value, c.weight);
    const ValueOrCode profile = planner.program_profile(d.config.programs.data[0]);
    // The value may be read only when there is one; otherwise the result holds the code that
    // stopped the computation.
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile.value(), c.profile);
    // With a single programme the header's profile is simply that programme's.
    EXPECT_EQ(planner.config().header.codec.profile, c.profile);
    EXPECT_EQ(planner.config().header.codec.version, 1u);
  }
}

// The header states the lowest profile among the programmes, and a programme repeats the field
// only when its own is higher. Here the stereo programme gives 0 for the header, and the one with
// an object group carries its own 3.
TEST(PlannerComposition, OnlyProgrammesAboveTheLowestProfileCarryTheirOwn) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.object_group(10, 1);
  d.program(1, {element_ref(kBed, 1)});
  d.program(2, {element_ref(kBed, 1), element_ref(kObjects, 10)});
  d.encode_group({element_ref(kBed, 1), element_ref(kObjects, 10)}, kLossy);
  Planner planner;
  ASSERT_EQ(planner.prepare(d.build(), input_of(), 1, std::nullopt), VIMO_RC_OK);
  const auto& config = planner.config();
  EXPECT_EQ(config.header.codec.profile, 0u);  // two channels
  EXPECT_EQ(config.data.programs.data[0].profile.valid, 0u);
  ASSERT_EQ(config.data.programs.data[1].profile.valid, 1u);
  EXPECT_EQ(config.data.programs.data[1].profile.value, 3u);
  // The programme's references point at configuration positions.
  ASSERT_EQ(config.data.programs.data[1].object_groups.count, 1u);
  // Group 10 is the first object group, so the reference is position 0 and not the id 10.
  EXPECT_EQ(config.data.programs.data[1].object_groups.data[0].ref_idx, 0u);
}

TEST(PlannerComposition, TheDefaultBinauralProgrammeHasABinauralBed) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.bed(2, {0, 1});
  // The builder's list is read through const data, so the cast is what lets the variant be edited
  // in place. The bed added second then reaches build() as a binaural one.
  auto& variant = const_cast<vimo_vpm_v1_BedVariant_t&>(d.beds[1].variants.data[0]);
  // Both channels are copied out by value first, so they stay intact even if writing the binaural
  // alternative overlays the plain one.
  const vimo_vpm_v1_Channel_t left = variant.channels.plain.channels.data[0];
  const vimo_vpm_v1_Channel_t right = variant.channels.plain.channels.data[1];
  variant.channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
  variant.channels.binaural.channels[0] = left;
  variant.channels.binaural.channels[1] = right;
  d.program(1, {element_ref(kBed, 1)});
  d.program(2, {element_ref(kBed, 2)});
  d.program(3, {element_ref(kBed, 1)});
  d.encode_group({element_ref(kBed, 1), element_ref(kBed, 2)}, kLossless);
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  // Fixes the profile for the whole encode, which is why the header shows 2 below although these
  // stereo programmes would give 0 by themselves.
  internal.decoder_profile = DocumentBuilder::some(2u);
  d.zu.internal_parameters = DocumentBuilder::some(internal);
  Planner planner;
  ASSERT_EQ(planner.prepare(d.build(), input_of(), 1, std::nullopt), VIMO_RC_OK);
  const auto& config = planner.config();
  EXPECT_EQ(config.header.default_program_idx, 0u);
  // No binaural default is stated, so the planner picks programme 2, at position 1, the one that
  // refers to the binaural bed.
  EXPECT_EQ(config.header.default_binaural_program_idx, 1u);
  const auto& bed = config.data.beds.data[1];
  // The bed is already binaural, so rendering it binaurally once more is ruled out.
  EXPECT_EQ(bed.allow_binaural_rendering, 0u);
  EXPECT_EQ(bed.config.channels.binauralized_variant.valid, 1u);
  // A fixed decoder profile replaces every programme's own.
  EXPECT_EQ(config.header.codec.profile, 2u);
  for (const auto& program : config.data.programs) EXPECT_EQ(program.profile.valid, 0u);

  // A stated default wins over the search: programme 3 refers to the plain bed, yet its position 2
  // is taken. The edit goes straight into the built configuration, so no second build() is needed.
  d.config.default_binaural_program_id = DocumentBuilder::some(3u);
  Planner chosen;
  ASSERT_EQ(chosen.prepare(d.config, input_of(), 1, std::nullopt), VIMO_RC_OK);
  EXPECT_EQ(chosen.config().header.default_binaural_program_idx, 2u);
}

TEST(PlannerComposition, BedsObjectsAndHeaderAreComposed) {
  PlannerDoc d;
  d.bed(1, {1, 0});  // R listed before L
  d.object_group(10, 2);
  d.program(1, {element_ref(kBed, 1), element_ref(kObjects, 10)});
  d.encode_group({element_ref(kBed, 1), element_ref(kObjects, 10)}, kLossless);
  Planner planner;
  // Passing 4 channels turns on the stream index check; the highest index used is 3, so the
  // document just fits.
  ASSERT_EQ(planner.prepare(d.build(), input_of(48000, 1024, 4), 1, std::nullopt), VIMO_RC_OK);
  const auto& config = planner.config();
  EXPECT_EQ(config.header.block_size, 1024u);
  EXPECT_EQ(config.header.sample_rate, 48000u);
  EXPECT_EQ(config.header.bit_depth, 16u);
  EXPECT_EQ(config.header.nr_beds, 1u);
  EXPECT_EQ(config.header.nr_object_groups, 1u);
  // Indices 0 to 3 need two bits.
  EXPECT_EQ(config.header.audio_stream_idx_bw, 2u);  // 4 streams
  const auto& bed = config.data.beds.data[0].config.channels;
  ASSERT_EQ(bed.channels.count, 2u);
  EXPECT_EQ(bed.variants.count, 1u);
  EXPECT_EQ(bed.variants.data[0], 3u);
  // Channel 1 was listed first, so it stays first and holds stream 0; the composer does not sort
  // by channel id.
  EXPECT_EQ(bed.channels.data[0].id, 1);  // list order
  EXPECT_EQ(bed.channels.data[0].audio_stream_idx, 0u);
  EXPECT_EQ(bed.channels.data[1].audio_stream_idx, 1u);
  EXPECT_EQ(bed.channels.data[1].variant_mask, 1u);
  const auto& objects = config.data.object_groups.data[0].objects;
  ASSERT_EQ(objects.count, 2u);
  // The bed took streams 0 and 1, which leaves 2 and 3 for the two objects.
  EXPECT_EQ(objects.data[1].audio_stream_idx, 3u);
  EXPECT_EQ(planner.stream_count(), 4u);
}

TEST(PlannerComposition, FaultyDocumentsAreRefused) {
  struct Case {
    const char* what;
    void (*edit)(PlannerDoc&);
    InputShape input;
  };
  // Each entry breaks one thing in a document that is otherwise valid, either by an edit before
  // build() or by the input shape. In the second, stream 7 exceeds a two-channel input; in the
  // block size case the encode says 1024 and the input 512; in the last, the bed's second channel
  // refers to a source that was removed.
  const Case cases[] = {
      {"repeated bed id", [](PlannerDoc& d) { d.beds.push_back(d.beds[0]); }, input_of()},
      {"repeated source id", [](PlannerDoc& d) { d.sources.push_back(d.sources[0]); }, input_of()},
      {"stream beyond the input", [](PlannerDoc& d) { d.sources[1].audio_stream_idx = 7; }, input_of(48000, 1024, 2)},
      {"two variants",
       [](PlannerDoc& d) {
         // Copied before the list it comes from is replaced.
         auto v = d.beds[0].variants.data[0];
         d.beds[0].variants = d.b.list({v, v});
       },
       input_of()},
      {"encode block size", [](PlannerDoc&) {}, input_of(48000, 512)},
      {"no programme", [](PlannerDoc& d) { d.programs.clear(); }, input_of()},
      {"unknown default programme", [](PlannerDoc& d) { d.config.default_program_id = DocumentBuilder::some(9u); },
       input_of()},
      {"unknown source", [](PlannerDoc& d) { d.sources.pop_back(); }, input_of()},
  };
  for (const Case& c : cases) {
    PlannerDoc d;
    d.bed(1, {0, 1});
    d.program(1, {element_ref(kBed, 1)});
    d.encode_group({element_ref(kBed, 1)}, kLossless);
    // The edits act on the vectors and on fields build() leaves alone, so they have to run before
    // it.
    c.edit(d);
    Planner planner;
    EXPECT_EQ(planner.prepare(d.build(), c.input, 1, std::nullopt), VIMO_RC_ERROR) << c.what;
  }
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.program(1, {element_ref(kBed, 1)});
  d.encode_group({element_ref(kBed, 1)}, kLossless);
  Planner planner;
  EXPECT_EQ(planner.prepare(d.build(), input_of(), 2, std::nullopt), VIMO_RC_ERROR);  // no encode 2
  // With the encode's own block size cleared, a mismatch with the input can no longer be the
  // reason for the refusal. What remains is the input's 5000, which has no size id.
  d.zu.block_size.valid = 0;
  Planner unsized;
  EXPECT_EQ(unsized.prepare(d.build(), input_of(48000, 5000), 1, std::nullopt), VIMO_RC_ERROR);  // no size id
}

TEST(PlannerComposition, SwitchGroupsPutTheirDefaultFirst) {
  PlannerDoc d;
  d.object_group(10, 1);
  d.object_group(11, 1);
  // Group 11 is listed second but named as the default, so the composed order has to differ from
  // the document's.
  vimo_vpm_v1_SwitchGroup_t sg{};
  sg.id = 30;
  sg.object_group_ids = d.b.list<uint32_t>({10, 11});
  sg.default_group_id = 11;
  d.program(1, {element_ref(VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 30)});
  d.encode_group({element_ref(kObjects, 10), element_ref(kObjects, 11)}, kLossless);
  d.build();
  // build() does not fill the switch groups, so they are put into the configuration directly.
  d.config.switch_groups = d.b.list({sg});
  Planner planner;
  ASSERT_EQ(planner.prepare(d.config, input_of(), 1, std::nullopt), VIMO_RC_OK);
  const auto& group = planner.config().data.switch_groups.data[0];
  ASSERT_EQ(group.elements.count, 2u);
  // The first element is the default, group 11, which sits at configuration position 1; group 10
  // at position 0 follows.
  EXPECT_EQ(group.elements.data[0].object_groups.data[0].ref_idx, 1u);
  EXPECT_EQ(group.elements.data[1].object_groups.data[0].ref_idx, 0u);
  EXPECT_EQ(planner.config().data.programs.data[0].switch_group_idxs.data[0], 0u);
  // The programme reaches its object groups only through the switch group, and that is enough for
  // profile 3.
  EXPECT_EQ(planner.config().header.codec.profile, 3u);
}

TEST(PlannerBlocks, TheBlockStateAdvancesOnceTheDelayHasPassed) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.program(1, {element_ref(kBed, 1)});
  d.encode_group({element_ref(kBed, 1)}, kLossless);
  Planner planner;
  // A delay of two blocks of 1024 samples: blocks one and two leave the extension counter at 0,
  // and the third is the first to advance it.
  ASSERT_EQ(planner.prepare(d.build(), input_of(), 1, Delay{2048, 2}), VIMO_RC_OK);
  std::vector<uint64_t> counters;
  for (int block = 0; block < 3; ++block) {
    ASSERT_EQ(planner.plan_block({}), VIMO_RC_OK);
    counters.push_back(planner.extension_schedule().counter());
  }
  EXPECT_EQ(counters, (std::vector<uint64_t>{0, 0, 1}));
  // Blocks inside the delay count too, so the totals cover all three.
  EXPECT_EQ(planner.block_count(), 3u);
  EXPECT_EQ(planner.total_samples(), 3u * 1024u);
}

// An update of object `id` at `time` with gain `db` and a full position.
vimo_vpm_v1_Update_t object_update(DocumentBuilder& b, uint64_t time, uint32_t id, float db) {
  vimo_vpm_v1_ObjectUpdate_t o{};
  // The id of the object itself, not of its group.
  o.reference = id;
  o.gain = DocumentBuilder::some(DocumentBuilder::gain(db));
  o.position = DocumentBuilder::some(vimo_vpm_v1_Position_t{0.0F, 1.0F, 0.0F});
  o.spread = DocumentBuilder::some(vimo_vpm_v1_Spread_t{0.0F, 0.0F, 0.0F});
  vimo_vpm_v1_Update_t u{};
  u.time = time;
  u.objects = b.list({o});
  return u;
}

TEST(PlannerBlocks, DelayedUpdatesArriveOneDelayLate) {
  PlannerDoc d;
  d.object_group(10, 1);
  d.program(1, {element_ref(kObjects, 10)});
  d.encode_group({element_ref(kObjects, 10)}, kLossless);
  Planner planner;
  // One block of delay, so an update becomes visible one block after its own, at the same offset
  // within the block.
  ASSERT_EQ(planner.prepare(d.build(), input_of(), 1, Delay{1024, 1}), VIMO_RC_OK);
  // Reads the last gain held for the only object, in tenths of a decibel: -6 dB reads as -60.
  // INT32_MIN stands for no gain at all, so that case cannot pass for a real value.
  const auto gain = [&planner] {
    const auto& gains = planner.config().data.object_groups.data[0].objects.data[0].gains;
    return gains.count == 0 ? INT32_MIN : gains.data[gains.count - 1].value.value_in_cB;
  };
  // The first block's leading updates are seen at once; the block's own
  // updates a delay later.
  const vimo_vpm_v1_Update_t first[] = {object_update(d.b, 0, 1000, -6.0F), object_update(d.b, 512, 1000, -12.0F)};
  ASSERT_EQ(planner.plan_block(first), VIMO_RC_OK);
  EXPECT_EQ(gain(), -60);
  // Times count from the start of the update's own block. This one, at 0 of the second block, is
  // held back and shows up as -30 after the third, where no new update is passed in.
  const vimo_vpm_v1_Update_t second[] = {object_update(d.b, 0, 1000, -3.0F)};
  ASSERT_EQ(planner.plan_block(second), VIMO_RC_OK);
  EXPECT_EQ(gain(), -120);  // the update at 512 of the first block
  ASSERT_EQ(planner.plan_block({}), VIMO_RC_OK);
  EXPECT_EQ(gain(), -30);
}

TEST(PlannerBlocks, DynamicRangeControlAndStreamSwitchAreKeptUpWithoutDelay) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.program(1, {element_ref(kBed, 1)});
  d.program(2, {element_ref(kBed, 1)});
  d.encode_group({element_ref(kBed, 1)}, kLossless);
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  internal.add_dynamic_range_control = 1;
  d.zu.internal_parameters = DocumentBuilder::some(internal);
  // The three numbers drive a linear recurrence: 7 is the value of the first block, and each later
  // one is 3 times the previous plus 5, so the second block gives 26.
  d.zu.stream_switch.data = DocumentBuilder::some(vimo_vpm_v1_ZuV1StreamSwitchData_t{3, 5, 7});
  Planner planner;
  ASSERT_EQ(planner.prepare(d.build(), input_of(), 1, std::nullopt), VIMO_RC_OK);
  ASSERT_EQ(planner.plan_block({}), VIMO_RC_OK);
  // A reference to the planner's live configuration, so the values read after the second
  // plan_block are the new ones without fetching it again.
  const auto& config = planner.config();
  ASSERT_EQ(config.header.stream_switch.valid, 1u);
  EXPECT_EQ(config.header.stream_switch.value, 7u);
  const uint8_t expected[8] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
  // Both programmes have to carry the payload, not just the default one.
  for (uint64_t p = 0; p < 2; ++p) {
    const auto& drc = config.data.programs.data[p].dynamic_range_control;
    ASSERT_EQ(drc.valid, 1u);
    ASSERT_EQ(drc.value.payload.count, 8u);
    EXPECT_EQ(std::memcmp(drc.value.payload.data, expected, 8), 0);
  }
  // The pointer is kept to compare after the next block: an equal address shows that the storage
  // was reused.
  const uint8_t* first = config.data.programs.data[0].dynamic_range_control.value.payload.data;
  ASSERT_EQ(planner.plan_block({}), VIMO_RC_OK);
  EXPECT_EQ(config.header.stream_switch.value, 3u * 7u + 5u);
  // The payload is kept, not taken again from the manager every block.
  EXPECT_EQ(config.data.programs.data[0].dynamic_range_control.value.payload.data, first);
}

TEST(PlannerUnits, AllLosslessEncodesRunOnceWithoutRates) {
  PlannerDoc d;
  d.bed(1, k51);
  d.program(1, {element_ref(kBed, 1)});
  d.encode_group({element_ref(kBed, 1)}, kLossless);
  d.zu.performance_type = VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_JUST_IN_TIME;
  Planner planner;
  // Goes through initialize because units, latency and update_value are under test.
  ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
  const EncodePlan& plan = planner.plan();
  EXPECT_EQ(plan.performance_kind, 3);
  EXPECT_EQ(plan.bit_rate_kind, 2);
  EXPECT_FALSE(plan.total_valid);
  ASSERT_EQ(plan.units.size(), 1u);
  const UnitPlan& unit = plan.units[0];
  EXPECT_TRUE(unit.is_lossless);
  EXPECT_EQ(unit.streams, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));  // the LFE stays
  EXPECT_TRUE(unit.lfe_streams.empty());
  // Lossless coding has no target rate to divide, so the unit gets no share of one, while its
  // share of the streams is the full 1.0.
  EXPECT_FALSE(unit.bit_rate_share.has_value());
  EXPECT_DOUBLE_EQ(unit.stream_share, 1.0);
  EXPECT_EQ(plan.metadata_subblocks, 4u);
  // The subblock count that is handed back on each update has to agree with the plan's.
  EXPECT_EQ(planner.update_value, 4u);
  EXPECT_GT(planner.latency_blocks, 0u);
  EXPECT_EQ(planner.latency_samples, plan.latency_samples);
}

TEST(PlannerUnits, SharesFollowTheGroupRatesAndStreams) {
  PlannerDoc d;
  d.bed(1, k51);
  d.bed(2, {0, 1});
  d.program(1, {element_ref(kBed, 1), element_ref(kBed, 2)});
  d.encode_group({element_ref(kBed, 1)}, kLossy, 256);
  d.encode_group({element_ref(kBed, 2)}, kTransparent, 128);
  d.zu.bit_rate_type = VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR;
  // Parametric channel coding would take the stereo bed's streams.
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  // Leaves streams 6 and 7 with the second bed, which the stream share below relies on.
  internal.pcc.is_enabled = DocumentBuilder::some<vimo_bool_t>(0);
  d.zu.internal_parameters = DocumentBuilder::some(internal);
  Planner planner;
  ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
  const EncodePlan& plan = planner.plan();
  EXPECT_EQ(plan.bit_rate_kind, 0);
  EXPECT_EQ(plan.performance_kind, 1);  // maximum efficiency
  // The sum of the two group rates, 256 + 128; the shares are each group's part of it, two thirds
  // and one third.
  EXPECT_EQ(plan.total_bit_rate, 384u);
  ASSERT_EQ(plan.units.size(), 2u);
  ASSERT_TRUE(plan.units[0].bit_rate_share.has_value());
  EXPECT_NEAR(*plan.units[0].bit_rate_share, 256.0 / 384.0, 1e-12);
  EXPECT_NEAR(*plan.units[1].bit_rate_share, 128.0 / 384.0, 1e-12);
  // The lossy 5.1 bed's LFE goes to the LFE tool at factor 160.
  EXPECT_EQ(plan.units[0].lfe_streams, (std::vector<uint64_t>{3}));
  EXPECT_EQ(plan.units[0].lfe_factors, (std::vector<uint64_t>{160}));
  EXPECT_EQ(plan.units[0].streams, (std::vector<uint64_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(plan.units[0].waveform_coding.kind, 2);
  EXPECT_EQ(plan.units[1].waveform_coding.kind, 1);
  // Streams are weighed after the LFE has left: 5 remain in the first unit and 2 in the second,
  // giving 5/7. This differs from the rate share, which follows the stated rates.
  EXPECT_NEAR(plan.units[0].stream_share, 5.0 / 7.0, 1e-12);
  EXPECT_EQ(planner.bed_unit(), (std::vector<uint64_t>{0, 1}));

  // A constant bit rate needs a rate from each lossy group, so this document is refused although
  // its bed and programme are valid.
  PlannerDoc missing;
  missing.bed(1, {0, 1});
  missing.program(1, {element_ref(kBed, 1)});
  missing.encode_group({element_ref(kBed, 1)}, kLossy);  // no rate under cbr
  Planner refused;
  EXPECT_EQ(initialize_planner(refused, missing.build()), VIMO_RC_ERROR);
}

TEST(PlannerUnits, ToolPlanningEditsTheConfigurationThroughThePlanner) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.program(1, {element_ref(kBed, 1)});
  d.encode_group({element_ref(kBed, 1)}, kLossy, 48);
  d.zu.bit_rate_type = VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR;
  Planner planner;
  ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
  // at() throws when there is no unit, so the test fails instead of reading past an empty vector.
  const UnitPlan& unit = planner.plan().units.at(0);
  // Stereo at 48 kbit/s is coded parametrically on a centre carrier, a new
  // channel of the bed's Secondary variant with the next stream.
  ASSERT_TRUE(unit.pcc.on);
  EXPECT_EQ(unit.pcc.carrier, 4u);
  const auto& bed = planner.config().data.beds.data[0].config.channels;
  ASSERT_EQ(bed.variants.count, 2u);
  EXPECT_EQ(bed.variants.data[1], 4u);
  ASSERT_EQ(bed.channels.count, 3u);
  // The bed's own channels hold streams 0 and 1, so the carrier takes 2; that index needs two
  // bits, and the header's width has to follow.
  EXPECT_EQ(bed.channels.data[2].audio_stream_idx, 2u);
  EXPECT_EQ(planner.config().header.audio_stream_idx_bw, 2u);
  // Left and right no longer appear in the coding order: the carrier stands in for both, and they
  // are described by the parametric channels.
  EXPECT_EQ(unit.stream_order, (std::vector<uint64_t>{2}));
  EXPECT_FALSE(unit.parametric_channels.empty());
}

TEST(PlannerUnits, AnLfeOnlyBedJoinsOnlyTheFirstUnitSharingAProgramme) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.bed(2, {2});
  d.bed(3, {3});  // LFE only
  // All three beds share one programme, so both the first and the second unit could take the LFE.
  // It goes to the first alone: stream 3 joins streams 0 and 1, and bed 3 maps to unit 0.
  d.program(1, {element_ref(kBed, 1), element_ref(kBed, 2), element_ref(kBed, 3)});
  d.encode_group({element_ref(kBed, 1), element_ref(kBed, 2), element_ref(kBed, 3)}, kLossless);
  Planner planner;
  ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
  const auto& units = planner.plan().units;
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].streams, (std::vector<uint64_t>{0, 1, 3}));
  EXPECT_EQ(units[1].streams, (std::vector<uint64_t>{2}));
  EXPECT_EQ(planner.bed_unit(), (std::vector<uint64_t>{0, 1, 0}));

  PlannerDoc alone;
  alone.bed(1, {0, 1});
  alone.bed(3, {3});
  alone.program(1, {element_ref(kBed, 1)});
  // The LFE bed has a programme to itself, so no unit shares one with it and there is nothing for
  // it to join.
  alone.program(2, {element_ref(kBed, 3)});
  alone.encode_group({element_ref(kBed, 1), element_ref(kBed, 3)}, kLossless);
  Planner refused;
  EXPECT_EQ(initialize_planner(refused, alone.build()), VIMO_RC_ERROR);
}

TEST(PlannerUnits, ObjectGroupsJoinTheBedOfTheirProgrammes) {
  PlannerDoc d;
  d.bed(1, {0, 1});
  d.object_group(10, 1);
  d.object_group(11, 1);
  d.program(1, {element_ref(kBed, 1), element_ref(kObjects, 10)});
  // Group 11 shares no programme with the bed and therefore gets a unit of its own with stream 3,
  // while group 10, stream 2, is coded with the bed.
  d.program(2, {element_ref(kObjects, 11)});
  d.encode_group({element_ref(kBed, 1), element_ref(kObjects, 10), element_ref(kObjects, 11)}, kLossless);
  Planner planner;
  ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
  const auto& units = planner.plan().units;
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].streams, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(units[1].streams, (std::vector<uint64_t>{3}));
  EXPECT_EQ(planner.object_group_unit(), (std::vector<uint64_t>{0, 1}));
}

TEST(PlannerUnits, MetadataSubblocksFollowTheBlockDuration) {
  struct Case {
    uint32_t block;
    std::optional<uint32_t> explicit_count;
    uint64_t expected;
  };
  // At 48 kHz the count comes to one subblock per 256 samples: 1024 gives 4 and 2048 gives 8. An
  // explicit count replaces the derived one, so the last case yields 2.
  for (const Case& c : {Case{1024, std::nullopt, 4}, Case{2048, std::nullopt, 8}, Case{1024, 2, 2}}) {
    PlannerDoc d;
    d.bed(1, {0, 1});
    d.program(1, {element_ref(kBed, 1)});
    d.encode_group({element_ref(kBed, 1)}, kLossless);
    d.zu.block_size = DocumentBuilder::some(c.block);
    if (c.explicit_count.has_value()) d.zu.nr_metadata_subblocks = DocumentBuilder::some(*c.explicit_count);
    Planner planner;
    // The input's block size has to match the one set in the encode, as a mismatch is refused.
    ASSERT_EQ(initialize_planner(planner, d.build(), c.block), VIMO_RC_OK) << c.block;
    EXPECT_EQ(planner.plan().metadata_subblocks, c.expected) << c.block;
  }
}

// Every coder gets the bed's channel pairs (positions in the unit's stream
// order) unless the internal parameters switch them off.
TEST(PlannerUnits, LosslessAndTransparentUnitsGetChannelPairs) {
  struct Case {
    const char* what;
    std::initializer_list<int32_t> ids;
    vimo_vpm_v1_ZuV1WaveformCodingType_t type;
    std::optional<uint32_t> rate;
    bool pca_off;
    std::vector<PcaPair> pairs;
  };
  // In the 5.1 bed the left and right channels pair at 0 and 1 and the surrounds at 4 and 5;
  // centre and LFE have no partner. Lossless coding keeps the LFE in the unit, so the surrounds
  // stay at these positions.
  const Case cases[] = {
      {"lossless 5.1", k51, kLossless, std::nullopt, false, {{0, 1}, {4, 5}}},
      {"transparent stereo", {0, 1}, kTransparent, 512u, false, {{0, 1}}},
      {"lossless 5.1, pairs off", k51, kLossless, std::nullopt, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlannerDoc d;
    d.bed(1, c.ids);
    d.program(1, {element_ref(kBed, 1)});
    d.encode_group({element_ref(kBed, 1)}, c.type, c.rate);
    // Only the transparent case states a rate, so only it is put on a constant bit rate.
    if (c.rate.has_value()) d.zu.bit_rate_type = VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR;
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    if (c.pca_off) internal.pca.is_force_disabled = DocumentBuilder::some<vimo_bool_t>(1);
    d.zu.internal_parameters = DocumentBuilder::some(internal);
    Planner planner;
    ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
    ASSERT_EQ(planner.plan().units.size(), 1u);
    const UnitPlan& unit = planner.plan().units[0];
    EXPECT_EQ(unit.pca_pairs, c.pairs);
    ASSERT_EQ(unit.stream_groups.size(), 1u);
    // One stream group covers the whole unit, so its pairs equal the unit's.
    EXPECT_EQ(unit.stream_groups[0].pca_pairs, c.pairs);
  }
}

// A scalable set codes with the bed only the object groups that stay
// objects: a group that POC mixes into a bed is not linked.
TEST(PlannerUnits, ScalableSetsLinkOnlyObjectGroupsNotCodedByPoc) {
  for (const bool poc : {false, true}) {
    SCOPED_TRACE(poc ? "POC on" : "POC off");
    PlannerDoc d;
    d.bed(1, {0, 1});
    d.object_group(10, 4);
    d.program(1, {element_ref(kBed, 1), element_ref(kObjects, 10)});
    d.encode_group({element_ref(kBed, 1), element_ref(kObjects, 10)}, kTransparent, 768);
    d.zu.bit_rate_type = VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR;
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    internal.sasc.is_enabled = DocumentBuilder::some<vimo_bool_t>(1);
    // Kept off so that the bed's channels are not replaced by a parametric carrier, which leaves
    // POC as the one difference between the two runs.
    internal.pcc.is_enabled = DocumentBuilder::some<vimo_bool_t>(0);
    internal.poc.is_enabled = DocumentBuilder::some<vimo_bool_t>(poc ? 1 : 0);
    d.zu.internal_parameters = DocumentBuilder::some(internal);
    Planner planner;
    ASSERT_EQ(initialize_planner(planner, d.build()), VIMO_RC_OK);
    const UnitPlan& unit = planner.plan().units.at(0);
    EXPECT_EQ(unit.poc.on, poc);
    // Guards the access to the first plan below.
    ASSERT_FALSE(unit.sasc_plans.empty());
    // The entry is the group's configuration position, 0, not its id 10.
    EXPECT_EQ(unit.sasc_plans[0].object_groups, poc ? std::vector<uint32_t>{} : std::vector<uint32_t>{0});
  }
}

TEST(PlannerUnits, UnplannableEncodesAreRefused) {
  struct Case {
    const char* what;
    void (*edit)(PlannerDoc&);
  };
  // The starting document is lossless and can be planned as it stands. In the first case the bed
  // remains in the document and its programme, but no encode group refers to it any more.
  const Case cases[] = {
      {"unreferenced bed",
       [](PlannerDoc& d) { d.encode_groups[0].references = d.b.list({element_ref(kObjects, 10)}); }},
      {"lossy band resolution",
       [](PlannerDoc& d) {
         d.encode_groups[0].waveform_coding_type = kLossy;
         // A rate is stated so that the refusal comes from the band resolution and not from a
         // lossy group without one.
         d.encode_groups[0].bit_rate = DocumentBuilder::some(128u);
         vimo_vpm_v1_ZuV1InternalParameters_t internal{};
         internal.pwc.nr_scale_factor_bands_per_critical_band = DocumentBuilder::some<uint8_t>(4);
         d.zu.internal_parameters = DocumentBuilder::some(internal);
       }},
      {"performance type",
       [](PlannerDoc& d) {
         d.encode_groups[0].waveform_coding_type = kLossy;
         // Stated for the same reason: the performance type has to be the only thing left to
         // refuse.
         d.encode_groups[0].bit_rate = DocumentBuilder::some(128u);
         d.zu.performance_type = static_cast<vimo_vpm_v1_ZuV1PerformanceType_t>(7);
       }},
  };
  for (const Case& c : cases) {
    PlannerDoc d;
    d.bed(1, {0, 1});
    d.object_group(10, 1);
    d.program(1, {element_ref(kBed, 1), element_ref(kObjects, 10)});
    d.encode_group({element_ref(kBed, 1), element_ref(kObjects, 10)}, kLossless);
    c.edit(d);
    Planner planner;
    EXPECT_EQ(initialize_planner(planner, d.build()), VIMO_RC_ERROR) << c.what;
  }
}

}  // namespace comp_zu_encoder_planner_planner_test
}  // namespace vimo::zu::encoder::planner
