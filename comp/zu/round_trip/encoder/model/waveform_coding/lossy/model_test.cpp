#include "comp/zu/encoder/model/waveform_coding/lossy/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "comp/zu/decoder/pwc/payload.h"
#include "comp/zu/decoder/pwc/reconstruct.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/model.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/encoder/view.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/perceptual/band_pass.h"
#include "comp/zu/pwc/power_spectrum.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::model::waveform_coding::lossy {
namespace comp_zu_encoder_model_waveform_coding_lossy_model_test {

namespace out = pdu::generation::pwc;

WaveformCodingConfig lossy_config(uint64_t rate, int32_t m) { return {2, LossyConfig{rate, m}}; }

// A steady pure tone at 32 kHz: its peak's tonality ages by the frame's
// time per long frame (0.032, then the cap 0.064) and by half of it per
// short analysis window (0.016 after the first window group, 0.032 after
// the second).
TEST(LossyModel, TonalityOfASteadyToneAgesWithTime) {
  EXPECT_FLOAT_EQ(tonality_step(32000, false), 0.032F);
  EXPECT_FLOAT_EQ(tonality_step(32000, true), 0.016F);
  EXPECT_FLOAT_EQ(tonality_step(48000, false), static_cast<float>(1024.0 / 48000.0));
  constexpr uint64_t kRate = 32000;
  constexpr uint64_t kLine = 64;
  // On the centre of line 64 of the 2048-point odd-frequency grid.
  std::vector<float> x(3 * 2048);
  for (uint64_t t = 0; t < x.size(); ++t)
    x[t] = static_cast<float>(0.5 * std::sin(std::numbers::pi * (kLine + 0.5) * static_cast<double>(t) / 1024.0));
  const pwc::BandLayout layout(kRate, 1024, 128, 0);
  struct Case {
    int32_t mode;
    std::vector<float> expected;  // after each analysis window
  } cases[] = {{0, {0.032F, 0.064F, 0.064F}}, {1, {0.016F, 0.032F, 0.048F, 0.064F}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const bool short_frame = c.mode == 1;
    perceptual::Model model(kRate, 1024, 0);
    pwc::PowerSpectrum spectrum;
    std::vector<float> power(1024), lines;
    std::vector<float> out(short_frame ? layout.short_bands : layout.long_bands);
    uint64_t seen = 0;
    for (uint64_t frame = 0; seen < c.expected.size(); ++frame) {
      for (const perceptual::AnalysisWindow& w : perceptual::analysis_windows(c.mode)) {
        const float* first = x.data() + frame * 1024 + w.offset;
        ASSERT_TRUE(spectrum.compute(first, first + w.length, power.data(), power.data() + 1024, 2048));
        ASSERT_TRUE(perceptual::window_band_thresholds(model, power.data(), w.length, tonality_step(kRate, short_frame),
                                                       false, short_frame, layout, lines, out));
        ASSERT_LT(seen, c.expected.size());
        EXPECT_FLOAT_EQ(model.tonality[kLine], c.expected[seen]) << "window " << seen;
        // Above 0.02 the peak is a tonal component.
        const bool tonal = std::any_of(model.components.begin(), model.components.end(),
                                       [](const perceptual::Model::Component& k) { return k.line == kLine; });
        EXPECT_EQ(tonal, c.expected[seen] > 0.02F) << "window " << seen;
        ++seen;
      }
    }
  }
}

TEST(LossyModel, NineModelsShareTheSignalRangeAndTheirLayoutsCentres) {
  view::WaveformCodingFields fields;
  for (uint64_t rate : {32000u, 44100u, 48000u}) {
    for (int32_t m = 0; m <= 2; ++m) {
      auto made = make_model(lossy_config(rate, m), &fields);
      ASSERT_NE(made, nullptr) << rate << " " << m;
      EXPECT_EQ(made->signal_range(), (std::pair<double, double>{-3000.0, 60.0}));
      EXPECT_EQ(made->default_signal(), 0.0);
      const auto& model = dynamic_cast<const ModelBase&>(*made);
      EXPECT_EQ(model.long_band_count(), pwc::band_count(rate, m, 0));
      EXPECT_EQ(model.short_band_count(), pwc::band_count(rate, m, 1));
      ASSERT_EQ(model.long_band_edges().size(), model.long_band_count() + 1);
      ASSERT_EQ(model.short_band_edges_x8().size(), model.short_band_count() + 1);
      EXPECT_EQ(model.long_band_edges().back(), 1024u);
      for (uint64_t b = 0; b <= model.short_band_count(); ++b)
        EXPECT_EQ(model.short_band_edges_x8()[b], 8 * model.short_band_edges()[b]) << rate << " " << m << " " << b;
    }
  }
  const Model<32000, 1> m(&fields);
  EXPECT_FLOAT_EQ(m.long_band_centres()[0], 31.25F);
  EXPECT_FLOAT_EQ(m.long_band_centres()[2], 132.8125F);
  EXPECT_FLOAT_EQ(m.short_band_centres()[0], 70.3125F);
  // Other kinds, rates and resolutions have no lossy model.
  EXPECT_EQ(make_model({1, LossyConfig{48000, 1}}, &fields), nullptr);
  EXPECT_EQ(make_model({2, std::nullopt}, &fields), nullptr);
  EXPECT_EQ(make_model(lossy_config(96000, 1), &fields), nullptr);
  EXPECT_EQ(make_model(lossy_config(48000, 3), &fields), nullptr);
}

// The composite model builds the lossy coder through the factory for lossy
// encode groups; other kinds get nothing from it.
TEST(LossyModel, TheCompositeBuildsItThroughTheFactory) {
  view::View view;
  Config config;
  config.encode_groups = {{lossy_config(44100, 2)}};
  model::Model composite(view, config, make_model);
  ASSERT_EQ(composite.status(), 0);
  using Made = Model<44100, 2>;
  EXPECT_NE(dynamic_cast<Made*>(composite.waveform_coding()), nullptr);
  config.encode_groups = {{{0, std::nullopt}}};
  model::Model lossless(view, config, make_model);
  EXPECT_EQ(lossless.status(), 1);
}

TEST(LossyState, CloneCopiesEveryTableAndOutlivesItsSource) {
  auto state = std::make_unique<State>();
  std::vector<uint64_t> p;
  state->parameters(p);
  EXPECT_TRUE(p.empty());
  state->signal = -4.5;
  state->groups.assign(2, std::vector<ScaleFactorTable>(3));
  uint32_t v = 0;
  for (auto& frames : state->groups)
    for (auto& t : frames) {
      t.rows = 2;
      t.columns = 3;
      for (int k = 0; k < 6; ++k) t.data.push_back(v++);
    }
  // Values wider than 31 bits stay unsigned.
  state->groups[1][2].data[5] = 0xFFFFFFFFu;
  std::vector<uint64_t> want;
  state->parameters(want);
  ASSERT_EQ(want.size(), 36u);
  EXPECT_EQ(want[7], 7u);
  EXPECT_EQ(want.back(), 0xFFFFFFFFull);
  std::unique_ptr<IState> copy = state->clone();
  state.reset();
  ASSERT_NE(copy, nullptr);
  copy->parameters(p);
  EXPECT_EQ(p, want);
  EXPECT_EQ(dynamic_cast<State&>(*copy).signal, -4.5);
}

// A kept best copies into its own tables; a restarted state starts like a
// new one.
TEST(LossyState, AssignAndRestart) {
  State current;
  current.signal = 2.0;
  current.groups.assign(1, std::vector<ScaleFactorTable>(2));
  for (auto& t : current.groups[0]) {
    t.rows = 1;
    t.columns = 2;
    t.data = {7, 8};
  }
  State best;
  ASSERT_TRUE(best.assign_from(current));
  std::vector<uint64_t> p;
  best.parameters(p);
  EXPECT_EQ(p, (std::vector<uint64_t>{7, 8, 7, 8}));
  EXPECT_EQ(best.signal, 2.0);
  ASSERT_TRUE(current.restart());
  current.parameters(p);
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(current.signal, 0.0);
}

TEST(LossyState, CodedLineCount) {
  out::Matrix<int32_t> shortwin{8, 128, std::vector<int32_t>(1024, 0)};
  std::vector<out::Matrix<int32_t>> list{shortwin};
  EXPECT_EQ(coded_line_count(list), 0u);
  list[0].data[5 * 128 + 17] = -1;
  EXPECT_EQ(coded_line_count(list), 18u);
  list.push_back({1, 1024, std::vector<int32_t>(1024, 0)});
  list[1].data[600] = 2;
  EXPECT_EQ(coded_line_count(list), 601u);
  EXPECT_EQ(coded_line_count({}), 0u);
}

// A stereo unit of one group at 48 kHz: a tone and noise in both channels
// (the right one the left, slightly quieter, so the pair rotates) plus a
// little noise of each channel's own.
class LossyUnit : public ::testing::Test {
 protected:
  static constexpr uint64_t kRate = 48000;
  void make_input(uint64_t block, uint64_t channels = 2) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 200.0);
    samples.assign(channels, std::vector<int32_t>(block));
    for (uint64_t n = 0; n < block; ++n) {
      const double tone = 8000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / kRate);
      const double common = noise(rng);
      for (uint64_t c = 0; c < channels; ++c)
        samples[c][n] = static_cast<int32_t>(
            std::lround((tone + common) * (1.0 - 0.2 * static_cast<double>(c)) + 0.1 * noise(rng)));
    }
    frames = {};
    for (uint64_t c = 0; c < channels; ++c) frames.channels[c] = samples[c].data();
    frames.channel_count = static_cast<uint32_t>(channels);
    frames.frame_size = block;
    frames.bit_depth = 16;
    frames.sample_rate = kRate;
    bind_input(context);
  }
  // Gives a context the input of make_input.
  void bind_input(Context& c) {
    c.block_size = frames.frame_size;
    c.sample_rate = kRate;
    c.input.block_size = frames.frame_size;
    c.input.sample_rate = kRate;
    c.input.channel_count = frames.channel_count;
    c.input.bit_depth = 16;
    c.input.reset(&frames);
  }
  void make_unit(std::vector<uint64_t> streams, bool rotate) {
    unit = {};
    unit.index = 3;
    // Room for the transient look-ahead and the window decision.
    unit.latency_samples = 2048;
    unit.waveform_coding = {2, kRate, 1, true};
    unit.streams = streams;
    unit.stream_order = streams;
    unit.stream_groups = {{streams, {}}};
    if (rotate) unit.stream_groups[0].pca_pairs = {{0, 1}};
  }
  // Starts the unit's search with a fresh state.
  bool begin() {
    context.solution_set = SolutionSet(context.input, model.create_state(), &unit);
    return model.begin_search(context);
  }
  const out::PDU& pdu() const {
    return dynamic_cast<const out::PDU&>(*context.solution_set.current().waveform_coding_pdu);
  }
  const State& state() const { return dynamic_cast<const State&>(*context.solution_set.current().state()); }
  void round_trip(bool bwe);

  view::View view;
  Model<48000, 1> model{&view.waveform_coding};
  Context context;
  planner::UnitPlan unit;
  std::vector<std::vector<int32_t>> samples;
  vimo_Frames_const_int32_t frames{};
};

// The unit end mixes the unit's SASC plans: none is nothing to do; a plan
// the pre-processing did not store, or a block whose input was not staged,
// fails the unit; a stored plan is applied.
TEST_F(LossyUnit, UnitEndAppliesTheStoredSascPlans) {
  make_input(1024);
  make_unit({0, 1}, false);
  ASSERT_TRUE(begin());
  EXPECT_TRUE(model.end_unit(context));
  unit.sasc_plans = {planner::SascPlan{2, 1, false, {}}};
  EXPECT_FALSE(model.end_unit(context)) << "no plan stored";
  const uint64_t key = details::autoregressive::keys::sasc_scg_plan(2, 1);
  context.solution_set.cache()[key] = std::make_shared<sasc::scg::Planner>();
  EXPECT_TRUE(model.end_unit(context));
  context.input.float_ready = false;
  EXPECT_FALSE(model.end_unit(context)) << "input not staged";
}

TEST_F(LossyUnit, EncodedUnitReadsBackAndDequantisesToTheCodedSpectrum) { round_trip(false); }
TEST_F(LossyUnit, EncodedUnitWithBandwidthExtensionReadsBack) { round_trip(true); }

void LossyUnit::round_trip(bool bwe) {
  make_input(2048);
  make_unit({0, 1}, true);
  if (bwe) unit.bwe = {true, true, 1, 3, 3, 2};
  ASSERT_TRUE(begin());
  EXPECT_EQ(model.frame_count(), 2u);
  EXPECT_EQ(view.waveform_coding.signal_minimum, -3000.0);
  EXPECT_EQ(view.waveform_coding.signal_maximum, 60.0);
  ASSERT_TRUE(model.set_signal(context, 0.0));
  EXPECT_TRUE(view.waveform_coding.waveform_coding_has_changed);
  ASSERT_TRUE(model.encode_unit(context));
  const out::Payload& p = pdu().payload();
  EXPECT_EQ(pdu().asset_id(), 3u);
  EXPECT_EQ(p.group_stream_counts, std::vector<uint64_t>{2});
  ASSERT_EQ(p.frames.size(), 2u);
  // The tone sets in after silence: the first frame starts a switch, the
  // second is coded with eight short windows.
  EXPECT_EQ(p.frames[0].window_mode, 2u);
  EXPECT_EQ(p.frames[1].window_mode, 1u);
  // The sound shared by both channels rotates.
  EXPECT_FALSE(p.frames[0].groups[0].pca.empty() && p.frames[1].groups[0].pca.empty());
  for (const out::Frame& f : p.frames) {
    const bool is_short = f.window_mode == 1;
    EXPECT_EQ(f.groups[0].band_resolution, 1u);
    EXPECT_EQ(f.groups[0].scale_factors.rows, is_short ? 2u : 1u);
    EXPECT_EQ(f.groups[0].scale_factors.columns, is_short ? 35u : 50u);
    for (const out::Stream& st : f.groups[0].streams) {
      EXPECT_EQ(st.coefficients.rows, is_short ? 8u : 1u);
      EXPECT_EQ(st.coefficients.columns, is_short ? 128u : 1024u);
    }
  }

  view.header.sample_rate = kRate;
  view.header.block_size = 2048;
  schema::BitWriter w;
  out::PDU copy(p, std::vector<uint64_t>{0, 1}, 3);
  ASSERT_TRUE(copy.payload_bit_size(view, {}).has_value());
  ASSERT_TRUE(copy.write_payload(w, view, {}));
  ldc::testing::ReadBack back(w);
  decoder::pwc::Payload got;
  decoder::pwc::ReadScratch scratch;
  ASSERT_TRUE(decoder::pwc::read_payload(back.reader, {0, 2, 2, 48000}, got, scratch));
  EXPECT_EQ(back.reader.bits_left, 0);
  std::vector<decoder::pwc::FrameList> spectra(2, decoder::pwc::FrameList(2));
  ASSERT_EQ(decoder::pwc::dequantise(got, decoder::pwc::scale_factor_gains(), 48000, 0, spectra), VIMO_RC_OK);
  // With the extension every stream carries its levels, and the second of a
  // coded pair reads back as the first one's plus its differences.
  uint64_t with_levels = 0;
  for (const out::Frame& f : p.frames)
    for (const out::Stream& st : f.groups[0].streams) with_levels += st.has_gains() || st.has_powers() ? 1 : 0;
  EXPECT_EQ(with_levels, bwe ? 4u : 0u);
  // Every line is its quantised value times its band's step: no band is off
  // by a factor.
  const auto& steps = pwc::quantizer_steps();
  for (uint64_t i = 0; i < 2; ++i) {
    const out::Group& g = p.frames[i].groups[0];
    const bool is_short = p.frames[i].window_mode == 1;
    const auto edges = is_short ? model.bands().short_edges : model.bands().long_edges;
    const uint64_t lines = is_short ? 128 : 1024;
    for (uint64_t c = 0; c < 2; ++c) {
      const auto& q = g.streams[c].coefficients.data;
      const auto& x = spectra[c][i].values;
      ASSERT_EQ(x.size(), 1024u);
      for (uint64_t w = 0; w < 1024 / lines; ++w) {
        const uint32_t* sf = g.scale_factors.data.data() + (is_short ? w / 4 : 0) * g.scale_factors.columns;
        for (uint64_t b = 0; b + 1 < edges.size(); ++b)
          for (uint64_t n = w * lines + edges[b]; n < w * lines + edges[b + 1]; ++n)
            ASSERT_FLOAT_EQ(x[n], static_cast<float>(q[n]) * steps[sf[b]]) << i << " " << c << " " << n;
      }
    }
  }
}

TEST_F(LossyUnit, SignalMovesTheScaleFactorsAndRepeatsAreNoChange) {
  make_input(1024);
  make_unit({0, 1}, false);
  ASSERT_TRUE(begin());
  ASSERT_TRUE(model.set_signal(context, 0.0));
  const std::vector<uint32_t> at0 = state().groups[0][0].data;
  ASSERT_TRUE(model.set_signal(context, 0.0));
  EXPECT_FALSE(view.waveform_coding.waveform_coding_has_changed);
  // 10 dB less noise: each step shrinks by sqrt(10), about 23.5 table steps.
  ASSERT_TRUE(model.set_signal(context, 10.0));
  const std::vector<uint32_t> at10 = state().groups[0][0].data;
  ASSERT_TRUE(model.set_signal(context, -20.0));
  const std::vector<uint32_t> relaxed = state().groups[0][0].data;
  ASSERT_EQ(at0.size(), 50u);
  for (uint64_t b = 0; b < at0.size(); ++b) {
    if (at0[b] == 0 || at0[b] == 256) continue;
    EXPECT_NEAR(static_cast<double>(at0[b]) - at10[b], 23.6, 1.0) << b;
    // -20 dB at the band's centre relative to half the rate.
    const double centre = model.bands().long_centres[b];
    const double expect = 20.0 * centre / 24000.0 / 20.0 / (18.0 / 255.0 * std::log10(2.0));
    if (relaxed[b] < 256) {
      EXPECT_NEAR(static_cast<double>(relaxed[b]) - at0[b], expect, 1.0) << b;
    }
  }
}

// The quantiser fills a listed stream's slot, every line with its band's
// step; an empty list touches nothing, a stream without a slot fails after
// the streams before it were written, and a long frame is no short one.
TEST_F(LossyUnit, QuantiserSlotsHoldEveryLineWithItsBandsStep) {
  make_input(1024);
  make_unit({0, 1}, false);
  ASSERT_TRUE(begin());
  ASSERT_TRUE(model.set_signal(context, 0.0));
  const ScaleFactorTable& sf = state().groups[0][0];
  ASSERT_EQ(sf.rows, 1u);
  const auto& steps = pwc::quantizer_steps();
  const memory::Manager manager = memory::Manager::heap();
  ModelBase::QuantizedSlots slots(2);
  ASSERT_TRUE(model.quantize_long(slots, context, {}, 0, 0, manager));
  EXPECT_EQ(slots[0].data, nullptr);
  ASSERT_TRUE(model.quantize_long(slots, context, {0, 1}, 0, 0, manager));
  const auto edges = model.long_band_edges();
  uint64_t zeros = 0;
  for (uint64_t c = 0; c < 2; ++c) {
    ASSERT_EQ(slots[c].rows, 1u);
    ASSERT_EQ(slots[c].cols, 1024u);
    for (uint64_t b = 0; b + 1 < edges.size(); ++b) {
      for (uint64_t n = edges[b]; n < edges[b + 1]; ++n) {
        ASSERT_EQ(slots[c].data[n].step, steps[sf.data[b]]) << c << " " << n;
        zeros += slots[c].data[n].value == 0 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(zeros, 0u) << "a zero line keeps its band's step";
  ModelBase::QuantizedSlots one(1);
  EXPECT_FALSE(model.quantize_long(one, context, {0, 1}, 0, 0, manager));
  EXPECT_EQ(one[0].cols, 1024u);
  EXPECT_FALSE(model.quantize_short(slots, context, {0}, 0, 0, manager));
}

// Eight short windows: windows 0-3 take scale-factor row 0, 4-7 row 1.
TEST_F(LossyUnit, ShortWindowsTakeTheirGroupsScaleFactorRow) {
  make_input(2048);
  make_unit({0, 1}, false);
  ASSERT_TRUE(begin());
  ASSERT_TRUE(model.set_signal(context, 0.0));
  auto& table = dynamic_cast<State&>(*context.solution_set.current().state()).groups[0][1];
  ASSERT_EQ(table.rows, 2u) << "the second frame has eight short windows";
  const memory::Manager manager = memory::Manager::heap();
  ModelBase::QuantizedSlots before(1);
  ModelBase::QuantizedSlots after(1);
  ASSERT_TRUE(model.quantize_short(before, context, {0}, 0, 1, manager));
  for (uint64_t b = 0; b < table.columns; ++b) table.data[table.columns + b] = 0;
  ASSERT_TRUE(model.quantize_short(after, context, {0}, 0, 1, manager));
  ASSERT_EQ(after[0].rows, 8u);
  ASSERT_EQ(after[0].cols, 128u);
  const float finest = pwc::quantizer_steps()[0];
  for (uint64_t n = 0; n < 1024; ++n) {
    if (n < 512) {
      EXPECT_EQ(after[0].data[n].value, before[0].data[n].value) << n;
      EXPECT_EQ(after[0].data[n].step, before[0].data[n].step) << n;
    } else {
      EXPECT_EQ(after[0].data[n].step, finest) << n;
    }
  }
}

TEST_F(LossyUnit, BandsAtTheLargestStepAreZerosCodedAs255) {
  make_input(1024);
  make_unit({0, 1}, false);
  ASSERT_TRUE(begin());
  // -3000 dB relaxes the upper bands beyond any step; the lowest ones only
  // by a few dB.
  ASSERT_TRUE(model.set_signal(context, -3000.0));
  const std::vector<uint32_t> sf = state().groups[0][0].data;
  EXPECT_LT(sf.front(), 256u);
  EXPECT_EQ(sf.back(), 256u);
  ASSERT_TRUE(model.encode_unit(context));
  const out::Group& g = pdu().payload().frames[0].groups[0];
  const auto edges = model.bands().long_edges;
  uint64_t silent = 0;
  for (uint64_t b = 0; b < sf.size(); ++b) {
    EXPECT_EQ(g.scale_factors.data[b], std::min(sf[b], 255u));
    if (sf[b] != 256) continue;
    ++silent;
    for (const out::Stream& s : g.streams)
      for (uint64_t n = edges[b]; n < edges[b + 1]; ++n) ASSERT_EQ(s.coefficients.data[n], 0) << b;
  }
  EXPECT_GT(silent, 10u);
  EXPECT_LE(g.coded_lines, edges[sf.size() - silent]);
}

// Units follow one another in one model, their state, records, pair lists
// and PDUs filled again in place: a plain unit after one with the bandwidth
// extension and the rotation codes exactly as after a plain one.
TEST_F(LossyUnit, ALaterUnitKeepsNothingOfAnEarlierUnitsExtension) {
  make_input(2048);
  struct Run {
    view::View view;
    Model<48000, 1> model{&view.waveform_coding};
    Context context;
    std::vector<std::vector<uint8_t>> bits;
  };
  planner::UnitPlan extended;
  make_unit({0, 1}, true);
  unit.bwe = {true, true, 1, 3, 3, 2};
  extended = unit;
  make_unit({0, 1}, false);
  const planner::UnitPlan plain = unit;
  auto encode = [&](Run& r, const planner::UnitPlan& u, bool first) {
    if (first) {
      bind_input(r.context);
      r.context.solution_set = SolutionSet(r.context.input, r.model.create_state(), &u);
    } else {
      ASSERT_TRUE(r.context.solution_set.reset(r.context.input,
                                               r.model.renew_state(r.context.solution_set.current().take_state()), &u));
    }
    ASSERT_TRUE(r.model.begin_search(r.context));
    ASSERT_TRUE(r.model.set_signal(r.context, 0.0));
    ASSERT_TRUE(r.model.encode_unit(r.context));
    r.view.header.sample_rate = kRate;
    r.view.header.block_size = 2048;
    auto& made = *r.context.solution_set.current().waveform_coding_pdu;
    schema::BitWriter w;
    ASSERT_TRUE(made.payload_bit_size(r.view, {}).has_value());
    ASSERT_TRUE(made.write_payload(w, r.view, {}));
    r.bits.emplace_back(w.data(), w.data() + w.byte_size());
  };
  Run after_extended;
  Run after_plain;
  encode(after_extended, extended, true);
  encode(after_plain, plain, true);
  for (int k = 0; k < 2; ++k) {
    encode(after_extended, plain, false);
    encode(after_plain, plain, false);
  }
  ASSERT_EQ(after_extended.bits.size(), 3u);
  ASSERT_EQ(after_plain.bits.size(), 3u);
  EXPECT_NE(after_extended.bits[0], after_plain.bits[0]);
  EXPECT_EQ(after_extended.bits[1], after_plain.bits[1]);
  EXPECT_EQ(after_extended.bits[2], after_plain.bits[2]);
}

TEST_F(LossyUnit, RefusesUnitsThatDoNotFitTheInput) {
  make_input(2048);
  // The groups list one stream more than the unit carries.
  make_unit({0, 1, 2}, false);
  unit.streams = {0, 1};
  EXPECT_FALSE(begin());
  // A stream listed twice.
  make_unit({0, 1}, false);
  unit.stream_groups = {{{0}, {}}, {{0}, {}}};
  unit.stream_order = {0, 0};
  unit.streams = {0};
  EXPECT_FALSE(begin());
  // A pair outside its group.
  make_unit({0, 1}, false);
  unit.stream_groups[0].pca_pairs = {{0, 2}};
  EXPECT_FALSE(begin());
  // A block that does not split into frames is refused at planning.
  make_unit({0, 1}, false);
  schema::Composer composer(nullptr);
  context.block_size = 1000;
  EXPECT_EQ(model.plan_unit(context, composer, unit), VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE);
  context.block_size = 2048;
  EXPECT_EQ(model.plan_unit(context, composer, unit), VIMO_RC_OK);
}

TEST_F(LossyUnit, EncodeChecksTheStreamOrder) {
  make_input(1024);
  make_unit({0, 1}, false);
  ASSERT_TRUE(begin());
  ASSERT_TRUE(model.set_signal(context, 0.0));
  unit.stream_order = {1, 0};
  EXPECT_FALSE(model.encode_unit(context));
  EXPECT_EQ(context.solution_set.current().waveform_coding_pdu, nullptr);
}

}  // namespace comp_zu_encoder_model_waveform_coding_lossy_model_test
}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
