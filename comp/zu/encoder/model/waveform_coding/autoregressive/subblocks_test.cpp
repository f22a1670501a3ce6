#include "comp/zu/encoder/model/waveform_coding/autoregressive/subblocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {
namespace comp_zu_encoder_model_waveform_coding_autoregressive_subblocks_test {

using Signal = streams::details::Streams<int32_t, uint64_t>;

struct Made {
  bool ok = false;
  std::vector<uint64_t> lengths;
};

// Subblock lengths of streams given as sample lists.
Made cut(const std::vector<std::vector<int32_t>>& samples, double rate, uint64_t listed = 0) {
  Signal signal(samples[0].size(), rate, 16);
  for (uint64_t k = 0; k < samples.size(); ++k) {
    auto* s = signal.get_or_create(k);
    std::copy(samples[k].begin(), samples[k].end(), s->data());
  }
  FrameWork<int32_t> work;
  std::vector<Signal> out;
  Made made;
  made.ok = detect_subblocks(signal, listed == 0 ? samples.size() : listed, work, out);
  for (const auto& sub : out) made.lengths.push_back(sub.block_size());
  return made;
}

std::vector<int32_t> noise(uint64_t n, int32_t amplitude, uint32_t seed) {
  std::vector<int32_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int32_t>(x >> 16) % (amplitude + 1);
  }
  return v;
}

TEST(SubblockDetection, SegmentAndFrameGrid) {
  struct Case {
    uint64_t block;
    double rate;
    uint64_t segments;
    double segment;
    uint64_t frames_per_segment;
    double frame;
  };
  for (const Case& c : std::vector<Case>{{1024, 48000, 1, 1024, 2, 512},
                                         {2048, 48000, 2, 1024, 2, 512},
                                         {4096, 48000, 4, 1024, 2, 512},
                                         {256, 48000, 1, 256, 1, 256},
                                         {2048, 96000, 1, 2048, 2, 1024},
                                         {1920, 48000, 2, 960, 2, 480}}) {
    const FrameGrid g = frame_grid(c.block, c.rate);
    EXPECT_EQ(g.segments, c.segments) << c.block << " " << c.rate;
    EXPECT_DOUBLE_EQ(g.segment_length, c.segment);
    EXPECT_EQ(g.frames_per_segment, c.frames_per_segment);
    EXPECT_DOUBLE_EQ(g.frame_length, c.frame);
  }
  EXPECT_EQ(frame_grid(0, 48000).frames(), 0u);
  EXPECT_EQ(frame_grid(1024, 0).frames(), 0u);
}

TEST(SubblockDetection, CutsAtAttacksOnly) {
  // 1024 at 48 kHz: frames of 512; steady noise stays one subblock.
  EXPECT_EQ(cut({noise(1024, 1000, 1)}, 48000).lengths, (std::vector<uint64_t>{1024}));
  // Silence, then sound: the second frame starts a subblock.
  std::vector<int32_t> attack(1024, 0);
  for (uint64_t i = 512; i < 1024; ++i) attack[i] = static_cast<int32_t>(i % 7) - 3;
  EXPECT_EQ(cut({attack}, 48000).lengths, (std::vector<uint64_t>{512, 512}));
  // A quiet attack under a loud stream is no jump of the frame.
  EXPECT_EQ(cut({noise(1024, 1000, 2), attack}, 48000).lengths, (std::vector<uint64_t>{1024}));
  std::vector<int32_t> loud = noise(1024, 100, 3);
  for (uint64_t i = 512; i < 1024; ++i) loud[i] *= 100;
  EXPECT_EQ(cut({loud, noise(1024, 100, 4)}, 48000).lengths, (std::vector<uint64_t>{512, 512}));
  // A decay never cuts: 2048 samples give their two segments only.
  std::vector<int32_t> decay(2048);
  for (uint64_t i = 0; i < decay.size(); ++i)
    decay[i] = static_cast<int32_t>(30000.0 * std::exp(-static_cast<double>(i) / 100.0) * ((i % 2) ? 1 : -1));
  EXPECT_EQ(cut({decay}, 48000).lengths, (std::vector<uint64_t>{1024, 1024}));
  // A jump across a segment boundary cuts nothing more.
  std::vector<int32_t> late(2048, 0);
  for (uint64_t i = 1024; i < 2048; ++i) late[i] = 1000;
  EXPECT_EQ(cut({late}, 48000).lengths, (std::vector<uint64_t>{1024, 1024}));
}

// The two jump factors: a second frame above 5 times the first's peak, or
// above 30 times its energy, starts a subblock; 4.5 and 25 times do not.
// Each case keeps the other measure well below its own factor.
TEST(SubblockDetection, JumpFactorsOfPeakAndEnergy) {
  struct Case {
    const char* name;
    std::vector<int32_t> first, second;  // one frame of 512 each
    std::vector<uint64_t> lengths;
  };
  // Steady frames of 1000 with one sample of `peak` in the second: the
  // energy rises by a few percent only.
  auto spike = [](int32_t peak) {
    std::vector<int32_t> v(512, 1000);
    v[100] = peak;
    return v;
  };
  // A first frame half silent, half at 1000 (energy 500000), then a steady
  // second frame at `level`: its peak stays below 5 times 1000.
  std::vector<int32_t> half(512, 0);
  std::fill(half.begin() + 256, half.end(), 1000);
  auto steady = [](int32_t level) { return std::vector<int32_t>(512, level); };
  const Case cases[] = {
      {"peak 5.5 times", std::vector<int32_t>(512, 1000), spike(5500), {512, 512}},
      {"peak 4.5 times", std::vector<int32_t>(512, 1000), spike(4500), {1024}},
      {"energy 35 times", half, steady(4183), {512, 512}},  // 2 * 4183^2 / 10^6 = 34.995
      {"energy 25 times", half, steady(3536), {1024}},      // 25.006
  };
  for (const Case& c : cases) {
    std::vector<int32_t> block = c.first;
    block.insert(block.end(), c.second.begin(), c.second.end());
    EXPECT_EQ(cut({block}, 48000).lengths, c.lengths) << c.name;
  }
}

TEST(SubblockDetection, ViewsWriteTheSignalAndMismatchesFail) {
  Signal signal(1024, 48000, 16);
  auto* s = signal.get_or_create(4);
  std::fill(s->data(), s->data() + 512, 0);
  std::fill(s->data() + 512, s->data() + 1024, 9);
  FrameWork<int32_t> work;
  std::vector<Signal> out;
  ASSERT_TRUE(detect_subblocks(signal, 1, work, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].get(4)->data()[0], 9);
  out[1].get(4)->data()[0] = -5;
  EXPECT_EQ(s->data()[512], -5);
  EXPECT_EQ(work.boundaries, (std::vector<uint64_t>{0, 512, 1024}));
  // Reused collections follow a new cut.
  std::fill(s->data(), s->data() + 1024, 1);
  ASSERT_TRUE(detect_subblocks(signal, 1, work, out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_FALSE(detect_subblocks(signal, 2, work, out));
  EXPECT_TRUE(out.empty());
  // Float samples cut the same way.
  streams::details::Streams<float, uint64_t> floats(1024, 48000, 16);
  auto* f = floats.get_or_create(0);
  for (uint64_t i = 512; i < 1024; ++i) f->data()[i] = 0.5F;
  FrameWork<float> float_work;
  std::vector<streams::details::Streams<float, uint64_t>> float_out;
  ASSERT_TRUE(detect_subblocks(floats, 1, float_work, float_out));
  EXPECT_EQ(float_out.size(), 2u);
}

}  // namespace comp_zu_encoder_model_waveform_coding_autoregressive_subblocks_test
}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
