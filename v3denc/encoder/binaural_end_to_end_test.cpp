// A Zu encode with a headphone render of its programme, through the encoder
// object and the concurrent back-end: the input preparation renders the
// programme's bed for headphones and a group of its own codes the two ear
// signals, which travel as the binauralized variant of the programme's
// stereo bed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "comp/zu/round_trip/decoder/pwc/testing/lossy_units.h"
#include "v3denc/encode/testing/awc_units.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/encoder/testing/zu_encoding.h"

namespace vimo::v3denc::v1::encode::binaural_end_to_end_test {
namespace v3denc_encoder_binaural_end_to_end_test {

constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr auto kTransparent = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT;
constexpr auto kLossy = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
constexpr uint64_t kBlock = 1024;
constexpr uint32_t kLeft = 0;
constexpr uint32_t kRight = 1;
const std::vector<int32_t> k51 = {0, 1, 2, 3, 4, 5};

// Every access unit's lossless streams, by coded stream index, end to end;
// and the streams of the binauralized variant's left and right channels.
struct Decoded {
  std::map<uint64_t, std::vector<int32_t>> streams;
  std::map<uint32_t, uint64_t> ears;  // channel id -> stream
  // The perceptually coded streams as the decoder's pwc processor
  // synthesises them (full scale 1), by coded stream index.
  std::map<uint64_t, std::vector<float>> perceptual;
  uint64_t perceptual_latency = 0;
};

void decode(const testing::ZuEncoding& encoding, Decoded& out) {
  std::unique_ptr<::vimo::zu::decoder::pwc::testing::PwcHarness> pwc;
  uint64_t pwc_first = 0;
  for (const auto& blob : encoding.blobs) {
    auto manager = memory::Manager::heap();
    testing::ReadBlock block;
    ASSERT_TRUE(testing::read_block(blob, manager, block));
    std::map<uint64_t, std::vector<int32_t>> streams;
    for (const auto& unit : block.units) {
      if (unit.type == 1) {
        // One perceptual group (the ear signals), decoded as one stream of
        // units by a processor that lives for the whole encode.
        if (pwc == nullptr) {
          pwc = std::make_unique<::vimo::zu::decoder::pwc::testing::PwcHarness>(48000, kBlock, unit.stream_count, 0);
          ASSERT_EQ(pwc->status, VIMO_RC_OK);
          pwc_first = unit.first_stream;
        }
        ASSERT_EQ(unit.first_stream, pwc_first);
        std::vector<uint8_t> bytes(unit.payload.byte_size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
        ASSERT_EQ(unit.payload.copy_to_bytes(bytes.data(), bytes.size()), VIMO_RC_OK);
        ASSERT_EQ(pwc->decode(bytes), VIMO_RC_OK);
        for (uint64_t k = 0; k < unit.stream_count; ++k) {
          const auto* s = pwc->pool.find_used(k);
          ASSERT_NE(s, nullptr);
          out.perceptual_latency = s->latency;
          auto& all = out.perceptual[unit.first_stream + k];
          all.insert(all.end(), s->floats(), s->floats() + s->sample_count);
        }
        continue;
      }
      ASSERT_EQ(unit.type, 0u);
      ASSERT_TRUE(testing::restore_awc_unit(unit, block, kBlock, 48000, streams));
    }
    for (auto& [s, samples] : streams) {
      auto& all = out.streams[s];
      all.insert(all.end(), samples.begin(), samples.end());
    }
    const auto& beds = block.config.data.beds;
    for (uint64_t b = 0; b < beds.count; ++b) {
      const auto& bed = beds.data[b].config.channels;
      if (!bed.binauralized_variant.has_value()) continue;
      const auto variant = static_cast<uint32_t>(bed.binauralized_variant.value);
      for (uint64_t c = 0; c < bed.channels.count; ++c) {
        const auto& channel = bed.channels.data[c];
        if ((channel.variant_mask >> variant & 1U) != 0)
          out.ears[static_cast<uint32_t>(channel.id)] = channel.audio_stream_idx;
      }
    }
  }
}

// A 5.1 bed that may be rendered binaurally, coded losslessly, and a
// headphone render of its programme whose ear signals a group of `type` codes.
void describe_render(testing::ZuDocument& doc, vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  doc.add_bed(k51, kLossless);
  doc.beds.back().variants.data[0].channels.plain.binaural_rendering_mode =
      VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING;
  doc.add_headphone_render(type);
}

double energy(const std::vector<int32_t>& x, size_t from) {
  double e = 0.0;
  for (size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// A 5.1 bed that may be rendered binaurally, one loudspeaker channel of it
// loud (a 400 Hz tone), the others silent: its coded ear signals carry the
// render (the bed's own streams come back exactly), and the ear on the
// loudspeaker's side hears it louder than the other.
TEST(BinauralEndToEnd, AHeadphoneRenderOfTheProgrammeIsCodedAsItsEarSignals) {
  constexpr uint64_t kBlocks = 8;
  const struct {
    int32_t loud;
    uint32_t nearer;
  } cases[] = {{0, kLeft}, {1, kRight}, {4, kLeft}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.loud);
    std::vector<std::vector<int32_t>> input(k51.size(), std::vector<int32_t>(kBlocks * kBlock));
    for (size_t i = 0; i < input[0].size(); ++i)
      input[static_cast<size_t>(c.loud)][i] = static_cast<int32_t>(2e6 * std::sin(2 * M_PI * 400.0 * i / 48000.0));
    testing::ZuDocument doc;
    describe_render(doc, kLossless);
    Plan plan;
    ASSERT_EQ(doc.plan(plan, msg::Sender()), VIMO_RC_OK);
    ASSERT_EQ(plan.requests.renders.size(), 1u);
    EXPECT_EQ(plan.requests.renders[0].layout, 0x3Fu);
    testing::ZuEncoding encoding;
    ASSERT_EQ(testing::encode_zu(encoding, doc, input, 24, 2), VIMO_RC_OK) << encoding.last_message();
    for (size_t m = 0; m < encoding.messages.size(); ++m)
      EXPECT_NE(encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << encoding.messages[m];
    Decoded decoded;
    ASSERT_NO_FATAL_FAILURE(decode(encoding, decoded));
    ASSERT_EQ(decoded.ears.size(), 2u);
    const auto& left = decoded.streams[decoded.ears[kLeft]];
    const auto& right = decoded.streams[decoded.ears[kRight]];
    ASSERT_GE(left.size(), kBlocks * kBlock);
    ASSERT_EQ(left.size(), right.size());
    // Past the renderer's start-up.
    const size_t from = 2 * kBlock;
    const double near = energy(c.nearer == kLeft ? left : right, from);
    const double far = energy(c.nearer == kLeft ? right : left, from);
    const double tone = energy(input[static_cast<size_t>(c.loud)], from);
    EXPECT_GT(near, tone * 1e-3) << "the render reaches the ear signals";
    EXPECT_GT(near, far * 1.4) << "the nearer ear is louder";
  }
}

// Partials and a little noise on every loudspeaker of the 5.1 bed, each
// channel its own.
std::vector<std::vector<int32_t>> programme(size_t samples) {
  std::vector<std::vector<int32_t>> out(k51.size(), std::vector<int32_t>(samples));
  std::mt19937 rng(23);
  std::uniform_int_distribution<int32_t> noise(-3000, 3000);
  for (size_t c = 0; c < out.size(); ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      const double v = 1.5e6 * std::sin(2 * M_PI * (150.0 + 70.0 * static_cast<double>(c)) * t) +
                       3.0e5 * std::sin(2 * M_PI * (1700.0 + 310.0 * static_cast<double>(c)) * t);
      out[c][i] = static_cast<int32_t>(v) + noise(rng);
    }
  return out;
}

// The programme's bed coded losslessly and its headphone render coded by a
// group of `type`, read back.
void encode_render(vimo_vpm_v1_ZuV1WaveformCodingType_t type, const std::vector<std::vector<int32_t>>& input,
                   Decoded& decoded) {
  testing::ZuDocument doc;
  describe_render(doc, type);
  testing::ZuEncoding encoding;
  ASSERT_EQ(testing::encode_zu(encoding, doc, input, 24, 2), VIMO_RC_OK) << encoding.last_message();
  for (size_t m = 0; m < encoding.messages.size(); ++m)
    EXPECT_NE(encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << encoding.messages[m];
  ASSERT_NO_FATAL_FAILURE(decode(encoding, decoded));
  ASSERT_EQ(decoded.ears.size(), 2u);
}

double snr_db(const std::vector<int32_t>& reference, const std::vector<double>& got, size_t from, size_t to) {
  double signal = 0.0;
  double noise = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double e = got[i] - reference[i];
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += e * e;
  }
  return noise == 0.0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// The ear signals of a render coded transparently or perceptually against
// the same render coded losslessly (the render itself), past the renderer's
// start-up: each ear within its floor, the ears not swapped. When written:
// transparent 66.5-67.7 dB, perceptual 26.2-27.7 dB; the ears swapped give
// 0.9-2.3 dB.
struct RenderCase {
  vimo_vpm_v1_ZuV1WaveformCodingType_t type;
  double floor_db;
};

void expect_close_to_the_render(const RenderCase& c) {
  constexpr uint64_t kBlocks = 10;
  const auto input = programme(kBlocks * kBlock);
  Decoded exact, coded;
  ASSERT_NO_FATAL_FAILURE(encode_render(kLossless, input, exact));
  ASSERT_NO_FATAL_FAILURE(encode_render(c.type, input, coded));
  // The perceptual decoder's output lags its input.
  const bool perceptual = c.type == kLossy;
  ASSERT_EQ(coded.perceptual.empty(), !perceptual);
  const auto ear_of = [&](uint32_t ear) {
    std::vector<double> out(kBlocks * kBlock, 0.0);
    const uint64_t stream = coded.ears[ear];
    if (perceptual) {
      const auto& got = coded.perceptual[stream];
      for (size_t i = 0; i < out.size() && i + coded.perceptual_latency < got.size(); ++i)
        out[i] = got[i + coded.perceptual_latency] * 8388608.0;
    } else {
      const auto& got = coded.streams[stream];
      for (size_t i = 0; i < out.size() && i < got.size(); ++i) out[i] = got[i];
    }
    return out;
  };
  const size_t from = 2 * kBlock;
  const size_t to = (kBlocks - 1) * kBlock;
  for (uint32_t ear : {kLeft, kRight}) {
    SCOPED_TRACE(ear == kLeft ? "left" : "right");
    const auto& reference = exact.streams[exact.ears[ear]];
    ASSERT_GE(reference.size(), kBlocks * kBlock);
    EXPECT_GT(snr_db(reference, ear_of(ear), from, to), c.floor_db);
    EXPECT_LT(snr_db(reference, ear_of(ear == kLeft ? kRight : kLeft), from, to), 6.0);
  }
}

TEST(BinauralEndToEnd, ATransparentlyCodedRenderDecodesCloseToTheRender) {
  expect_close_to_the_render({kTransparent, 55.0});
}

TEST(BinauralEndToEnd, APerceptuallyCodedRenderDecodesCloseToTheRender) { expect_close_to_the_render({kLossy, 20.0}); }

}  // namespace v3denc_encoder_binaural_end_to_end_test
}  // namespace vimo::v3denc::v1::encode::binaural_end_to_end_test
