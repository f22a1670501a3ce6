/*
 * Checks the reverberation network and its all-pass on their own, without a world or a room.
 * Expected values are worked out from the delay table and the loop's structure, and a long block
 * is compared with single-sample calls to show that chunking does not change the sound.
 */
#include "comp/headphones/v1_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/headphones/kernels.h"

namespace vimo::headphones {
namespace comp_headphones_v1_reverb_test {

struct Outputs {
  explicit Outputs(uint32_t n) : blocks(RoomReverbNetwork::kOutputs, std::vector<float>(n)) {
    for (auto& b : blocks) pointers.push_back(b.data());
  }
  std::vector<std::vector<float>> blocks;
  std::vector<float*> pointers;
};

// Only damping and pre-delay are neutral; the all-passes keep their -0.7 and the output gain is 1.
RoomReverbNetwork::Settings flat() {
  RoomReverbNetwork::Settings s;
  s.damping = 0.0f;
  s.pre_delay = 0.0f;
  return s;
}

TEST(HeadphonesV1Reverb, LinesFollowTheRateScaledPrimeTable) {
  RoomReverbNetwork net;
  net.init(RoomReverbNetwork::Settings{}, 44100, 256);
  EXPECT_EQ(net.line_delay(0), 1297u);
  EXPECT_EQ(net.all_pass_delay(15, 3), 691u);
  EXPECT_EQ(net.pre_delay_length(), 308u);  // trunc(44100 x 0.007)
  net.init(RoomReverbNetwork::Settings{}, 48000, 256);
  // 1297 x 48000 / 44100 = 1411.7, rounded to 1412. The four all-pass delays added below scale the
  // same way, for a loop total of 3556 samples.
  EXPECT_EQ(net.line_delay(0), 1412u);
  const uint32_t total0 = 1412 + 119 + 508 + 530 + 987;
  EXPECT_FLOAT_EQ(net.line_gain(0), decay_gain(48000, total0, 1.0f));
  const float before = net.line_gain(3);
  net.set_rt60(2.0f);
  EXPECT_GT(net.line_gain(3), before);
}

TEST(HeadphonesV1Reverb, FirstEchoOfAnImpulseThroughFlatShelves) {
  // Damping 0: both shelves are flat, so the impulse reaches line 0 scaled
  // by the 0.25 input gain and the four all-passes (-g each, g = -0.7) and
  // comes back after line 0's delay times the line gain.
  RoomReverbNetwork net;
  net.init(flat(), 48000, 2048);
  std::vector<float> x(2048, 0.0f);
  x[0] = 1.0f;
  Outputs out(2048);
  net.process(x.data(), out.pointers.data(), 2048);
  for (int o = 0; o < 8; ++o) {
    for (uint32_t i = 0; i < net.line_delay(o); ++i) ASSERT_EQ(out.blocks[o][i], 0.0f) << o << " " << i;
  }
  const float expected = 0.25f * std::pow(0.7f, 4.0f) * net.line_gain(0);
  EXPECT_NEAR(out.blocks[0][1412], expected, 1e-6f);
}

TEST(HeadphonesV1Reverb, LongBlocksEqualSampleBySampleProcessing) {
  std::vector<float> x(3000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * float(i)) * (i % 7 == 0 ? 1.0f : 0.3f);
  RoomReverbNetwork whole;
  RoomReverbNetwork single;
  whole.init(RoomReverbNetwork::Settings{}, 48000, 3000);
  single.init(RoomReverbNetwork::Settings{}, 48000, 3000);
  Outputs a(3000);
  // Runs internally as chunks of 1412, 1412 and 176 samples.
  whole.process(x.data(), a.pointers.data(), 3000);
  Outputs b(3000);
  for (uint32_t i = 0; i < 3000; ++i) {
    float* at[8];
    for (int o = 0; o < 8; ++o) at[o] = b.pointers[o] + i;
    single.process(x.data() + i, at, 1);
  }
  for (int o = 0; o < 8; ++o) {
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_NEAR(a.blocks[o][i], b.blocks[o][i], 1e-6f) << o << " " << i;
  }
  float energy = 0.0f;
  // Output 2 answers input sample 0 after 336 samples of pre-delay and 1581 of line delay, at
  // 1917, so 3000 samples are enough to hear it.
  for (float v : a.blocks[2]) energy += v * v;
  EXPECT_GT(energy, 0.0f);
}

TEST(HeadphonesV1Reverb, AllPassPassesEnergyUnchanged) {
  NetworkAllPass ap;
  ap.configure(-0.7f, 13);
  // The scratch block needs no more than the delay length, even for 4000 samples.
  std::vector<float> x(4000, 0.0f), work(13);
  x[0] = 1.0f;
  ap.process(x.data(), 4000, work.data());
  EXPECT_FLOAT_EQ(x[0], 0.7f);
  float energy = 0.0f;
  for (float v : x) energy += v * v;
  // The first sample carries 0.49 and the echoes every 13 samples add up to 0.51. About 300 echoes
  // fit, so the missing tail is negligible.
  EXPECT_NEAR(energy, 1.0f, 1e-4f);
}

}  // namespace comp_headphones_v1_reverb_test
}  // namespace vimo::headphones
