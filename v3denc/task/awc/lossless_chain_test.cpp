// The lossless waveform chain as a plan wires it (subblocks -> inter-channel
// prediction -> LPC coefficients and residuals -> LDC search and writing ->
// collation -> PDU), restored bit for bit by the decoder's inverse.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/icp/pair_prediction.h"
#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/awc/serialize_task.h"
#include "v3denc/task/awc/test_inverse.h"

namespace vimo::v3denc::v1::task::zu::awc {
namespace {

constexpr uint64_t kRate = 48000;

template <class T>
bool run(T& task, const PortSet& ports) {
  std::vector<async::Job> jobs;
  if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
  for (auto& j : jobs)
    if (j.execute() != VIMO_RC_OK) return false;
  return true;
}

struct Chain {
  StreamIxs streams;
  v1::audio::BlockInt input;
  time::Range range;
  TimeSubblocks subblocks;

  icp::Angle angle;
  icp::Process process;
  lpc::ComputeCoefficientsInt coefficients;
  lpc::ComputeErrors errors;
  task::ldc::Optimize optimize;
  task::ldc::Serialize serialize;
  lossless::CollateASG collate;
  ::vimo::zu::schema::ManagedConfig config;
  Serialize pdu;
  PortSet angle_ports{ports_of(49)}, process_ports{ports_of(50)}, coefficient_ports{ports_of(53)},
      error_ports{ports_of(54)}, optimize_ports{ports_of(102)}, serialize_ports{ports_of(103)},
      collate_ports{ports_of(41)}, pdu_ports{ports_of(40)};
  uint64_t order = 0;

  Chain(size_t stream_count, int32_t bit_depth, std::vector<uint64_t> lengths) {
    for (uint64_t s = 0; s < stream_count; ++s) streams.push_back(s);
    uint64_t n = 0;
    for (uint64_t l : lengths) n += l;
    range = {0, static_cast<int64_t>(n), kRate};
    EXPECT_TRUE(input.set_range(range));
    EXPECT_TRUE(input.set_streams(streams));
    input.bit_depth = bit_depth;
    subblocks.reset(range);
    for (uint64_t l : lengths) EXPECT_TRUE(subblocks.append(l));
    EXPECT_EQ(config.set_bit_depth(static_cast<uint8_t>(bit_depth)), VIMO_RC_OK);
    EXPECT_EQ(config.set_sample_rate(static_cast<uint32_t>(kRate)), VIMO_RC_OK);
    EXPECT_TRUE(testing::set_stream_count(config, stream_count));
  }
  std::vector<int32_t>& stream(uint64_t s) { return input.table[s].samples; }

  // Binds every port as the plan's connections would.
  void wire() {
    auto bind = [](PortSet& ports, DataType t, void* p) { EXPECT_TRUE(ports.find(t)->bind(p)); };
    bind(angle_ports, DataType::AudioBlockInt32, &input);
    bind(angle_ports, DataType::TimeSubblocks, &subblocks);
    bind(process_ports, DataType::AudioBlockInt32, &input);
    bind(process_ports, DataType::TimeSubblocks, &subblocks);
    bind(process_ports, DataType::Any, angle.output());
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
    wire();
    if (angle.configure({streams, pairs}, angle_ports) != VIMO_RC_OK ||
        process.configure({{streams}}, process_ports) != VIMO_RC_OK ||
        coefficients.configure({streams, order}, coefficient_ports) != VIMO_RC_OK ||
        errors.configure({streams, order}, error_ports) != VIMO_RC_OK ||
        optimize.configure({streams, order}, optimize_ports) != VIMO_RC_OK ||
        serialize.configure({{streams}}, serialize_ports) != VIMO_RC_OK ||
        collate.configure({{streams}}, collate_ports) != VIMO_RC_OK || pdu.configure({true}, pdu_ports) != VIMO_RC_OK)
      return false;
    return run(angle, angle_ports) && run(process, process_ports) && run(coefficients, coefficient_ports) &&
           run(errors, error_ports) && run(optimize, optimize_ports) && run(serialize, serialize_ports) &&
           run(collate, collate_ports) && run(pdu, pdu_ports);
  }

  // The decoder reading the PDU's bytes alone.
  bool decode_pdu(std::vector<std::vector<int32_t>>& out, testing::AwcGroup& group) const {
    const uint64_t samples = static_cast<uint64_t>(range.length());
    const auto frame_at = [&](uint32_t) {
      return ::vimo::zu::encoder::pdu::generation::awc::Frame{config.config.header.bit_depth, samples, kRate / 50};
    };
    return testing::read_awc_group(pdu.bits(), *config.audio_stream_ix_bw(), frame_at, group) &&
           testing::restore_lossless(group, config.config.header.bit_depth, out);
  }

  // The decoder: LDC vectors, then the predictor, then inverse inter-channel
  // prediction, from the collated record alone (and the shared constraints).
  std::vector<std::vector<int32_t>> decode() const {
    const SerializeInput& in = collate.value();
    const size_t count = streams.size();
    std::vector<std::vector<int32_t>> out(count);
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
        const uint64_t length = kRate / 50;
        ::vimo::vector::Dynamic<uint64_t> g(memory::Manager::heap());
        EXPECT_TRUE(::vimo::zu::ldc::group_sizes::assign_even(g, n, j == 0 ? order : length, length));
        groups.assign(g.data(), g.data() + g.size());
        std::vector<int32_t> e(n);
        EXPECT_TRUE(testing::decode_residuals(*st.errors, groups, e)) << "subblock " << j << " stream " << k;
        ::vimo::zu::lpc::lossless::Encoder predictor(static_cast<uint32_t>(st.coefficients->size()));
        EXPECT_TRUE(predictor.set_coefficients(*st.coefficients));
        testing::restore_lpc(predictor, e, x[k], history[k]);
      }
      // Inverse prediction: the reference stream is as coded.
      for (const Rotation& r : sub.rotations) {
        int64_t m = 0;
        EXPECT_TRUE(::vimo::zu::icp::aligned_factor(r.angle, static_cast<uint32_t>(in.bit_depths[r.a]),
                                                    static_cast<uint32_t>(in.bit_depths[r.b]), m));
        ::vimo::zu::icp::restore(x[r.a].data(), x[r.b].data(), x[r.b].data(), n, m);
      }
      for (size_t k = 0; k < count; ++k) out[k].insert(out[k].end(), x[k].begin(), x[k].end());
    }
    return out;
  }
};

std::vector<int32_t> noise(size_t n, int32_t lo, int32_t hi, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(lo, hi);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Music-like: a few partials with a slow envelope and a little noise.
std::vector<int32_t> tones(size_t n, double amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, amplitude * 0.01);
  std::vector<int32_t> v(n);
  for (size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) / kRate;
    const double s = 0.5 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 331 * t + 1) +
                     0.15 * std::sin(2 * M_PI * 1250 * t);
    v[k] = static_cast<int32_t>(std::lround(amplitude * s * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) + d(rng)));
  }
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
  for (size_t k = 0; k < n; ++k) square[k] = (k / 50) % 2 ? 32767 : -32768;
  const auto music = tones(n, 20000, 1);
  std::vector<int32_t> correlated(n);
  const auto small = noise(n, -40, 40, 9);
  for (size_t k = 0; k < n; ++k) correlated[k] = music[k] * 9 / 10 + small[k];
  std::vector<int32_t> in24(n);
  for (size_t k = 0; k < n; ++k) in24[k] = music[k] * 256;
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
    Chain chain(m.streams.size(), m.bit_depth, {1000, 1200, 800});
    for (size_t s = 0; s < m.streams.size(); ++s) chain.stream(s) = m.streams[s];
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
      EXPECT_FALSE(chain.collate.value().subblocks[1].rotations.empty()) << m.name;
      EXPECT_EQ(group.payload.pca[1].size(), chain.collate.value().subblocks[1].rotations.size()) << m.name;
    }
    if (m.name == "silence")
      for (const auto& sub : chain.collate.value().subblocks)
        for (const auto& st : sub.streams) EXPECT_EQ(st.errors->total_bits(), 2U);
  }
}

TEST(LosslessChain, CollationRefusesAnIncompleteTiling) {
  Chain chain(1, 16, {100, 100});
  chain.stream(0) = tones(200, 1000, 1);
  ASSERT_TRUE(chain.encode({}, 4));
  EXPECT_EQ(chain.collate.value().bit_depths, std::vector<uint64_t>{16});
  chain.subblocks.reset(chain.range);
  ASSERT_TRUE(chain.subblocks.append(100));
  std::vector<async::Job> jobs;
  EXPECT_EQ(chain.collate.append_jobs(jobs, chain.collate_ports), VIMO_RC_ERROR);
}

}  // namespace
}  // namespace vimo::v3denc::v1::task::zu::awc
