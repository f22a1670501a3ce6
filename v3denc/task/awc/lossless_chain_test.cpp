// The lossless waveform chain as a plan wires it (subblocks -> inter-channel
// prediction -> LPC coefficients and residuals -> LDC search and writing ->
// collation -> PDU), restored bit for bit by the decoder's inverse.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/icp/pair_prediction.h"
#include "core/std/testing/source_tree.h"
#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/awc/serialize_task.h"
#include "v3denc/task/awc/testing/chain_block.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::task::zu::awc {
namespace v3denc_task_awc_lossless_chain_test {

constexpr uint64_t kRate = 48000;

// The ports hold plain pointers to the members of this object and of its base, so a Chain has to
// stay where it was built once wire() has run.
struct Chain : testing::ChainBlock<v1::audio::BlockInt> {
  icp::Angle angle;
  icp::Process process;
  lpc::ComputeCoefficientsInt coefficients;
  lpc::ComputeErrors errors;
  task::ldc::Optimize optimize;
  task::ldc::Serialize serialize;
  lossless::CollateASG collate;
  Serialize pdu;
  PortSet angle_ports{ports_of(49)}, process_ports{ports_of(50)}, coefficient_ports{ports_of(53)},
      error_ports{ports_of(54)}, optimize_ports{ports_of(102)}, serialize_ports{ports_of(103)},
      collate_ports{ports_of(41)}, pdu_ports{ports_of(40)};
  // Kept from encode() because decode() needs it to rebuild the group sizes of the first subblock.
  uint64_t order = 0;

  Chain(size_t stream_count, int32_t bit_depth, const std::vector<uint64_t>& lengths)
      : ChainBlock(stream_count, bit_depth, lengths, kRate) {
    input.bit_depth = bit_depth;
  }

  // Binds every port as the plan's connections would.
  void wire() {
    auto bind = [](PortSet& ports, DataType t, void* p) { EXPECT_TRUE(ports.find(t)->bind(p)); };
    bind(angle_ports, DataType::AudioBlockInt32, &input);
    bind(angle_ports, DataType::TimeSubblocks, &subblocks);
    bind(process_ports, DataType::AudioBlockInt32, &input);
    bind(process_ports, DataType::TimeSubblocks, &subblocks);
    bind(process_ports, DataType::Any, angle.output());
    // The coefficients and the residuals are both computed from the output of the inter-channel
    // prediction, not from the input. The decoder therefore undoes LPC first and the rotation
    // second.
    bind(coefficient_ports, DataType::AudioBlockInt32, process.output());
    bind(coefficient_ports, DataType::TimeSubblocks, &subblocks);
    bind(error_ports, DataType::AudioBlockInt32, process.output());
    bind(error_ports, DataType::TimeRange, &range);
    bind(error_ports, DataType::TimeSubblocks, &subblocks);
    bind(error_ports, DataType::Any, coefficients.output());
    bind(optimize_ports, DataType::TimeSubblocks, &subblocks);
    bind(optimize_ports, DataType::Any, errors.output());
    bind(serialize_ports, DataType::TimeSubblocks, &subblocks);
    bind(serialize_ports, DataType::Any, errors.output());
    bind(serialize_ports, DataType::Any, optimize.output());
    bind(collate_ports, DataType::TimeSubblocks, &subblocks);
    bind(collate_ports, DataType::Any, errors.output());
    bind(collate_ports, DataType::Any, serialize.output());
    bind(collate_ports, DataType::Any, angle.output());
    bind(pdu_ports, DataType::ZuConfig, &config);
    bind(pdu_ports, DataType::TimeRange, &range);
    bind(pdu_ports, DataType::Any, collate.output());
  }

  // The residuals' first group holds `lpc_order` values, as the PDU's
  // readers assume.
  bool encode(const IxPairs& pairs, uint64_t lpc_order) {
    order = lpc_order;
    // Binding comes before configuring because a task looks up its inputs in configure: Angle, for
    // one, fails there when no block is bound.
    wire();
    if (angle.configure({streams, pairs}, angle_ports) != VIMO_RC_OK ||
        process.configure({{streams}}, process_ports) != VIMO_RC_OK ||
        coefficients.configure({streams, order}, coefficient_ports) != VIMO_RC_OK ||
        errors.configure({streams, order}, error_ports) != VIMO_RC_OK ||
        optimize.configure({streams, order}, optimize_ports) != VIMO_RC_OK ||
        serialize.configure({{streams}}, serialize_ports) != VIMO_RC_OK ||
        collate.configure({{streams}}, collate_ports) != VIMO_RC_OK || pdu.configure({true}, pdu_ports) != VIMO_RC_OK)
      return false;
    // Each stage reads what the stages before it left, so a stage's jobs must be done before the
    // next one starts. The && chain also stops at the first stage that fails, so no later stage
    // runs on a partial result.
    return testing::run_block(angle, angle_ports) && testing::run_block(process, process_ports) &&
           testing::run_block(coefficients, coefficient_ports) && testing::run_block(errors, error_ports) &&
           testing::run_block(optimize, optimize_ports) && testing::run_block(serialize, serialize_ports) &&
           testing::run_block(collate, collate_ports) && testing::run_block(pdu, pdu_ports);
  }

  // The decoder reading the PDU's bytes alone.
  bool decode_pdu(std::vector<std::vector<int32_t>>& out, testing::AwcGroup& group) const {
    // The block length, the sample rate and the configuration are handed in beside the bits; the
    // samples and the group's fields come from the PDU.
    return testing::decode_group(pdu.bits(), config, static_cast<uint64_t>(range.length()), kRate, out, group);
  }

  // The decoder: LDC vectors, then the predictor, then inverse inter-channel
  // prediction, from the collated record alone (and the shared constraints).
  std::vector<std::vector<int32_t>> decode() const {
    const SerializeInput& in = collate.value();
    const size_t count = streams.size();
    std::vector<std::vector<int32_t>> out(count);
    // Lives across the subblocks, one per stream, so that the predictor can reach back past the
    // start of a subblock.
    std::vector<std::vector<int32_t>> history(count);
    std::vector<::vimo::zu::lpc::lossless::Encoder> predictors;
    for (size_t k = 0; k < count; ++k) predictors.emplace_back(static_cast<uint32_t>(0));
    for (size_t j = 0; j < in.subblocks.size(); ++j) {
      const auto& sub = in.subblocks[j];
      const uint64_t n = sub.length;
      std::vector<std::vector<int32_t>> x(count, std::vector<int32_t>(n));
      for (size_t k = 0; k < count; ++k) {
        const auto& st = sub.streams[k];
        EXPECT_TRUE(st.errors != nullptr && st.coefficients != nullptr);
        EXPECT_EQ(st.residuals.size(), n);
        std::vector<uint64_t> groups;
        // The regular group length, a fiftieth of a second: 48000 / 50 = 960 residuals.
        const uint64_t length = kRate / 50;
        ::vimo::vector::Dynamic<uint64_t> g(memory::Manager::heap());
        // The group sizes are worked out again here, so they must follow the rule the encoder
        // used: only the first subblock starts with a group of `order` values, later ones start
        // with a full length. With other sizes the vectors would be read at the wrong boundaries.
        EXPECT_TRUE(::vimo::zu::ldc::group_sizes::assign_even(g, n, j == 0 ? order : length, length));
        groups.assign(g.data(), g.data() + g.size());
        std::vector<int32_t> e(n);
        EXPECT_TRUE(testing::decode_residuals(*st.errors, groups, e)) << "subblock " << j << " stream " << k;
        ::vimo::zu::lpc::lossless::Encoder predictor(static_cast<uint32_t>(st.coefficients->size()));
        EXPECT_TRUE(predictor.set_coefficients(*st.coefficients));
        // Every stream of the subblock goes through this before a rotation is undone, as the
        // encoder's LPC saw the predicted streams and not the original ones.
        testing::restore_lpc(predictor, e, x[k], history[k]);
      }
      // Inverse prediction: the reference stream is as coded.
      for (const Rotation& r : sub.rotations) {
        int64_t m = 0;
        // The factor must equal the one Process used, so it is derived from the same angle and the
        // same two bit depths in the same order, reference first. A different factor would restore
        // other samples.
        EXPECT_TRUE(::vimo::zu::icp::aligned_factor(r.angle, static_cast<uint32_t>(in.bit_depths[r.a]),
                                                    static_cast<uint32_t>(in.bit_depths[r.b]), m));
        ::vimo::zu::icp::restore(x[r.a].data(), x[r.b].data(), x[r.b].data(), n, m);
      }
      // Appended only after the rotations are undone; before that, the second stream of a pair
      // still holds prediction differences.
      for (size_t k = 0; k < count; ++k) out[k].insert(out[k].end(), x[k].begin(), x[k].end());
    }
    return out;
  }
};

// Both bounds are included, so full-scale noise can reach the extreme values. Different seeds give
// the two streams of a pair unrelated samples.
std::vector<int32_t> noise(size_t n, int32_t lo, int32_t hi, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(lo, hi);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

std::vector<int32_t> tones(size_t n, double amplitude, uint32_t seed) {
  const auto x = testing::music_like(n, kRate, amplitude, seed);
  std::vector<int32_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<int32_t>(std::lround(x[k]));
  return v;
}

TEST(LosslessChain, RestoresEveryMaterialBitForBit) {
  struct Material {
    std::string name;
    int32_t bit_depth;
    std::vector<std::vector<int32_t>> streams;
    IxPairs pairs;
  };
  const size_t n = 3000;
  std::vector<int32_t> square(n);
  // Changes sign every 50 samples: samples 0 to 49 are -32768 and 50 to 99 are 32767, a jump over
  // the whole 16-bit range.
  for (size_t k = 0; k < n; ++k) square[k] = (k / 50) % 2 ? 32767 : -32768;
  const auto music = tones(n, 20000, 1);
  std::vector<int32_t> correlated(n);
  const auto small = noise(n, -40, 40, 9);
  for (size_t k = 0; k < n; ++k) correlated[k] = music[k] * 9 / 10 + small[k];
  std::vector<int32_t> in24(n);
  // A 16-bit value times 256 still fits 24 bits: 32767 * 256 = 8388352. Aligned by the 8 bits
  // between the two depths, the 16-bit stream of this pair matches the 24-bit one exactly.
  for (size_t k = 0; k < n; ++k) in24[k] = music[k] * 256;
  // Angle ends a subblock's list at the first pair not worth rotating. In the four-stream case the
  // correlated streams are therefore pair {0, 1}: placed after a rejected pair, they would not be
  // tried at all.
  const std::vector<Material> materials = {
      {"silence", 16, {std::vector<int32_t>(n), std::vector<int32_t>(n)}, {{0, 1}}},
      {"full-scale square", 16, {square, square}, {{0, 1}}},
      {"full-scale noise", 16, {noise(n, -32768, 32767, 2), noise(n, -32768, 32767, 3)}, {{0, 1}}},
      {"24-bit noise", 24, {noise(n, -8388608, 8388607, 4), noise(n, -8388608, 8388607, 5)}, {{0, 1}}},
      {"16 in 24", 24, {in24, music}, {{0, 1}}},
      {"correlated pair", 16, {music, correlated, square, tones(n, 3000, 7)}, {{0, 1}, {2, 3}}},
      {"opposite pair",
       16,
       {music,
        [&] {
          auto v = music;
          for (auto& x : v) x = -x;
          return v;
        }()},
       {{0, 1}}},
  };
  for (const Material& m : materials) {
    // The lengths add up to n = 3000, so a whole stream can be assigned at once and the subblocks
    // tile the block.
    Chain chain(m.streams.size(), m.bit_depth, {1000, 1200, 800});
    for (size_t s = 0; s < m.streams.size(); ++s) chain.stream(s) = m.streams[s];
    // Set before encode(), because Process copies the depths of the input streams to its output
    // when it queues its jobs, and the later stages read that output.
    if (m.name == "16 in 24") chain.input.table[1].stream_bit_depth = 16;
    ASSERT_TRUE(chain.encode(m.pairs, 8)) << m.name;
    const auto decoded = chain.decode();
    for (size_t s = 0; s < m.streams.size(); ++s) EXPECT_EQ(decoded[s], m.streams[s]) << m.name << " stream " << s;
    // The PDU alone restores the same samples.
    std::vector<std::vector<int32_t>> from_pdu;
    testing::AwcGroup group;
    ASSERT_TRUE(chain.decode_pdu(from_pdu, group)) << m.name;
    EXPECT_EQ(group.asg_type, 0U);
    EXPECT_EQ(group.is_lossless, 1U);
    EXPECT_EQ(group.payload.order, 8U);
    EXPECT_EQ(group.payload.mode, m.name == "16 in 24" ? 2U : 0U) << m.name;
    EXPECT_EQ(from_pdu, m.streams) << m.name;
    if (m.name == "correlated pair" || m.name == "opposite pair") {
      // Guards against a round trip that passes without testing prediction: with no rotation
      // chosen, the streams would be coded unpredicted and still come back right.
      EXPECT_FALSE(chain.collate.value().subblocks[1].rotations.empty()) << m.name;
      EXPECT_EQ(group.payload.pca[1].size(), chain.collate.value().subblocks[1].rotations.size()) << m.name;
    }
    if (m.name == "silence") {
      // The same two-bit floor as in the LDC tests, here reached through the whole chain.
      for (const auto& sub : chain.collate.value().subblocks)
        for (const auto& st : sub.streams) EXPECT_EQ(st.errors->bit_size(), 2U);
    }
  }
}

TEST(LosslessChain, AnIndependentReaderFindsTheSameHeads) {
  // Four streams with rotations, and a mixed-depth pair (bit-depth mode 2).
  const size_t n = 2000;
  const auto music = tones(n, 20000, 11);
  const auto other = tones(n, 9000, 13);
  std::vector<int32_t> near(n), other_near(n), deep(n);
  const auto small = noise(n, -30, 30, 12);
  for (size_t k = 0; k < n; ++k) {
    near[k] = music[k] * 7 / 8 + small[k];
    // A negative slope, so the second pair is strongly related but with opposite sign, unlike the
    // first.
    other_near[k] = -other[k] * 3 / 4 + small[k];
    deep[k] = music[k] * 200;
  }
  struct Case {
    const char* what;
    int32_t bit_depth;
    std::vector<std::vector<int32_t>> streams;
    IxPairs pairs;
  };
  const Case cases[] = {
      {"four streams", 16, {music, near, other, other_near}, {{0, 1}, {2, 3}}},
      {"16 and 24", 24, {deep, music}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain(c.streams.size(), c.bit_depth, {700, 900, 400});
    for (size_t s = 0; s < c.streams.size(); ++s) chain.stream(s) = c.streams[s];
    if (c.bit_depth == 24) chain.input.table[1].stream_bit_depth = 16;
    ASSERT_TRUE(chain.encode(c.pairs, 6));
    std::vector<std::vector<int32_t>> decoded;
    testing::AwcGroup group;
    ASSERT_TRUE(chain.decode_pdu(decoded, group));
    EXPECT_EQ(decoded, c.streams);
    int status = 0;
    const std::string text = testing::python_awc_head(
        ::vimo::testing::source_path("v3denc/task/awc/testing/awc_headers.py"), chain.pdu.bits(),
        *chain.config.audio_stream_ix_bw(), static_cast<uint32_t>(c.bit_depth), n, status);
    // The skip leaves the whole test, so the second case is not run without python3; the first has
    // been decoded and compared by then.
    if (status == -1) GTEST_SKIP() << "no python3";
    ASSERT_EQ(status, 0) << text;
    // The script's text is compared with describe_head's character for character, so a change to
    // the format of one has to be made in the other too.
    EXPECT_EQ(text, testing::describe_head(group));
    // Two pairs per subblock show the list order survives its reversal.
    if (c.streams.size() == 4) {
      // Both pairs must have been chosen for this: a list of one record reads the same in either
      // order.
      EXPECT_EQ(group.payload.pca[1].size(), 2U);
    }
  }
}

TEST(LosslessChain, CollationRefusesAnIncompleteTiling) {
  Chain chain(1, 16, {100, 100});
  chain.stream(0) = tones(200, 1000, 1);
  // With no pairs the streams pass Process unchanged. This first run succeeds on the full tiling
  // 100 + 100, so the wiring and configuration are known to work before the subblocks are changed.
  ASSERT_TRUE(chain.encode({}, 4));
  EXPECT_EQ(chain.collate.value().bit_depths, std::vector<uint64_t>{16});
  // The same range is now covered only up to sample 100 of 200. Collation has to refuse when its
  // jobs are requested, although the other stages still hold complete outputs from the first run.
  chain.subblocks.reset(chain.range);
  ASSERT_TRUE(chain.subblocks.append(100));
  std::vector<async::Job> jobs;
  EXPECT_EQ(chain.collate.append_jobs(jobs, chain.collate_ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_awc_lossless_chain_test
}  // namespace vimo::v3denc::v1::task::zu::awc
