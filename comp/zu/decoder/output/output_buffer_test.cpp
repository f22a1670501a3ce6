#include "comp/zu/decoder/output/output_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/std/memory_handle.h"

namespace vimo::zu::decoder::v1 {
namespace comp_zu_decoder_output_output_buffer_test {

// Two channels (L, R) of n frames holding 1, 2, 3, ... and their negatives.
struct RampBlock {
  std::vector<float> left, right;
  Frames frames;
  explicit RampBlock(uint64_t n, float start = 1.0f) : left(n), right(n) {
    for (uint64_t k = 0; k < n; ++k) {
      left[k] = start + static_cast<float>(k);
      right[k] = -left[k];
    }
    frames.count = n;
    frames.channels[0] = left.data();
    frames.channels[1] = right.data();
  }
};

struct RampOut {
  std::vector<float> left, right;
  vimo_Frames_void_t frames{};
  RampOut(uint32_t n, uint32_t rate = 48000) : left(n), right(n) {
    frames.frame_size = n;
    frames.sample_rate = rate;
    frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_FLOAT;
    frames.channels[0] = left.data();
    frames.channels[1] = right.data();
  }
};

// A caller's allocator that gives out at most `left` bytes.
struct Budget {
  uint64_t left = 0;
  uint64_t taken = 0;

  vimo_memory_Manager_ record() {
    vimo_memory_Manager_ r{};
    r.user = this;
    r.allocate_aligned = [](void* user, uint32_t size, uint32_t) -> void* {
      auto* b = static_cast<Budget*>(user);
      if (size > b->left) return nullptr;
      b->left -= size;
      b->taken += size;
      return std::malloc(size);
    };
    r.deallocate = [](void*, void* p) { std::free(p); };
    return r;
  }
};

TEST(OutputBuffer, TakesItsStorageFromTheBoundManager) {
  Budget budget{64 * 1024};
  const vimo_memory_Manager_ record = budget.record();
  const memory::Manager manager = memory::Manager::borrow(&record);
  ASSERT_TRUE(manager);
  {
    OutputBuffer b;
    b.bind_manager(manager);
    uint64_t before = budget.taken;
    ASSERT_EQ(b.configure(128, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
    EXPECT_GE(budget.taken - before, 2 * 128 * sizeof(float));
    RampBlock in(100);
    before = budget.taken;
    ASSERT_EQ(b.write(in.frames), VIMO_RC_OK);
    EXPECT_GE(budget.taken - before, 2 * 228 * sizeof(float)) << "the ring grew in the same memory";
    // More than the manager can give: refused, and what is stored survives.
    RampBlock big(20000);
    EXPECT_EQ(b.write(big.frames), VIMO_RC_ERROR);
    EXPECT_EQ(b.stored(), 228u);
    ASSERT_EQ(b.publish(), VIMO_RC_OK);
    RampOut out(228);
    ASSERT_EQ(b.read_output(out.frames), VIMO_RC_OK);
    for (int k = 0; k < 128; ++k) ASSERT_EQ(out.left[k], 0.0f) << k;
    for (int k = 0; k < 100; ++k) ASSERT_EQ(out.right[128 + k], in.right[k]) << k;
  }
}

TEST(OutputBuffer, StartsWithSilenceAndReadsInOrder) {
  OutputBuffer b;
  ASSERT_EQ(b.configure(output_delay_frames(48000), 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  EXPECT_EQ(b.stored(), 128u);
  EXPECT_EQ(b.ready(), 0u);
  EXPECT_EQ(b.ramp().length(), 960u);
  RampBlock in(100);
  ASSERT_EQ(b.write(in.frames), VIMO_RC_OK);
  EXPECT_EQ(b.ready(), 100u);
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  EXPECT_EQ(b.ready(), 228u);
  RampOut out(228);
  ASSERT_EQ(b.read_output(out.frames), VIMO_RC_OK);
  for (int k = 0; k < 128; ++k) ASSERT_EQ(out.left[k], 0.0f) << k;
  for (int k = 0; k < 100; ++k) {
    ASSERT_EQ(out.left[128 + k], in.left[k]);
    ASSERT_EQ(out.right[128 + k], in.right[k]);
  }
  EXPECT_EQ(output_delay_frames(96000), 256u);
  EXPECT_EQ(output_delay_frames(192000), 512u);
  EXPECT_EQ(output_delay_frames(22050), 128u);
}

TEST(OutputBuffer, GrowsRegionsNeverWrapAndDropsLast) {
  OutputBuffer b;
  ASSERT_EQ(b.configure(256, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  RampOut skip(128);
  ASSERT_EQ(b.read_output(skip.frames), VIMO_RC_OK);  // the silence leaves; stored 128 at index 128..255
  RampBlock first(128);
  ASSERT_EQ(b.write(first.frames), VIMO_RC_OK);  // stored 256 again, write index back at 0
  uint64_t r = 300;
  const uint64_t capacity = b.capacity();
  EXPECT_EQ(capacity, 256u);
  std::optional<Frames> region = b.acquire(r);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(b.capacity(), 556u) << "stored + request beats 1.5 x capacity";
  EXPECT_EQ(region->count, 300u);
  EXPECT_EQ(r, 0u);
  // Grow 300 + 256 = 556 stored; after reading 200 the next write of 250
  // crosses the end and arrives as two regions.
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  RampOut part(200);
  ASSERT_EQ(b.read_output(part.frames), VIMO_RC_OK);
  r = 150;
  region = b.acquire(r);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->count, 0u + 150u);
  r = 50;
  region = b.acquire(r);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->count, 50u);
  EXPECT_EQ(b.drop_last(10000), VIMO_RC_ERROR);
  const uint64_t ready = b.ready();
  ASSERT_EQ(b.drop_last(ready), VIMO_RC_OK);
  EXPECT_EQ(b.ready(), 0u);
  EXPECT_EQ(b.drop_last(1), VIMO_RC_ERROR) << "nothing ready";

  OutputBuffer c;
  ASSERT_EQ(c.configure(256, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  EXPECT_EQ(c.stored(), 256u);
  RampBlock big(300);
  ASSERT_EQ(c.write(big.frames), VIMO_RC_OK);
  EXPECT_EQ(c.capacity(), 556u);
  EXPECT_EQ(c.grow(10), VIMO_RC_ERROR) << "below the stored count";
}

TEST(OutputBuffer, PeekMixInAndViewStored) {
  OutputBuffer b;
  ASSERT_EQ(b.configure(8, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  RampOut drain(6);
  ASSERT_EQ(b.read_output(drain.frames), VIMO_RC_OK);  // stored 2 at ring index 6, 7
  RampBlock in(5);
  ASSERT_EQ(b.write(in.frames), VIMO_RC_OK);  // 1..5 at ring index 0..4: stored 7, total 5
  EXPECT_EQ(b.oldest(), -2);
  int64_t p = 0;
  std::optional<Frames> region = b.peek(p, 3);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->count, 3u);
  EXPECT_EQ(region->channels[0][0], 1.0f);
  EXPECT_EQ(p, 3);
  p = 4;
  EXPECT_FALSE(b.peek(p, 3).has_value()) << "only one frame left";
  RampBlock add(3, 10.0f);
  ASSERT_EQ(b.mix_in(1, add.frames), VIMO_RC_OK);  // 2+10, 3+11, 4+12
  std::optional<Frames> all = b.view_stored();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->count, 7u);
  const float expected[7] = {0, 0, 1, 12, 14, 16, 5};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(all->channels[0][k], expected[k]) << k;
  EXPECT_EQ(all->channels[1][3], -12.0f);
  EXPECT_EQ(b.mix_in(4, add.frames), VIMO_RC_ERROR) << "past the end";
}

TEST(OutputBuffer, ReadOutputChecksAndConversions) {
  OutputBuffer b;
  ASSERT_EQ(b.configure(0, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_INT32, 24), VIMO_RC_OK);
  std::vector<float> samples = {0.5f, -0.5f, 1.0f, -1.0f, 3.98f, -4.0f, 0.25f, std::nanf("")};
  Frames in;
  in.count = samples.size();
  in.channels[0] = in.channels[1] = samples.data();
  ASSERT_EQ(b.write(in), VIMO_RC_OK);
  std::vector<int32_t> left(8), right(8);
  vimo_Frames_void_t out{};
  out.frame_size = 9;
  out.sample_rate = 48000;
  out.bit_depth = 24;
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  out.channels[0] = left.data();
  out.channels[1] = right.data();
  EXPECT_EQ(b.read_output(out), VIMO_ZU_V1_DECODER_RC_FRAME_SIZE_MISMATCH);
  out.frame_size = 8;
  out.sample_rate = 44100;
  EXPECT_EQ(b.read_output(out), VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID);
  out.sample_rate = 48000;
  out.channels[1] = nullptr;
  EXPECT_EQ(b.read_output(out), VIMO_RC_ERROR) << "layout differs";
  out.channels[1] = right.data();
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT16;
  EXPECT_EQ(b.read_output(out), VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_MISMATCH);
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  out.bit_depth = 16;
  EXPECT_EQ(b.read_output(out), VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH);
  EXPECT_EQ(b.ready(), 8u) << "a refused read takes nothing";
  out.bit_depth = 24;
  ASSERT_EQ(b.read_output(out), VIMO_RC_OK);
  // Saturated at the 24-bit limits instead of wrapping.
  const int32_t expected[8] = {4194304, -4194304, 8388607, -8388608, 8388607, -8388608, 2097152, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(left[k], expected[k]) << k;

  OutputBuffer s;
  ASSERT_EQ(s.configure(0, 0x1, 48000, VIMO_AUDIO_SAMPLE_TYPE_INT16, 16), VIMO_RC_OK);
  ASSERT_EQ(s.write(in), VIMO_RC_OK);
  std::vector<int16_t> shorts(8);
  vimo_Frames_void_t o16{};
  o16.frame_size = 8;
  o16.sample_rate = 48000;
  o16.bit_depth = 16;
  o16.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT16;
  o16.channels[0] = shorts.data();
  ASSERT_EQ(s.read_output(o16), VIMO_RC_OK);
  const int16_t expected16[8] = {16384, -16384, 32767, -32768, 32767, -32768, 8192, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(shorts[k], expected16[k]) << k;

  OutputBuffer odd;
  ASSERT_EQ(odd.configure(0, 0x1, 48000, VIMO_AUDIO_SAMPLE_TYPE_INT32, 20), VIMO_RC_OK);
  ASSERT_EQ(odd.write(in), VIMO_RC_OK);
  vimo_Frames_void_t o20 = o16;
  std::vector<int32_t> ints(8);
  o20.channels[0] = ints.data();
  o20.bit_depth = 20;
  o20.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  EXPECT_EQ(odd.read_output(o20), VIMO_RC_ERROR) << "20-bit integers are not offered";
}

TEST(GainRamp, GlidesToTargetOverItsLength) {
  GainRamp ramp;
  ramp.set_length(960);
  ramp.set_target(0.5f);
  ASSERT_EQ(ramp.render(1000), VIMO_RC_OK);
  float running = 1.0f;
  const float step = (0.5f - 1.0f) / 960.0f;
  for (int k = 0; k < 959; ++k) {
    running += step;
    ASSERT_EQ(ramp.gains()[k], running) << k;
  }
  EXPECT_EQ(ramp.gains()[959], 0.5f);
  for (int k = 960; k < 1000; ++k) ASSERT_EQ(ramp.gains()[k], 0.5f);
  // A jump to 0 ramps back up to the target.
  ramp.set_current(0.0f);
  ASSERT_EQ(ramp.render(960), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(ramp.gains()[0], 0.5f / 960.0f);
  EXPECT_EQ(ramp.gains()[959], 0.5f);
  // A change below 1e-6 starts no ramp.
  ramp.set_target(0.5f + 1e-7f);
  ASSERT_EQ(ramp.render(4), VIMO_RC_OK);
  EXPECT_EQ(ramp.gains()[3], 0.5f);
}

// Ramps from the start to the target, rendered in pieces of the given sizes,
// give exactly the running sum of the step: value by value as a plain loop
// adds it, the last step on the target.
TEST(GainRamp, RendersTheExactRunningSumInPieces) {
  struct Case {
    float from, to;
    uint32_t length;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 960},   {0.0f, 1.0f, 960},    {0.3f, 0.7f, 441},           {1.0f, 1e-3f, 9600},
      {-0.5f, 0.5f, 1000}, {2.0f, 1e-30f, 4800}, {0.25f, 0.25f + 1e-5f, 960}, {1.0f, 0.0f, 1},
  };
  const uint64_t pieces[] = {1, 7, 100, 1000, 20000};
  for (const Case& c : cases) {
    GainRamp ramp;
    ramp.set_length(c.length);
    ramp.set_target(c.from);
    ASSERT_EQ(ramp.render(c.length), VIMO_RC_OK);  // rests on the start
    ramp.set_target(c.to);
    const float step = (c.to - c.from) / static_cast<float>(c.length);
    float expected = c.from;
    uint64_t at = 0;
    for (uint64_t piece : pieces) {
      ASSERT_EQ(ramp.render(piece), VIMO_RC_OK);
      for (uint64_t k = 0; k < piece; ++k, ++at) {
        if (at + 1 < c.length) {
          expected += step;
        } else {
          expected = c.to;
        }
        ASSERT_EQ(ramp.gains()[k], expected) << c.from << " -> " << c.to << " at " << at;
      }
    }
    EXPECT_EQ(ramp.current(), c.to);
    EXPECT_EQ(ramp.steps_left(), 0u);
  }
}

TEST(OutputBuffer, WritesThroughTheRamp) {
  OutputBuffer b;
  ASSERT_EQ(b.configure(0, 0x1, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  b.ramp().set_current(0.0f);  // fade in over 20 ms
  std::vector<float> ones(1000, 1.0f);
  Frames in;
  in.count = ones.size();
  in.channels[0] = ones.data();
  ASSERT_EQ(b.write(in), VIMO_RC_OK);
  int64_t p = 0;
  std::optional<Frames> all = b.peek(p);
  ASSERT_TRUE(all.has_value());
  EXPECT_FLOAT_EQ(all->channels[0][0], 1.0f / 960.0f);
  EXPECT_EQ(all->channels[0][959], 1.0f);
  EXPECT_EQ(all->channels[0][999], 1.0f);
}

// At rest, the ramp's gain is applied to every frame written: at one the
// samples come back bit for bit (signed zeros, subnormals, infinities and
// the largest values included), at any other gain each is the product, also
// after a glide has ended inside the block.
TEST(OutputBuffer, WritesAtRestGainExactly) {
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float big = std::numeric_limits<float>::max();
  std::vector<float> values;
  for (uint32_t k = 0; k < 70; ++k)
    for (float v : {0.0f, -0.0f, tiny, -tiny, 1.0f / 3.0f, -8388607.0f / 8388608.0f, big, -big, inf, -inf})
      values.push_back(v * static_cast<float>(k % 3 == 0 ? 1 : 1 + k));
  for (float gain : {1.0f, 0.5f, 1.0f + 1e-7f, -1.0f}) {
    for (bool glide : {false, true}) {
      OutputBuffer b;
      ASSERT_EQ(b.configure(0, 0x1, 1000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);  // ramp of 20
      // The same steps on a ramp of its own give the gains to expect:
      // without a glide the ramp jumps to the gain (no length), with one it
      // glides there from a quarter over 20 frames.
      GainRamp twin;
      for (GainRamp* r : {&b.ramp(), &twin}) {
        r->set_length(glide ? 20 : 0);
        if (glide) r->set_current(0.25f);
        r->set_target(gain);
      }
      const uint32_t steps = twin.steps_left();
      ASSERT_EQ(steps, glide ? 20u : 0u);
      Frames in;
      in.count = values.size();
      in.channels[0] = values.data();
      ASSERT_EQ(b.write(in), VIMO_RC_OK);
      ASSERT_EQ(twin.render(steps), VIMO_RC_OK);
      ASSERT_EQ(twin.current(), gain);
      int64_t p = 0;
      std::optional<Frames> all = b.peek(p);
      ASSERT_TRUE(all.has_value());
      ASSERT_EQ(all->count, values.size());
      for (uint64_t k = 0; k < values.size(); ++k) {
        const float g = k < steps ? twin.gains()[k] : gain;
        const float want = g * values[k];
        const float got = all->channels[0][k];
        if (std::isnan(want)) {
          ASSERT_TRUE(std::isnan(got)) << gain << " " << k;
        } else {
          ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0) << gain << " " << glide << " " << k << " " << got;
        }
      }
    }
  }
}

// A glide that runs across the wrap of the ring and ends inside the second
// region, for writing and for mixing: every frame gets the gain a separate
// ramp renders for it, and a channel the input lacks is written as silence.
TEST(OutputBuffer, GlideAcrossRegionsMatchesTheRenderedGains) {
  OutputBuffer b;
  ASSERT_EQ(b.configure(50, 0x7, 1000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);  // ramp of 20
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  RampOut three(50, 1000);
  std::vector<float> centre(50);
  three.frames.channels[2] = centre.data();
  ASSERT_EQ(b.read_output(three.frames), VIMO_RC_OK);
  RampBlock first(40);
  ASSERT_EQ(b.write(first.frames), VIMO_RC_OK);
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  three.frames.frame_size = 40;
  ASSERT_EQ(b.read_output(three.frames), VIMO_RC_OK);  // write index 40, nothing stored

  GainRamp twin;
  twin.set_length(20);
  b.ramp().set_target(0.3f);
  twin.set_target(0.3f);
  RampBlock in(30, 0.5f);
  ASSERT_EQ(b.write(in.frames), VIMO_RC_OK);  // 10 frames before the wrap, 20 after
  EXPECT_EQ(b.capacity(), 50u) << "the write fits without growing";
  ASSERT_EQ(twin.render(30), VIMO_RC_OK);
  std::vector<float> expected(twin.gains(), twin.gains() + 30);
  for (uint64_t k = 0; k < 30; ++k) expected[k] *= in.left[k];

  // Mixing from the 5th frame on with a new glide that ends in the second region.
  b.ramp().set_current(1.0f);
  twin.set_current(1.0f);
  RampBlock add(25, 100.0f);
  ASSERT_EQ(b.mix_in(45, add.frames), VIMO_RC_OK);  // absolute: the block began at 40
  ASSERT_EQ(twin.render(25), VIMO_RC_OK);
  for (uint64_t k = 0; k < 25; ++k) expected[5 + k] += twin.gains()[k] * add.left[k];

  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  three.frames.frame_size = 30;
  ASSERT_EQ(b.read_output(three.frames), VIMO_RC_OK);
  for (uint64_t k = 0; k < 30; ++k) {
    ASSERT_EQ(three.left[k], expected[k]) << k;
    ASSERT_EQ(three.right[k], -expected[k]) << k;
    ASSERT_EQ(centre[k], 0.0f) << k;
  }
  EXPECT_EQ(b.ramp().current(), 0.3f);
  EXPECT_EQ(b.ramp().steps_left(), 0u);
}

// Long enough for the vector loops and their tails: each special value
// appears at many offsets.
TEST(OutputBuffer, ConversionOfLongBlocksSaturatesEverywhere) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int16_t int16;
    int32_t int24;
  };
  const Case cases[] = {
      {0.5f, 16384, 4194304},     {-1.5f, -32768, -8388608},     {2.0f, 32767, 8388607}, {std::nanf(""), 0, 0},
      {inf, 32767, 8388607},      {-inf, -32768, -8388608},      {0.25f, 8192, 2097152}, {-1.0f / 32768, -1, -256},
      {0.99999f, 32767, 8388524}, {-0.99999f, -32767, -8388524}, {1e-9f, 0, 0},
  };
  constexpr uint32_t kCount = 101;
  std::vector<float> samples(kCount);
  for (uint32_t k = 0; k < kCount; ++k) samples[k] = cases[k % std::size(cases)].in;
  Frames in;
  in.count = kCount;
  in.channels[0] = samples.data();

  for (const uint32_t type : {VIMO_AUDIO_SAMPLE_TYPE_INT16, VIMO_AUDIO_SAMPLE_TYPE_INT32}) {
    OutputBuffer b;
    const uint32_t depth = type == VIMO_AUDIO_SAMPLE_TYPE_INT16 ? 16 : 24;
    ASSERT_EQ(b.configure(3, 0x1, 48000, type, depth), VIMO_RC_OK);  // starts 3 frames into the ring
    ASSERT_EQ(b.write(in), VIMO_RC_OK);
    ASSERT_EQ(b.publish(), VIMO_RC_OK);
    std::vector<int16_t> shorts(kCount + 3);
    std::vector<int32_t> ints(kCount + 3);
    vimo_Frames_void_t out{};
    out.frame_size = kCount + 3;
    out.sample_rate = 48000;
    out.bit_depth = depth;
    out.sample_type = type;
    out.channels[0] = type == VIMO_AUDIO_SAMPLE_TYPE_INT16 ? static_cast<void*>(shorts.data()) : ints.data();
    ASSERT_EQ(b.read_output(out), VIMO_RC_OK);
    for (uint32_t k = 0; k < kCount; ++k) {
      const Case& c = cases[k % std::size(cases)];
      if (type == VIMO_AUDIO_SAMPLE_TYPE_INT16)
        ASSERT_EQ(shorts[3 + k], c.int16) << k;
      else
        ASSERT_EQ(ints[3 + k], c.int24) << k;
    }
  }
}

TEST(OutputBuffer, ChannelsSpreadOverTheIdsKeepTheirOwnSamples) {
  // Ids 1, 4 and 30: each line of the ring belongs to its own id, through
  // writes that wrap and grow the ring, a mix and the conversions out.
  constexpr uint32_t kLayout = (1u << 1) | (1u << 4) | (1u << 30);
  OutputBuffer b;
  ASSERT_EQ(b.configure(4, kLayout, 48000, VIMO_AUDIO_SAMPLE_TYPE_INT32, 16), VIMO_RC_OK);
  std::vector<float> one(6), four(6), thirty(6), ignored(6, 0.5f);
  for (uint32_t k = 0; k < 6; ++k) {
    one[k] = static_cast<float>(k + 1) / 32768.0f;
    four[k] = -static_cast<float>(k + 1) / 32768.0f;
    thirty[k] = static_cast<float>(100 * (k + 1)) / 32768.0f;
  }
  Frames in;
  in.count = 6;
  in.channels[1] = one.data();
  in.channels[4] = four.data();
  in.channels[30] = thirty.data();
  in.channels[2] = ignored.data();  // not in the layout: never read
  ASSERT_EQ(b.write(in), VIMO_RC_OK);
  Frames twice = in;
  twice.count = 2;
  twice.channels[30] = nullptr;  // a channel the frames lack mixes in nothing
  ASSERT_EQ(b.mix_in(b.total() - 2, twice), VIMO_RC_OK);
  ASSERT_EQ(b.publish(), VIMO_RC_OK);
  ASSERT_EQ(b.ready(), 10u);
  std::vector<int32_t> out1(10), out4(10), out30(10);
  vimo_Frames_void_t out{};
  out.frame_size = 10;
  out.sample_rate = 48000;
  out.bit_depth = 16;
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  out.channels[1] = out1.data();
  out.channels[4] = out4.data();
  ASSERT_EQ(b.read_output(out), VIMO_RC_ERROR) << "a channel of the layout missing";
  out.channels[30] = out30.data();
  ASSERT_EQ(b.read_output(out), VIMO_RC_OK);
  const std::vector<int32_t> expect1 = {0, 0, 0, 0, 1, 2, 3, 4, 5 + 1, 6 + 2};
  const std::vector<int32_t> expect4 = {0, 0, 0, 0, -1, -2, -3, -4, -5 - 1, -6 - 2};
  const std::vector<int32_t> expect30 = {0, 0, 0, 0, 100, 200, 300, 400, 500, 600};
  EXPECT_EQ(out1, expect1);
  EXPECT_EQ(out4, expect4);
  EXPECT_EQ(out30, expect30);
}

}  // namespace comp_zu_decoder_output_output_buffer_test
}  // namespace vimo::zu::decoder::v1
