/*
 * Exercises the compressor through its published function table, as a client would, and reaches
 * into Processor only to read parameters and the make-up gain. CompressorInstance pairs an
 * instance with the storage under it, and many tests feed it simple blocks whose gain can be
 * worked out by hand. Attack and release of 0 make the envelope equal to the magnitude of the
 * sample, and a make-up of 0 dB makes output over input the bare gain. The last test instead pins
 * the exact output bits of both modes on a longer signal.
 */
#include "comp/audio/compressor/compressor_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vimo::compressor {
namespace comp_audio_compressor_compressor_test {

const vimo_compressor_v1_api_Processor_t& compressor_api() { return *vimo_compressor_v1_api_Processor_get(); }

// One instance in storage of its own.
class CompressorInstance {
 public:
  // A refused set of statics leaves instance_ null; get() shows this, and the destructor copes
  // because destruct accepts null.
  explicit CompressorInstance(vimo_compressor_v1_parameter_Static_t statics) : statics_(statics) {
    // The uint64_t elements provide the alignment, and the division plus 1 rounds up: a size of 0
    // still gives one element, so construct gets real storage even then.
    storage_.resize(compressor_api().header.instance_size(&statics_) / 8 + 1);
    instance_ = compressor_api().header.construct(storage_.data(), &statics_);
  }
  ~CompressorInstance() { compressor_api().header.destruct(instance_); }
  void* get() const { return instance_; }
  Processor& processor() const { return *static_cast<Processor*>(instance_); }

  // Runs the channels through process_in_place.
  vimo_ReturnCode_t run(std::vector<std::vector<float>>& channels, uint32_t frames) const {
    // The table's functions take an array of channel pointers; each channel must hold at least
    // frames samples.
    std::vector<float*> pointers;
    for (auto& c : channels) pointers.push_back(c.data());
    return compressor_api().process_in_place(instance_, pointers.data(), frames);
  }

 private:
  vimo_compressor_v1_parameter_Static_t statics_;
  std::vector<uint64_t> storage_;
  void* instance_ = nullptr;
};

constexpr float kDefaultMakeUp = 1.9952623F;  // 10^(6 x 0.05)

// Same order as the fields of the parameter struct: attack, release, ratio, make-up gain,
// threshold.
vimo_compressor_v1_Parameters_t with(float attack, float release, float ratio, float make_up, float threshold) {
  return {attack, release, ratio, make_up, threshold};
}

TEST(CompressorApi, DescriptorDefaultsAndConstruction) {
  const auto& api = compressor_api();
  EXPECT_STREQ(api.header.library, "vimo_compressor");
  EXPECT_STREQ(api.header.interface, "Processor");
  // Packs version 1.0.2 into 1 x 100 + 0 x 10 + 2.
  EXPECT_EQ(api.header.major * 100 + api.header.minor * 10 + api.header.patch, 102);
  EXPECT_EQ(api.header.beta, VIMO_API_BETA_RELEASE);
  EXPECT_EQ(api.header.next, nullptr);
  vimo_compressor_v1_Parameters_t p{};
  ASSERT_EQ(api.get_default_parameters(&p), VIMO_RC_OK);
  EXPECT_EQ(p.attack, 0.01F);
  EXPECT_EQ(p.release, 0.5F);
  EXPECT_EQ(p.ratio, 50.0F);
  EXPECT_EQ(p.make_up_gain_dB, 6.0F);
  EXPECT_EQ(p.threshold_dB, -6.0F);
  EXPECT_EQ(api.get_default_parameters(nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(api.is_ratio_infinite(64.4F), 0);
  EXPECT_EQ(api.is_ratio_infinite(64.5F), 1);
  EXPECT_EQ(api.header.instance_size(nullptr), 0U);
  const vimo_compressor_v1_parameter_Static_t linked_pair{48000, 2, 32, 0, 1};
  const vimo_compressor_v1_parameter_Static_t eight{48000, 8, 32, 0, 0};
  // The linked pair needs one slot, the unlinked eight need eight: 144 against 1088 bytes after
  // the object.
  EXPECT_LT(api.header.instance_size(&linked_pair), api.header.instance_size(&eight));

  struct Case {
    vimo_compressor_v1_parameter_Static_t statics;
    bool built;
  };
  // In turn: a wrong block size, an unknown mode, a linked layout without channels, which is
  // allowed, and the same layout unlinked, which is not.
  for (const Case& c : {Case{{48000, 2, 16, 0, 1}, false}, Case{{48000, 2, 32, 2, 1}, false},
                        Case{{48000, 0, 32, 0, 1}, true}, Case{{48000, 0, 32, 0, 0}, false}}) {
    CompressorInstance instance(c.statics);
    EXPECT_EQ(instance.get() != nullptr, c.built) << c.statics.block_size << " " << c.statics.mode;
  }
  CompressorInstance fresh({48000, 2, 32, 0, 1});
  ASSERT_NE(fresh.get(), nullptr);
  EXPECT_EQ(fresh.processor().parameters().ratio, 50.0F);
  EXPECT_FLOAT_EQ(fresh.processor().make_up_gain(), kDefaultMakeUp);
  EXPECT_EQ(api.header.construct(nullptr, &linked_pair), nullptr);
}

TEST(CompressorApi, RejectedParametersChangeNothing) {
  CompressorInstance c({48000, 2, 32, 0, 1});
  const auto& api = compressor_api();
  const float nan = std::nanf("");
  // Each set breaks one field and keeps the others valid, so a single check in set_parameters
  // decides.
  for (const auto& p : {with(0.01F, 0.5F, 0.5F, 6, -6), with(-0.1F, 0.5F, 50, 6, -6), with(0.01F, -1, 50, 6, -6),
                        with(0.01F, 0.5F, 50, -1, -6), with(nan, 0.5F, 50, 6, -6), with(0.01F, 0.5F, nan, 6, -6),
                        with(0.01F, 0.5F, 50, 6, nan)}) {
    EXPECT_EQ(api.set_parameters(c.get(), &p), VIMO_RC_ERROR);
    EXPECT_EQ(c.processor().parameters().ratio, 50.0F);
    EXPECT_EQ(c.processor().parameters().threshold_dB, -6.0F);
  }
  // A valid set, so only the null pointers can cause the errors below.
  const auto plain = with(0, 0, 1, 0, 0);
  EXPECT_EQ(api.set_parameters(nullptr, &plain), VIMO_RC_ERROR);
  EXPECT_EQ(api.set_parameters(c.get(), nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(api.reset(nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(api.process_in_place(nullptr, nullptr, 32), VIMO_RC_ERROR);
}

TEST(CompressorApi, GainCurvesInPerSampleMode) {
  const auto& api = compressor_api();
  struct Case {
    vimo_compressor_v1_Parameters_t p;
    float in;
    float want;
  };
  const float t6 = std::pow(10.0F, -0.3F);
  // With T = 0.501 for -6 dB, an input of 1.0 gives v = 1.995: exponent 1 makes the gain 1/v =
  // 0.501, and ratio 2 makes it v^-0.5 = 0.708, the square root of T. For the zero threshold 1/T
  // is infinite, so the power is 0.
  const Case cases[] = {
      {with(0.01F, 0.5F, 50, 6, -6), 0.1F, 0.1F * kDefaultMakeUp},  // quiet: only the make-up gain
      {with(0, 0, 1, 6, -20), 0.9F, 0.9F * kDefaultMakeUp},         // ratio 1: exponent 0
      {with(0, 0, 64.5F, 0, -6), 1.0F, t6},                         // limiting: T / env
      {with(0, 0, 2, 0, -6), 1.0F, std::sqrt(t6)},                  // half the excess
      {with(0, 0, 2, 0, -144), 0.25F, 0.0F},                        // a zero threshold silences
  };
  for (const Case& k : cases) {
    CompressorInstance c({48000, 1, 32, 0, 1});
    ASSERT_EQ(api.set_parameters(c.get(), &k.p), VIMO_RC_OK);
    std::vector<std::vector<float>> x{std::vector<float>(32, k.in)};
    ASSERT_EQ(c.run(x, 32), VIMO_RC_OK);
    // With attack 0 the envelope is |x| from the first frame on.
    const size_t first = k.p.attack == 0.0F ? 0 : 31;
    for (size_t n = first; n < 32; ++n) EXPECT_NEAR(x[0][n], k.want, 1e-6) << k.p.ratio << " " << n;
  }
}

TEST(CompressorApi, FrameCountsAndContinuity) {
  std::vector<float> signal(64);
  for (size_t n = 0; n < signal.size(); ++n) signal[n] = 0.9F * std::sin(0.3F * static_cast<float>(n));
  // One instance takes the 64 frames in one call, the other in two; both must go through the same
  // two blocks.
  CompressorInstance whole({44100, 2, 32, 0, 0});
  CompressorInstance split({44100, 2, 32, 0, 0});
  std::vector<std::vector<float>> a{signal, signal};
  std::vector<std::vector<float>> b{signal, signal};
  // 33 leaves a remainder of 1 over the 32-frame blocks and is refused before the first block
  // runs.
  EXPECT_EQ(whole.run(a, 33), VIMO_RC_ERROR);
  EXPECT_EQ(a[0], signal);  // nothing processed
  EXPECT_EQ(whole.run(a, 0), VIMO_RC_OK);
  EXPECT_EQ(a[0], signal);
  ASSERT_EQ(whole.run(a, 64), VIMO_RC_OK);
  std::vector<std::vector<float>> first{std::vector<float>(signal.begin(), signal.begin() + 32),
                                        std::vector<float>(signal.begin(), signal.begin() + 32)};
  std::vector<std::vector<float>> second{std::vector<float>(signal.begin() + 32, signal.end()),
                                         std::vector<float>(signal.begin() + 32, signal.end())};
  ASSERT_EQ(split.run(first, 32), VIMO_RC_OK);
  ASSERT_EQ(split.run(second, 32), VIMO_RC_OK);
  for (size_t n = 0; n < 32; ++n) {
    // Exact equality, because the envelope is carried over in the instance and a call boundary is
    // no different from a block boundary.
    EXPECT_EQ(a[0][n], first[0][n]) << n;
    EXPECT_EQ(a[1][32 + n], second[1][n]) << n;
  }
  // process with separate buffers gives the same as in place.
  CompressorInstance third({44100, 2, 32, 0, 0});
  std::vector<float> out0(64), out1(64);
  float* outs[] = {out0.data(), out1.data()};
  const float* ins[] = {signal.data(), signal.data()};
  ASSERT_EQ(compressor_api().process(third.get(), outs, ins, 64), VIMO_RC_OK);
  EXPECT_EQ(out0, a[0]);
}

TEST(CompressorApi, LinkedChannelsShareOneGain) {
  const auto p = with(0, 0, 64.5F, 0, -6);
  for (const uint32_t linked : {0U, 1U}) {
    CompressorInstance c({48000, 2, 32, 0, linked});
    ASSERT_EQ(compressor_api().set_parameters(c.get(), &p), VIMO_RC_OK);
    // Linked, both channels follow the louder one at 1.0 and get T/1.0 = 0.501. Unlinked, the 0.1
    // channel stays below T and keeps gain 1.
    std::vector<std::vector<float>> x{std::vector<float>(32, 1.0F), std::vector<float>(32, 0.1F)};
    ASSERT_EQ(c.run(x, 32), VIMO_RC_OK);
    const float quiet_gain = x[1][5] / 0.1F;
    EXPECT_NEAR(quiet_gain, linked != 0 ? std::pow(10.0F, -0.3F) : 1.0F, 1e-6) << linked;
  }
}

TEST(CompressorApi, BlockRampMode) {
  CompressorInstance c({48000, 1, 32, 1, 1});
  const auto limiting = with(0, 0, 64.5F, 0, -6);
  ASSERT_EQ(compressor_api().set_parameters(c.get(), &limiting), VIMO_RC_OK);
  // A rising block peaks at its last frame: the gain ramps from 1 over all
  // 32 frames to the peak's gain.
  std::vector<std::vector<float>> x{std::vector<float>(32)};
  // Runs from 0.6 to 1.0, so the peak index is 31 and there is no second ramp.
  for (size_t n = 0; n < 32; ++n) x[0][n] = 0.6F + 0.4F * static_cast<float>(n) / 31.0F;
  const auto rising = x[0];
  ASSERT_EQ(c.run(x, 32), VIMO_RC_OK);
  const float t = std::pow(10.0F, -0.3F);
  const float gk = t / 1.0F;
  for (size_t n = 0; n < 32; ++n)
    EXPECT_NEAR(x[0][n] / rising[n], 1.0F + (gk - 1.0F) * static_cast<float>(n + 1) / 32.0F, 1e-5) << n;
  // A quiet block ramps back to 1 over 32 frames.
  std::vector<std::vector<float>> quiet{std::vector<float>(32, 0.1F)};
  // Continues the same instance: the ramp starts at gk, where the previous block ended, so these
  // runs cannot be reordered.
  ASSERT_EQ(c.run(quiet, 32), VIMO_RC_OK);
  for (size_t n = 0; n < 32; ++n)
    EXPECT_NEAR(quiet[0][n] / 0.1F, gk + (1.0F - gk) * static_cast<float>(n + 1) / 32.0F, 1e-5) << n;
  // A peak inside the block ramps to it and then on to the gain of the end.
  std::vector<std::vector<float>> peak{std::vector<float>(32, 0.8F)};
  // Frame 9 ends a ramp of 10 steps; the other 22 lead to T/0.8 = 0.626, the gain for the 0.8 at
  // frame 31.
  peak[0][9] = 1.0F;
  ASSERT_EQ(c.run(peak, 32), VIMO_RC_OK);
  EXPECT_NEAR(peak[0][9], gk, 1e-5);
  EXPECT_NEAR(peak[0][31] / 0.8F, t / 0.8F, 1e-5);
  // Reset returns the last gain to 1.
  ASSERT_EQ(compressor_api().reset(c.get()), VIMO_RC_OK);
  std::vector<std::vector<float>> after{std::vector<float>(32, 0.1F)};
  ASSERT_EQ(c.run(after, 32), VIMO_RC_OK);
  // Without the reset the ramp would start at 0.626 and this sample would be about 0.064.
  EXPECT_EQ(after[0][0], 0.1F);
}

// Two equal envelope peaks in one sub-block: the ramp runs to the later one,
// so the earlier peak is only partly compressed.
TEST(CompressorApi, BlockRampEqualPeaksResolveToTheLaterIndex) {
  CompressorInstance c({48000, 1, 32, 1, 1});
  const auto limiting = with(0, 0, 64.5F, 0, -6);
  ASSERT_EQ(compressor_api().set_parameters(c.get(), &limiting), VIMO_RC_OK);
  std::vector<std::vector<float>> x{std::vector<float>(32, 0.1F)};
  x[0][5] = 1.0F;
  x[0][20] = 1.0F;
  ASSERT_EQ(c.run(x, 32), VIMO_RC_OK);
  const float gk = std::pow(10.0F, -0.3F);
  // The ramp to frame 20 has 21 steps and frame 5 has done 6, giving about 0.857; if the first
  // peak decided, it would be 0.501.
  EXPECT_NEAR(x[0][5], 1.0F + (gk - 1.0F) * 6.0F / 21.0F, 1e-5);
  EXPECT_NEAR(x[0][20], gk, 1e-5);
}

}  // namespace comp_audio_compressor_compressor_test
}  // namespace vimo::compressor

namespace vimo::compressor {
namespace comp_audio_compressor_compressor_test {

// FNV-1a over the bits of every output sample.
uint64_t output_hash(const std::vector<std::vector<float>>& channels) {
  uint64_t h = 1469598103934665603ULL;
  for (const auto& c : channels) {
    for (const float v : c) {
      // Hashing the bit pattern tells apart values that compare equal, such as 0.0 and -0.0.
      uint32_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      // Shifts feed the low byte first, so the hash does not depend on the byte order of the
      // machine.
      for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211ULL;
    }
  }
  return h;
}

// The exact output bits of every mode and channel arrangement on a signal
// that rises above and falls below the threshold, run in pieces of
// different lengths: the detector and gain loops may be rearranged for
// speed, never their arithmetic.
TEST(CompressorApi, OutputBitsStayTheSame) {
  struct Case {
    uint32_t mode, linked, channels;
    vimo_compressor_v1_Parameters_t p;
    uint64_t want;
  };
  // The hashes pin the present arithmetic, including rounding; a mismatch says that some bit
  // changed, not where. Three unlinked channels reach both the paired and the single detector
  // pass, and ratio 64.5 the limiting exponent.
  const Case cases[] = {
      {0, 1, 2, with(0.01F, 0.5F, 50, 6, -6), 0x7b7f72c0e24875efULL},
      {0, 0, 2, with(0.01F, 0.5F, 50, 6, -6), 0x275e48ea9fde42b7ULL},
      {1, 1, 2, with(0.01F, 0.5F, 50, 6, -6), 0x70411cabcc0ff322ULL},
      {1, 0, 2, with(0.01F, 0.5F, 50, 6, -6), 0x70a57fd1e3e4d5c0ULL},
      {0, 0, 3, with(0.002F, 0.05F, 4, 3, -12), 0x40914835d7c268a5ULL},
      {1, 0, 3, with(0.002F, 0.05F, 4, 3, -12), 0x299bdb52b0232612ULL},
      {0, 1, 1, with(0, 0.1F, 64.5F, 0, -20), 0x9e04186f63a8210fULL},
      {1, 1, 3, with(0, 0, 2, 1, -3), 0x6e9a40a95671550aULL},
  };
  for (const Case& k : cases) {
    CompressorInstance c({48000, k.channels, 32, k.mode, k.linked});
    ASSERT_EQ(compressor_api().set_parameters(c.get(), &k.p), VIMO_RC_OK);
    std::vector<std::vector<float>> x(k.channels, std::vector<float>(2048));
    for (uint32_t ch = 0; ch < k.channels; ++ch) {
      for (uint32_t n = 0; n < 2048; ++n) {
        // Lies between 0.05 and 1.25, and is shifted by 97 frames per channel so that the channels
        // differ.
        const float swell = 0.05F + 1.2F * std::fabs(std::sin(0.003F * static_cast<float>(n + 97 * ch)));
        x[ch][n] = swell * std::sin(0.07F * static_cast<float>(n) + static_cast<float>(ch));
      }
    }
    std::vector<float*> pointers;
    uint32_t done = 0;
    // Adds up to 2048. The empty piece must change neither samples nor state.
    for (const uint32_t piece : {32U, 96U, 0U, 1024U, 896U}) {
      pointers.clear();
      for (auto& ch : x) pointers.push_back(ch.data() + done);
      ASSERT_EQ(compressor_api().process_in_place(c.get(), pointers.data(), piece), VIMO_RC_OK);
      done += piece;
    }
    ASSERT_EQ(done, 2048U);
    EXPECT_EQ(output_hash(x), k.want) << k.mode << " " << k.linked << " " << k.channels;
  }
}

}  // namespace comp_audio_compressor_compressor_test
}  // namespace vimo::compressor
