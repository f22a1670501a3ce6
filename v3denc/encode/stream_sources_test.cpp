/*
 * Tests for the source resolver, the time-range lookup and the typed helpers that add entries to a
 * plan. The resolver tests build a small plan with inputs and time ranges, register producers by
 * hand in the resolver's maps, and then compare returned pointers, stream lists and the names of
 * newly added entries. Most rely on entry ids following the entry count: the plan size taken
 * before a call is the id of the first entry that call adds. Where cases share one fixture,
 * streams and entries pile up from case to case, so their order matters.
 */
#include "v3denc/encode/stream_sources.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "v3denc/encode/typed_adders.h"

namespace vimo::v3denc::v1::encode::zu {
namespace sources_test {
namespace v3denc_encode_stream_sources_test {

namespace sp = task::spec;
using task::DataType;

// A plan with the six audio inputs and three time ranges of a back-end at
// 48 kHz, and a resolver over them.
struct Inputs {
  // Declared ahead of the resolver, which keeps a pointer to it; a copied fixture would still have
  // its resolver working on the first plan.
  task::Plan plan;
  SourceResolver resolver{plan};
  TimeRanges ranges;

  // Adds nine entries: the ranges get ids 0 to 2, the float inputs 3 to 5 and the integer inputs 6
  // to 8.
  Inputs() {
    ranges.full = &add_time_range(plan, 48000);
    ranges.half = &add_time_range(plan, 48000 >> 1);
    ranges.quarter = &add_time_range(plan, 48000 >> 2);
    for (size_t i = 0; i < 3; ++i) resolver.float_input(i) = &add_audio_input<sp::input::AudioFloat>(plan, 24);
    for (size_t i = 0; i < 3; ++i) resolver.int_input(i) = &add_audio_input<sp::input::AudioInt>(plan, 24);
  }
  const task::StreamIxs& int_streams(size_t i) const {
    return std::get<sp::input::AudioInt>(resolver.int_input(i)->spec).stream_ixs;
  }
  const task::StreamIxs& float_streams(size_t i) const {
    return std::get<sp::input::AudioFloat>(resolver.float_input(i)->spec).stream_ixs;
  }
  // Type names of the entries from `first` on.
  std::string names_from(uint64_t first) const {
    std::string out;
    // Each name is followed by a space, so expected strings end in one too.
    for (const auto& e : plan.entries())
      if (e.id >= first) out += std::string(e.spec.type_name()) + " ";
    return out;
  }
};

TEST(TypedAdders, IdsFollowTheEntryCountAndTypesFollowTheTaskType) {
  task::Plan plan;
  auto& a = add_scale<int>(plan, {1}, 4.0F);
  auto& b = add_scale<int>(plan, {2}, 2.0F);
  auto& c = add_shift<float>(plan, {3}, 8);
  auto& d = add_awc_serialize(plan, true);
  auto& e = add_task<sp::zu::awc::DetectSubblocks<int>>(plan);
  // Ids start at 0 and count entries of all kinds, so the fifth entry added has id 4.
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(b.id, 1u);
  EXPECT_EQ(e.id, 4u);
  // The data type is the task type's, whatever the configuration holds.
  EXPECT_EQ(a.data_type, DataType::AudioBlockInt32);
  EXPECT_EQ(b.data_type, DataType::AudioBlockInt32);
  EXPECT_EQ(c.data_type, DataType::AudioBlockFloat);
  EXPECT_EQ(d.data_type, DataType::ZuBitstream);
  EXPECT_EQ(e.data_type, DataType::TimeSubblocks);
  EXPECT_FLOAT_EQ(std::get<sp::audio::Scale<int>>(a.spec).gain, 4.0F);
  EXPECT_FLOAT_EQ(std::get<sp::audio::Scale<int>>(b.spec).gain, 2.0F);
  EXPECT_EQ(std::get<sp::audio::Shift<float>>(c.spec).shift, 8);
  EXPECT_TRUE(std::get<sp::audio::Shift<float>>(c.spec).relabel);
  EXPECT_TRUE(std::get<sp::zu::awc::Serialize>(d.spec).is_lossless);
  // The sample type is part of the spec's alternative: an integer scale cannot be read as a float
  // one, and std::get throws.
  EXPECT_THROW((void)std::get<sp::audio::Scale<float>>(a.spec), std::bad_variant_access);
  // The output type can also be asked of a task type alone, without an entry in a plan.
  EXPECT_EQ(output_type_of<sp::input::VpmUpdates>(), DataType::VpmUpdates);
  EXPECT_EQ(output_type_of<sp::input::Samples>(), DataType::AudioSamples);
}

TEST(TypedAdders, BindingCopiesTheProducersTypeOnly) {
  task::Plan plan;
  auto& range = add_time_range(plan, 44100);
  auto& half = add_time_range(plan, 44100 >> 1);
  auto& quarter = add_time_range(plan, 44100 >> 2);
  // Halving 44100 gives 22050 and halving again gives 11025, both without a remainder.
  EXPECT_EQ(std::get<sp::time::range::Task>(half.spec).sample_rate, 22050u);
  EXPECT_EQ(std::get<sp::time::range::Task>(quarter.spec).sample_rate, 11025u);
  auto& input = add_audio_input<sp::input::AudioInt>(plan, 16);
  input.add_input(range, {0});
  ASSERT_EQ(input.inputs.size(), 1u);
  // The link carries the time range's type, while the reading entry keeps its own integer block
  // type.
  EXPECT_EQ(input.inputs[0].data_type, DataType::TimeRange);
  EXPECT_EQ(input.data_type, DataType::AudioBlockInt32);
}

TEST(SourceResolver, InputsCollectTheStreamsTheirReadersSelect) {
  Inputs in;
  // The empty third field means no producer, so the selection goes to the input of divisor 1.
  // Pointer equality shows that no conversion was put in between.
  EXPECT_EQ(in.resolver.int_source({{4, 2}, 1, {}}), in.resolver.int_input(0));
  EXPECT_EQ(in.resolver.int_source({{2, 3}, 1, {}}), in.resolver.int_input(0));
  // The two requests {4, 2} and {2, 3} leave their union, sorted and with the shared stream 2 kept
  // once.
  EXPECT_EQ(in.int_streams(0), (task::StreamIxs{2, 3, 4}));
  // Divisor 4 is slot 2, and a float request goes to the float input, not to the integer one of
  // the same rate.
  EXPECT_EQ(in.resolver.float_source({{7}, 4, {}}), in.resolver.float_input(2));
  EXPECT_EQ(in.float_streams(2), (task::StreamIxs{7}));
  // Divisor 3 selects nothing and adds no stream anywhere.
  const size_t before = in.plan.size();
  EXPECT_EQ(in.resolver.int_source({{9}, 3, {}}), nullptr);
  EXPECT_EQ(in.plan.size(), before);
  // Checks all six lists, since a refused stream could have ended up in either format.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::count(in.int_streams(i).begin(), in.int_streams(i).end(), 9u), 0);
    EXPECT_EQ(std::count(in.float_streams(i).begin(), in.float_streams(i).end(), 9u), 0);
  }
}

TEST(SourceResolver, ProducersOfTheOtherFormatGetAConversionPerRequest) {
  Inputs in;
  auto& producer = add_stream_task<sp::audio::ExtractStreams<float>>(in.plan, {0, 1});
  // The map key is the group's id, chosen freely here; it is unrelated to the entry's own id in
  // the plan.
  in.resolver.entries_by_id[5] = &producer;
  const uint64_t first = in.plan.size();
  EntryPtr a = in.resolver.int_source({{0, 1}, 1, 5});
  EntryPtr b = in.resolver.int_source({{0, 1}, 1, 5});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Conversions are not cached: two equal requests give two entries.
  EXPECT_NE(a, b);
  EXPECT_EQ(in.names_from(first), "audio.Convert_float_int32_t audio.Convert_float_int32_t ");
  EXPECT_EQ(a->data_type, DataType::AudioBlockInt32);
  ASSERT_EQ(a->inputs.size(), 1u);
  EXPECT_EQ(a->inputs[0].producer, producer.id);
  EXPECT_EQ(*a->inputs[0].stage_offsets, task::Plan::StageOffsets{0});
  // The conversion handles the streams of the selection, not whatever the producer lists.
  EXPECT_EQ((std::get<sp::audio::Convert<float, int>>(a->spec).stream_ixs), (task::StreamIxs{0, 1}));
  // The same format is handed over as it is.
  EXPECT_EQ(in.resolver.float_source({{0, 1}, 1, 5}), &producer);
  // Integer producers become floats through the other conversion.
  in.resolver.entries_by_id[6] = in.resolver.int_input(1);
  // The input is reached here as registered group 6, so the divisor is ignored and stream 3 is not
  // added to the input's list.
  EntryPtr f = in.resolver.float_source({{3}, 2, 6});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->spec.type_name()), "audio.Convert_int32_t_float");
}

TEST(SourceResolver, LayeredAndUnknownProducersYieldNone) {
  Inputs in;
  auto& layer1 = add_stream_task<sp::audio::ExtractStreams<int>>(in.plan, {0});
  // The resolver goes by data_type when it decides on a conversion, so an integer request returns
  // this entry itself.
  layer1.data_type = DataType::AudioBlockInt32;
  in.resolver.layers_by_id[3] = {nullptr, &layer1, nullptr};
  EXPECT_EQ(in.resolver.int_source({{0}, 1, 3, 1, true}), &layer1);
  // The layers of group 3 are registered, but slot 0 is null, and a null producer passes through
  // the conversion step as null.
  EXPECT_EQ(in.resolver.int_source({{0}, 1, 3, 0, true}), nullptr);  // no layer 0
  EXPECT_EQ(in.resolver.int_source({{0}, 1, 4, 1, true}), nullptr);  // no layers for 4
  // A layered selection without a producer does not fall back to the input of its divisor.
  EXPECT_EQ(in.resolver.int_source({{0}, 1, std::nullopt, 1, true}), nullptr);
  // A group registered later is not found by an earlier reader.
  EXPECT_EQ(in.resolver.int_source({{0}, 1, 8}), nullptr);
  in.resolver.entries_by_id[8] = &layer1;
  EXPECT_EQ(in.resolver.int_source({{0}, 1, 8}), &layer1);
  // A producer that delivers no audio block is refused.
  in.resolver.entries_by_id[9] = in.ranges.full;
  EXPECT_EQ(in.resolver.float_source({{0}, 1, 9}), nullptr);
}

TEST(SourceResolver, RateClassesMergeOnlyWhereSeveralItemsMeet) {
  {
    Inputs in;
    const uint64_t first = in.plan.size();
    const auto got =
        in.resolver.collect_int_sources({{std::nullopt, 4, {0}}, {std::nullopt, 2, {1}}, {std::nullopt, 1, {2}}}, 4);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[0], in.resolver.int_input(2));
    EXPECT_EQ((*got)[1], in.resolver.int_input(1));
    EXPECT_EQ((*got)[2], in.resolver.int_input(0));
    EXPECT_EQ(in.plan.size(), first);  // one item per class: nothing added
  }
  {
    Inputs in;
    auto& other = add_stream_task<sp::audio::ExtractStreams<float>>(in.plan, {5});
    in.resolver.entries_by_id[2] = &other;
    const uint64_t first = in.plan.size();
    // Both items fall into class 0, but the second reads a float producer for an integer request.
    // It has no block to be read from directly, so the whole class goes through extractions.
    const auto got = in.resolver.collect_int_sources({{std::nullopt, 1, {1, 0}}, {2, 1, {5}}}, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[1], nullptr);
    EXPECT_EQ((*got)[2], nullptr);
    // Merge first, then per item its conversion (when needed) and extraction.
    EXPECT_EQ(in.names_from(first),
              "output.MergeStreams<int> audio.ExtractStreams audio.Convert_float_int32_t audio.ExtractStreams ");
    const auto& merge = *(*got)[0];
    // The merge lists streams in item order, {1, 0} and then {5}, while the input's own list is
    // sorted.
    EXPECT_EQ(std::get<sp::audio::MergeStreams<int>>(merge.spec).stream_ixs, (task::StreamIxs{1, 0, 5}));
    ASSERT_EQ(merge.inputs.size(), 2u);
    // From the first new id on, the entries are merge, extraction, conversion and extraction; the
    // merge reads the two extractions at offsets 1 and 3.
    EXPECT_EQ(merge.inputs[0].producer, first + 1);
    EXPECT_EQ(merge.inputs[1].producer, first + 3);
    EXPECT_EQ(in.int_streams(0), (task::StreamIxs{0, 1}));
  }
  {
    // Items all read from one block, the input or a producer of the wanted
    // format: the merge reads that block alone, no extraction. A producer of
    // the other format, or a second block in the class, keeps the
    // extractions.
    Inputs in;
    auto& ints = add_stream_task<sp::audio::ExtractStreams<int>>(in.plan, {0, 1, 2});
    ints.data_type = DataType::AudioBlockInt32;
    in.resolver.entries_by_id[3] = &ints;
    auto& floats = add_stream_task<sp::audio::ExtractStreams<float>>(in.plan, {0, 1, 2});
    in.resolver.entries_by_id[4] = &floats;
    struct Case {
      std::vector<StreamItem> items;
      std::optional<uint64_t> source;  // the one input of the merge; none: extractions
      std::string names;
    };
    const uint64_t input = in.resolver.int_input(0)->id;
    // The cases run in order on one plan. The last one pairs an integer producer with the integer
    // input: no conversion is needed, yet two blocks meet, so both items are extracted.
    const std::vector<Case> cases{
        {{{std::nullopt, 1, {0, 1}}, {std::nullopt, 1, {2, 3, 4}}, {std::nullopt, 1, {5}}},
         input,
         "output.MergeStreams<int> "},
        {{{3, 1, {2}}, {3, 1, {0, 1}}}, ints.id, "output.MergeStreams<int> "},
        {{{4, 1, {2}}, {4, 1, {0, 1}}},
         std::nullopt,
         "output.MergeStreams<int> audio.Convert_float_int32_t audio.ExtractStreams audio.Convert_float_int32_t "
         "audio.ExtractStreams "},
        {{{3, 1, {2}}, {std::nullopt, 1, {0, 1}}},
         std::nullopt,
         "output.MergeStreams<int> audio.ExtractStreams audio.ExtractStreams "},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.names);
      const uint64_t first = in.plan.size();
      const auto got = in.resolver.collect_int_sources(c.items, 1);
      ASSERT_TRUE(got);
      EXPECT_EQ(in.names_from(first), c.names);
      const auto& merge = *(*got)[0];
      task::StreamIxs all;
      // The expected list is the plain concatenation of the items, so {2} followed by {0, 1} stays
      // {2, 0, 1}.
      for (const auto& item : c.items) all.insert(all.end(), item.stream_ixs.begin(), item.stream_ixs.end());
      EXPECT_EQ(std::get<sp::audio::MergeStreams<int>>(merge.spec).stream_ixs, all);
      if (c.source) {
        ASSERT_EQ(merge.inputs.size(), 1u);
        EXPECT_EQ(merge.inputs[0].producer, *c.source);
        EXPECT_EQ(*merge.inputs[0].stage_offsets, task::Plan::StageOffsets{0});
      } else {
        // Without a shared block, each item contributes one extraction and so one input of the
        // merge.
        EXPECT_EQ(merge.inputs.size(), c.items.size());
      }
    }
    // Only the first and last cases read this input. Their streams are 0 to 5 and then 0 and 1
    // again, which leaves 0 to 5 once each.
    EXPECT_EQ(in.int_streams(0), (task::StreamIxs{0, 1, 2, 3, 4, 5}));
  }
  {
    // A word-length reduction whose streams are exactly the items' (in its
    // order, each once) over whole blocks is the class's source itself: no
    // merge. Another list, another order, a stream asked twice or a
    // reduction of blocks that may end short keeps the merge.
    Inputs in;
    // Builds source, gain and reduction in a row. The whole-block check walks back through both
    // and passes over the gain's time range, which is no audio input.
    auto reduce_of = [&](const task::Plan::Entry& source, task::StreamIxs streams) -> task::Plan::Entry& {
      auto& gain = add_task<sp::zu::gains::Apply<int>>(in.plan, [&](auto& c) { c.stream_ixs = streams; });
      gain.add_input(source, {0}).add_input(*in.ranges.full, {0});
      auto& reduce = add_task<sp::bit_depth::Reduce>(in.plan, [&](auto& c) {
        c.stream_ixs = streams;
        c.bit_depths.resize(streams.size());
      });
      reduce.add_input(gain, {0});
      return reduce;
    };
    auto& whole = reduce_of(*in.resolver.int_input(0), {0, 1, 2, 3});
    in.resolver.entries_by_id[1] = &whole;
    auto& unsorted = reduce_of(*in.resolver.int_input(0), {2, 0, 1, 3});
    in.resolver.entries_by_id[2] = &unsorted;
    // A shift is neither an input nor an entry known to keep its input's fill position, so the
    // walk back from this reduction ends in a refusal although its streams would match.
    auto& shifted = add_shift<int>(in.plan, {0, 1, 2, 3}, 8);
    in.resolver.entries_by_id[3] = &reduce_of(shifted, {0, 1, 2, 3});
    struct Case {
      std::vector<StreamItem> items;
      bool merged;
    };
    // The first two cases show that the order of the items does not matter: {2, 3} with {0, 1} and
    // {0} with {3, 2, 1} both sort to {0, 1, 2, 3}.
    const std::vector<Case> cases{
        {{{1, 1, {2, 3}}, {1, 1, {0, 1}}}, false},
        {{{1, 1, {0}}, {1, 1, {3, 2, 1}}}, false},
        {{{1, 1, {2, 3}}, {1, 1, {0}}}, true},                // a stream of the reduction left out
        {{{1, 1, {2, 3}}, {1, 1, {0, 1, 1}}}, true},          // asked twice
        {{{2, 1, {0, 1}}, {2, 1, {2, 3}}}, true},             // the reduction's order is not the merge's
        {{{3, 1, {0, 1}}, {3, 1, {2, 3}}}, true},             // blocks of a shift
        {{{1, 1, {0, 1}}, {std::nullopt, 1, {2, 3}}}, true},  // two blocks
    };
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      const uint64_t first = in.plan.size();
      const auto got = in.resolver.collect_int_sources(cases[i].items, 1);
      ASSERT_TRUE(got);
      ASSERT_NE((*got)[0], nullptr);
      if (cases[i].merged) {
        // Looking at the alternative tells a merge apart from a reduction that was handed over as
        // it is.
        EXPECT_TRUE(std::holds_alternative<sp::audio::MergeStreams<int>>((*got)[0]->spec));
        EXPECT_GT(in.plan.size(), first);
      } else {
        // Both cases without a merge read group 1, so the expected entry is the same for each.
        EXPECT_EQ((*got)[0], &whole);
        EXPECT_EQ(in.plan.size(), first);
      }
    }
  }
  {
    // k = 8 is no class: empty, nothing added.
    Inputs in;
    const uint64_t size = in.plan.size();
    // Base 8 over divisor 1 gives 8, and the items are classified before the plan or an input list
    // is changed.
    EXPECT_FALSE(in.resolver.collect_float_sources({{std::nullopt, 1, {0}}}, 8));
    EXPECT_EQ(in.plan.size(), size);
    // Both classes are valid, but group 42 is not registered, and one item without a source
    // empties the whole result. By then the merge and the first item's extraction have been added.
    EXPECT_FALSE(in.resolver.collect_float_sources({{std::nullopt, 1, {0}}, {42, 1, {1}}}, 1));
  }
}

TEST(TimeRanges, DivisorsPickTheirRate) {
  Inputs in;
  EXPECT_EQ(in.ranges.for_divisor(2), in.ranges.half);
  EXPECT_EQ(in.ranges.for_divisor(4), in.ranges.quarter);
  EXPECT_EQ(in.ranges.for_divisor(1), in.ranges.full);
  // An unknown divisor falls back to the full range here, whereas the audio inputs refuse it.
  EXPECT_EQ(in.ranges.for_divisor(3), in.ranges.full);
  EXPECT_EQ(rate_class_of(4, 1), 2u);
  EXPECT_EQ(rate_class_of(8, 1), std::nullopt);
  // A zero divisor is turned away before the division.
  EXPECT_EQ(rate_class_of(1, 0), std::nullopt);
}

}  // namespace v3denc_encode_stream_sources_test
}  // namespace sources_test
}  // namespace vimo::v3denc::v1::encode::zu
