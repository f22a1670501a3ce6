#include "comp/zu/poc/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "comp/base/layout_mask.h"
#include "comp/zu/schema/gain_forms.h"
#include "comp/zu/testing/channel_bed.h"

namespace vimo::zu::poc {
namespace comp_zu_poc_encoder_test {

using namespace layout::ch;
using Bed = zu::testing::ChannelBed;
using streams::details::FloatChannels;
using streams::details::FloatStreams;

// One channel bed (index 0) and one object group whose objects sit on
// streams 10, 11, ...; the first program presents both.
struct Fixture {
  Bed bed;
  std::vector<vimo_zu_schema_Bed_t> beds;
  std::deque<std::vector<vimo_zu_schema_ExtPosition_t>> positions;
  std::deque<std::vector<vimo_zu_schema_ExtSpread_t>> spreads;
  std::deque<std::vector<vimo_zu_schema_ExtGain_t>> gains;
  std::vector<vimo_zu_schema_Object_t> objects;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<vimo_zu_schema_BedReference_t> bed_refs{{0, {0, 0}, 0}};
  std::vector<vimo_zu_schema_ObjectGroupReference_t> group_refs{{0, {0, 0}, 0}};
  std::vector<vimo_zu_schema_Program_t> programs;
  vimo_zu_schema_Config_t config{};
  std::vector<uint32_t> coded{0};

  explicit Fixture(Bed b, uint8_t subblocks = 1) : bed(std::move(b)) { config.header.nr_subblocks = subblocks; }

  // An object with one position per subblock.
  void add_object(const std::vector<vimo_zu_schema_Position_t>& at, int32_t gain_cB = 0) {
    auto& pos = positions.emplace_back();
    auto& spread = spreads.emplace_back();
    auto& gain = gains.emplace_back();
    for (const auto& p : at) {
      pos.push_back({p, 0});
      spread.push_back({{0, 0, 0}, 0});
      gain.push_back({{0, gain_cB}, 0});
    }
    vimo_zu_schema_Object_t o{};
    o.audio_stream_idx = 10 + objects.size();
    o.positions = {pos.size(), pos.data()};
    o.spreads = {spread.size(), spread.data()};
    o.gains = {gain.size(), gain.data()};
    objects.push_back(o);
  }
  const vimo_zu_schema_Config_t& finish() {
    beds = {*bed.as_bed()};
    vimo_zu_schema_ObjectGroup_t g{};
    g.objects = {objects.size(), objects.data()};
    groups = {g};
    vimo_zu_schema_Program_t p{};
    p.beds = {bed_refs.size(), bed_refs.data()};
    p.object_groups = {group_refs.size(), group_refs.data()};
    programs = {p};
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
    config.data.programs = {programs.size(), programs.data()};
    return config;
  }
  Settings settings(uint64_t block) const { return {block, 48000, 0, 0, coded, &config}; }
};

// A carrier of the bed's channels and the objects' streams, all zero.
struct Block {
  FloatChannels carrier;
  FloatStreams objects;
  Block(uint64_t n, std::initializer_list<int32_t> channels, uint64_t object_count)
      : carrier(n, 48000.0, 24), objects(n, 48000.0, 24) {
    for (int32_t c : channels) carrier.get_or_create(static_cast<vimo_channel_Id_t>(c));
    for (uint64_t j = 0; j < object_count; ++j) objects.get_or_create(10 + j);
  }
  float* channel(int32_t c) { return carrier.get(static_cast<uint64_t>(c))->data(); }
  float* object(uint64_t j) { return objects.get(10 + j)->data(); }
};

std::vector<float> pan(const vimo_zu_schema_Object_t& object, uint32_t layout, uint64_t j) {
  lyrpan::RoomCentricPanner panner;
  EXPECT_EQ(panner.open(layout), VIMO_RC_OK);
  float gains[31] = {};
  EXPECT_TRUE(panner.pan_object(gains, object, j));
  return {gains, gains + 31};
}

TEST(PocEncoder, SubblockBoundaries) {
  // 1024 samples in 3 subblocks start at 0, 341 and 683.
  for (auto [offset, k] :
       std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {340, 0}, {341, 1}, {682, 1}, {683, 2}, {1023, 2}}) {
    EXPECT_EQ(subblock_of(1024, 3, offset), k) << offset;
  }
  EXPECT_EQ(subblock_of(1024, 0, 1023), 0u);
  EXPECT_EQ(subblock_of(2048, 4, 1536), 3u);

  // The rendered subblocks take the same boundaries: an object that jumps
  // between speakers ramps within 341, 342 and 341 samples.
  Fixture f(Bed::of({L, R}), 3);
  f.add_object({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}});
  f.finish();
  Encoder e;
  ASSERT_TRUE(e.configure(f.settings(1024), {})) << e.failure();
  Block b(1024, {L, R}, 1);
  std::fill(b.object(0), b.object(0) + 1024, 1.0F);
  ASSERT_TRUE(e.render_objects_streams(b.carrier, b.objects, f.config)) << e.failure();
  const auto g1 = pan(f.objects[0], 0x3, 1);
  const auto g0 = pan(f.objects[0], 0x3, 0);
  ASSERT_NE(g0[L], g1[L]);
  // Each subblock ends on its own gain.
  EXPECT_FLOAT_EQ(b.channel(L)[340], g0[L]);
  EXPECT_FLOAT_EQ(b.channel(L)[682], g1[L]);
  EXPECT_FLOAT_EQ(b.channel(L)[1023], g0[L]);
  EXPECT_NE(b.channel(L)[681], g1[L]);
}

TEST(PocEncoder, AHeaderWithoutSubblocksRendersLikeOneSubblock) {
  // The analysis and the decoder read such a header as one metadata
  // update per block; the carrier must hold the objects they describe.
  std::vector<std::vector<float>> rendered;
  for (const uint8_t subblocks : {uint8_t{0}, uint8_t{1}}) {
    Fixture f(Bed::of({L, R}), subblocks);
    f.add_object({{0.2F, 0.1F, 0}});
    f.finish();
    Encoder e;
    ASSERT_TRUE(e.configure(f.settings(1024), {})) << e.failure();
    Block b(1024, {L, R}, 1);
    std::fill(b.object(0), b.object(0) + 1024, 1.0F);
    ASSERT_TRUE(e.render_objects_streams(b.carrier, b.objects, f.config)) << e.failure();
    EXPECT_FLOAT_EQ(b.channel(L)[500], pan(f.objects[0], 0x3, 0)[L]) << int(subblocks);
    rendered.emplace_back(b.channel(L), b.channel(L) + 1024);
    rendered.emplace_back(b.channel(R), b.channel(R) + 1024);
  }
  EXPECT_EQ(rendered[0], rendered[2]);
  EXPECT_EQ(rendered[1], rendered[3]);
}

TEST(PocEncoder, RenderAddsPannedObjectsWithFlatOrRampedGains) {
  Fixture f(Bed::of({L, R, C}), 2);
  f.add_object({{0.2F, 0.1F, 0}, {0.2F, 0.1F, 0}});  // steady
  f.add_object({{0, 0, 0}, {1, 0, 0}});              // jumps in subblock 1
  f.bed.records[1].gain = {0, -30};                  // R at -3 dB
  f.finish();
  f.bed_refs[0].gain = {0, -20};
  f.group_refs[0].gain = {0, -50};  // the group 3 dB below the bed
  Encoder e;
  EXPECT_FALSE(e.configure(f.settings(8), {}));  // no whole frame
  EXPECT_NE(e.failure().find("block length 8"), std::string::npos);
  ASSERT_TRUE(e.configure(f.settings(1024), {})) << e.failure();
  EXPECT_EQ(e.frame_length(), 1024u);

  // Blocks of 1024: subblocks [0, 512) and [512, 1024).
  Block big(1024, {L, R, C}, 2);
  for (int j = 0; j < 1024; ++j) {
    big.channel(L)[j] = 0.5F;
    big.object(0)[j] = 1.0F;
    big.object(1)[j] = 1.0F;
  }
  ASSERT_TRUE(e.render_objects_streams(big.carrier, big.objects, f.config)) << e.failure();
  const float u = gain_to_linear_float({0, -30});
  const float a_r = gain_to_linear_float({0, -30});
  const auto steady = pan(f.objects[0], 0x7, 0);
  const auto first = pan(f.objects[1], 0x7, 0);
  const auto second = pan(f.objects[1], 0x7, 1);
  for (int32_t c : {L, R, C}) {
    const float a = c == R ? a_r : 1.0F;
    const float own = c == L ? 0.5F : 0.0F;
    // The first subblock of the first block starts on its gains at once.
    EXPECT_FLOAT_EQ(big.channel(c)[0], own + a * steady[c] * u + a * first[c] * u) << c;
    EXPECT_FLOAT_EQ(big.channel(c)[511], own + a * steady[c] * u + a * first[c] * u) << c;
    // The second ramps from the old gains to the new over its 512 samples.
    for (int j : {0, 255, 511}) {
      const float from = first[c] * u;
      const float to = second[c] * u;
      const float r = j == 511 ? to : from + static_cast<float>(j + 1) * (to - from) / 512.0F;
      EXPECT_FLOAT_EQ(big.channel(c)[512 + j], own + a * steady[c] * u + a * r) << c << " " << j;
    }
  }
}

TEST(PocEncoder, RampOfFourSamples) {
  // A gain step from 0 to 1 over a subblock of four samples; the object
  // snaps to L in subblock 1 and sits on R in subblock 0.
  Fixture f(Bed::of({L, R}), 2);
  f.add_object({{1, 0, 0}, {0, 0, 0}});
  f.objects[0].is_snapped_to_nearest_speaker = 1;
  f.finish();
  const auto g0 = pan(f.objects[0], 0x3, 0);
  const auto g1 = pan(f.objects[0], 0x3, 1);
  ASSERT_EQ(g0[L], 0.0F);
  ASSERT_EQ(g1[L], 1.0F);
  Encoder e;
  ASSERT_TRUE(e.configure(f.settings(512), {0, 1, 0}));
  // The encoder's own views over caller memory.
  std::vector<float> l(512), r(512), object(512, 1.0F);
  WritableChannelBlockView carrier{512, 48000, 24, {}};
  carrier.channels[L] = l.data();
  carrier.channels[R] = r.data();
  std::vector<const float*> pointers(11);
  pointers[10] = object.data();
  const StreamBlockView objects{512, 48000, 24, 11, pointers.data()};
  f.config.header.nr_subblocks = 128;  // subblocks of 4 samples
  std::vector<vimo_zu_schema_ExtPosition_t> at(128, {{1, 0, 0}, 0});
  std::vector<vimo_zu_schema_ExtSpread_t> sp(128, {{0, 0, 0}, 0});
  std::vector<vimo_zu_schema_ExtGain_t> gn(128, {{0, 0}, 0});
  at[1] = {{0, 0, 0}, 0};
  f.objects[0].positions = {at.size(), at.data()};
  f.objects[0].spreads = {sp.size(), sp.data()};
  f.objects[0].gains = {gn.size(), gn.data()};
  ASSERT_TRUE(e.render_objects(carrier, objects, f.config)) << e.failure();
  EXPECT_EQ(std::vector<float>(l.begin(), l.begin() + 8), (std::vector<float>{0, 0, 0, 0, 0.25F, 0.5F, 0.75F, 1.0F}));
  EXPECT_EQ(l[8], 1.0F - 0.25F);  // and back down over subblock 2

  // Without a program the bed and group count as unity; a missing carrier
  // channel or object stream fails the step.
  carrier.channels[R] = nullptr;
  EXPECT_FALSE(e.render_objects(carrier, objects, f.config));
  EXPECT_NE(e.failure().find("carrier channel 1"), std::string::npos);
  carrier.channels[R] = r.data();
  pointers[10] = nullptr;
  EXPECT_FALSE(e.render_objects(carrier, objects, f.config));
  EXPECT_NE(e.failure().find("object stream 10"), std::string::npos);
}

// White noise for the object and a carrier twice as loud on L.
void fill_noise(float* out, uint64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5F, 0.5F);
  for (uint64_t j = 0; j < n; ++j) out[j] = d(rng);
}

TEST(PocEncoder, AnalysisIndices) {
  struct Case {
    float carrier_scale;  // carrier L = scale x object
    uint32_t step_ix;
    uint32_t expected;  // in every band after the first frame
  };
  // Energy ratio 1/4 (-6.02 dB) at 1.5 dB steps: floor(0.5 + 4.01) = 4;
  // equal or louder objects give 0, silence in the carrier the maximum.
  for (const Case& c :
       std::vector<Case>{{2.0F, 1, 4}, {2.0F, 0, 8}, {1.0F, 1, 0}, {0.5F, 2, 0}, {0.0F, 0, 40}, {0.0F, 3, 8}}) {
    Fixture f(Bed::of({L, R}));
    f.add_object({{0, 0, 0}});
    f.finish();
    Encoder e;
    ASSERT_TRUE(e.configure(f.settings(2048), {1, 0, c.step_ix})) << e.failure();
    Block b(2048, {L, R}, 1);
    fill_noise(b.object(0), 2048, 7);
    for (int j = 0; j < 2048; ++j) b.channel(L)[j] = c.carrier_scale * b.object(0)[j];
    Result result;
    ASSERT_TRUE(e.analyze_streams(result, b.carrier, b.objects, f.config, memory::Manager::heap())) << e.failure();
    ASSERT_EQ(result.shape, (ldc::Shape3::Dims{1, 2, 24}));
    for (uint64_t h = 0; h < 2; ++h)
      for (uint64_t m = 0; m < 24; ++m) EXPECT_EQ(result.at(0, h, m), c.expected) << c.carrier_scale << " " << h;
  }
}

TEST(PocEncoder, PanningRecordsOfAnObjectAndTheirAbsence) {
  Fixture f(Bed::of({L, R}), 2);
  f.add_object({{0.25F, 0.5F, 0}, {1, 0, 0}}, -60);
  f.spreads.back()[1].value = {0.5F, 0.25F, 0};
  f.finish();
  auto& object = f.objects[0];
  const auto record = v3denc::v1::vpm::object_pan_params_of(object, 1);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->position.x, 1.0F);
  EXPECT_EQ(record->spread.x, 0.5F);
  EXPECT_EQ(record->spread.y, 0.25F);
  EXPECT_EQ(record->gain, 4204263.0F / 8388608.0F);  // -6 dB as Q23
  EXPECT_EQ(record->object, &object);
  EXPECT_FALSE(v3denc::v1::vpm::object_pan_params_of(object, 2).has_value());

  // One list short of the subblock is enough to have no record: the
  // analysis of that subblock fails instead of weighting the object by
  // nothing.
  object.gains.count = 1;
  EXPECT_TRUE(v3denc::v1::vpm::object_pan_params_of(object, 0).has_value());
  EXPECT_FALSE(v3denc::v1::vpm::object_pan_params_of(object, 1).has_value());
  Encoder e;
  ASSERT_TRUE(e.configure(f.settings(1024), {1, 1, 1})) << e.failure();
  Block b(1024, {L, R}, 1);
  Result result;
  EXPECT_FALSE(e.analyze_streams(result, b.carrier, b.objects, f.config, memory::Manager::heap()));
  EXPECT_NE(e.failure().find("no panning record for subblock 1"), std::string::npos) << e.failure();
}

TEST(PocEncoder, SilentObjectAndShapes) {
  Fixture f(Bed::of({L, R, LFE}));
  f.add_object({{0, 0, 0}});
  f.add_object({{0, 0, 0}});
  f.finish();
  Encoder e;
  ASSERT_TRUE(e.configure(f.settings(1024), {1, 1, 1}));
  EXPECT_EQ(e.bed_mask(), 0x3u);  // LFE is not a carrier channel
  Block b(1024, {L, R}, 2);
  fill_noise(b.object(0), 1024, 3);
  fill_noise(b.channel(R), 1024, 5);
  Result result;
  ASSERT_TRUE(e.render_objects_streams(b.carrier, b.objects, f.config));
  ASSERT_TRUE(e.analyze_streams(result, b.carrier, b.objects, f.config, memory::Manager::heap()));
  ASSERT_EQ(result.shape, (ldc::Shape3::Dims{2, 2, 24}));
  // Frames of 512: the first frame sees only the zeros of hop -1.
  for (uint64_t j = 0; j < 2; ++j)
    for (uint64_t m = 0; m < 24; ++m) EXPECT_EQ(result.at(j, 0, m), 20u);
  for (uint64_t m = 0; m < 24; ++m) {
    EXPECT_LT(result.at(0, 1, m), 20u) << m;  // the rendered object
    EXPECT_EQ(result.at(1, 1, m), 20u) << m;  // a silent one
  }

  Encoder coarse;
  ASSERT_TRUE(coarse.configure(f.settings(1024), {0, 0, 0}));
  ASSERT_TRUE(coarse.analyze_streams(result, b.carrier, b.objects, f.config, memory::Manager::heap()));
  EXPECT_EQ(result.shape, (ldc::Shape3::Dims{2, 1, 13}));
  EXPECT_EQ(coarse.max_index(), 40u);
}

TEST(PocEncoder, MutedReferencesNameTheElement) {
  struct Case {
    int which;  // 0 bed reference, 1 bed channel, 2 group reference
    bool fails;
    const char* text;
  };
  for (const Case& c :
       std::vector<Case>{{0, true, "bed 0 is muted"}, {1, true, "channel 1 of bed 0 is muted"}, {2, false, ""}}) {
    Fixture f(Bed::of({L, R}));
    f.add_object({{0, 0, 0}});
    if (c.which == 1) f.bed.records[1].gain = {1, 0};
    f.finish();
    if (c.which == 0) f.bed_refs[0].gain = {1, 0};
    if (c.which == 2) f.group_refs[0].gain = {1, 0};
    Encoder e;
    ASSERT_TRUE(e.configure(f.settings(1024), {}));
    Block b(1024, {L, R}, 1);
    fill_noise(b.object(0), 1024, 1);
    Result result;
    EXPECT_EQ(e.render_objects_streams(b.carrier, b.objects, f.config), !c.fails) << c.which;
    EXPECT_EQ(e.analyze_streams(result, b.carrier, b.objects, f.config, memory::Manager::heap()), !c.fails);
    if (c.fails) {
      EXPECT_NE(e.failure().find(c.text), std::string::npos) << e.failure();
    }
    if (!c.fails) {
      // A muted group renders nothing.
      for (int j = 0; j < 1024; ++j) ASSERT_EQ(b.channel(L)[j], 0.0F);
    }
  }
}

TEST(PocEncoder, ConfigureRefusals) {
  Fixture f(Bed::of({L, R}));
  f.add_object({{0, 0, 0}});
  f.finish();
  Encoder e;
  auto s = f.settings(1024);
  ASSERT_TRUE(e.configure(s, {}));
  EXPECT_FALSE(e.configure(s, {0, 0, 4}));  // step index
  s.bed_variant_index = 1;
  EXPECT_FALSE(e.configure(s, {}));
  s = f.settings(1536);
  EXPECT_FALSE(e.configure(s, {}));  // 1.5 frames of 1024
  EXPECT_TRUE(e.configure(s, {0, 1, 0}));
  EXPECT_EQ(e.frames_per_block(), 3u);
  s.sample_rate = 96000;
  EXPECT_FALSE(e.configure(s, {}));
  s = f.settings(1024);
  s.bed_index = 1;
  EXPECT_FALSE(e.configure(s, {}));

  // Two groups on the same stream.
  f.groups.push_back(f.groups[0]);
  f.config.data.object_groups = {f.groups.size(), f.groups.data()};
  std::vector<uint32_t> both{0, 1};
  s = f.settings(1024);
  s.object_groups = both;
  EXPECT_FALSE(e.configure(s, {}));
  // Steps before configuration fail.
  Encoder fresh;
  Block b(1024, {L, R}, 1);
  EXPECT_FALSE(fresh.render_objects_streams(b.carrier, b.objects, f.config));
}

TEST(PocEncoder, ViewsFromStreams) {
  FloatChannels channels(16, 44100.0, 24);
  channels.get_or_create(L);
  channels.get_or_create(Rs);
  auto view = ChannelBlockView::from_streams(channels);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame_count, 16u);
  EXPECT_EQ(view->sample_rate, 44100u);
  EXPECT_EQ(view->channels[Rs], channels.get(Rs)->data());
  EXPECT_EQ(view->channels[R], nullptr);

  // Slices: pointers advanced, channels outside a mask dropped, too long
  // a slice refused.
  const auto slice = ChannelBlockView::slice(*view, 4, 12, 1U << Rs);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->frame_count, 12u);
  EXPECT_EQ(slice->channels[L], nullptr);
  EXPECT_EQ(slice->channels[Rs], channels.get(Rs)->data() + 4);
  EXPECT_FALSE(ChannelBlockView::slice(*view, 4, 13));
  EXPECT_FALSE(ChannelBlockView::slice(*view, 17, 0));

  channels.get_or_create(31);
  EXPECT_FALSE(ChannelBlockView::from_streams(channels));
  channels.erase(31);
  ASSERT_TRUE(channels.get(Rs)->allocator()->resize(8));
  channels.get(Rs)->set_size(8);
  EXPECT_FALSE(WritableChannelBlockView::from_streams(channels));

  FloatStreams streams(16, 48000.0, 16);
  streams.get_or_create(2);
  streams.get_or_create(7);
  vector::Dynamic<const float*> storage(memory::Manager::heap());
  const auto objects = StreamBlockView::from_streams(streams, storage);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->pointer_count, 8u);
  EXPECT_EQ(objects->stream(7), streams.get(7)->data());
  EXPECT_EQ(objects->stream(3), nullptr);
  EXPECT_EQ(objects->stream(8), nullptr);
}

TEST(PocEncoder, Shape3Allocation) {
  vector::Dynamic<uint32_t> data;
  ldc::Shape3::Dims shape{};
  const uint64_t three[] = {2, 3, 4};
  ASSERT_TRUE(ldc::Shape3::allocate(data, shape, three, memory::Manager::heap()));
  EXPECT_EQ(data.size(), 24u);
  EXPECT_EQ(shape, (ldc::Shape3::Dims{2, 3, 4}));
  data[5] = 9;
  const uint32_t* storage = data.data();
  const uint64_t smaller[] = {1, 2, 3};
  ASSERT_TRUE(ldc::Shape3::allocate(data, shape, smaller, memory::Manager::heap()));
  EXPECT_EQ(data.data(), storage);  // kept, with its values
  EXPECT_EQ(data[5], 9u);
  const uint64_t two[] = {2, 3};
  EXPECT_FALSE(ldc::Shape3::allocate(data, shape, two, memory::Manager::heap()));
  const uint64_t huge[] = {1ULL << 40, 1ULL << 30, 1};
  EXPECT_FALSE(ldc::Shape3::allocate(data, shape, huge, memory::Manager::heap()));
  EXPECT_EQ(shape, (ldc::Shape3::Dims{1, 2, 3}));
}

}  // namespace comp_zu_poc_encoder_test
}  // namespace vimo::zu::poc
