// A Zu encode with a headphone render of its programme, through the encoder
// object and the concurrent back-end: the input preparation renders the
// programme's bed for headphones and a group of its own codes the two ear
// signals, which travel as the binauralized variant of the programme's
// stereo bed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "v3denc/encode/testing/awc_units.h"
#include "v3denc/encode/testing/zu_encoding.h"
#include "v3denc/encode/testing/zu_units.h"

namespace vimo::v3denc::v1::encode::binaural_end_to_end_test {
namespace {

constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr uint64_t kBlock = 1024;
constexpr uint32_t kLeft = 0;
constexpr uint32_t kRight = 1;
const std::vector<int32_t> k51 = {0, 1, 2, 3, 4, 5};

// Every access unit's lossless streams, by coded stream index, end to end;
// and the streams of the binauralized variant's left and right channels.
struct Decoded {
  std::map<uint64_t, std::vector<int32_t>> streams;
  std::map<uint32_t, uint64_t> ears;  // channel id -> stream
};

void decode(const testing::ZuEncoding& encoding, Decoded& out) {
  for (const auto& blob : encoding.blobs) {
    auto manager = memory::Manager::heap();
    testing::ReadBlock block;
    ASSERT_TRUE(testing::read_block(blob, manager, block));
    std::map<uint64_t, std::vector<int32_t>> streams;
    for (const auto& unit : block.units) {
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
    doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
    doc.add_bed(k51, kLossless);
    doc.beds.back().variants.data[0].channels.plain.binaural_rendering_mode =
        VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING;
    doc.add_headphone_render(kLossless);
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

}  // namespace
}  // namespace vimo::v3denc::v1::encode::binaural_end_to_end_test
