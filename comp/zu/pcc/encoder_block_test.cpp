#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/pcc/encoder.h"
#include "comp/zu/pcc/testing/bed.h"

namespace vimo::zu::pcc {
namespace comp_zu_pcc_encoder_block_test {

using namespace testing;

constexpr double kPi = 3.141592653589793;

// A sine on the centre of a 1024-point bin; continuous across blocks when
// `start` advances with them.
std::vector<float> tone(uint64_t n, double bin, float amplitude = 0.5F, uint64_t start = 0) {
  std::vector<float> v(n);
  for (uint64_t i = 0; i < n; ++i)
    v[i] = amplitude * static_cast<float>(std::sin(2 * kPi * bin * (start + i) / 1024.0));
  return v;
}

template <typename E = Encoder>
struct Coder {
  Bed bed = stereo_into_mono();
  E encoder;
  Result result;
  std::vector<uint8_t> zeros;
  TransientFlags flags;

  explicit Coder(uint64_t block = 2048, uint32_t time_high = 0, uint32_t step_ix = 1, Bed b = stereo_into_mono())
      : bed(std::move(b)) {
    Settings s;
    s.block_length = block;
    s.sample_rate = 48000;
    s.bed = bed.as_bed();
    s.carrier_variant_ix = 1;
    EXPECT_EQ(encoder.initialize(s, memory::Manager::heap()), VIMO_RC_OK);
    Parameters p;
    p.is_frequency_resolution_high = 1;
    p.is_time_resolution_high = time_high;
    p.quantizer_step_ix = step_ix;
    EXPECT_TRUE(encoder.configure(p));
    EXPECT_EQ(encoder.initialize_buffers(memory::Manager::heap()), VIMO_RC_OK);
    zeros.assign(block, 0);
    flags.block_size = block;
    for (int32_t c : {L, R, Ls, Rs, C, HL, HR}) {
      flags.data[c] = zeros.data();
      flags.size[c] = block;
    }
  }
  ChannelBlockView view(std::initializer_list<std::pair<int32_t, const std::vector<float>*>> channels) const {
    ChannelBlockView v;
    v.frame_count = static_cast<uint32_t>(encoder.settings().block_length);
    v.sample_rate = 48000;
    v.bit_depth = 24;
    for (const auto& [id, samples] : channels) v.channels[id] = samples->data();
    return v;
  }
  vimo_ReturnCode_t encode(const ChannelBlockView& v) {
    result.clear();
    return encoder.encode(result, v, flags, memory::Manager::heap());
  }
};

// Band of a 48 kHz fine table holding bin 30 ([30, 35)) and bin 100 ([93, 110)).
constexpr uint64_t kBand30 = 6;
constexpr uint64_t kBand100 = 13;

TEST(PccBlock, SilentBlockGivesTheMaximumIndexEverywhere) {
  Coder<> c;
  const std::vector<float> silence(2048, 0.0F);
  ASSERT_EQ(c.encode(c.view({{L, &silence}, {R, &silence}})), VIMO_RC_OK);
  EXPECT_EQ(c.result.gain_shape, (std::array<uint64_t, 3>{2, 2, 21}));
  EXPECT_EQ(c.result.flag_shape, (std::array<uint64_t, 2>{2, 2}));
  EXPECT_FALSE(c.result.has_coherence);
  for (uint32_t v : std::vector<uint32_t>(c.result.gain_indices.begin(), c.result.gain_indices.end()))
    EXPECT_EQ(v, 20u);
  for (uint32_t v : std::vector<uint32_t>(c.result.flags.begin(), c.result.flags.end())) EXPECT_EQ(v, 0u);
}

TEST(PccBlock, ChannelEqualToItsPredictionGivesIndexZero) {
  // R silent: the mono carrier is L itself and D2 predicts L exactly; R's
  // prediction is L's energy, against none of its own.
  Coder<> c;
  const auto l = tone(2048, 30.5);
  const std::vector<float> silence(2048, 0.0F);
  ASSERT_EQ(c.encode(c.view({{L, &l}, {R, &silence}})), VIMO_RC_OK);
  for (uint64_t h = 0; h < 2; ++h) {
    EXPECT_EQ(c.result.gain_index(0, h, kBand30), 0u) << h;
    EXPECT_EQ(c.result.gain_index(1, h, kBand30), 20u) << h;
  }
}

TEST(PccBlock, BandEnergiesSeparateTwoTones) {
  // L on bin 30, R on bin 100: in each tone's band the carrier predicts that
  // channel (index 0) and the other channel lies far below (index limited to 30 dB).
  Coder<> c;
  const auto l = tone(2048, 30.5);
  const auto r = tone(2048, 100.5);
  ASSERT_EQ(c.encode(c.view({{L, &l}, {R, &r}})), VIMO_RC_OK);
  const uint64_t h = 1;  // a frame of two full hops
  EXPECT_EQ(c.result.gain_index(0, h, kBand30), 0u);
  EXPECT_EQ(c.result.gain_index(1, h, kBand30), 20u);
  EXPECT_EQ(c.result.gain_index(0, h, kBand100), 20u);
  EXPECT_EQ(c.result.gain_index(1, h, kBand100), 0u);
}

TEST(PccBlock, EqualChannelsLieSixDecibelsBelowTheirPrediction) {
  // L = R: the carrier is 2L, predicted back with gain 1, so E/P = 1/4
  // (-6.02 dB): 4 steps of 1.5 dB, 8 of 0.75 dB.
  for (auto [step_ix, want] : {std::pair{1u, 4u}, std::pair{0u, 8u}, std::pair{3u, 2u}}) {
    Coder<> c(2048, 0, step_ix);
    const auto x = tone(2048, 30.5);
    ASSERT_EQ(c.encode(c.view({{L, &x}, {R, &x}})), VIMO_RC_OK);
    EXPECT_EQ(c.result.gain_index(0, 1, kBand30), want) << step_ix;
    EXPECT_EQ(c.result.gain_index(1, 1, kBand30), want) << step_ix;
  }
}

TEST(PccBlock, SeparateCarrierAtHalfTheEnergyRatio) {
  // Carrier M = sqrt(2) L with R silent: P = 2E, ratio 0.5 (-3.01 dB) gives index 2 at 1.5 dB.
  Coder<> c;
  const auto l = tone(2048, 30.5);
  const auto m = tone(2048, 30.5, 0.5F * std::sqrt(2.0F));
  const std::vector<float> silence(2048, 0.0F);
  Result& result = c.result;
  ASSERT_EQ(c.encoder.encode_with_carrier(result, c.view({{L, &l}, {R, &silence}}), c.view({{M, &m}}), c.flags,
                                          memory::Manager::heap()),
            VIMO_RC_OK);
  EXPECT_EQ(result.gain_index(0, 1, kBand30), 2u);

  // The single-input encoder has no carrier transforms and refuses.
  Coder<dynamic::Encoder> d;
  EXPECT_EQ(d.encoder.encode_with_carrier(d.result, d.view({{L, &l}, {R, &silence}}), d.view({{M, &m}}), d.flags,
                                          memory::Manager::heap()),
            VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(d.encode(d.view({{L, &l}, {R, &silence}})), VIMO_RC_OK);

  // A carrier block shorter than the block is refused before any reading.
  auto short_carrier = c.view({{M, &m}});
  short_carrier.frame_count = 1024;
  EXPECT_EQ(c.encoder.encode_with_carrier(result, c.view({{L, &l}, {R, &silence}}), short_carrier, c.flags,
                                          memory::Manager::heap()),
            VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);
}

TEST(PccBlock, AnalysisLagsOneHopBehindTheFrame) {
  // With 512-sample frames the first frame sees only the stored zeros.
  Coder<> c(1024, 1);
  const auto l = tone(1024, 30.5);
  const std::vector<float> silence(1024, 0.0F);
  ASSERT_EQ(c.encode(c.view({{L, &l}, {R, &silence}})), VIMO_RC_OK);
  EXPECT_EQ(c.result.gain_shape, (std::array<uint64_t, 3>{2, 2, 21}));
  for (uint64_t m = 0; m < 21; ++m) EXPECT_EQ(c.result.gain_index(0, 0, m), 20u) << m;
  EXPECT_EQ(c.result.gain_index(0, 1, kBand30), 0u);

  // The state carries into the next block: its first frame already has energy.
  const auto next = tone(1024, 30.5, 0.5F, 1024);
  ASSERT_EQ(c.encode(c.view({{L, &next}, {R, &silence}})), VIMO_RC_OK);
  EXPECT_EQ(c.result.gain_index(0, 0, kBand30), 0u);
}

TEST(PccBlock, FramesPerBlockAndBlockChecks) {
  struct Case {
    uint64_t block;
    uint32_t time_high;
    bool ok;
    uint64_t frames;
  };
  for (const Case& k : {Case{1024, 1, true, 2}, Case{1024, 0, true, 1}, Case{1536, 0, false, 0}, Case{1536, 1, true, 3},
                        Case{2560, 1, true, 5}}) {
    Coder<> c(k.block, k.time_high);
    const std::vector<float> silence(k.block, 0.0F);
    EXPECT_EQ(c.encode(c.view({{L, &silence}, {R, &silence}})),
              k.ok ? VIMO_RC_OK : VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE)
        << k.block;
    if (k.ok) {
      EXPECT_EQ(c.result.flag_shape[1], k.frames) << k.block;
    }
  }

  Coder<> c;
  const std::vector<float> silence(2048, 0.0F);
  auto v = c.view({{L, &silence}, {R, &silence}});
  v.frame_count = 1024;
  EXPECT_EQ(c.encode(v), VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);  // view of another length
  EXPECT_EQ(c.encode(c.view({{L, &silence}})), VIMO_RC_NULLPTR);      // a parametric channel missing
  c.flags.block_size = 1024;
  EXPECT_EQ(c.encode(c.view({{L, &silence}, {R, &silence}})), VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);
}

TEST(PccBlock, TransientFlags) {
  Coder<> c(2048, 1);  // four frames of one hop
  const std::vector<float> silence(2048, 0.0F);
  std::vector<uint8_t> marks(2048, 0);
  marks[600] = 1;  // in hop 1
  c.flags.data[L] = marks.data();
  ASSERT_EQ(c.encode(c.view({{L, &silence}, {R, &silence}})), VIMO_RC_OK);
  // Set while the marked hop is the last or the one before it.
  EXPECT_EQ(std::vector<uint32_t>(c.result.flags.begin(), c.result.flags.begin() + 4),
            (std::vector<uint32_t>{0, 1, 1, 0}));

  // A missing stream fails for L; a stream shorter than the hops too.
  c.flags.data[L] = nullptr;
  EXPECT_EQ(c.encode(c.view({{L, &silence}, {R, &silence}})), VIMO_RC_NULLPTR);
  c.flags.data[L] = marks.data();
  c.flags.size[L] = 1000;
  EXPECT_EQ(c.encode(c.view({{L, &silence}, {R, &silence}})), VIMO_RC_OUT_OF_DATA);
}

TEST(PccBlock, CentreAndCarrierChannelsAreNeverFlaggedNorLookedUp) {
  // L, R, C into L, R: L and R keep their signal and take C, so all three
  // are parametric; L and R are carrier channels and C is a centre channel.
  Bed bed;
  bed.add(L, 3);
  bed.add(R, 3);
  bed.add(C, 1);
  Coder<> c(2048, 0, 1, bed);
  ASSERT_EQ(c.encoder.parametric_count(), 3u);
  c.flags.data = {};
  std::vector<float> noise(2048);
  for (uint64_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919) % 17) - 8.0F;
  ASSERT_EQ(c.encode(c.view({{L, &noise}, {R, &noise}, {C, &noise}})), VIMO_RC_OK);
  for (uint32_t v : std::vector<uint32_t>(c.result.flags.begin(), c.result.flags.end())) EXPECT_EQ(v, 0u);
}

}  // namespace comp_zu_pcc_encoder_block_test
}  // namespace vimo::zu::pcc

namespace vimo::zu::pcc {
namespace comp_zu_pcc_encoder_block_test {

TEST(PccBlock, StreamCollectionsGiveTheSameIndicesAsViews) {
  Coder<> by_view;
  Coder<> by_streams;
  const auto left = tone(2048, 30.0);
  const auto right = tone(2048, 100.0, 0.25F);
  ASSERT_EQ(by_view.encode(by_view.view({{L, &left}, {R, &right}})), VIMO_RC_OK);

  streams::details::FloatChannels channels(2048, 48000.0, 24);
  std::copy(left.begin(), left.end(), channels.get_or_create(L)->data());
  std::copy(right.begin(), right.end(), channels.get_or_create(R)->data());
  ASSERT_EQ(by_streams.encoder.encode_streams(by_streams.result, channels, by_streams.flags, memory::Manager::heap()),
            VIMO_RC_OK);
  EXPECT_EQ(std::vector<uint32_t>(by_streams.result.gain_indices.begin(), by_streams.result.gain_indices.end()),
            std::vector<uint32_t>(by_view.result.gain_indices.begin(), by_view.result.gain_indices.end()));

  // The marks may come as a byte collection too.
  streams::details::ByteChannels marks(2048, 48000.0, 8);
  marks.get_or_create(L)->data()[700] = 1;
  marks.get_or_create(R);
  const auto flags = TransientFlags::from_streams(marks);
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->block_size, 2048u);
  EXPECT_EQ(flags->data[L][700], 1);
  EXPECT_EQ(flags->data[C], nullptr);

  // A stream of another length or keyed beyond the channel ids is refused
  // before any analysis.
  Coder<> refused;
  channels.get_or_create(31);
  EXPECT_NE(refused.encoder.encode_streams(refused.result, channels, refused.flags, memory::Manager::heap()),
            VIMO_RC_OK);
  channels.erase(31);
  channels.get(R)->set_size(1024);
  EXPECT_NE(refused.encoder.encode_streams(refused.result, channels, refused.flags, memory::Manager::heap()),
            VIMO_RC_OK);
  EXPECT_TRUE(refused.result.gain_indices.empty());
}

}  // namespace comp_zu_pcc_encoder_block_test
}  // namespace vimo::zu::pcc
