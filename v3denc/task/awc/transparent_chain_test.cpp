// The transparent waveform chain as a plan wires it (subblocks -> pair
// rotation -> LPC coefficients -> scale factors -> noise-shaped residuals ->
// LDC search and writing -> collation -> PDU), decoded from the PDU bytes
// alone by the decoder's inverse.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/std/testing/source_tree.h"
#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/awc/scale_factor_tasks.h"
#include "v3denc/task/awc/serialize_task.h"
#include "v3denc/task/awc/testing/chain_block.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::task::zu::awc {
namespace v3denc_task_awc_transparent_chain_test {

// Goes into the block's range and configuration and again into decode_group(), which derives rate
// / 50 = 960 samples for the frame it parses against. Coding and decoding must use the same value.
constexpr uint64_t kTransparentRate = 48000;

// Owns the input, every task and the port sets between them. wire() binds the ports to addresses
// inside this object, so it must stay where it is once wired; a copy's ports would still refer to
// the first object's members.
struct TransparentChain : testing::ChainBlock<v1::audio::BlockFloat> {
  int32_t bit_depth;
  audio::RMS_MyOutput rms;
  RootFinder_MyOutput quality;
  // Must stay declared after rms and quality, since members are initialised in declaration order.
  // Both are filled in later: quality in the constructor body, rms by measure_rms() for each
  // block.
  AnyValue rms_any = AnyValue::of(rms), quality_any = AnyValue::of(quality);

  pca::Angle angle;
  pca::Process process;
  lpc::ComputeCoefficientsFloat coefficients;
  ScaleFactors scale_factors;
  lpc::ComputeErrorsNL errors;
  task::ldc::Optimize optimize;
  task::ldc::Serialize serialize;
  transparent::CollateASG collate;
  Serialize pdu;
  // Each set serves twice, for its task's configure() and for each run_block(), so the bindings
  // made once in wire() hold for all later blocks.
  PortSet angle_ports{ports_of(56)}, process_ports{ports_of(57)}, coefficient_ports{ports_of(52)},
      factor_ports{ports_of(39)}, error_ports{ports_of(55)}, optimize_ports{ports_of(102)},
      serialize_ports{ports_of(103)}, collate_ports{ports_of(42)}, pdu_ports{ports_of(40)};

  TransparentChain(size_t stream_count, int32_t depth, const std::vector<uint64_t>& lengths, float quality_db)
      : ChainBlock(stream_count, depth, lengths, kTransparentRate), bit_depth(depth) {
    quality.quality = quality_db;
  }

  // Several inputs of one task share DataType::Any and are looked up by type alone, so only the
  // order of the bind calls tells them apart. The scale factors, for example, take the
  // coefficients, then the RMS, then the quality. Keep that order when adding or moving a line.
  void wire() {
    auto bind = [](PortSet& ports, DataType t, void* p) { EXPECT_TRUE(ports.find(t)->bind(p)); };
    // The coefficient and residual tasks both read the rotated block, not the input. The decoder
    // undoes the rotation last, after LPC synthesis, so prediction has to work on rotated samples.
    void* rotated = process.output();
    bind(angle_ports, DataType::AudioBlockFloat, &input);
    bind(angle_ports, DataType::TimeSubblocks, &subblocks);
    bind(process_ports, DataType::AudioBlockFloat, &input);
    bind(process_ports, DataType::TimeSubblocks, &subblocks);
    bind(process_ports, DataType::Any, angle.output());
    bind(coefficient_ports, DataType::AudioBlockFloat, rotated);
    bind(coefficient_ports, DataType::TimeSubblocks, &subblocks);
    bind(factor_ports, DataType::TimeSubblocks, &subblocks);
    bind(factor_ports, DataType::Any, coefficients.output());
    bind(factor_ports, DataType::Any, &rms_any);
    bind(factor_ports, DataType::Any, &quality_any);
    bind(error_ports, DataType::AudioBlockFloat, rotated);
    bind(error_ports, DataType::TimeRange, &range);
    bind(error_ports, DataType::TimeSubblocks, &subblocks);
    bind(error_ports, DataType::Any, coefficients.output());
    bind(error_ports, DataType::Any, scale_factors.output());
    bind(optimize_ports, DataType::TimeSubblocks, &subblocks);
    bind(optimize_ports, DataType::Any, errors.output());
    bind(serialize_ports, DataType::TimeSubblocks, &subblocks);
    bind(serialize_ports, DataType::Any, errors.output());
    bind(serialize_ports, DataType::Any, optimize.output());
    bind(collate_ports, DataType::ZuConfig, &config);
    bind(collate_ports, DataType::TimeSubblocks, &subblocks);
    bind(collate_ports, DataType::Any, errors.output());
    bind(collate_ports, DataType::Any, serialize.output());
    bind(collate_ports, DataType::Any, angle.output());
    bind(collate_ports, DataType::Any, scale_factors.output());
    bind(pdu_ports, DataType::ZuConfig, &config);
    bind(pdu_ports, DataType::TimeRange, &range);
    bind(pdu_ports, DataType::Any, collate.output());
  }

  // The RMS of every rotated stream and subblock, as the RMS task gives it.
  void measure_rms() {
    // Valid only after the rotation task has run on the current block. The cast matches the block
    // type under which wire() binds this same output.
    const auto& rotated = *static_cast<const v1::audio::BlockFloat*>(process.output());
    const auto& list = subblocks.subblocks();
    // Sized afresh for each block: after a block of three subblocks, one with a single subblock
    // must not keep the old columns or maxima.
    rms.rms.assign(streams.size(), std::vector<float>(list.size()));
    rms.subblock_max.assign(list.size(), 0.0f);
    for (uint64_t s = 0; s < streams.size(); ++s) {
      for (uint64_t j = 0; j < list.size(); ++j) {
        double sum = 0;
        for (int64_t t = list[j].start; t < list[j].stop; ++t) {
          const double v = rotated.table[s].samples[static_cast<size_t>(t)];
          sum += v * v;
        }
        // Samples of +0.5 and -0.5 give sqrt(0.25) = 0.5. The sum is kept in double and narrowed
        // only here. A subblock must not be empty, as its length is the divisor.
        rms.rms[s][j] = static_cast<float>(std::sqrt(sum / static_cast<double>(list[j].length())));
        // Ends up as the loudest stream's RMS in subblock j, having started from zero.
        rms.subblock_max[j] = std::max(rms.subblock_max[j], rms.rms[s][j]);
      }
    }
  }

  // Wires, configures and codes the first block; later blocks go through encode_block(). One
  // prediction order is handed to the coefficient, residual and optimising tasks, which have to
  // agree on it. The first configure() that fails ends the sequence with false.
  bool encode(const IxPairs& pairs, uint64_t order) {
    wire();
    const int32_t depth = bit_depth;
    if (angle.configure({streams, pairs}, angle_ports) != VIMO_RC_OK ||
        process.configure({{streams}}, process_ports) != VIMO_RC_OK ||
        coefficients.configure({streams, order}, coefficient_ports) != VIMO_RC_OK ||
        scale_factors.configure({streams, depth}, factor_ports) != VIMO_RC_OK ||
        errors.configure({depth, streams, order}, error_ports) != VIMO_RC_OK ||
        optimize.configure({streams, order}, optimize_ports) != VIMO_RC_OK ||
        serialize.configure({{streams}}, serialize_ports) != VIMO_RC_OK ||
        collate.configure({{streams}}, collate_ports) != VIMO_RC_OK || pdu.configure({false}, pdu_ports) != VIMO_RC_OK)
      return false;
    return encode_block();
  }

  // Codes the current block with the tasks as configured (the next block of
  // an encode).
  bool encode_block() {
    // The chain is run in two halves because the RMS comes from the rotated samples, which exist
    // only after these tasks, and the scale factors need it.
    if (!testing::run_block(angle, angle_ports) || !testing::run_block(process, process_ports) ||
        !testing::run_block(coefficients, coefficient_ports))
      return false;
    measure_rms();
    // The order follows the data, each task reading outputs of earlier ones, and && stops at the
    // first failure so that no later task runs on incomplete input.
    return testing::run_block(scale_factors, factor_ports) && testing::run_block(errors, error_ports) &&
           testing::run_block(optimize, optimize_ports) && testing::run_block(serialize, serialize_ports) &&
           testing::run_block(collate, collate_ports) && testing::run_block(pdu, pdu_ports);
  }

  // Takes only the written bits, the configuration and the block length; no intermediate task
  // output is consulted. The group receives the parsed header and payload for further checks.
  bool decode_pdu(std::vector<std::vector<int32_t>>& out, testing::AwcGroup& group) const {
    return testing::decode_group(pdu.bits(), config, static_cast<uint64_t>(range.length()), kTransparentRate, out,
                                 group);
  }
};

std::vector<float> float_tones(size_t n, double amplitude, uint32_t seed) {
  const auto x = testing::music_like(n, kTransparentRate, amplitude, seed);
  return std::vector<float>(x.begin(), x.end());
}

// Signal-to-noise ratio (dB) of the decoded integers against the input in
// full-scale units; infinite for an exact match.
double snr_db(const std::vector<float>& x, const std::vector<int32_t>& y, int32_t bit_depth) {
  // Full scale at 16 bits is 2^15 = 32768, so an input of 0.5 is compared with the integer 16384.
  const double scale = std::ldexp(1.0, bit_depth - 1);
  double signal = 0, noise = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    const double v = x[k] * scale;
    signal += v * v;
    noise += (v - y[k]) * (v - y[k]);
  }
  // Also covers silence decoded as silence, where the ratio would be 0 / 0. Silence decoded with
  // any error gives minus infinity and so fails a lower bound.
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

TEST(TransparentChain, DecodesFromThePduWithinTheTargetQuality) {
  struct Material {
    std::string name;
    int32_t bit_depth;
    std::vector<std::vector<float>> streams;
    IxPairs pairs;
    uint64_t order;
    // The extended form: 24-bit streams quiet enough for the finer steps, or
    // order 1.
    bool precision_flags;
  };
  // Equals the subblock lengths 1000 + 1200 + 800 used below; the streams replace the block's
  // sample vectors and must be as long as its range.
  const size_t n = 3000;
  const auto music = float_tones(n, 0.5, 1);
  std::vector<float> correlated(n), quiet(n);
  for (size_t k = 0; k < n; ++k) {
    // Mostly a scaled copy of the first stream, which gives the pair rotation something to find.
    correlated[k] = 0.8f * music[k] + 0.01f * std::sin(0.37f * static_cast<float>(k));
    // The partials peak near 0.475 in the music, so here near 0.000095: about 797 steps at 24
    // bits, but only about 3 at 16.
    quiet[k] = music[k] * 2e-4f;
  }
  const std::vector<Material> materials = {
      {"16-bit pair", 16, {music, correlated}, {{0, 1}}, 8, false},
      {"24-bit with a quiet stream", 24, {music, quiet}, {}, 8, true},
      {"16-bit music and silence", 16, {float_tones(n, 0.3, 5), std::vector<float>(n)}, {}, 8, false},
      {"16-bit order 1", 16, {music, correlated}, {{0, 1}}, 1, true},
  };
  for (const Material& m : materials) {
    SCOPED_TRACE(m.name);
    TransparentChain chain(m.streams.size(), m.bit_depth, {1000, 1200, 800}, 60.0f);
    for (size_t s = 0; s < m.streams.size(); ++s) chain.stream(s) = m.streams[s];
    ASSERT_TRUE(chain.encode(m.pairs, m.order));
    std::vector<std::vector<int32_t>> decoded;
    testing::AwcGroup group;
    ASSERT_TRUE(chain.decode_pdu(decoded, group));
    EXPECT_EQ(group.is_lossless, 0U);
    EXPECT_EQ(group.payload.precision_flags, m.precision_flags);
    for (size_t s = 0; s < m.streams.size(); ++s) {
      const double snr = snr_db(m.streams[s], decoded[s], m.bit_depth);
      // About the target quality of 60 dB (the shaped noise costs a little);
      // a wrong step (a misread precision code) would cost 48 dB.
      EXPECT_GT(snr, 50.0) << "stream " << s;
    }
    if (!m.pairs.empty()) {
      // Index 1 is the 1200-sample subblock; a rotation must have been written for it.
      EXPECT_FALSE(group.payload.pca[1].empty());
    }
    if (m.name == "16-bit music and silence") {
      // Stricter than the ratio above: every sample of the silent stream has to come back as
      // exactly zero.
      EXPECT_EQ(decoded[1], std::vector<int32_t>(n, 0));
    }
    // An independent reader finds the same head of the extended form.
    if (!m.precision_flags) continue;
    int status = 0;
    // The optional index width can be dereferenced because decode_pdu() has already succeeded, and
    // it fails without one.
    const std::string text = testing::python_awc_head(
        ::vimo::testing::source_path("v3denc/task/awc/testing/awc_headers.py"), chain.pdu.bits(),
        *chain.config.audio_stream_ix_bw(), static_cast<uint32_t>(m.bit_depth), n, status);
    // No python3 on the machine skips this comparison and does not fail the test.
    if (status == -1) continue;
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text, testing::describe_head(group));
  }
}

// A block split at a transient followed by an unsplit one: every stage
// sizes its per-subblock records to the block it codes.
TEST(TransparentChain, CodesABlockAfterATransientSplit) {
  const size_t n = 3000;
  const auto music = float_tones(n, 0.5, 3);
  TransparentChain chain(2, 16, {1000, 1200, 800}, 60.0f);
  chain.stream(0) = music;
  chain.stream(1) = float_tones(n, 0.4, 4);
  ASSERT_TRUE(chain.encode({{0, 1}}, 8));
  // The ports are bound to this very object, so changing it in place is enough and nothing is
  // wired again. One subblock of 3000 samples now replaces the three.
  chain.subblocks.reset(chain.range);
  ASSERT_TRUE(chain.subblocks.append(n));
  // Uses encode_block() and not encode(), so the tasks keep the configuration and any state left
  // by the first block. The same samples are coded again, and only this second result is decoded.
  ASSERT_TRUE(chain.encode_block());
  std::vector<std::vector<int32_t>> decoded;
  testing::AwcGroup group;
  ASSERT_TRUE(chain.decode_pdu(decoded, group));
  for (size_t s = 0; s < 2; ++s) EXPECT_GT(snr_db(chain.stream(s), decoded[s], 16), 50.0) << "stream " << s;
}

}  // namespace v3denc_task_awc_transparent_chain_test
}  // namespace vimo::v3denc::v1::task::zu::awc
