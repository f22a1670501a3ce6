/*
 * Checks the meter's readings against exact constants, levels worked out by hand and figures from
 * another meter. A small wrapper owns an instance and reaches it through the function table.
 * Signals take one of two paths: sample blocks go through `process`, which filters and gates by
 * itself, while ready-made energies go through `push_block`, `add_to_last_block` and `update`,
 * which gives exact control over what each window holds. The coefficient test uses the filter
 * class directly. The getter list that makes the calculator known to the registry is also defined
 * here.
 */
#include "comp/audio/loudness/loudness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "comp/api/registry.h"
#include "comp/audio/loudness/loudness_api.h"

std::span<const vimo::api::Getter> vimo::api::linked_getters() {
  // Static storage keeps the returned span valid after the function returns.
  static constexpr std::array<vimo::api::Getter, 1> kGetters{
      &vimo::api::header_of<&vimo_loudness_v1_api_Calculator_get>};
  return kGetters;
}

namespace comp_audio_loudness_loudness_test {

using vimo::loudness::kUnmeasured;

// A calculator reached through its published table, in owned storage.
class Meter {
 public:
  explicit Meter(uint32_t rate) : api_(vimo_loudness_v1_api_Calculator_get()) {
    const vimo_loudness_v1_parameter_Static_t statics{rate};
    // The buffer must have its final size before construction, since the instance lives inside it
    // and a later resize could move the bytes from under it.
    storage_.resize(api_->header.instance_size(&statics));
    instance_ = api_->header.construct(storage_.data(), &statics);
  }
  // Runs before the members are destroyed, so the storage still exists while the instance is torn
  // down.
  ~Meter() { api_->header.destruct(instance_); }
  // A copy would hold a pointer into the other object's storage and destruct the same instance
  // twice.
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  vimo_ReturnCode_t process(const std::vector<std::vector<float>>& channels, std::size_t offset, uint32_t frames) {
    std::vector<const float*> pointers;
    for (const auto& c : channels) pointers.push_back(c.data() + offset);
    // The record's rate may be 0 because the meter works from the rate given at construction. The
    // caller must keep `offset + frames` within every channel.
    const vimo_loudness_v1_Frames_t record{frames, 0, 32, static_cast<uint32_t>(channels.size()), pointers.data()};
    return api_->process(instance_, &record);
  }
  vimo_loudness_v1_Values_t values() const {
    vimo_loudness_v1_Values_t v{};
    EXPECT_EQ(api_->get_values(instance_, &v), VIMO_RC_OK);
    return v;
  }
  float last_block() const {
    // Starts at -1, which no sum of squares can give, so a result that was not written shows up.
    float e = -1.0f;
    EXPECT_EQ(api_->get_last_block(instance_, &e), VIMO_RC_OK);
    return e;
  }
  // Feeds `blocks` blocks of `energy` the way a caller that weights the
  // signal itself does, with a gating step every fourth block.
  void feed_energy(float energy, int blocks, int block_size = 1024) {
    for (int i = 0; i < blocks; ++i) {
      EXPECT_EQ(api_->push_block(instance_, block_size), VIMO_RC_OK);
      EXPECT_EQ(api_->add_to_last_block(instance_, energy), VIMO_RC_OK);
      // Four blocks match the step `process` uses at 48 kHz: 0.1 s is 4800 frames, and 4800 / 1024
      // truncates to 4. The counter is a member, so the rhythm carries on across successive calls.
      if (++counter_ % 4 == 0) {
        EXPECT_EQ(api_->update(instance_, block_size), VIMO_RC_OK);
      }
    }
  }

  const vimo_loudness_v1_api_Calculator_t* api_;
  void* instance_ = nullptr;

 private:
  std::vector<unsigned char> storage_;
  int counter_ = 0;
};

std::vector<float> sine(std::size_t n, double rate, double frequency, double amplitude) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return out;
}

// Deterministic pink noise (linear congruential source through a pinking
// filter); the same arithmetic as the script that made the reference files.
std::vector<float> pink(std::size_t n) {
  std::vector<float> out(n);
  uint32_t state = 12345;
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which gives the same sequence on every platform.
    // Dividing by 2^32 and rescaling then maps the state to [-1, 1).
    state = state * 1664525u + 1013904223u;
    const double white = state / 4294967296.0 * 2.0 - 1.0;
    b0 = 0.99886 * b0 + white * 0.0555179;
    b1 = 0.99332 * b1 + white * 0.0750759;
    b2 = 0.96900 * b2 + white * 0.1538520;
    b3 = 0.86650 * b3 + white * 0.3104856;
    b4 = 0.55000 * b4 + white * 0.5329522;
    b5 = -0.7616 * b5 - white * 0.0168980;
    // Uses `b6` from the previous sample, as it is updated only on the next line. Swapping the two
    // would change the signal and with it the reference level it is compared to.
    const double p = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
    b6 = white * 0.115926;
    out[i] = static_cast<float>(p * 0.05);
  }
  return out;
}

TEST(LoudnessCalculator, IsFoundInTheRegistryAndStartsUnmeasured) {
  const vimo_api_Descriptor_t* header = nullptr;
  ASSERT_EQ(vimo_api_get(&header, "vimo_loudness", "Calculator", 1, 0, 0, VIMO_API_BETA_RELEASE, nullptr), VIMO_RC_OK);
  // The registry must hand out the header inside the table itself, not a copy.
  EXPECT_EQ(header, &vimo_loudness_v1_api_Calculator_get()->header);

  Meter meter(48000);
  const auto v = meter.values();
  EXPECT_EQ(v.sample_peak, kUnmeasured);
  EXPECT_EQ(v.sample_peak_channel, -1);
  EXPECT_EQ(v.momentary, kUnmeasured);
  EXPECT_EQ(v.short_term, kUnmeasured);
  EXPECT_EQ(v.integrated, kUnmeasured);
  EXPECT_EQ(v.absolute_gated, kUnmeasured);
  // The range is a spread in LU, so it starts at 0 rather than at the unmeasured mark.
  EXPECT_EQ(v.range, 0.0f);
  EXPECT_EQ(vimo_loudness_v1_api_Calculator_get()->header.construct(nullptr, nullptr), nullptr);
}

TEST(LoudnessCalculator, RefusesNullAndEmptyInputWithoutChangingState) {
  Meter meter(48000);
  const auto* api = meter.api_;
  vimo_loudness_v1_Values_t values{};
  const vimo_loudness_v1_Frames_t none{1024, 48000, 32, 1, nullptr};
  // The frames are null-free at the top level here, so the code returned can only come from the
  // missing instance.
  EXPECT_EQ(api->process(nullptr, &none), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->process(meter.instance_, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->process(meter.instance_, &none), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->get_values(meter.instance_, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->get_values(nullptr, &values), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->get_last_block(meter.instance_, nullptr), VIMO_RC_NULLPTR);
  for (auto rc :
       {api->update(nullptr, 0), api->push_block(nullptr, 0), api->add_to_last_block(nullptr, 1.0f),
        api->reset(nullptr), api->set_integration_enabled(nullptr, 0), api->set_weighted_channels(nullptr, 0, 1)}) {
    EXPECT_EQ(rc, VIMO_RC_INVALID_INSTANCE);
  }

  // No frames, a block longer than the momentary window, a missing channel.
  const std::vector<std::vector<float>> audio{std::vector<float>(20000, 0.5f)};
  EXPECT_EQ(meter.process(audio, 0, 0), VIMO_RC_ERROR);
  // The momentary window is 0.4 s, or 19200 frames at 48 kHz, so 19201 is the smallest length
  // refused for being too long.
  EXPECT_EQ(meter.process(audio, 0, 19201), VIMO_RC_ERROR);
  const float* missing[2] = {audio[0].data(), nullptr};
  const vimo_loudness_v1_Frames_t holed{1024, 48000, 32, 2, missing};
  // All channel pointers are checked before any filtering, so the valid first channel does not
  // advance its filter or record a block.
  EXPECT_EQ(api->process(meter.instance_, &holed), VIMO_RC_NULLPTR);
  // No channels: nothing recorded.
  const vimo_loudness_v1_Frames_t empty{1024, 48000, 32, 0, missing};
  // A channel count of 0 returns OK before the other checks and pushes no block.
  EXPECT_EQ(api->process(meter.instance_, &empty), VIMO_RC_OK);
  EXPECT_EQ(meter.last_block(), 0.0f);  // the history was empty
}

TEST(LoudnessCalculator, FullScaleSineReadsMinusThreeOnTheTwentiethBlock) {
  constexpr uint32_t kBlock = 1024;
  const std::vector<std::vector<float>> audio{sine(kBlock * 24, 48000, 997, 1.0), std::vector<float>(kBlock * 24)};
  Meter plain(48000);
  Meter weighted(48000);
  // Channel 5 does not exist and has no effect; channel 0 matches through the second slot, which
  // shows that either slot applies the weight.
  ASSERT_EQ(weighted.api_->set_weighted_channels(weighted.instance_, 5, 0), VIMO_RC_OK);
  for (int call = 1; call <= 24; ++call) {
    ASSERT_EQ(plain.process(audio, (call - 1) * kBlock, kBlock), VIMO_RC_OK);
    ASSERT_EQ(weighted.process(audio, (call - 1) * kBlock, kBlock), VIMO_RC_OK);
    const auto v = plain.values();
    // The window needs 19200 / 1024 = 18 whole blocks, and levels are computed on every fourth
    // call. Calls 4 to 16 have too few blocks, so call 20 is the first to measure.
    if (call < 20) {
      EXPECT_EQ(v.momentary, kUnmeasured) << call;
      continue;
    }
    // A full-scale sine has a mean square of 0.5, or -3.01 dB. The filter's gain near 1 kHz
    // cancels the -0.691 offset, so the reading stays there.
    EXPECT_NEAR(v.momentary, -3.01f, 0.03f) << call;
    EXPECT_EQ(v.sample_peak_channel, 0);
    EXPECT_GT(v.sample_peak, -1.0f);
    EXPECT_NEAR(v.integrated, v.momentary, 0.03f);
    // The second channel is silent, so the weight scales the whole energy by 1.41, about 1.49 dB.
    EXPECT_NEAR(weighted.values().momentary - v.momentary, 10.0f * std::log10(1.41f), 0.01f);
  }
}

TEST(LoudnessCalculator, SilenceStaysUnmeasured) {
  Meter meter(48000);
  const std::vector<std::vector<float>> audio(2, std::vector<float>(1024));
  // Forty blocks reach six measuring steps, from call 20 to call 40, so the unmeasured marks come
  // from zero energy under the silence threshold and not from an unfilled window.
  for (int call = 0; call < 40; ++call) ASSERT_EQ(meter.process(audio, 0, 1024), VIMO_RC_OK);
  const auto v = meter.values();
  EXPECT_EQ(v.momentary, kUnmeasured);
  EXPECT_EQ(v.integrated, kUnmeasured);
  EXPECT_EQ(v.sample_peak, kUnmeasured);
  // A channel takes the peak only by exceeding the running one, which starts at 0, so silence
  // names no channel.
  EXPECT_EQ(v.sample_peak_channel, -1);
}

TEST(LoudnessCalculator, OneLongBlockCarriesTheSameEnergyAsShortBlocks) {
  const std::vector<std::vector<float>> audio{pink(4096), sine(4096, 48000, 3000, 0.3)};
  Meter whole(48000);
  Meter parts(48000);
  ASSERT_EQ(whole.process(audio, 0, 4096), VIMO_RC_OK);
  float sum = 0.0f;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(parts.process(audio, i * 1024, 1024), VIMO_RC_OK);
    sum += parts.last_block();
  }
  // Four means over 1024 frames average to the mean over 4096, provided the filter states carry
  // over between calls. The tolerance covers float rounding of the separate sums.
  EXPECT_NEAR(whole.last_block(), sum / 4.0f, 1e-6f * sum);
}

TEST(LoudnessCalculator, ResetKeepsTheFilterStates) {
  const std::vector<std::vector<float>> audio{pink(2048)};
  Meter kept(48000);
  Meter reset(48000);
  ASSERT_EQ(kept.process(audio, 0, 1024), VIMO_RC_OK);
  ASSERT_EQ(reset.process(audio, 0, 1024), VIMO_RC_OK);
  ASSERT_EQ(reset.api_->reset(reset.instance_), VIMO_RC_OK);
  ASSERT_EQ(kept.process(audio, 1024, 1024), VIMO_RC_OK);
  ASSERT_EQ(reset.process(audio, 1024, 1024), VIMO_RC_OK);
  // Equal only if the second block was filtered from the same state in both meters; cleared
  // filters would start a new transient.
  EXPECT_EQ(kept.last_block(), reset.last_block());
  EXPECT_EQ(reset.values().momentary, kUnmeasured);
}

TEST(LoudnessCalculator, EnergyFeedingAndTheAbsoluteGate) {
  Meter meter(48000);
  EXPECT_EQ(meter.last_block(), 0.0f);
  ASSERT_EQ(meter.api_->push_block(meter.instance_, 1024), VIMO_RC_OK);
  ASSERT_EQ(meter.api_->add_to_last_block(meter.instance_, 0.5f), VIMO_RC_OK);
  EXPECT_EQ(meter.last_block(), 0.5f);

  const float gate = std::pow(10.0f, -7.0f);
  struct Case {
    float energy;
    bool integrated;
  };
  // The gate is inclusive: exactly 10^-7 integrates, and the next float below does not. Both still
  // show a momentary level, since gating affects integration alone.
  for (const Case c : {Case{gate, true}, Case{std::nextafter(gate, 0.0f), false}}) {
    // Blocks of 400 ms: the momentary window is the newest block alone.
    Meter m(48000);
    m.feed_energy(c.energy, 1, 19200);
    ASSERT_EQ(m.api_->update(m.instance_, 19200), VIMO_RC_OK);
    const auto v = m.values();
    EXPECT_NEAR(v.momentary, 10.0f * std::log10(c.energy) - 0.691f, 1e-4f);
    if (c.integrated) {
      EXPECT_NEAR(v.integrated, -70.691f, 1e-4f);
    } else {
      EXPECT_EQ(v.integrated, kUnmeasured);
    }
  }

  // Block size 0 in `update` and `push_block` stands for 1,024 frames.
  Meter by_default(48000);
  Meter explicit_size(48000);
  // More than the 140 blocks that 3 s holds at this size, so both meters must also drop their
  // oldest blocks alike.
  for (int i = 0; i < 150; ++i) {
    const float e = 1e-3f * static_cast<float>(1 + i % 7);
    ASSERT_EQ(by_default.api_->push_block(by_default.instance_, 0), VIMO_RC_OK);
    ASSERT_EQ(by_default.api_->add_to_last_block(by_default.instance_, e), VIMO_RC_OK);
    ASSERT_EQ(explicit_size.api_->push_block(explicit_size.instance_, 1024), VIMO_RC_OK);
    ASSERT_EQ(explicit_size.api_->add_to_last_block(explicit_size.instance_, e), VIMO_RC_OK);
  }
  ASSERT_EQ(by_default.api_->update(by_default.instance_, 0), VIMO_RC_OK);
  ASSERT_EQ(explicit_size.api_->update(explicit_size.instance_, 1024), VIMO_RC_OK);
  const auto a = by_default.values();
  const auto b = explicit_size.values();
  EXPECT_NE(a.momentary, kUnmeasured);
  // The record is seven four-byte fields without padding, so a byte comparison covers every value
  // exactly.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(LoudnessCalculator, RangeFollowsALevelStepAndFreezesWithIntegration) {
  Meter meter(48000);
  meter.feed_energy(1e-2f, 300);
  EXPECT_EQ(meter.values().range, 0.0f);  // one level: no spread
  meter.feed_energy(1e-3f, 600);
  const auto stepped = meter.values();
  // Tenfold less energy is 10 LU down. The tolerance leaves room for the histogram, which resolves
  // levels only to a bin.
  EXPECT_NEAR(stepped.range, 10.0f, 1.0f);

  ASSERT_EQ(meter.api_->set_integration_enabled(meter.instance_, 0), VIMO_RC_OK);
  // This energy is above the absolute gate of 1e-7, so with integration on it would enter the
  // gated history and lower the absolute-gated level. The 600 blocks also flush the 3 s window,
  // leaving both windows at the new level.
  meter.feed_energy(1e-5f, 600);
  const auto frozen = meter.values();
  EXPECT_EQ(frozen.integrated, stepped.integrated);
  EXPECT_EQ(frozen.absolute_gated, stepped.absolute_gated);
  EXPECT_EQ(frozen.range, stepped.range);
  EXPECT_NEAR(frozen.momentary, -50.691f, 1e-3f);
  EXPECT_NEAR(frozen.short_term, -50.691f, 1e-3f);
}

// 100 short-term values, blocks of 400 ms (a short-term window of 7
// blocks): 5 at -20.7 LUFS, then 6 falling from it, then 89 at -30.7. The
// top 5 % ends in the bin of the 5 loud values; the 6th value, one bin lower,
// would end a top 6 %.
TEST(LoudnessCalculator, RangeTakesTheNinetyFifthPercentileBin) {
  Meter meter(48000);
  const float loud = 1e-2f;
  const float quiet = 1e-3f;
  // Values begin once 7 blocks are held, at i = 6, so 106 blocks give 100. Windows ending at i = 6
  // to 10 are all loud, those at 11 to 16 mixed, and those from 17 on all quiet.
  for (int i = 0; i < 106; ++i) {
    ASSERT_EQ(meter.api_->push_block(meter.instance_, 19200), VIMO_RC_OK);
    ASSERT_EQ(meter.api_->add_to_last_block(meter.instance_, i < 11 ? loud : quiet), VIMO_RC_OK);
    ASSERT_EQ(meter.api_->update(meter.instance_, 19200), VIMO_RC_OK);
  }
  // With 400 ms blocks each momentary value is a single block, so the absolute mean is the plain
  // average of 11 loud and 95 quiet energies. That puts the histogram's lower edge near -47.8 LUFS
  // and makes a bin about 0.48 LU wide.
  const double gate = 10.0 * std::log10((11 * 1e-2 + 95 * 1e-3) / 106) - 0.691 - 20.0;
  const double scale = 100.0 / -gate;
  auto bin = [&](double energy) { return std::floor((10.0 * std::log10(energy) - 0.691 - gate) * scale); };
  // Confirms that the sixth loudest value falls in a different bin, 55 against 56; otherwise the
  // test could not tell a top 5 % from a top 6 %.
  ASSERT_EQ(bin((quiet + 6 * loud) / 7), bin(loud) - 1);
  // Bins 56 and 35 lie 21 apart, which gives about 10.04 LU.
  EXPECT_NEAR(meter.values().range, (bin(loud) - bin(quiet)) / scale, 1e-3);
}

TEST(LoudnessCalculator, WeightingAt48kHzUsesThePublishedCoefficients) {
  vimo::loudness::KWeighting k;
  k.set_coefficients(48000);
  // The stage gain is 1.0, so the stored value is the table entry rounded to float and can be
  // compared exactly.
  EXPECT_EQ(k.stage(0).b0, 1.53512485958697f);
  EXPECT_EQ(k.stage(0).a2, 0.73248077421585f);
  EXPECT_EQ(k.stage(1).b1, -2.0f);
  EXPECT_EQ(k.stage(1).a1, -1.99004745483398f);
  // The same values at every other rate: the 44.1 kHz meter filters with
  // the 48 kHz coefficients, as the service's own meter does.
  for (const int rate : {44100, 47999, 96000, 32000}) {
    vimo::loudness::KWeighting other;
    other.set_coefficients(rate);
    EXPECT_EQ(other.sample_rate(), rate);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(other.stage(i).b0, k.stage(i).b0) << rate;
      EXPECT_EQ(other.stage(i).b1, k.stage(i).b1) << rate;
      EXPECT_EQ(other.stage(i).b2, k.stage(i).b2) << rate;
      EXPECT_EQ(other.stage(i).a1, k.stage(i).a1) << rate;
      EXPECT_EQ(other.stage(i).a2, k.stage(i).a2) << rate;
    }
  }
}

// Integrated loudness against the ebur128 filter of Debian's ffmpeg 5/6 on
// the same signals (stereo, 10 s, written as 32-bit float WAV), which
// prints one decimal. Tolerance 0.2 LU: 0.05 for that rounding, the rest for
// windows and steps counted in whole 1,024-frame blocks. Only at 48 kHz:
// that meter designs its filters per rate, this one keeps the 48 kHz ones.
TEST(LoudnessCalculator, IntegratedLoudnessAgreesWithAnIndependentMeter) {
  struct Case {
    const char* signal;
    uint32_t rate;
    float reference;
  };
  const Case cases[] = {
      {"sine", 48000, -20.0f},
      {"pink", 48000, -18.4f},
  };
  for (const Case& c : cases) {
    const std::size_t n = static_cast<std::size_t>(c.rate) * 10;
    // For the sine, amplitude 0.1 gives a mean square of 0.005 per channel; two channels sum to
    // 0.01, or -20 dB, in line with the reference.
    const std::vector<float> mono = std::strcmp(c.signal, "sine") == 0 ? sine(n, c.rate, 1000, 0.1) : pink(n);
    const std::vector<std::vector<float>> audio{mono, mono};
    Meter meter(c.rate);
    // Only whole blocks are fed: 480000 frames make 468, and the last 768 frames are left out.
    for (std::size_t offset = 0; offset + 1024 <= n; offset += 1024) {
      ASSERT_EQ(meter.process(audio, offset, 1024), VIMO_RC_OK);
    }
    EXPECT_NEAR(meter.values().integrated, c.reference, 0.2f) << c.signal << " at " << c.rate;
  }
}

}  // namespace comp_audio_loudness_loudness_test
