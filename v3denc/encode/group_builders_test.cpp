/*
 * Hand-built plans and sets go through the group builders, and the entries, registrations and
 * return codes that come out are checked. The first tests append scalable and gain tasks to a task
 * plan and follow producer ids from one entry to the next to prove the wiring. The next ones
 * describe a set from an encode plan, whose group record is what those builders take, and compare
 * it with its header. The last test runs the pass over a finished plan that marks which readers
 * may move their input. Several checks find entries by their position after the fixture's own, so
 * the order in which a builder appends is part of what is tested.
 */
#include "v3denc/encode/group_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "v3denc/encode/typed_adders.h"

namespace vimo::v3denc::v1::encode::zu {
namespace group_builders_test {
namespace v3denc_encode_group_builders_test {

namespace sp = task::spec;

// A plan with the three time ranges, the integer inputs as class sources
// and a configuration entry.
struct SascFixture {
  // The members below hold raw pointers to entries of this plan while builders append more to it,
  // so the tests depend on an entry keeping its address as the plan grows.
  task::Plan plan;
  TimeRanges ranges;
  LayerEntries sources{};
  EntryPtr config = nullptr;
  std::map<uint64_t, LayerEntries> layers;
  std::map<uint64_t, EntryPtr> serializers;
  // Number of entries the fixture itself made, also used as the id of the first entry a builder
  // adds. That works because ids follow the order of insertion: first + 2 is the third entry the
  // builder appended.
  uint64_t first = 0;

  SascFixture() {
    ranges.full = &add_time_range(plan, 48000);
    ranges.half = &add_time_range(plan, 24000);
    ranges.quarter = &add_time_range(plan, 12000);
    // Each rate class gets an input entry of its own, so a producer id in a check tells which
    // class was read.
    for (auto& s : sources) s = &add_audio_input<sp::input::AudioInt>(plan, 24);
    config = &add_task<sp::zu::Config>(plan);
    // Must stay the last statement; an entry added after it would be counted as the builder's
    // work.
    first = plan.size();
  }
  // The result points at the fixture's maps and its callback captures the fixture, so it must not
  // outlive it. The two fill callbacks stay empty, which the builders accept; a test that needs
  // one sets it on its own copy.
  SascContext context(uint64_t id = 4) {
    SascContext c;
    c.config = config;
    c.group_id = id;
    c.layers_by_id = &layers;
    c.serializers_by_id = &serializers;
    c.time_range_for = [this](uint64_t d) { return ranges.for_divisor(d); };
    return c;
  }
  // Joins the type names of the builder's entries in plan order. Every name is followed by a
  // space, the last one too, which is why the expected strings end in one.
  std::string names() const {
    std::string out;
    for (const auto& e : plan.entries())
      if (e.id >= first) out += std::string(e.spec.type_name()) + " ";
    return out;
  }
  const task::Plan::Entry& at(uint64_t id) const {
    for (const auto& e : plan.entries())
      if (e.id == id) return e;
    // Throwing fails the test at once, where there is no entry to return a reference to.
    throw std::out_of_range("entry");
  }
};

TEST(SascBuilder, SerializeOnlyAddsTheSerialiserAlone) {
  SascFixture f;
  SascGroup g;
  g.serialize_only = 1;
  // A layering option is present on purpose: serialize_only has to win over it, so no plan,
  // downsampling or downmix entry may appear.
  g.layering_options = {7};
  ASSERT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_OK);
  ASSERT_EQ(f.plan.size(), f.first + 1);
  const auto& s = f.at(f.first);
  EXPECT_EQ(s.data_type, task::DataType::ZuBitstream);
  EXPECT_TRUE(std::holds_alternative<sp::zu::sasc::Serialize>(s.spec));
  ASSERT_EQ(s.inputs.size(), 1u);
  EXPECT_EQ(s.inputs[0].producer, f.config->id);
  EXPECT_EQ(f.serializers.at(4), &s);
  EXPECT_TRUE(f.layers.empty());
}

TEST(SascBuilder, WithoutLayeringOneDownmixReadsTheBaseSource) {
  SascFixture f;
  SascGroup g;
  ASSERT_EQ(append_sasc_float_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_OK);
  EXPECT_EQ(f.names(), "zu.sasc.Plan zu.sasc.Downmix zu.sasc.Serialize ");
  const auto& downmix = f.at(f.first + 1);
  // The downmix takes its audio first and the layer plan second. The plan is the first entry
  // appended, hence the id f.first.
  ASSERT_EQ(downmix.inputs.size(), 2u);
  EXPECT_EQ(downmix.inputs[0].producer, f.sources[0]->id);
  EXPECT_EQ(downmix.inputs[1].producer, f.first);
  EXPECT_EQ(downmix.data_type, task::DataType::AudioBlockFloat);
  EXPECT_EQ(f.layers.at(4)[0], &downmix);
  EXPECT_EQ(f.layers.at(4)[1], nullptr);
}

TEST(SascBuilder, TwoFactorTwoOutputsWithoutMerges) {
  for (const bool scaling : {false, true}) {
    SascFixture f;
    SascGroup g;
    // One present option among empty ones is enough to turn layering on.
    g.layering_options = {std::nullopt, 1};
    if (scaling) g.scaling_options = {2};
    // With scaled_stream_ixs left empty nothing has to be merged into the outputs, so each output
    // goes straight to its shift, or through a scale when scaling is on.
    g.factor2_output0_stream_ixs = {0, 1};
    g.factor2_output1_stream_ixs = {2, 3};
    ASSERT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_OK);
    if (scaling) {
      EXPECT_EQ(f.names(),
                "zu.sasc.Downsample zu.sasc.DownsampleAudioBlockOutput audio.Scale audio.Shift "
                "zu.sasc.DownsampleAudioBlockOutput audio.Scale audio.Shift zu.sasc.Plan zu.sasc.Downmix "
                "zu.sasc.Downmix zu.sasc.Serialize ");
      EXPECT_FLOAT_EQ(std::get<sp::audio::Scale<int>>(f.at(f.first + 2).spec).gain, 2.0F);
    } else {
      EXPECT_EQ(f.names(),
                "zu.sasc.Downsample zu.sasc.DownsampleAudioBlockOutput audio.Shift "
                "zu.sasc.DownsampleAudioBlockOutput audio.Shift zu.sasc.Plan zu.sasc.Downmix zu.sasc.Downmix "
                "zu.sasc.Serialize ");
    }
    // The first shift is layer 0: 8 samples ahead at the base divisor.
    const uint64_t shift = f.first + (scaling ? 3 : 2);
    const auto& s = f.at(shift);
    EXPECT_EQ(std::get<sp::audio::Shift<int>>(s.spec).shift, 8);
    ASSERT_EQ(s.inputs.size(), 2u);
    // A shift reads its time range first and the samples second. The lookahead of the samples
    // equals the shift, since moving 8 samples ahead needs 8 samples from beyond the block.
    EXPECT_EQ(s.inputs[0].producer, f.ranges.full->id);
    ASSERT_TRUE(s.inputs[1].sample_range);
    EXPECT_EQ(s.inputs[1].sample_range->lookahead, 8u);
    EXPECT_EQ(s.inputs[1].sample_range->divisor, 1u);
    // Layer 0's downmix must read the shifted samples, not the downsampler's output, or it would
    // be out of step with the time range.
    EXPECT_EQ(f.at(f.layers.at(4)[0]->id).inputs[0].producer, shift);
    EXPECT_NE(f.layers.at(4)[1], nullptr);
    EXPECT_EQ(f.layers.at(4)[2], nullptr);
  }
}

TEST(SascBuilder, BaseScaleGainAndMerges) {
  for (const bool scaling : {false, true}) {
    SascFixture f;
    SascGroup g;
    g.layering_options = {1};
    if (scaling) g.scaling_options = {1};
    // A stream that stays at the base rate must be brought into layer 0 beside the downsampled
    // one, which is what makes the merges necessary.
    g.scaled_stream_ixs = {5};
    g.factor2_output0_stream_ixs = {0};
    g.factor2_output1_stream_ixs = {1};
    ASSERT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_OK);
    // Two merges first; the base streams' scale joins merge 0.
    const auto& scale = f.at(f.first + 2);
    // The base streams' gain is 2 on its own and doubles to 4 when scaling is on as well.
    EXPECT_FLOAT_EQ(std::get<sp::audio::Scale<int>>(scale.spec).gain, scaling ? 4.0F : 2.0F);
    const auto& m0 = std::get<sp::audio::MergeStreams<int>>(f.at(f.first).spec);
    // The order matters: the scaled base stream 5 comes before the downsampled stream 0. Merge 1
    // has no base stream to take in and keeps stream 1 alone.
    EXPECT_EQ(m0.stream_ixs, (task::StreamIxs{5, 0}));
    EXPECT_EQ(std::get<sp::audio::MergeStreams<int>>(f.at(f.first + 1).spec).stream_ixs, (task::StreamIxs{1}));
    // The merge has a lower id than the scale it reads, so a producer may stand later in the plan
    // than its reader.
    EXPECT_EQ(f.at(f.first).inputs.front().producer, scale.id);
  }
}

TEST(SascBuilder, FactorFourReadsTheRatesOfItsOutputs) {
  SascFixture f;
  SascGroup g;
  // Outputs 0 and 1 come out at the base divisor 4 and read the quarter range. Output 2 is split
  // off one halving earlier, so it has divisor 2 and reads the half range.
  g.base_divisor = 4;
  g.layering_options = {1};
  g.factor4_output0_stream_ixs = {0};
  g.factor4_output1_stream_ixs = {1};
  g.factor4_output2_stream_ixs = {2};
  ASSERT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_OK);
  std::vector<std::pair<uint64_t, uint64_t>> shifts;  // (range read, divisor)
  for (const auto& e : f.plan.entries())
    if (std::holds_alternative<sp::audio::Shift<int>>(e.spec))
      shifts.emplace_back(e.inputs[0].producer, e.inputs[1].sample_range->divisor);
  EXPECT_EQ(shifts, (std::vector<std::pair<uint64_t, uint64_t>>{
                        {f.ranges.quarter->id, 4}, {f.ranges.quarter->id, 4}, {f.ranges.half->id, 2}}));
  EXPECT_NE(f.layers.at(4)[2], nullptr);
}

TEST(SascBuilder, Failures) {
  {
    SascFixture f;
    SascGroup g;
    g.layering_options = {1};  // layering on, every list empty
    EXPECT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_ERROR);
  }
  {
    SascFixture f;
    SascGroup g;
    g.layering_options = {1};
    g.factor2_output0_stream_ixs = {0};
    f.sources[1] = nullptr;  // no class-1 source
    EXPECT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_ERROR);
  }
  {
    SascFixture f;
    SascGroup g;
    // Without layering the class 0 source itself is layer 0, so its absence leaves nothing to
    // downmix.
    f.sources[0] = nullptr;  // no layer 0
    EXPECT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, f.context()), VIMO_RC_ERROR);
  }
  {
    SascFixture f;
    SascGroup g;
    g.serialize_only = 1;
    auto c = f.context();
    // A serialiser is registered only after its fill succeeds, so the map stays empty here and no
    // later step can pick up a half-filled one.
    c.fill_serialize = [](sp::zu::sasc::Serialize&) { return false; };
    EXPECT_EQ(append_sasc_int_tasks(f.plan, g, f.sources, c), VIMO_RC_ERROR);
    EXPECT_TRUE(f.serializers.empty());
  }
}

TEST(GainBuilder, StreamsFindTheirBedChannelsAndObjects) {
  // One bed of two channels (elements 10, 11) and one object group whose
  // object carries element 11 as well.
  ::vimo::zu::schema::ManagedConfig zu;
  task::Plan plan;
  auto& source = add_audio_input<sp::input::AudioInt>(plan, 24);
  auto& config = add_task<sp::zu::Config>(plan);
  std::map<uint64_t, EntryPtr> entries;
  // Without a configured bed the streams match nothing, without error.
  ASSERT_EQ(
      append_gains_int_task(plan, {{0, 1}, {1}, 1, std::nullopt}, &source, &config, zu, {{0, 10}, {1, 11}}, 3, entries),
      VIMO_RC_OK);
  const auto& apply = std::get<sp::zu::gains::Apply<int>>(entries.at(3)->spec);
  EXPECT_EQ(apply.stream_ixs, (task::StreamIxs{0, 1}));
  EXPECT_EQ(apply.attenuation_only_stream_ixs, (task::StreamIxs{1}));
  EXPECT_TRUE(apply.stream_ix__bed_channel.empty());
  ASSERT_EQ(entries.at(3)->inputs.size(), 2u);
  EXPECT_EQ(entries.at(3)->inputs[0].producer, source.id);
  EXPECT_EQ(entries.at(3)->inputs[1].producer, config.id);
  // A stream without an element adds nothing.
  const size_t size = plan.size();
  // Stream 0 has an element and stream 2 has none. The whole group is refused, with plan and map
  // as they were, so the elements must be checked before the task is added.
  EXPECT_EQ(append_gains_float_task(plan, {{0, 2}, {}, 1, std::nullopt}, &source, &config, zu, {{0, 10}}, 4, entries),
            VIMO_RC_ERROR);
  EXPECT_EQ(plan.size(), size);
  EXPECT_EQ(entries.count(4), 0u);
}

// A scalable set as the configuration builds it: bed id 21 at index 1,
// object group id 30 at index 0, two full-rate lossless layers.
struct SetFixture {
  // The encode plan, not the task plan of the fixture above: it holds coding entries and the maps
  // from ids to indices.
  Plan plan;
  algo::zu::ParametricSet15 set;

  SetFixture() {
    // A table map gives out indices in the order of the pushes, so bed 20 gets index 0 and bed 21
    // index 1. The set uses bed 21 so that an index left at zero would be noticed.
    plan.bed_map.reset(::vimo::zu::IndexMap::kTable);
    plan.object_group_map.reset(::vimo::zu::IndexMap::kTable);
    (void)plan.bed_map.push(20);
    (void)plan.bed_map.push(21);
    (void)plan.object_group_map.push(30);
    set.bed = 21;
    set.variant = 1;
    set.object_groups = {30};
    set.drop_lfe = 1;
    for (const auto& streams : {algo::zu::StreamList{0, 1}, algo::zu::StreamList{2, 3, 4}}) {
      auto& entry = plan.append_entry_with_id(plan.entries);
      auto& layer = entry.content.emplace().emplace<algo::zu::Lossless>();
      layer.streams = streams;
      // The entry the layer reads; it comes back as the producer of the group's items.
      layer.input = 9;
      set.layer_entries.push_back(*entry.id);
    }
  }
};

TEST(SascSet, FullRateLayersReadTheirInputsAsTheBaseClass) {
  SetFixture f;
  SascSet out;
  ASSERT_EQ(sasc_set_of(f.set, f.plan, out), VIMO_RC_OK);
  EXPECT_EQ(out.group.serialize_only, 0);
  EXPECT_EQ(out.group.downsample_flag, 1);
  EXPECT_EQ(out.group.base_divisor, 1u);
  EXPECT_TRUE(out.group.layering_options.empty());
  ASSERT_EQ(out.group.items.size(), 2u);
  EXPECT_EQ(out.group.items[1].stream_ixs, (std::vector<uint64_t>{2, 3, 4}));
  EXPECT_EQ(out.group.items[1].producer, std::optional<uint64_t>(9));
  EXPECT_EQ(out.layer_entries, f.set.layer_entries);
  const auto& h = out.header.get();
  ASSERT_EQ(h.element.tag, static_cast<uint32_t>(VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed));
  EXPECT_EQ(h.element.channel_bed.schema_idx, 1u);
  EXPECT_EQ(h.element.channel_bed.variant, 1u);
  EXPECT_EQ(h.element.channel_bed.skip_lfe, 1u);
  // Asserted, not just expected, because the next line reads the first element of the list.
  ASSERT_EQ(h.element.channel_bed.linked_object_group_idxs.count, 1u);
  EXPECT_EQ(h.element.channel_bed.linked_object_group_idxs.data[0], 0u);
  EXPECT_EQ(h.downsample_factor, 1u);
  EXPECT_EQ(h.process_scg, 1u);
  EXPECT_EQ(h.upsample_info.count, 0u);
}

TEST(SascSet, AnAllLossySetOnlyDescribesItself) {
  SetFixture f;
  f.set.all_lossy = 1;
  // With no coding entries left the set must still be described, and serialize_only then leads the
  // builders to add the serialiser alone.
  f.set.layer_entries.clear();
  SascSet out;
  ASSERT_EQ(sasc_set_of(f.set, f.plan, out), VIMO_RC_OK);
  EXPECT_EQ(out.group.serialize_only, 1);
  EXPECT_TRUE(out.group.items.empty());
}

// A set of a 192 kHz encode whose layers are coded at 48 kHz: the layers'
// own entries code the low band at a quarter of the rate, the first
// halving's new streams the high band beside it, the second's the first
// split's high band at half the rate.
TEST(SascSet, QuarterRateLayersSplitTheFullRateStreamsIntoBands) {
  SetFixture f;
  f.set.class_streams[2] = {0, 1, 2, 3, 4};
  f.set.quarter_new_a = {10, 11, 12, 13, 14};
  f.set.quarter_new_b = {20, 21, 22, 23, 24};
  // Both lists are indexed by the full-rate stream and name the new stream that carries its high
  // band: stream 2 has 12 from the first list and 22 from the second.
  for (uint64_t s = 0; s < 5; ++s) {
    f.set.half_rate.push_back(10 + s);
    f.set.quarter_rate.push_back(20 + s);
  }
  // Runs before the band entries are appended, so it changes just the two layers' own entries; the
  // bands set their divisors themselves.
  for (auto& entry : f.plan.entries) algo::zu::stream_entry_of(*entry.content)->rate_divisor = 4;
  for (const auto& [streams, divisor] :
       {std::pair{algo::zu::StreamList{10, 11}, 4u}, std::pair{algo::zu::StreamList{12, 13, 14}, 4u},
        std::pair{algo::zu::StreamList{20, 21, 22, 23, 24}, 2u}}) {
    auto& entry = f.plan.append_entry_with_id(f.plan.entries);
    auto& band = entry.content.emplace().emplace<algo::zu::Lossless>();
    band.streams = streams;
    band.rate_divisor = divisor;
  }
  // Coded in entry order; the set's PDU follows its last band.
  uint64_t position = 0;
  // Streams 0 to 4 get positions 0 to 4, streams 10 to 14 get 5 to 9, and streams 20 to 24 get 10
  // to 14.
  for (uint64_t s : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}) f.plan.stream_order[s] = position++;

  SascSet out;
  ASSERT_EQ(sasc_set_of(f.set, f.plan, out), VIMO_RC_OK);
  EXPECT_EQ(out.group.base_divisor, 4u);
  EXPECT_FALSE(out.group.layering_options.empty());
  ASSERT_EQ(out.group.items.size(), 2u);
  EXPECT_EQ(out.group.items[0].divisor, 1u);  // split from the full rate
  EXPECT_EQ(out.group.items[0].producer, std::optional<uint64_t>(9));
  EXPECT_EQ(out.group.factor4_output0_stream_ixs, f.set.class_streams[2]);
  EXPECT_EQ(out.group.factor4_output1_stream_ixs, f.set.quarter_new_a);
  EXPECT_EQ(out.group.factor4_output2_stream_ixs, f.set.quarter_new_b);
  EXPECT_TRUE(out.group.factor2_output0_stream_ixs.empty());
  // One value per coding entry, in the order of layer_entries: two low-band entries, two that
  // share the band beside it, and one for the first split's band.
  EXPECT_EQ(out.layers, (std::vector<uint32_t>{0, 0, 1, 1, 2}));
  EXPECT_EQ(out.layer_entries.size(), 5u);
  const auto& h = out.header.get();
  EXPECT_EQ(h.downsample_factor, 4u);
  ASSERT_EQ(h.upsample_info.count, 2u);
  for (uint64_t l = 0; l < 2; ++l) {
    // The factors are 2 and 4. The PDU names coded positions, not stream indices: for l = 1 and k
    // = 2 the stream is 22 and the value 5 + 5 + 2 = 12.
    EXPECT_EQ(h.upsample_info.data[l].factor, 2u << l);
    ASSERT_EQ(h.upsample_info.data[l].streams.count, 5u);
    for (uint64_t k = 0; k < 5; ++k) {
      EXPECT_TRUE(h.upsample_info.data[l].streams.data[k].has_value());
      EXPECT_EQ(h.upsample_info.data[l].streams.data[k].value, 5 + 5 * l + k);
    }
  }

  // A band entry at another rate, or a band without a coded position.
  algo::zu::stream_entry_of(*f.plan.entries.back().content)->rate_divisor = 4;
  EXPECT_EQ(sasc_set_of(f.set, f.plan, out), VIMO_RC_ERROR);
  // Back to the right divisor, so that the next refusal can come only from stream 22 having no
  // position.
  algo::zu::stream_entry_of(*f.plan.entries.back().content)->rate_divisor = 2;
  f.plan.stream_order.erase(22);
  EXPECT_EQ(sasc_set_of(f.set, f.plan, out), VIMO_RC_ERROR);
}

TEST(SascSet, Refusals) {
  struct Case {
    const char* what;
    void (*change)(SetFixture&);
    vimo_ReturnCode_t code;
  } cases[] = {
      {"layers at two rates",
       [](SetFixture& f) {
         // Layers in two classes share no single rate, so one factor cannot describe the set; this
         // is the one case with a code of its own.
         f.set.class_streams[0] = {0, 1};
         f.set.class_streams[1] = {2, 3, 4};
       },
       VIMO_RC_NOT_IMPLEMENTED},
      {"a high band of a full-rate set",
       [](SetFixture& f) {
         // Stream 0 has no high band and stream 1 names stream 7, while the layers are still at
         // the full rate, where nothing is split off.
         f.set.half_rate = {std::nullopt, 7};
       },
       VIMO_RC_ERROR},
      {"a quarter-rate class coded at the full rate", [](SetFixture& f) { f.set.class_streams[2] = {3}; },
       VIMO_RC_ERROR},
      {"an unknown bed", [](SetFixture& f) { f.set.bed = 22; }, VIMO_RC_ERROR},
      {"an unknown object group", [](SetFixture& f) { f.set.object_groups = {31}; }, VIMO_RC_ERROR},
      {"a missing layer entry", [](SetFixture& f) { f.set.layer_entries.push_back(99); }, VIMO_RC_ERROR},
      {"a layer below the full rate",
       [](SetFixture& f) { algo::zu::stream_entry_of(*f.plan.entries.front().content)->rate_divisor = 2; },
       VIMO_RC_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case, so a refusal comes from that case's change alone.
    SetFixture f;
    c.change(f);
    SascSet out;
    EXPECT_EQ(sasc_set_of(f.set, f.plan, out), c.code);
  }
}

// A downmix or a word-length reduction moves its input's unchanged streams
// only where nothing else can see them: its one audio input, read at its own
// block, that no other entry reads and whose jobs write every sample anew (a
// reduction; gains on bed channels only).
TEST(LetReadersTakeUnchanged, OnlyTheOneReaderOfABlockWrittenWhole) {
  enum class Source { BedGains, ObjectGains, Scale };
  struct Case {
    const char* name;
    Source source;                     // what the reduction reads
    bool second_reader;                // of the reduction
    task::Plan::StageOffsets offsets;  // at which the downmix reads the reduction
    bool reduced;                      // the downmix reads the reduction (else a scale)
    bool downmix_follows;              // the downmix's jobs follow its input's row by row
    // The take_unchanged flag expected on the reduction; the next field is the one expected on the
    // downmix. The two are judged separately, so a row can let one and refuse the other.
    bool reduce_let;
    bool downmix_let;
    bool hooked = false;  // the reduction feeds a hook back
  };
  for (const auto& c :
       std::vector<Case>{{"bed gains, one reader each", Source::BedGains, false, {0}, true, false, true, true},
                         {"gains with an object", Source::ObjectGains, false, {0}, true, false, false, true},
                         {"a scale before the reduction", Source::Scale, false, {0}, true, false, false, true},
                         {"two readers of the reduction", Source::BedGains, true, {0}, true, false, true, false},
                         {"an earlier block", Source::BedGains, false, {-1, 0}, true, false, true, false},
                         {"a downmix of a scale", Source::BedGains, false, {0}, false, false, true, false},
                         {"a downmix that follows rows", Source::BedGains, false, {0}, true, true, true, false},
                         {"a hook on the reduction", Source::BedGains, false, {0}, true, false, false, false, true}}) {
    SCOPED_TRACE(c.name);
    task::Plan plan;
    auto& config = add_task<sp::zu::Config>(plan);
    auto& input = add_audio_input<sp::input::AudioInt>(plan, 24);
    task::Plan::Entry* source = nullptr;
    if (c.source == Source::Scale) {
      source = &add_scale<int>(plan, {0, 1}, 2.0F);
      source->add_input(input, {0});
    } else {
      // Stream 1 decides the case: as a bed channel it leaves the gains on bed channels only, as
      // an object it stops the reduction from taking over their output.
      source = &add_task<sp::zu::gains::Apply<int>>(plan, [&](auto& g) {
        g.stream_ixs = {0, 1};
        g.stream_ix__bed_channel[0] = {0, 0};
        if (c.source == Source::BedGains)
          g.stream_ix__bed_channel[1] = {0, 1};
        else
          g.stream_ix__object_group_object[1] = {0, 0};
      });
      source->add_input(input, {0}).add_input(config, {0});
    }
    auto& reduce = add_task<sp::bit_depth::Reduce>(plan, [](auto& r) {
      r.stream_ixs = {0, 1};
      r.bit_depths.resize(2);
    });
    reduce.add_input(*source, {0});
    reduce.row_source = source->id;  // follows row by row: allowed for a reduction
    task::Plan::Entry* mixed = &reduce;
    if (!c.reduced) {
      // The extra scale becomes the downmix's input. The reduction still has one reader and keeps
      // its permission, but the downmix loses its own because it now reads a scale.
      mixed = &add_scale<int>(plan, {0, 1}, 2.0F);
      mixed->add_input(reduce, {0});
    }
    auto& layer_plan = add_task<sp::zu::sasc::Plan>(plan);
    auto& mix = add_task<sp::zu::sasc::Downmix<int>>(plan);
    // The layer plan is a second input but not an audio one, so the downmix still counts as having
    // one audio input. Offsets {-1, 0} make it read the previous block too, which must therefore
    // stay intact.
    mix.add_input(*mixed, c.offsets).add_input(layer_plan, {0});
    if (c.downmix_follows) mix.row_source = mixed->id;
    // A reader of stream 0 alone is enough to keep the downmix from moving anything out of the
    // reduction.
    if (c.second_reader) add_scale<int>(plan, {0}, 2.0F).add_input(reduce, {0});
    if (c.hooked) reduce.hook = task::Plan::Hook{{}, layer_plan.id};
    // The return value counts the entries let, so it must equal the number of flags expected: 2
    // for the first row, 0 for the hooked one.
    EXPECT_EQ(let_readers_take_unchanged(plan), (c.reduce_let ? 1u : 0u) + (c.downmix_let ? 1u : 0u));
    EXPECT_EQ(std::get<sp::bit_depth::Reduce>(reduce.spec).take_unchanged, c.reduce_let);
    EXPECT_EQ(std::get<sp::zu::sasc::Downmix<int>>(mix.spec).take_unchanged, c.downmix_let);
  }
}

}  // namespace v3denc_encode_group_builders_test
}  // namespace group_builders_test
}  // namespace vimo::v3denc::v1::encode::zu
