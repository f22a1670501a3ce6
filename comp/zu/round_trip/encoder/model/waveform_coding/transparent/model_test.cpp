/*
 * Runs the transparent waveform coding model on small synthetic units and checks the scale
 * factors, the records of the PDU and the samples a decoder gets back. A fixture owns the model,
 * plan and context; a test writes samples into its float signal, calls begin_search, then runs
 * trials that each set a signal in dB and encode. Results are read from the current solution, from
 * the shared cache and state, or by writing the payload to bytes and decoding it. The calls must
 * come in that order, because a trial builds on the analysis begin_search leaves behind.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding/factory.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {
namespace comp_zu_encoder_model_waveform_coding_transparent_model_test {

namespace ar = details::autoregressive;
using pdu::generation::awc::Payload;

// One transparent unit of float streams at 48 kHz; the streams start silent.
struct TransparentUnit {
  // Declaration order matters: members are built from top to bottom, and the model takes the
  // address of fields. The context in turn points at plan, so a copied unit would still refer to
  // the original's members.
  view::WaveformCodingFields fields;
  Model model{&fields};
  planner::UnitPlan plan;
  Context context;

  explicit TransparentUnit(uint64_t streams, uint32_t depth = 16, uint64_t block = 1024) {
    for (uint64_t s = 0; s < streams; ++s) {
      plan.streams.push_back(s);
      plan.stream_order.push_back(s);
    }
    context.block_size = block;
    context.sample_rate = 48000;
    context.input.block_size = block;
    context.input.sample_rate = 48000;
    context.input.channel_count = streams;
    context.input.bit_depth = depth;
    context.input.silent_input_allowed = true;
    context.unit = &plan;
    // Comes last because it reads the finished input description and the filled plan. The state
    // comes from the model itself, which is why state() can cast it to the autoregressive type.
    context.solution_set = SolutionSet(context.input, model.create_state(), &plan);
  }
  float* samples(uint64_t s) { return context.solution_set.float_signal().streams.get(s)->data(); }
  // One trial. A failed set_signal short-circuits, so encode_unit does not run on scale factors
  // that were not set.
  bool encode(double signal) { return model.set_signal(context, signal) && model.encode_unit(context); }
  // Null when the current solution holds no PDU or one of another type. The pointer refers into
  // the current solution, so a test that runs further trials copies the payload first.
  const Payload* payload() const {
    const auto* pdu =
        dynamic_cast<const pdu::generation::awc::PDU*>(context.solution_set.current().waveform_coding_pdu.get());
    return pdu != nullptr ? &pdu->payload() : nullptr;
  }
  const ar::State& state() const { return dynamic_cast<const ar::State&>(*context.solution_set.current().state()); }
};

// Partials plus a little noise, peak about `amplitude`.
void fill_music(float* x, uint64_t n, double amplitude, uint32_t seed) {
  // A fixed seed makes the noise, and so the expected results, repeatable from run to run.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, amplitude * 0.003);
  for (uint64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    // The weights 0.6, 0.3 and 0.1 add up to 1, so the partials stay within the amplitude. At 0.5
    // they leave half of full scale free, and the noise has a deviation of only 0.0015.
    const double s = 0.6 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 331 * t + 1.0) +
                     0.1 * std::sin(2 * M_PI * 1250 * t);
    x[i] = static_cast<float>(amplitude * s + noise(rng));
  }
}

// The unit's PDU written and read back by the decoder: per stream the
// decoded integer samples (none when either side fails).
std::vector<std::vector<int32_t>> decode(const Payload& payload, uint32_t depth, uint32_t block) {
  namespace testing = decoder::pdu::testing;
  uint64_t bits = 0;
  const std::vector<uint8_t> bytes = testing::write_awc(payload, 48000, depth, block, bits);
  if (bytes.empty()) return {};
  testing::Decoded d =
      testing::decode_awc(bytes, payload.streams.size(), 0, 1, {48000, static_cast<uint8_t>(depth), block});
  // A wrong stream count is treated like a decoder error. Callers check the size of the result
  // before indexing it, so either failure ends the test there.
  if (d.rc != VIMO_RC_OK || d.streams.size() != payload.streams.size()) return {};
  // The explicit move is needed: streams is a member of a local object, and returning it plainly
  // would copy it.
  return std::move(d.streams);
}

// Needs at least as many decoded samples as input samples. Integers are scaled back by
// 2^(depth-1): at 16 bits, 16384 / 32768 gives 0.5. A perfect match of an audible signal leaves no
// error energy and yields infinity.
double snr_db(const std::vector<float>& x, const std::vector<int32_t>& y, uint32_t depth) {
  const double scale = std::ldexp(1.0, static_cast<int>(depth) - 1);
  double s = 0.0;
  double e = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double d = static_cast<double>(y[i]) / scale - static_cast<double>(x[i]);
    s += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    e += d * d;
  }
  return 10.0 * std::log10(s / e);
}

TEST(TransparentModel, ComesFromTheFactoryWithItsSignalRange) {
  view::WaveformCodingFields fields;
  WaveformCodingConfig config;
  config.kind = 1;
  const std::unique_ptr<Interface> coder = make_waveform_coding(config, &fields);
  ASSERT_NE(dynamic_cast<Model*>(coder.get()), nullptr);
  EXPECT_EQ(coder->signal_range(), (std::pair<double, double>{-150.0, 150.0}));
  EXPECT_EQ(coder->default_signal(), 30.0);

  TransparentUnit unit(1);
  // Constant quality without a value of its own pins the search to the default: both ends of the
  // range become 30, not -150 and 150.
  unit.model.set_constant_quality(true, std::nullopt);
  ASSERT_TRUE(unit.model.begin_search(unit.context));
  EXPECT_EQ(unit.fields.signal_minimum, 30.0);
  EXPECT_EQ(unit.fields.signal_maximum, 30.0);
}

TEST(TransparentModel, SilentUnitCodesEveryRecordAsSilence) {
  TransparentUnit unit(2);
  // A single sample of 2.0e-5 among 1024 gives an RMS of 2.0e-5 / 32, about 6.3e-7, over the
  // block. The input is therefore not all zero, yet must still be coded as silence.
  unit.samples(0)[500] = 2.0e-5f;  // far below the silence level as an RMS
  unit.context.trace.enabled = true;
  ASSERT_TRUE(unit.model.begin_search(unit.context));
  ASSERT_TRUE(unit.encode(30.0));
  for (const auto& [stream, values] : unit.state().values)
    for (uint32_t v : values) EXPECT_EQ(v, kSilenceIndex) << stream;
  const auto& records = unit.context.trace.tables["waveform_coding_transparent"];
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].at("silence"), "1");
  // Trace values are text, so this also fixes the number format with its six decimals.
  EXPECT_EQ(records[0].at("q"), "30.000000");
  EXPECT_EQ(records[0].at("agent_id"), "0");
  EXPECT_EQ(records[0].at("esf_idx_1"), "256");
  EXPECT_EQ(records[0].at("esf_optimal_1").substr(0, 9), "340282346");

  const Payload* p = unit.payload();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->is_lossless);
  EXPECT_EQ(p->bit_depth_mode, 0u);
  EXPECT_EQ(p->lpc_order, 6u);
  for (const auto& part : p->streams) {
    EXPECT_EQ(part.bit_depth, 16u);
    for (const auto& record : part.subblocks) {
      EXPECT_FALSE(record.has_prediction_coefficients);
      EXPECT_FALSE(record.has_prediction_errors);
      // Six entries, one per order of the predictor. The value 32 is also what an audible record
      // carries when it is sent without prediction.
      EXPECT_EQ(record.coefficients, std::vector<uint32_t>(6, 32));
      EXPECT_EQ(record.scale_factor, 0u);
    }
  }
}

TEST(TransparentModel, ScaleFactorsFollowTheSignalAndTheLevels) {
  TransparentUnit unit(2);
  fill_music(unit.samples(0), 1024, 0.5, 1);
  fill_music(unit.samples(1), 1024, 0.001, 2);  // far below a tenth of stream 0
  ASSERT_TRUE(unit.model.begin_search(unit.context));
  ASSERT_TRUE(unit.model.set_signal(unit.context, 30.0));
  // A copy, since the next set_signal replaces the values and the two sets are compared below.
  const std::vector<uint32_t> at30 = unit.state().values.at(0);
  // The quiet stream is coded against a tenth of the loud one's level.
  const auto& cache = unit.context.solution_set.cache();
  for (size_t k = 0; k < at30.size(); ++k) {
    // Cache entries are untyped pointers, so the cast must name exactly the type that was stored;
    // nothing checks it at run time.
    const double loud = *static_cast<double*>(cache.at(store_key(names::audio_features_rms_linear, 0ul, k)).get());
    // The level is borrowed from stream 0, but the prediction gain is stream 1's own. With
    // amplitudes 0.5 and 0.001 the RMS values are near 0.24 and 0.0005, so the tenth, about 0.024,
    // decides the step.
    const double g = *static_cast<double*>(cache.at(ar::keys::prediction_gain(1, k)).get());
    EXPECT_EQ(unit.state().values.at(1)[k], scale_factor_index(optimal_step(0.1 * loud, 30.0, relief_db(g))));
  }
  // A higher signal gives finer steps; the same indices count as unchanged.
  ASSERT_TRUE(unit.model.set_signal(unit.context, 40.0));
  EXPECT_TRUE(unit.fields.waveform_coding_has_changed);
  // A smaller index stands for a finer step, and 10 dB more must lower the index in every
  // subblock.
  for (size_t k = 0; k < at30.size(); ++k) EXPECT_LT(unit.state().values.at(0)[k], at30[k]);
  // The flag follows the indices, not the signal: a millionth of a dB is too little to move one
  // after rounding.
  ASSERT_TRUE(unit.model.set_signal(unit.context, 40.000001));
  EXPECT_FALSE(unit.fields.waveform_coding_has_changed);
  // The bottom of the range silences every stream of an audible subblock.
  ASSERT_TRUE(unit.model.set_signal(unit.context, -150.0));
  for (uint32_t v : unit.state().values.at(0)) EXPECT_EQ(v, kSilenceIndex);
}

TEST(TransparentModel, DecoderReadsTheUnitBackWithinTheTargetNoise) {
  struct Case {
    uint32_t depth;
    double signal;
  };
  for (const Case c : {Case{16, 30.0}, {16, 60.0}, {24, 30.0}, {24, 90.0}}) {
    SCOPED_TRACE(::testing::Message() << c.depth << " bits at " << c.signal << " dB");
    TransparentUnit unit(3, c.depth);
    // The inputs are kept outside the unit, so the noise is measured against the original samples
    // whatever the encoder does with its own buffer.
    std::vector<std::vector<float>> input(3, std::vector<float>(1024));
    fill_music(input[0].data(), 1024, 0.5, 3);
    fill_music(input[1].data(), 1024, 0.2, 4);
    input[2] = input[1];  // a pair the coder rotates
    for (uint64_t s = 0; s < 3; ++s) std::copy(input[s].begin(), input[s].end(), unit.samples(s));
    unit.plan.pca_pairs = {{1, 2}};
    ASSERT_TRUE(unit.model.begin_search(unit.context));
    ASSERT_TRUE(unit.encode(c.signal));
    const Payload* p = unit.payload();
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(p->subblocks.empty());
    ASSERT_EQ(p->subblocks[0].pca.size(), 1u);
    EXPECT_EQ(p->subblocks[0].pca[0].angle, 16u);
    const auto decoded = decode(*p, c.depth, 1024);
    ASSERT_EQ(decoded.size(), 3u);
    for (uint64_t s = 0; s < 3; ++s) {
      // Noise shaping spends up to about 10 dB of the target.
      const double snr = snr_db(input[s], decoded[s], c.depth);
      // The window is lopsided around the target: at 60 dB the result must lie between 45 and 65
      // dB. The upper bound catches a coder that spends far more precision than was asked for.
      EXPECT_GT(snr, c.signal - 15.0) << s;
      EXPECT_LT(snr, c.signal + 5.0) << s;
    }
    // The unrotated stream decodes to exactly what the encoder rebuilt.
    ASSERT_EQ(p->subblocks.size(), 1u);
    const auto* encoder =
        static_cast<std::optional<Model::Encoder>*>(unit.context.state.at(ar::keys::encoder(0, 0)).get());
    ASSERT_TRUE(encoder->has_value());
    const auto rebuilt = (*encoder)->reconstruction();
    // Exact equality, with no tolerance: encoder and decoder must run the same integer arithmetic,
    // or their predictions would drift apart.
    EXPECT_EQ(decoded[0], std::vector<int32_t>(rebuilt.begin(), rebuilt.end()));
  }
}

TEST(TransparentModel, EveryBlockDecodesOnItsOwn) {
  // A reader restarts every predictor in each unit: the second block's PDU
  // decodes alone to exactly what the encoder rebuilt.
  TransparentUnit unit(1);
  std::vector<float> input(2048);
  fill_music(input.data(), input.size(), 0.4, 8);
  for (int block = 0; block < 2; ++block) {
    SCOPED_TRACE(block);
    // Cache keys name the stream and subblock but not the block, so the first block's analysis
    // would otherwise be taken for the second's.
    unit.context.solution_set.clear_cache();
    std::copy_n(input.begin() + block * 1024, 1024, unit.samples(0));
    ASSERT_TRUE(unit.model.begin_search(unit.context));
    ASSERT_TRUE(unit.encode(40.0));
    // The trial is accepted and the unit closed before the next block starts, so the second pass
    // meets the state a running encoder would have.
    ASSERT_TRUE(unit.model.new_best(unit.context));
    ASSERT_TRUE(unit.model.end_unit(unit.context));
    const auto decoded = decode(*unit.payload(), 16, 1024);
    ASSERT_EQ(decoded.size(), 1u);
    // With several subblocks a single encoder's output is not compared with the whole block; such
    // a block is only checked for being decodable.
    if (unit.payload()->subblocks.size() != 1) continue;
    const auto* encoder =
        static_cast<std::optional<Model::Encoder>*>(unit.context.state.at(ar::keys::encoder(0, 0)).get());
    const auto rebuilt = (*encoder)->reconstruction();
    EXPECT_EQ(decoded[0], std::vector<int32_t>(rebuilt.begin(), rebuilt.end()));
    // The bound is the 40 dB target less the same 15 dB allowance as in the test of the target
    // noise.
    EXPECT_GT(
        snr_db(std::vector<float>(input.begin() + block * 1024, input.begin() + (block + 1) * 1024), decoded[0], 16),
        25.0);
  }
}

TEST(TransparentModel, TwoTrialsWithTheSameScaleFactorsGiveTheSameRecords) {
  TransparentUnit unit(1);
  fill_music(unit.samples(0), 1024, 0.3, 5);
  ASSERT_TRUE(unit.model.begin_search(unit.context));
  ASSERT_TRUE(unit.encode(30.0));
  // Copied by value, because the following trials replace the current solution.
  const Payload first = *unit.payload();
  // A trial at another signal in between shows that nothing it leaves behind leaks into the repeat
  // at 30 dB.
  ASSERT_TRUE(unit.encode(50.0));
  ASSERT_TRUE(unit.encode(30.0));
  const Payload& again = *unit.payload();
  ASSERT_EQ(first.streams.size(), again.streams.size());
  for (size_t k = 0; k < first.streams[0].subblocks.size(); ++k) {
    EXPECT_EQ(first.streams[0].subblocks[k].errors, again.streams[0].subblocks[k].errors) << k;
    EXPECT_EQ(first.streams[0].subblocks[k].coefficients, again.streams[0].subblocks[k].coefficients) << k;
  }
}

TEST(TransparentModel, RecordWithoutShapedGainIsSentWithoutPrediction) {
  // White noise whose analysis is replaced by a strong resonance: the
  // record drops its coefficients even though the analysis found some.
  TransparentUnit unit(1);
  std::mt19937 rng(9);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (uint64_t i = 0; i < 1024; ++i) unit.samples(0)[i] = static_cast<float>(noise(rng));
  ASSERT_TRUE(unit.model.begin_search(unit.context));
  auto& cache = unit.context.solution_set.cache();
  // Done after begin_search, so the analysis does not overwrite the planted values, and before the
  // trial that reads them. The stored type must stay a vector of int32_t, with six entries to
  // match the order.
  for (uint64_t k = 0; k < unit.context.solution_set.float_signal().subblocks.size(); ++k)
    cache[ar::keys::coefficients(0, k)] =
        std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{60, 4, 60, 4, 60, 4});
  ASSERT_TRUE(unit.encode(30.0));
  for (const auto& record : unit.payload()->streams[0].subblocks) {
    EXPECT_FALSE(record.has_prediction_coefficients);
    EXPECT_EQ(record.coefficients, std::vector<uint32_t>(6, 32));
    // This separates the case from silence: the noise is still sent as errors with a nonzero scale
    // factor, just without a predictor.
    EXPECT_TRUE(record.has_prediction_errors);
    EXPECT_NE(record.scale_factor, 0u);
  }
}

TEST(TransparentModel, OnlySixteenAndTwentyFourBitsAreCoded) {
  TransparentUnit unit(1, 20);
  fill_music(unit.samples(0), 1024, 0.3, 6);
  ASSERT_TRUE(unit.model.begin_search(unit.context));
  // Called apart from encode_unit instead of through encode(), to show that the depth of 20 bits
  // is refused when encoding and not already when the signal is set.
  ASSERT_TRUE(unit.model.set_signal(unit.context, 30.0));
  EXPECT_FALSE(unit.model.encode_unit(unit.context));
}

}  // namespace comp_zu_encoder_model_waveform_coding_transparent_model_test
}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
