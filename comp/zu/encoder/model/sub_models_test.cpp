/*
 * Drives the bit rate, performance, control and pre-processing models directly, with a fake coder
 * state in place of a real one. The models take their input from a Context and mostly answer
 * through a shared View, so the tests set sizes or signals in the context, call a model, then read
 * the view. Calls follow the encoder's nesting: begin_block, begin_search, the evaluations, then
 * end_unit or end_block. State that outlives a block, such as buffer fullness, the remembered
 * signal or the last object gain, is tested by running a second block on the same model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "comp/zu/encoder/model/bit_rate.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/control.h"
#include "comp/zu/encoder/model/performance.h"
#include "comp/zu/encoder/model/pre_processing.h"
#include "comp/zu/encoder/model/testing/fake_waveform_coding.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model {
namespace comp_zu_encoder_model_sub_models_test {

// A context with one unit of `streams` silent float streams.
struct Unit {
  // The context and its solution set point to this plan, so a Unit must stay where it was built; a
  // copy would still refer to the first one's plan.
  planner::UnitPlan plan;
  Context context;

  Unit(uint64_t block_size, uint64_t sample_rate, uint64_t streams = 2, double share = 1.0) {
    for (uint64_t s = 0; s < streams; ++s) plan.streams.push_back(s);
    plan.bit_rate_share = share;
    plan.stream_share = share;
    context.block_size = block_size;
    context.sample_rate = sample_rate;
    context.input.block_size = block_size;
    context.input.sample_rate = sample_rate;
    context.input.channel_count = streams;
    context.input.bit_depth = 24;
    context.input.silent_input_allowed = true;
    context.unit = &plan;
    context.solution_set = SolutionSet(context.input, std::make_unique<testing::FakeState>(), &plan);
  }
  // One encoding of `bits` through the model; keeps it when it is better.
  bool encode(model::Interface& model, view::View& view, uint64_t bits) {
    // The model judges the new size before keep_best() runs, so it compares against the earlier
    // best. False means either a failed evaluation or an encoding that is not better.
    AccountList accounts;
    context.solution_set.current().set_bits(bits, accounts);
    if (!model.evaluate_encoding(context)) return false;
    if (view.current_is_better) context.solution_set.keep_best();
    return view.current_is_better;
  }
};

TEST(ConstantBitRate, BudgetIsWholeBytesLessTheMetadata) {
  view::View view;
  BitRateConfig config{0, 64, 6400};
  bit_rate::cbr::Model model(view, config);
  // 400 samples at 48000 Hz last 1/120 s, and 64000 bits per second give 533.3 bits. That is cut
  // to 66 bytes, or 528 bits, before the 100 metadata bits come off.
  Unit unit(400, 48000);
  unit.context.metadata_bits = 100;
  ASSERT_TRUE(model.begin_block(unit.context));
  EXPECT_EQ(model.block_budget(), 428u);  // 533 bits, 528 in whole bytes
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(view.bit_size_maximum, 428u);
  EXPECT_EQ(view.bit_size_target, 428u);

  // Metadata that uses up all 528 bits leaves a budget of 0, which is refused.
  unit.context.metadata_bits = 528;
  EXPECT_FALSE(model.begin_block(unit.context));
  BitRateConfig unset{0, std::nullopt, 6400};
  bit_rate::cbr::Model without_rate(view, unset);
  EXPECT_FALSE(without_rate.begin_block(unit.context));
  unit.context.metadata_bits = 0;
  // Only the input's rate is cleared; context.sample_rate is still 48000. Metadata is back at 0,
  // so the refusal can only come from the rate.
  unit.context.input.sample_rate = 0;
  EXPECT_FALSE(model.begin_block(unit.context));
}

TEST(ConstantBitRate, KeepsTheLargestEncodingThatFits) {
  view::View view;
  BitRateConfig config{0, 100, 6400};
  bit_rate::cbr::Model model(view, config);
  Unit unit(48000, 48000, 2);  // one second: 100000 bits
  ASSERT_TRUE(model.begin_block(unit.context));
  ASSERT_TRUE(model.begin_search(unit.context));
  ASSERT_EQ(view.bit_size_maximum, 100000u);
  EXPECT_TRUE(unit.encode(model, view, 90000));
  // Bits per sample count all streams: 48000 samples times 2 streams make 96000.
  EXPECT_DOUBLE_EQ(view.bits_per_sample_current, 90000.0 / 96000.0);
  EXPECT_DOUBLE_EQ(view.bits_per_sample_target, 100000.0 / 96000.0);
  EXPECT_TRUE(unit.encode(model, view, 95000));
  // One bit over the maximum is refused, although it is nearer to the target than 95000.
  EXPECT_FALSE(unit.encode(model, view, 100001));
  EXPECT_EQ(view.bit_size_best, 95000u);
  // An equal size is not better, so the earlier encoding stays.
  EXPECT_FALSE(unit.encode(model, view, 95000));
  EXPECT_FALSE(unit.encode(model, view, 91000));
  EXPECT_EQ(view.bit_size_best, 95000u);

  Unit no_share(48000, 48000);
  // The block budget is already set, so this refusal comes from the missing share alone.
  no_share.plan.bit_rate_share.reset();
  EXPECT_FALSE(model.begin_search(no_share.context));
}

TEST(ConstrainedVariableBitRate, TargetsFollowTheBufferFullness) {
  view::View view;
  // T is 48000 bits per second times 1024 / 48000 s, and B is 6400 bytes times 8.
  BitRateConfig config{1, 48, 6400};  // T = 1024 bits per 1024-sample block, B = 51200
  bit_rate::cvbr::no_lookahead::Model model(view, config);
  Unit unit(1024, 48000);
  unit.context.metadata_bits = 100;
  ASSERT_TRUE(model.begin_block(unit.context));
  EXPECT_EQ(model.block_target(), 1024u);
  // The maximum is the room left in the buffer less the metadata: 51200 - 0 - 100.
  EXPECT_EQ(model.block_maximum(), 51100u);
  EXPECT_EQ(model.block_upper_target(), 2 * 1024u - 100);
  EXPECT_EQ(model.block_lower_target(), 1024u - 100);

  // A block of exactly T leaves the fullness as it was.
  unit.context.block_bits = 1024;
  ASSERT_TRUE(model.end_block(unit.context));
  EXPECT_EQ(model.fullness(), 0u);
  // Fill up to B - 2T: the upper target drops to T.
  unit.context.block_bits = 1024 + 51200 - 2048;
  ASSERT_TRUE(model.end_block(unit.context));
  EXPECT_EQ(model.fullness(), 49152u);
  ASSERT_TRUE(model.begin_block(unit.context));
  EXPECT_EQ(model.block_maximum(), 2048u - 100);
  EXPECT_EQ(model.block_upper_target(), 1024u - 100);
  EXPECT_EQ(model.block_lower_target(), 921u - 100);  // 0.9 T
  // A small block empties the buffer, never below 0.
  unit.context.block_bits = 10;
  ASSERT_TRUE(model.end_block(unit.context));
  EXPECT_EQ(model.fullness(), 49152u + 10 - 1024);
  // Each of these blocks drains 1014 bits. From 48138 the buffer is empty after 48 of them, and
  // the other 12 check that fullness stays at 0.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(model.end_block(unit.context));
  EXPECT_EQ(model.fullness(), 0u);
}

TEST(ConstrainedVariableBitRate, RefusesBlocksItCannotServe) {
  view::View view;
  Unit unit(1024, 48000);
  BitRateConfig empty_buffer{1, 48, 0};
  bit_rate::cvbr::no_lookahead::Model no_buffer(view, empty_buffer);
  EXPECT_FALSE(no_buffer.begin_block(unit.context));
  // Asked twice, as a refused block must not leave anything behind that lets the next one through.
  EXPECT_FALSE(no_buffer.begin_block(unit.context));
  BitRateConfig config{1, 48, 6400};
  bit_rate::cvbr::no_lookahead::Model model(view, config);
  // With an empty buffer the upper target is 2T = 2048 bits, so this metadata brings it to exactly
  // 0.
  unit.context.metadata_bits = 2048;  // the upper target leaves no room
  EXPECT_FALSE(model.begin_block(unit.context));
  unit.context.metadata_bits = 0;
  // Unlike the constant-rate test, this one clears the context's own rate and leaves the input's
  // at 48000.
  unit.context.sample_rate = 0;
  EXPECT_FALSE(model.begin_block(unit.context));
}

TEST(ConstrainedVariableBitRate, TheFirstEncodingFixesTheTarget) {
  view::View view;
  BitRateConfig config{1, 48, 6400};
  bit_rate::cvbr::no_lookahead::Model model(view, config);
  // The share of 0.5 halves the block's limits for the unit: a maximum of 51200 / 2 = 25600 and a
  // target range of 512 to 1024.
  Unit unit(1024, 48000, 2, 0.5);
  unit.context.trace.enabled = true;
  ASSERT_TRUE(model.begin_block(unit.context));
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(view.bit_size_maximum, 25600u);
  // Above the unit's upper target (1024): the target is the upper one.
  EXPECT_TRUE(unit.encode(model, view, 5000));
  EXPECT_EQ(model.unit_target(), 1024u);
  EXPECT_EQ(view.bit_size_target, 1024u);
  EXPECT_TRUE(unit.encode(model, view, 900));    // 124 away beats 3976
  EXPECT_FALSE(unit.encode(model, view, 1148));  // as far: not strictly closer
  // 76 bits away beats 124. A size above the target can win here, as long as it is below the
  // maximum.
  EXPECT_TRUE(unit.encode(model, view, 1100));
  EXPECT_EQ(view.bit_size_best, 1100u);

  // Inside the range the first size is the target.
  ASSERT_TRUE(model.begin_search(unit.context));
  unit.context.solution_set = SolutionSet(unit.context.input, nullptr, &unit.plan);
  EXPECT_TRUE(unit.encode(model, view, 700));
  EXPECT_EQ(model.unit_target(), 700u);

  // 2048 bits are 1024 more than T. The trace gives its percentages of B - T = 50176 bits.
  unit.context.block_bits = 2048;
  ASSERT_TRUE(model.end_block(unit.context));
  const auto* records = &unit.context.trace.tables["bit_rate_cvbr"];
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().at("buffer_usage_threshold"), "97.959184");  // 49152 of 50176
  EXPECT_EQ(records->front().at("excess_buffer_used"), "2.040816");       // 1024 of 50176
}

TEST(UnconstrainedBitRate, EveryEncodingIsBetter) {
  view::View view;
  // No rate is needed here, whereas the constant-rate model refuses a block without one.
  BitRateConfig config{2, std::nullopt, 6400};
  bit_rate::uvbr::Model model(view, config);
  Unit unit(1024, 48000);
  ASSERT_TRUE(model.begin_block(unit.context));
  EXPECT_EQ(view.bit_size_maximum, std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(unit.encode(model, view, 500));
  // Size plays no part in the choice: a huge encoding replaces a small one, and a small one then
  // replaces the huge one.
  EXPECT_TRUE(unit.encode(model, view, 900000000));
  EXPECT_TRUE(unit.encode(model, view, 100));
  EXPECT_EQ(view.bit_size_current, 100u);
}

TEST(PerformanceModels, ToleranceModelsStopInsideTheirBand) {
  struct Case {
    double tolerance;
    uint64_t target, best;
    bool stops;
  };
  // Both ends of the band count as inside: 5% of 200 is 10, so 190 and 210 stop while 189 and 211
  // don't. A target of 0 never stops the search, not even with a best size of 0.
  const Case cases[] = {
      {0.05, 200, 190, true}, {0.05, 200, 210, true}, {0.05, 200, 189, false}, {0.05, 200, 211, false},
      {0.25, 200, 150, true}, {0.25, 200, 250, true}, {0.25, 200, 149, false}, {0.25, 200, 251, false},
      {0.05, 0, 0, false},    {0.05, 0, 10, false},   {0.25, 0, 0, false},
  };
  for (const Case& c : cases) {
    view::View view;
    view.bit_size_target = c.target;
    view.bit_size_best = c.best;
    std::unique_ptr<Interface> model;
    // The tolerance picks the class under test and is not passed to it. Comparing doubles with ==
    // works as both sides come from the same literal.
    if (c.tolerance == 0.05) {
      model = std::make_unique<performance::maximum_efficiency::Model>(&view.performance_must_stop, view);
    } else {
      model = std::make_unique<performance::maximum_speed::Model>(&view.performance_must_stop, view);
    }
    Context context;
    ASSERT_TRUE(model->new_best(context));
    EXPECT_EQ(view.performance_must_stop, c.stops) << c.tolerance << " " << c.target << " " << c.best;
  }
}

TEST(PerformanceModels, OnceStopsAtTheFirstBest) {
  view::View view;
  performance::once::Model model(&view.performance_must_stop);
  Context context;
  // An evaluation alone doesn't stop the search; only a new best does.
  EXPECT_TRUE(model.evaluate_encoding(context));
  EXPECT_FALSE(view.performance_must_stop);
  EXPECT_TRUE(model.new_best(context));
  EXPECT_TRUE(view.performance_must_stop);
}

TEST(PerformanceModels, JustInTimeStopsBeforeTheUnitOverrunsItsShare) {
  uint64_t now = 1000;
  view::View view;
  // The clock is injected and returns nanoseconds. It reads now by reference, so adding to now
  // lets time pass without waiting.
  performance::just_in_time::Model model(&view.performance_must_stop, [&] { return now; });
  Unit unit(48000, 48000, 2, 0.5);  // 1000 ms, half of it: 500 ms
  unit.context.trace.enabled = true;
  ASSERT_TRUE(model.begin_unit(unit.context));
  // The prediction is the time used plus one more average encoding. After one encoding of 200 ms
  // that is 200 + 200, still under 500.
  now += 200000000;  // 200 ms: predicted 400 ms
  ASSERT_TRUE(model.evaluate_encoding(unit.context));
  EXPECT_FALSE(view.performance_must_stop);
  now += 100000000;  // 300 ms, average 150: predicted 450 ms
  ASSERT_TRUE(model.evaluate_encoding(unit.context));
  EXPECT_FALSE(view.performance_must_stop);
  now += 100000000;  // 400 ms, average 133: predicted 533 ms
  ASSERT_TRUE(model.evaluate_encoding(unit.context));
  EXPECT_TRUE(view.performance_must_stop);
  const auto& records = unit.context.trace.tables["performance_just_in_time"];
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].at("maximum"), "500000000");
  // 400 ms spent on three encodings predict 400 x 4 / 3 = 533.33 ms, kept in whole nanoseconds.
  EXPECT_EQ(records[2].at("predicted"), "533333333");
  EXPECT_EQ(records[2].at("agent_id"), "0");
  EXPECT_EQ(unit.context.trace.tables["agent"].size(), 1u);

  // A share of 0, or a block under 1 ms, leaves no time at all.
  for (auto [block, share] : {std::pair<uint64_t, double>{48000, 0.0}, {40, 1.0}}) {
    Unit other(block, 48000, 2, share);
    ASSERT_TRUE(model.begin_unit(other.context));
    now += 1;
    ASSERT_TRUE(model.evaluate_encoding(other.context));
    EXPECT_TRUE(view.performance_must_stop) << block;
  }
}

TEST(ControlModel, ReportsChangedSignals) {
  view::View view;
  control::Model model(view);
  Unit unit(1024, 48000);
  ASSERT_TRUE(model.begin_search(unit.context));
  const double nan = std::nan("");
  struct Step {
    double signal;
    bool changed;
  };
  // NaN compares unequal to itself, so a repeated NaN counts as a change each time, while a
  // repeated 3.0 does not.
  for (const Step& s : {Step{3.0, true}, {3.0, false}, {4.0, true}, {nan, true}, {nan, true}, {4.0, true}}) {
    ASSERT_TRUE(model.set_signal(unit.context, s.signal));
    EXPECT_EQ(view.signal_has_changed, s.changed) << s.signal;
  }
  // Every search starts over: its first signal is new.
  ASSERT_TRUE(model.begin_search(unit.context));
  // 4.0 was also the last signal of the search before, so without the reset it would count as
  // unchanged.
  ASSERT_TRUE(model.set_signal(unit.context, 4.0));
  EXPECT_TRUE(view.signal_has_changed);
}

TEST(ControlModel, CarriesTheKeptSignalIntoTheNextBlock) {
  view::View view;
  control::Model model(view);
  Unit unit(1024, 48000);
  // The remembered signal is stored under a key made from the unit's index, so units with
  // different indices keep separate signals.
  unit.plan.index = 7;
  EXPECT_EQ(control::signal_key(7), combine_key(fnv1a("signal_previous_block"), uint64_t{7}));

  // First block: nothing remembered.
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_FALSE(view.remembered_signal.has_value());
  ASSERT_TRUE(model.set_signal(unit.context, 2.25));
  // Keeps the encoding made at 2.25; the 3.5 set next belongs to an attempt that is never kept.
  unit.context.solution_set.keep_best();
  ASSERT_TRUE(model.set_signal(unit.context, 3.5));
  ASSERT_TRUE(model.end_unit(unit.context));

  // Second block: the kept encoding's signal, not the last one tried.
  unit.context.solution_set = SolutionSet(unit.context.input, nullptr, &unit.plan);
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(view.remembered_signal, 2.25);
  // A search without a kept encoding leaves the entry.
  ASSERT_TRUE(model.set_signal(unit.context, 9.0));
  ASSERT_TRUE(model.end_unit(unit.context));
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(view.remembered_signal, 2.25);
}

TEST(PreProcessingModel, AnswersEverySlotWithSuccess) {
  view::View host;
  pre_processing::Model model(host);
  Context context;
  // With no configuration and an empty plan the model has no gains to move, and that counts as
  // success.
  schema::Composer composer(nullptr);
  planner::UnitPlan unit;
  EXPECT_EQ(model.plan_unit(context, composer, unit), VIMO_RC_OK);
  EXPECT_TRUE(model.begin_block(context));
  EXPECT_TRUE(model.end_block(context));
  EXPECT_TRUE(model.begin_unit(context));
  EXPECT_TRUE(model.begin_search(context));
  EXPECT_TRUE(model.search_prepared(context));
  EXPECT_TRUE(model.end_unit(context));
  EXPECT_TRUE(model.evaluate_encoding(context));
  EXPECT_TRUE(model.new_best(context));
  EXPECT_TRUE(model.set_signal(context, 1.0));
}

// A bed of two channels (streams 0 and 1) and an object group of one object
// (stream 2) with two subblock gains.
struct GainFixture {
  // The configuration points into the fixture's own members, so a fixture must not be copied or
  // moved once built.
  vimo_zu_schema_Channel_t channels[2] = {};
  vimo_zu_schema_Bed_t bed = {};
  vimo_zu_schema_ExtGain_t gains[2] = {};
  vimo_zu_schema_Object_t object = {};
  vimo_zu_schema_ObjectGroup_t group = {};
  vimo_zu_schema_Config_t config = {};

  GainFixture() {
    channels[0].audio_stream_idx = 0;
    // -60 cB are -6 dB, a factor of 10^(-6/20) = 0.5012. Channel 1 keeps the zero gain and serves
    // as the untouched control.
    channels[0].gain = {0, -60};
    channels[1].audio_stream_idx = 1;
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.channels = {2, channels};
    gains[0].value = {0, 0};
    gains[1].value = {0, -60};
    object.audio_stream_idx = 2;
    object.gains = {2, gains};
    group.objects = {1, &object};
    config.header.nr_beds = 1;
    config.header.nr_object_groups = 1;
    config.data.beds = {1, &bed};
    config.data.object_groups = {1, &group};
  }
};

TEST(PreProcessingModel, MovesGainsFromTheConfigurationIntoTheSignal) {
  GainFixture f;
  Unit unit(1024, 48000, 3);
  // An entry names the bed, the channel in it and the stream; for objects it names the group, the
  // object and the stream.
  unit.plan.parametric_channels = {{0, 0, 0}};
  unit.plan.parametric_objects = {{0, 0, 2}};
  view::View host;
  pre_processing::Model model(host);
  schema::Composer composer(&f.config);
  ASSERT_EQ(model.plan_unit(unit.context, composer, unit.plan), VIMO_RC_OK);
  // plan_unit() takes the gain over into the model and leaves 0 cB in the configuration, so the
  // gain is held in one place only.
  EXPECT_EQ(f.channels[0].gain.value_in_cB, 0);
  EXPECT_EQ(f.gains[1].value.value_in_cB, 0);
  EXPECT_EQ(f.gains[0].is_interpolated, 1);
  EXPECT_EQ(f.gains[1].is_interpolated, 0);
  ASSERT_EQ(model.channel_gains().size(), 1u);
  const float minus6 = model.channel_gains()[0].gain;
  EXPECT_NEAR(minus6, 0.501187f, 1e-5f);
  ASSERT_EQ(model.object_gains().size(), 1u);
  EXPECT_EQ(model.object_gains()[0].last, 1.0f);

  // Fill the unit's streams with ones and apply.
  auto& streams = unit.context.solution_set.float_signal().streams;
  for (uint64_t s = 0; s < 3; ++s) std::fill_n(streams.get(s)->data(), 1024, 1.0f);
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(streams.get(0)->data()[100], minus6);
  EXPECT_EQ(streams.get(1)->data()[100], 1.0f);
  // Two gains split the 1024 samples into segments of 512. Each ramps from the previous target to
  // its own and reaches it exactly on its last sample, 511 or 1023.
  const float* object = streams.get(2)->data();
  EXPECT_EQ(object[0], 1.0f);       // from 1 to 1
  EXPECT_EQ(object[511], 1.0f);     // the first segment's target
  EXPECT_EQ(object[1023], minus6);  // exactly the second's
  EXPECT_GT(object[600], minus6);
  EXPECT_LT(object[600], 1.0f);
  EXPECT_EQ(model.object_gains()[0].last, minus6);

  // The next block ramps from where this one ended.
  f.gains[0].value = {0, 0};
  f.gains[1].value = {0, 0};
  // Planning the next block must keep the last gain reached. The first segment then climbs from
  // 0.5012 back to 1, and sample 0 is already one step above the start.
  ASSERT_EQ(model.plan_unit(unit.context, composer, unit.plan), VIMO_RC_OK);
  for (uint64_t s = 0; s < 3; ++s) std::fill_n(streams.get(s)->data(), 1024, 1.0f);
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_GT(object[0], minus6);
  EXPECT_LT(object[0], object[100]);
  EXPECT_EQ(object[511], 1.0f);
}

TEST(PreProcessingModel, GainsReachStreamsTheUnitNoLongerCodes) {
  // A parametric coder takes the bed channel (stream 0) and the object
  // (stream 2) out of the unit's own list; their gains still apply, on the
  // block's input that the coder reads them from.
  GainFixture f;
  Unit unit(1024, 48000, 3);
  unit.plan.streams = {1};
  // Built again after the stream list changed, so the solution set holds stream 1 only and streams
  // 0 and 2 exist just in the block's input.
  unit.context.solution_set = SolutionSet(unit.context.input, nullptr, &unit.plan);
  unit.plan.parametric_channels = {{0, 0, 0}};
  unit.plan.parametric_objects = {{0, 0, 2}};
  view::View host;
  pre_processing::Model model(host);
  schema::Composer composer(&f.config);
  ASSERT_EQ(model.plan_unit(unit.context, composer, unit.plan), VIMO_RC_OK);
  auto& input = unit.context.input.float_streams;
  for (uint64_t s = 0; s < 3; ++s) std::fill_n(input.get(s)->data(), 1024, 1.0f);
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(unit.context.solution_set.float_signal().streams.get(0), nullptr);
  EXPECT_NEAR(input.get(0)->data()[100], 0.501187f, 1e-5f);
  EXPECT_NEAR(input.get(2)->data()[1023], 0.501187f, 1e-5f);
  EXPECT_EQ(input.get(1)->data()[100], 1.0f);
}

TEST(PreProcessingModel, IntegerSamplesAreCutTowardsZero) {
  GainFixture f;
  f.channels[0].gain = {0, -60};
  Unit unit(8, 48000, 1);
  // Must be set before the solution set is built below, as the test needs the integer signal.
  unit.plan.is_lossless = true;
  unit.plan.parametric_channels = {{0, 0, 0}};
  unit.context.solution_set = SolutionSet(unit.context.input, nullptr, &unit.plan);
  view::View host;
  pre_processing::Model model(host);
  schema::Composer composer(&f.config);
  ASSERT_EQ(model.plan_unit(unit.context, composer, unit.plan), VIMO_RC_OK);
  auto* stream = unit.context.solution_set.int_signal().streams.get(0);
  ASSERT_NE(stream, nullptr);
  stream->data()[0] = 3;
  stream->data()[1] = -3;
  ASSERT_TRUE(model.begin_search(unit.context));
  // 3 x 0.5012 is 1.504 and becomes 1. The negative twin tells cutting from flooring, which would
  // give -2.
  EXPECT_EQ(stream->data()[0], 1);
  EXPECT_EQ(stream->data()[1], -1);
}

TEST(PreProcessingModel, IntegerResultsBeyondThirtyTwoBitsSaturate) {
  GainFixture f;
  // +60 cB are a factor of 1.9953, so full-scale samples nearly double and leave the 32-bit range.
  f.channels[0].gain = {0, 60};
  Unit unit(8, 48000, 1);
  unit.plan.is_lossless = true;
  unit.plan.parametric_channels = {{0, 0, 0}};
  unit.context.solution_set = SolutionSet(unit.context.input, nullptr, &unit.plan);
  view::View host;
  pre_processing::Model model(host);
  schema::Composer composer(&f.config);
  ASSERT_EQ(model.plan_unit(unit.context, composer, unit.plan), VIMO_RC_OK);
  auto* stream = unit.context.solution_set.int_signal().streams.get(0);
  ASSERT_NE(stream, nullptr);
  stream->data()[0] = INT32_MAX;
  stream->data()[1] = INT32_MIN;
  // 3 x 2^29 is 1610612736 and fits by itself; times 1.9953 it is about 3.2 billion, above the
  // limit of 2147483647.
  stream->data()[2] = 3 << 29;
  stream->data()[3] = -(3 << 29);
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(stream->data()[0], INT32_MAX);
  EXPECT_EQ(stream->data()[1], INT32_MIN);
  EXPECT_EQ(stream->data()[2], INT32_MAX);
  EXPECT_EQ(stream->data()[3], INT32_MIN);
}

TEST(PreProcessingModel, RefusesEntriesOutsideTheConfiguration) {
  GainFixture f;
  view::View host;
  pre_processing::Model model(host);
  schema::Composer composer(&f.config);
  Context context;
  planner::UnitPlan unit;
  // The bed has channels 0 and 1, so index 2 is the first one out of range.
  unit.parametric_channels = {{0, 2, 0}};
  EXPECT_EQ(model.plan_unit(context, composer, unit), VIMO_RC_ERROR);
  // Cleared so that the next refusal can only come from the object entry, which names group 1
  // where only group 0 exists.
  unit.parametric_channels.clear();
  unit.parametric_objects = {{1, 0, 2}};
  EXPECT_EQ(model.plan_unit(context, composer, unit), VIMO_RC_ERROR);
  // The indices are valid now, but an object without any gain is refused as well.
  f.object.gains = {0, nullptr};
  unit.parametric_objects = {{0, 0, 2}};
  EXPECT_EQ(model.plan_unit(context, composer, unit), VIMO_RC_ERROR);
}

TEST(PreProcessingModel, SubblocksPerBlockForFiveMilliseconds) {
  struct Case {
    uint64_t block;
    uint32_t rate;
    uint32_t count;
  };
  // Counts are powers of two near the duration over 5 ms. 1800 samples last 37.5 ms, or 7.5
  // subblocks, and give 8; 1440 last 30 ms, or 6 subblocks, and give 4. Short blocks and a rate of
  // 0 fall back to 1.
  for (const Case& c : {Case{1024, 48000, 4},
                        {1800, 48000, 8},
                        {1440, 48000, 4},
                        {200, 48000, 1},
                        {2048, 48000, 8},
                        {128, 48000, 1},
                        {1024, 0, 1}}) {
    EXPECT_EQ(subblock_count_for_duration(c.block, 5, c.rate), c.count) << c.block << " @ " << c.rate;
  }
}

}  // namespace comp_zu_encoder_model_sub_models_test
}  // namespace vimo::zu::encoder::model
