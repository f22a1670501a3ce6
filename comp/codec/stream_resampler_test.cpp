/*
 * Tests rate conversion from its parts up to the whole stream: taps and branches, the frame FIFO,
 * Down and Up on single codec units, then resamplers obtained from create(). Filter output is
 * compared with a convolution computed in double, while re-encoded output is judged by giving it
 * to the detector or the unit decoder, which must still recognise units. The helpers build carrier
 * PCM and Views that merely point into the tests' vectors, so a vector must keep its storage while
 * a View on it is in use. Calls on one object follow stream order, because filter history and FIFO
 * contents carry over from call to call.
 */
#include "comp/codec/stream_resampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "comp/codec/api/encoder_api.h"
#include "comp/codec/format_detector.h"
#include "comp/codec/layouts.h"
#include "comp/codec/unit_decoder.h"
#include "comp/codec/unit_encoder.h"

namespace vimo::codec::v3::stream::resampler {
namespace comp_codec_stream_resampler_test {

TEST(ResamplerFilter, TapsAndBranchesSumToTheirGains) {
  const auto& h = filter_taps();
  EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 0.98603, 1e-5);
  double even = 0, odd = 0;
  // Even and odd taps are the two polyphase branches. Each must carry half of the total gain: when
  // doubling, one output sample meets just one branch, so unequal sums would put a ripple on
  // alternate samples of a constant signal.
  for (uint32_t m = 0; m < 26; ++m) (m % 2 == 0 ? even : odd) += h[m];
  EXPECT_NEAR(even, 0.493, 1e-3);
  EXPECT_NEAR(odd, 0.493, 1e-3);
  // The 13 distinct taps, value by value, and the symmetry.
  const float half[13] = {-0.00914958026f, -0.0107425014f, 0.0199617296f, 0.00911884569f,  -0.0160536394f,
                          -0.0267183613f,  0.0154981352f,  0.0478715375f, -0.00221591769f, -0.0843838826f,
                          -0.0397066884f,  0.182912245f,   0.406624138f};
  // Symmetry pairs tap m with tap 25 - m, which has the other parity, so one branch is the other
  // one reversed. The comparison is exact because a tap that is off by one float step changes the
  // output.
  for (uint32_t m = 0; m < 13; ++m) {
    EXPECT_EQ(h[m], half[m]) << m;
    EXPECT_EQ(h[25 - m], half[m]) << m;
  }
}

// Builds a View on `count` frames from `offset` in buffers indexed by channel id. Nothing is
// copied and no range is checked: offset + count must fit in each masked buffer. Channels outside
// the mask keep null pointers.
View view_of(std::vector<std::vector<int32_t>>& buffers, uint32_t mask, uint64_t offset, uint64_t count,
             uint32_t rate) {
  View v{count, rate, {}};
  for (uint32_t c = 0; c < 31; ++c)
    if ((mask >> c) & 1u) v.channels[c] = buffers[c].data() + offset;
  return v;
}

// Both branches of a channel against the 26-tap convolution in double, over
// calls of several sizes (the history carries across calls and through the
// delay line's wrap).
TEST(ResamplerFilter, BranchesMatchADirectConvolution) {
  std::mt19937 rng(171);
  const uint64_t total = 3000;
  std::vector<std::vector<int32_t>> x(31, std::vector<int32_t>(total));
  // The cast comes before the subtraction, which would otherwise run in unsigned arithmetic.
  // Samples lie between -8000000 and 8000000, inside the 24-bit limit of 8388607.
  for (auto& s : x[2]) s = static_cast<int32_t>(rng() % 16000001) - 8000000;
  const auto& h = filter_taps();
  {
    transcoder::Down down;
    ASSERT_EQ(down.initialize(4, 96000, 3, std::nullopt, false), VIMO_RC_OK);
    std::vector<std::vector<int32_t>> y(31, std::vector<int32_t>(total / 2));
    uint64_t at = 0;
    // The sizes add up to 3000 and are all even, so at / 2 is exact. The call with 2 samples
    // yields one output frame, which rests almost wholly on history; the long ones give each
    // branch more samples than its delay line holds.
    for (uint64_t n : {500u, 2u, 1000u, 1498u}) {
      const View in = view_of(x, 4, at, n, 96000);
      View out = view_of(y, 4, at / 2, n / 2, 48000);
      ASSERT_EQ(down.decimate(in, out, 4), VIMO_RC_OK);
      at += n;
    }
    for (uint64_t n = 0; n < total / 2; ++n) {
      double expected = 0;
      for (int m = 0; m < 26; ++m) {
        // Output 0 sees just x[0] at tap 24 and x[1] at tap 25; from output 12 on, all 26 taps
        // meet real input. The last output, 1499, ends at sample 2999, so no input is left over.
        const int64_t i = 2 * static_cast<int64_t>(n) - 24 + m;
        if (i >= 0) expected += static_cast<double>(h[m]) * x[2][i];
      }
      // The branches sum in float32, whose steps are already 0.5 to 1 at several million, so the
      // rounding of 13 products and sums per branch needs some slack against the double result.
      ASSERT_NEAR(y[2][n], expected, 4.0) << n;
    }
  }
  {
    transcoder::Up up;
    ASSERT_EQ(up.initialize(4, 48000, 3, std::nullopt, true), VIMO_RC_OK);
    std::vector<std::vector<int32_t>> y(31, std::vector<int32_t>(2 * total));
    uint64_t at = 0;
    // Odd counts are fine here, since one input sample gives two output samples whatever the call
    // size; that is why the output offset is 2 * at.
    for (uint64_t n : {700u, 1u, 2299u}) {
      const View in = view_of(x, 4, at, n, 48000);
      View out = view_of(y, 4, 2 * at, 2 * n, 96000);
      ASSERT_EQ(up.interpolate(in, out, 4), VIMO_RC_OK);
      at += n;
    }
    // The input with a zero after every sample, filtered with gain 2.
    for (uint64_t j = 0; j < 2 * total; ++j) {
      double expected = 0;
      for (int m = 0; m < 26; ++m) {
        // For j = 0 only tap 25 meets x[0]; for j = 1 tap 24 does. Even outputs thus use the odd
        // taps and odd outputs the even taps, and the gain of 2 brings either branch from about
        // 0.493 back to 0.986.
        const int64_t i = static_cast<int64_t>(j) - 25 + m;
        if (i >= 0 && i % 2 == 0) expected += 2.0 * h[m] * x[2][i / 2];
      }
      ASSERT_NEAR(y[2][j], expected, 4.0) << j;
    }
  }
  // A constant settles at about 0.986 of its value.
  std::vector<std::vector<int32_t>> c(31, std::vector<int32_t>(200, 1000000));
  std::vector<std::vector<int32_t>> y(31, std::vector<int32_t>(100));
  transcoder::Down down;
  ASSERT_EQ(down.initialize(4, 96000, 3, std::nullopt, false), VIMO_RC_OK);
  View out = view_of(y, 4, 0, 100, 48000);
  ASSERT_EQ(down.decimate(view_of(c, 4, 0, 200, 96000), out, 4), VIMO_RC_OK);
  // Output 99 covers inputs 174 to 199, all inside the constant, so the zero history no longer
  // plays a part: 1000000 x 0.98603 = 986030.
  EXPECT_NEAR(y[2][99], 986030, 2);
  // Values beyond int32 saturate instead of wrapping: full-scale input with
  // the signs of branch A's taps drives its sum (gain 2) to about 1.7 x
  // full scale.
  std::vector<std::vector<int32_t>> big(31, std::vector<int32_t>(40, 0));
  for (int k = 0; k < 13; ++k) big[2][8 + k] = h[2 * k + 1] >= 0 ? INT32_MAX : -INT32_MAX;
  transcoder::Up up;
  ASSERT_EQ(up.initialize(4, 48000, 3, std::nullopt, true), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> z(31, std::vector<int32_t>(80));
  View zout = view_of(z, 4, 0, 80, 96000);
  ASSERT_EQ(up.interpolate(view_of(big, 4, 0, 40, 48000), zout, 4), VIMO_RC_OK);
  // Output 40 takes tap 2k + 1 with input 8 + k, exactly the samples set above, so every product
  // is positive. The magnitudes of the odd taps sum to about 0.87, doubled to 1.74.
  EXPECT_EQ(z[2][40], INT32_MAX);
}

TEST(ResamplerFifo, WrapsAndRefusesOverAndUnderflow) {
  Fifo fifo;
  ASSERT_FALSE(fifo.reset(1, 4, 48000, 5));
  // Two frames of silence leave room for three more, so the first write below fills the FIFO
  // exactly and the second must be refused.
  ASSERT_TRUE(fifo.reset(1, 5, 48000, 2));
  EXPECT_EQ(fifo.stored(), 2U);
  std::vector<std::vector<int32_t>> a(31, std::vector<int32_t>(8));
  for (int i = 0; i < 8; ++i) a[0][i] = i + 1;
  View three = view_of(a, 1, 0, 3, 48000);
  ASSERT_TRUE(fifo.write(three));
  EXPECT_FALSE(fifo.write(three)) << "over capacity";
  std::vector<std::vector<int32_t>> b(31, std::vector<int32_t>(8));
  View four = view_of(b, 1, 0, 4, 48000);
  // Reads 0, 0, 1, 2 in order: the initial silence comes first, and the refused write has left no
  // trace. One frame, the 3, stays behind.
  ASSERT_TRUE(fifo.read(four));
  EXPECT_EQ(b[0][0], 0);
  EXPECT_EQ(b[0][2], 1);
  EXPECT_EQ(b[0][3], 2);
  ASSERT_TRUE(fifo.write(three));  // wraps at the end of the buffer
  View two = view_of(b, 1, 0, 2, 48000);
  // Four frames are stored now (3, then 1, 2, 3). peek_last takes the newest two, not the oldest,
  // and consumes nothing, so the read of six fails against a fill of four.
  ASSERT_TRUE(fifo.peek_last(two));
  EXPECT_EQ(b[0][0], 2);
  EXPECT_EQ(b[0][1], 3);
  View six = view_of(b, 1, 0, 6, 48000);
  EXPECT_FALSE(fifo.read(six)) << "underflow";
  View missing{1, 48000, {}};
  EXPECT_FALSE(fifo.write(missing)) << "a channel without a buffer";
}

constexpr uint32_t kStereo = 3;
constexpr uint32_t kCentre = 4;

// Carrier PCM of a stereo tone in units of `unit` samples at `rate`.
std::vector<int32_t> codec_stream(uint32_t rate, uint32_t unit, uint32_t units) {
  unit::encoder::Parameters p;
  p.statics.sample_rate = rate;
  p.statics.original_layout = kStereo;
  p.statics.block_size = unit;
  p.statics.quality = VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM;
  unit::encoder::Encoder encoder(p);
  EXPECT_TRUE(encoder.ok());
  std::vector<int32_t> out(static_cast<size_t>(unit) * units);
  std::vector<int32_t> l(unit), r(unit);
  for (uint32_t u = 0; u < units; ++u) {
    for (uint32_t i = 0; i < unit; ++i) {
      // Time counts from the start of the stream, not of the unit, so the tones have no jump at
      // unit borders. Dividing by the rate keeps their pitch the same at 48000 and 96000.
      const double t = static_cast<double>(u * unit + i);
      l[i] = static_cast<int32_t>(2000000 * std::sin(t * 2000.0 / rate));
      r[i] = static_cast<int32_t>(2000000 * std::sin(t * 3000.0 / rate));
    }
    vimo_Frames_const_int32_t mix{unit, rate, 24, 2, {}};
    mix.channels[0] = l.data();
    mix.channels[1] = r.data();
    vimo_Frames_void_t carrier{unit, rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    carrier.channels[2] = out.data() + static_cast<size_t>(u) * unit;
    EXPECT_EQ(encoder.encode(&carrier, &mix), VIMO_RC_OK);
  }
  return out;
}

// Whether a detector finds codec units in the stream (state 1).
bool detects_codec(const std::vector<int32_t>& samples, uint32_t rate) {
  const format::Parameters p{8, rate, 32, 0, 1, 0, 0};
  // The detector lives in memory owned by the caller. Whole uint64_t words give it 8-byte
  // alignment, and the extra word covers the division's remainder: 100 bytes would need 12.5 words
  // and get 13.
  std::vector<uint64_t> memory(format::Detector::instance_size(p) / 8 + 1);
  format::Detector* d = format::Detector::create(memory.data(), memory.size() * 8, p);
  EXPECT_NE(d, nullptr);
  bool found = false;
  // The lambda captures nothing, so the result travels through the user pointer. The flag is never
  // cleared: one codec segment anywhere is enough.
  d->set_segment_callback(&found, [](void* user, const format::Segment* s) {
    if (s->state == 1) *static_cast<bool*>(user) = true;
  });
  // A tail shorter than 32 samples is not fed to the detector.
  for (size_t at = 0; at + 32 <= samples.size(); at += 32) {
    vimo_Frames_const_int32_t f{32, rate, 24, 1, {}};
    f.channels[2] = samples.data() + at;
    EXPECT_EQ(d->process(f, kCentre), VIMO_RC_OK);
  }
  // Ends the detector by hand, as the vector frees only raw words and knows nothing of the object
  // in them.
  d->~Detector();
  return found;
}

// Two units of 1000 frames at 96000 become one unit of 1000 at 48000, so the first call can only
// hold its unit back. The 512 frames of initial silence supply its 500 output frames and leave 12
// for the second call; 12 + 1000 - 500 then leaves 512 stored.
TEST(ResamplerDown, PairsOfUnitsComeOutOneUnitLater) {
  const std::vector<int32_t> stream = codec_stream(96000, 1000, 2);
  transcoder::Down down;
  ASSERT_EQ(down.initialize(kCentre, 96000, VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM, 2, true), VIMO_RC_OK);
  EXPECT_EQ(down.latency(), 512U);
  std::vector<std::vector<int32_t>> in(31), out(31, std::vector<int32_t>(1000));
  in[2] = stream;
  View first_out = view_of(out, kCentre, 0, 500, 48000);
  ASSERT_EQ(down.process(view_of(in, kCentre, 0, 1000, 96000), first_out, true), VIMO_RC_OK);
  for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(out[2][i], 0) << i;
  View second_out = view_of(out, kCentre, 500, 500, 48000);
  ASSERT_EQ(down.process(view_of(in, kCentre, 1000, 1000, 96000), second_out, true), VIMO_RC_OK);
  for (uint32_t i = 500; i < 512; ++i) ASSERT_EQ(out[2][i], 0) << i;
  bool sound = false;
  for (uint32_t i = 512; i < 1000; ++i) sound = sound || out[2][i] != 0;
  EXPECT_TRUE(sound) << "488 frames of the transcoded unit";
  EXPECT_EQ(down.output_stored(), 512U);
  EXPECT_EQ(down.original_layout(), kStereo);
  // Two codec segments of different lengths cannot pair.
  transcoder::Down uneven;
  // The first call still succeeds, as a single segment just waits for its partner; the mismatch of
  // 1000 and 800 shows when the second arrives.
  ASSERT_EQ(uneven.initialize(kCentre, 96000, VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM, 2, true), VIMO_RC_OK);
  View o1 = view_of(out, kCentre, 0, 500, 48000);
  ASSERT_EQ(uneven.process(view_of(in, kCentre, 0, 1000, 96000), o1, true), VIMO_RC_OK);
  View o2 = view_of(out, kCentre, 0, 400, 48000);
  EXPECT_NE(uneven.process(view_of(in, kCentre, 1000, 800, 96000), o2, true), VIMO_RC_OK);
}

// A unit whose original layout the carrier cannot keep at the output rate
// (the lowest qualities always take the canonical form) is folded into that
// form before it is encoded again.
TEST(ResamplerUp, UnitsAreRemixedIntoTheCanonicalLayout) {
  constexpr uint32_t kUnit = 512;
  // The first original layout with another canonical form that the unit
  // encoder takes.
  uint32_t original = 0;
  uint32_t carrier = 0;
  uint32_t canonical = 0;
  std::unique_ptr<unit::encoder::Encoder> made;
  for (uint32_t layout : {55u, 71u, 1587u, 6148u, 30263u, 32311u, 30271u, 30647u}) {
    if (!carrier_layout_of(&carrier, layout) || !canonical_original_layout(&canonical, layout) || canonical == layout)
      continue;
    unit::encoder::Parameters p;
    p.statics.sample_rate = 48000;
    p.statics.original_layout = layout;
    p.statics.block_size = kUnit;
    p.statics.quality = VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM;
    made = std::make_unique<unit::encoder::Encoder>(p);
    if (made->ok()) {
      original = layout;
      break;
    }
  }
  // Stops here if no candidate fitted, as `made` would then be empty or hold an encoder that is
  // not ok.
  ASSERT_NE(original, 0u);
  const uint32_t kOriginal = original;
  unit::encoder::Encoder& encoder = *made;
  // Every channel sounds.
  std::vector<std::vector<int32_t>> mix(31, std::vector<int32_t>(kUnit, 0));
  for (uint32_t c = 0; c < 31; ++c)
    for (uint32_t i = 0; i < kUnit; ++i) mix[c][i] = static_cast<int32_t>(2000000 * std::sin(i * 0.01 * (c + 1)));
  std::vector<std::vector<int32_t>> in(31, std::vector<int32_t>(2 * kUnit, 0));
  for (uint32_t u = 0; u < 2; ++u) {
    vimo_Frames_const_int32_t m{kUnit, 48000, 24, static_cast<uint32_t>(std::popcount(kOriginal)), {}};
    for (uint32_t c = 0; c < 31; ++c)
      if ((kOriginal >> c) & 1u) m.channels[c] = mix[c].data();
    vimo_Frames_void_t f{kUnit, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t c = 0; c < 31; ++c)
      if ((carrier >> c) & 1u) f.channels[c] = in[c].data() + u * kUnit;
    ASSERT_EQ(encoder.encode(&f, &m), VIMO_RC_OK);
  }
  transcoder::Up up;
  ASSERT_EQ(up.initialize(carrier, 48000, VIMO_CODEC_ENCODER_V3_QUALITY_LOW, 1, true), VIMO_RC_OK);
  // Doubling turns a 512-frame unit into 1024 frames, sent as two units of 512. The decoder
  // therefore keeps the input's unit size but runs at 96000, and each output is decoded in halves.
  unit::decoder::Decoder decoder({carrier, kUnit, 96000});
  ASSERT_TRUE(decoder.constructed());
  double front = 0.0;
  for (uint32_t u = 0; u < 2; ++u) {
    std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(2 * kUnit, 0));
    View o = view_of(out, carrier, 0, 2 * kUnit, 96000);
    ASSERT_EQ(up.process(view_of(in, carrier, u * kUnit, kUnit, 48000), o, true), VIMO_RC_OK) << u;
    // Reports the layout found in the input units, although the output units carry the canonical
    // one.
    EXPECT_EQ(up.original_layout(), kOriginal);
    for (uint32_t half = 0; half < 2; ++half) {
      vimo_Frames_const_int32_t c{kUnit, 96000, 24, 0, {}};
      for (uint32_t ch = 0; ch < 31; ++ch)
        if ((carrier >> ch) & 1u) c.channels[ch] = out[ch].data() + half * kUnit;
      std::vector<std::vector<int32_t>> restored(31, std::vector<int32_t>(kUnit, 0));
      vimo_Frames_void_t r{kUnit, 96000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      // All channels get a buffer because the layout is known only once decode has returned it.
      for (uint32_t ch = 0; ch < 31; ++ch) r.channels[ch] = restored[ch].data();
      uint32_t layout = 0;
      ASSERT_EQ(decoder.decode(&c, &r, &layout), VIMO_RC_OK);
      EXPECT_EQ(layout, canonical) << "the re-encoded units carry the canonical layout";
      // Squares cannot cancel, so a sum above zero proves that channel 0 carries sound after the
      // fold.
      for (int32_t v : restored[0]) front += static_cast<double>(v) * v;
    }
  }
  EXPECT_GT(front, 0.0);
}

struct Resampled {
  std::vector<int32_t> output;
  uint32_t latency = 0;
  bool transcoding = false;
  uint32_t original = 0;
};

Resampled resample(const std::vector<int32_t>& stream, uint32_t in_rate, uint32_t out_rate, uint32_t block) {
  Parameters p{kCentre, in_rate, out_rate, VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM, {1, 2}};
  std::unique_ptr<Interface> r;
  EXPECT_EQ(create(r, p), VIMO_RC_OK);
  Resampled run;
  if (!r) return run;
  run.latency = r->latency();
  const uint64_t out_block = out_rate > in_rate ? 2 * block : block / 2;
  std::vector<std::vector<int32_t>> in(31), out(31, std::vector<int32_t>(out_block));
  in[2] = stream;
  // Feeds whole blocks only: 6000 samples in blocks of 512 make 11 calls, and the last 368 samples
  // are dropped.
  for (uint64_t at = 0; at + block <= stream.size(); at += block) {
    View o = view_of(out, kCentre, 0, out_block, out_rate);
    EXPECT_EQ(r->process(view_of(in, kCentre, at, block, in_rate), o), VIMO_RC_OK) << at;
    run.output.insert(run.output.end(), out[2].begin(), out[2].end());
  }
  // Read after the last block because is_transcoding() also depends on codec_present_, and the
  // original layout on the units met so far.
  run.transcoding = r->is_transcoding();
  run.original = r->original_layout();
  return run;
}

TEST(StreamResampler, HalvedAndDoubledStreamsStillCarryUnits) {
  // Blocks of 512 do not line up with units of 1000, so units straddle calls and have to be
  // gathered inside the resampler. Of the 2816 output frames, the first 1024 are the latency,
  // checked below as silence.
  const Resampled half = resample(codec_stream(96000, 1000, 6), 96000, 48000, 512);
  EXPECT_EQ(half.latency, 1024U);
  EXPECT_TRUE(half.transcoding);
  EXPECT_EQ(half.original, kStereo);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(half.output[i], 0) << i;
  EXPECT_TRUE(detects_codec(half.output, 48000));

  const Resampled twice = resample(codec_stream(48000, 1000, 3), 48000, 96000, 500);
  EXPECT_EQ(twice.latency, 2048U);
  EXPECT_TRUE(twice.transcoding);
  EXPECT_TRUE(detects_codec(twice.output, 96000));
}

TEST(StreamResampler, PlainPathsAndRefusals) {
  Parameters p{kCentre, 48000, 48000, 3, {0, 0}};
  EXPECT_EQ(check_parameters(p), VIMO_RC_OK);
  p.output_sample_rate = 32000;
  EXPECT_EQ(check_parameters(p), VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE);
  std::unique_ptr<Interface> r;
  EXPECT_EQ(create(r, p), VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE);
  EXPECT_FALSE(r);
  // 44101 / 2 is 22050 in integer division, so an odd input rate passes as a halving.
  EXPECT_EQ(check_parameters({kCentre, 44101, 22050, 3, {0, 0}}), VIMO_RC_OK);

  // Equal rates: a copy, codec bits and all.
  const std::vector<int32_t> stream = codec_stream(48000, 256, 2);
  ASSERT_EQ(create(r, {kCentre, 48000, 48000, 3, {0, 0}}), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> in(31), out(31, std::vector<int32_t>(512));
  in[2] = stream;
  View o = view_of(out, kCentre, 0, 512, 48000);
  ASSERT_EQ(r->process(view_of(in, kCentre, 0, 512, 48000), o), VIMO_RC_OK);
  EXPECT_EQ(out[2], stream);
  EXPECT_EQ(r->latency(), 0U);
  EXPECT_EQ(r->original_layout(), 0U);

  // A layout outside the codec's carriers only filters.
  ASSERT_EQ(create(r, {7, 96000, 48000, 3, {0, 0}}), VIMO_RC_OK);
  EXPECT_EQ(r->latency(), 0U);
  // With no unit seen, the transcoder falls back to the carrier layout, unlike the equal-rate case
  // above, which reports 0.
  EXPECT_EQ(r->original_layout(), 7U);
  EXPECT_FALSE(r->is_transcoding());

  // Halving with transcoding: an odd count, or an output count that is not
  // half, is refused; an output without a carrier channel as well.
  ASSERT_EQ(create(r, {kCentre, 96000, 48000, 3, {0, 0}}), VIMO_RC_OK);
  View odd_out = view_of(out, kCentre, 0, 50, 48000);
  // 101 / 2 is also 50 in integer division, so comparing the counts alone would let this through;
  // the odd input count must be refused by itself.
  EXPECT_EQ(r->process(view_of(in, kCentre, 0, 101, 96000), odd_out), VIMO_RC_ERROR);
  View wrong = view_of(out, kCentre, 0, 51, 48000);
  EXPECT_EQ(r->process(view_of(in, kCentre, 0, 100, 96000), wrong), VIMO_RC_ERROR);
  View none{50, 48000, {}};
  EXPECT_EQ(r->process(view_of(in, kCentre, 0, 100, 96000), none), VIMO_RC_ERROR);
  View empty_out{0, 48000, {}};
  View empty_in{0, 96000, {}};
  // Channel pointers are set even for zero frames, so the count is all that differs from a normal
  // call.
  empty_out.channels[2] = out[2].data();
  empty_in.channels[2] = in[2].data();
  EXPECT_EQ(r->process(empty_in, empty_out), VIMO_RC_OK);
}

}  // namespace comp_codec_stream_resampler_test
}  // namespace vimo::codec::v3::stream::resampler
