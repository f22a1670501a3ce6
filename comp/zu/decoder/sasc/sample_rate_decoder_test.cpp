/*
 * Runs the decoder that make_decoder returns on small pools and checks its output sample by
 * sample. Fixture builds a layer, its configuration and a stream pool; a test then makes the
 * decoder, puts in the low bands and companions of one block, calls execute and reads the result
 * back from the same stream indexes. The decoder is kept across blocks because it carries filter
 * history, while the pool is reset for each new block. For factors 2 and 4 the bands come from the
 * matching Analyzer, so a bit-exact round trip can be demanded. Further tests cover scaling,
 * position records and refused layouts.
 */
#include "comp/zu/decoder/sasc/sample_rate_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vimo::zu::sasc::sample_rate::decoder {
namespace comp_zu_decoder_sasc_sample_rate_decoder_test {

using zu::decoder::AudioStream;

// A multiple of 4, so that the half-rate and quarter-rate bands of a block have whole lengths, 128
// and 64 samples.
constexpr uint32_t kBlock = 256;

// One object group of two objects on streams 0 and 1; companions live on
// streams 2 to 5.
struct Fixture {
  // config and layer hold raw pointers into the vectors of this struct, so these must not grow or
  // go away once the constructor has taken their data(), and a copied Fixture would still point
  // into the original.
  std::vector<vimo_zu_schema_Object_t> objects{2};
  std::vector<vimo_zu_schema_ObjectGroup_t> groups{1};
  vimo_zu_schema_Config_t config{};
  std::vector<vimo::Optional<uint64_t>> list_a;
  std::vector<vimo::Optional<uint64_t>> list_b;
  vimo_zu_schema_pdu_sasc_Header_t layer{};
  StreamPool pool;

  explicit Fixture(uint32_t factor, uint64_t stages, std::vector<std::optional<uint64_t>> a,
                   std::vector<std::optional<uint64_t>> b = {}) {
    objects[0].audio_stream_idx = 0;
    objects[1].audio_stream_idx = 1;
    groups[0].objects = {objects.size(), objects.data()};
    config.header.nr_object_groups = 1;
    config.data.object_groups = {groups.size(), groups.data()};
    // An empty entry becomes a cleared flag with value 0. The entry itself has to stay, since the
    // lists run parallel to the objects.
    const auto fill = [](std::vector<vimo::Optional<uint64_t>>& out, const std::vector<std::optional<uint64_t>>& in) {
      for (const auto& s : in) out.push_back({s ? 1u : 0u, s.value_or(0)});
    };
    fill(list_a, a);
    fill(list_b, b);
    layer.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
    layer.downsample_factor = factor;
    // Both stage entries below are filled in whatever this count is; a test picks the number of
    // stages through `stages` alone.
    layer.upsample_info.count = stages;
    layer.upsample_info.data[0].factor = 2;
    layer.upsample_info.data[0].streams = {list_a.size(), list_a.data()};
    layer.upsample_info.data[1].factor = 4;
    layer.upsample_info.data[1].streams = {list_b.size(), list_b.data()};
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(kBlock);
  }

  std::unique_ptr<Interface> make(uint32_t factor) {
    // The nullopt stands where a layer count would go, which an object group does not have; the
    // last refusal test passes 0 there instead.
    return make_decoder(factor, layer, schema::Composer(&config), std::nullopt, memory::Manager::heap());
  }
  void put(uint64_t index, const std::vector<int32_t>& x, zu::decoder::StreamPosition position) {
    // ASSERT_NE returns from put alone, so after a failed claim the calling test goes on without
    // this stream.
    AudioStream* s = pool.claim(index, x.size(), position, 24, 0, AudioStream::kInt);
    ASSERT_NE(s, nullptr) << index;
    std::copy(x.begin(), x.end(), s->ints());
  }
  // An unused or non-integer stream reads as an empty vector, which a size check in the test then
  // shows.
  std::vector<int32_t> ints(uint64_t index) {
    AudioStream* s = pool.find_used(index);
    if (s == nullptr || s->format != AudioStream::kInt) return {};
    return {s->ints(), s->ints() + s->sample_count};
  }
};

// Repeatable noise from a 32-bit congruential generator, whose wrap-around is well defined for
// unsigned arithmetic. The top 24 bits, 0 to 16777215, are moved down by 8388608, so the samples
// span the signed 24-bit range.
std::vector<int32_t> test_signal(size_t n, uint32_t seed) {
  std::vector<int32_t> x(n);
  uint32_t state = seed;
  for (auto& v : x) {
    state = state * 1664525U + 1013904223U;
    v = static_cast<int32_t>(state >> 8) - (1 << 23);
  }
  return x;
}

// Integer bands from the encoder's analysis come back bit-exact through
// Factor2, 48 samples late; an object without companion gets the
// interpolated low band, its latency grows by 16 half-rate samples.
TEST(SascSampleRateDecoder, Factor2RebuildsTheEncodersIntegerBands) {
  // Object 0 has its high band on stream 2 and object 1 has none, which puts the rebuilding and
  // the interpolating path side by side in one decoder.
  Fixture f(2, 1, {2, std::nullopt});
  auto decoder = f.make(2);
  ASSERT_NE(decoder, nullptr);
  const std::vector<int32_t> x = test_signal(kBlock * 4, 7);
  factor2::Analyzer<int32_t> analyzer;
  ASSERT_EQ(analyzer.initialize(memory::Manager::heap(), 0), VIMO_RC_OK);
  std::vector<int32_t> out;
  for (uint32_t b = 0; b < 4; ++b) {
    // Empties the pool for the next block. The analyzer and the decoder stay outside the loop, as
    // both carry filter history over the block borders.
    f.pool.reset(kBlock);
    std::vector<int32_t> in(x.begin() + b * kBlock, x.begin() + (b + 1) * kBlock);
    std::vector<int32_t> low(kBlock / 2);
    std::vector<int32_t> high(kBlock / 2);
    ASSERT_TRUE(analyzer.process(zu::SampleSpan<int32_t>::of(low.data(), low.size()),
                                 zu::SampleSpan<int32_t>::of(high.data(), high.size()),
                                 zu::SampleSpan<const int32_t>::of(in.data(), in.size())));
    f.put(0, low, {2, 0});
    f.put(2, high, {2, 0});
    // A constant shows the gain of the interpolated path without a reference filter: 1000 in the
    // low band has to settle at 500.
    f.put(1, std::vector<int32_t>(kBlock / 2, 1000), {2, 0});
    ASSERT_EQ(decoder->execute(f.pool), VIMO_RC_OK) << b;
    const AudioStream* s = f.pool.find_used(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->position(), (zu::decoder::StreamPosition{1, 0}));
    // 16 half-rate samples are 32 at the full rate. The 48 zeros checked after the loop also
    // include the analyzer's delay.
    EXPECT_EQ(s->latency, 32u);
    EXPECT_EQ(f.pool.find_used(2), nullptr) << "the companion is released";
    const std::vector<int32_t> y = f.ints(0);
    out.insert(out.end(), y.begin(), y.end());
    const std::vector<int32_t> z = f.ints(1);
    ASSERT_EQ(z.size(), kBlock);
    // The zeros of the first block are as many as the latency. From the second block on the level
    // must hold over the whole block, its first samples included.
    if (b == 0) {
      for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(z[i], 0) << i;
    }
    if (b > 0) {
      for (int32_t v : z) EXPECT_NEAR(v, 500, 1);
    }  // the low band carries twice the level
  }
  ASSERT_EQ(out.size(), x.size());
  for (size_t i = 0; i < 48; ++i) ASSERT_EQ(out[i], 0) << i;
  // Compares 1024 - 48 = 976 samples exactly and across three block borders, so filter state lost
  // between two calls would show.
  for (size_t i = 48; i < out.size(); ++i) ASSERT_EQ(out[i], x[i - 48]) << i;

  // The tail: a flush pushes the held samples out.
  f.pool.reset(kBlock);
  // No stream is put in, so the 32 samples, as many as the latency, come from the decoder's own
  // state.
  ASSERT_EQ(decoder->flush(f.pool), VIMO_RC_OK);
  EXPECT_EQ(f.ints(0).size(), 32u);
}

TEST(SascSampleRateDecoder, Factor4RebuildsTheEncodersIntegerBands) {
  // Object 0 takes its quarter-rate companion from stream 2 through list A and its half-rate one
  // from stream 3 through list B. With the low band that is 64 + 128 + 64 samples, as many as the
  // 256 of the full-rate block.
  Fixture f(4, 2, {2, std::nullopt}, {3, std::nullopt});
  auto decoder = f.make(4);
  ASSERT_NE(decoder, nullptr);
  const std::vector<int32_t> x = test_signal(kBlock * 4, 11);
  factor4::Analyzer<int32_t> analyzer;
  ASSERT_EQ(analyzer.initialize(memory::Manager::heap()), VIMO_RC_OK);
  std::vector<int32_t> out;
  for (uint32_t b = 0; b < 4; ++b) {
    f.pool.reset(kBlock);
    std::vector<int32_t> in(x.begin() + b * kBlock, x.begin() + (b + 1) * kBlock);
    std::vector<int32_t> high1(kBlock / 2);
    std::vector<int32_t> high2(kBlock / 4);
    std::vector<int32_t> low(kBlock / 4);
    ASSERT_TRUE(analyzer.process(zu::SampleSpan<int32_t>::of(high1.data(), high1.size()),
                                 zu::SampleSpan<int32_t>::of(high2.data(), high2.size()),
                                 zu::SampleSpan<int32_t>::of(low.data(), low.size()),
                                 zu::SampleSpan<const int32_t>::of(in.data(), in.size())));
    // The analyzer's first split is the half-rate band, its second the
    // quarter-rate one: they travel as companions B and A.
    f.put(0, low, {4, 0});
    f.put(2, high2, {4, 0});
    f.put(3, high1, {2, 0});
    f.put(1, std::vector<int32_t>(kBlock / 4, -500), {4, 0});
    ASSERT_EQ(decoder->execute(f.pool), VIMO_RC_OK) << b;
    EXPECT_EQ(f.pool.find_used(0)->latency, 96u);
    const std::vector<int32_t> y = f.ints(0);
    out.insert(out.end(), y.begin(), y.end());
    EXPECT_EQ(f.ints(1).size(), kBlock);
  }
  ASSERT_EQ(out.size(), x.size());
  // The delay is found, not assumed: past the analyzer's start-up muting
  // the output is the input that many samples late, bit for bit.
  const size_t from = 600;
  // Inside the loop 600 - delay stays at 201 or more, so the comparison does not start before x.
  // It covers the last 1024 - 600 = 424 samples, far too many noise values for a wrong delay to
  // match by chance.
  size_t delay = 0;
  while (delay < 400 && !std::equal(out.begin() + from, out.end(), x.begin() + (from - delay))) ++delay;
  // A delay of 400 means that the search ran out without a match.
  ASSERT_LT(delay, 400u);
  for (size_t i = 0; i < 96; ++i) ASSERT_EQ(out[i], 0) << i;
  // A half-rate sample lasts two full-rate ones, so the sum is 48 + 2 * 48 = 144. Taking off the
  // latency of 96 leaves the analyzer's 48.
  EXPECT_EQ(delay, 144u) << "48 at the full rate and 48 at the half rate, with the analyzer's 48";

  f.pool.reset(kBlock);
  EXPECT_EQ(decoder->flush(f.pool), VIMO_RC_OK);
}

TEST(SascSampleRateDecoder, Factor2HalvesWithTwoStagesAndRestartsOnAnOffsetJump) {
  // With two stages but no companions the level is halved twice, once by the interpolation at
  // factor 2 and once for the extra stage.
  Fixture f(2, 2, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt});
  auto decoder = f.make(2);
  ASSERT_NE(decoder, nullptr);
  f.put(0, std::vector<int32_t>(kBlock / 2, 4000), {2, 0});
  f.put(1, std::vector<int32_t>(kBlock / 2, 4000), {2, 0});
  ASSERT_EQ(decoder->execute(f.pool), VIMO_RC_OK);
  // The level is read from the second block, as the first one opens with the start-up zeros.
  f.pool.reset(kBlock);
  f.put(0, std::vector<int32_t>(kBlock / 2, 4000), {2, 0});
  f.put(1, std::vector<int32_t>(kBlock / 2, 4000), {2, 0});
  ASSERT_EQ(decoder->execute(f.pool), VIMO_RC_OK);
  for (int32_t v : f.ints(0)) EXPECT_NEAR(v, 1000, 1);  // 4000 / 2, halved
  // An odd offset: the filters start again at phase 1 (one more sample);
  // the start-up muting is not repeated, so the block is not all zero.
  f.pool.reset(kBlock);
  // Only object 0 moves to offset 1 while object 1 stays at 0: the offsets of two objects may
  // differ within one call.
  f.put(0, std::vector<int32_t>(kBlock / 2, 4000), {2, 1});
  f.put(1, std::vector<int32_t>(kBlock / 2, 4000), {2, 0});
  ASSERT_EQ(decoder->execute(f.pool), VIMO_RC_OK);
  const std::vector<int32_t> y = f.ints(0);
  // The extra sample of the restart must not change the block length.
  ASSERT_EQ(y.size(), kBlock);
  EXPECT_EQ(y[0], 0);
  EXPECT_NEAR(y.back(), 1000, 1);
  // An offset of 2 half-rate samples and more is refused.
  f.pool.reset(kBlock);
  f.put(0, std::vector<int32_t>(kBlock / 2, 0), {2, 2});
  EXPECT_EQ(decoder->execute(f.pool), VIMO_RC_ERROR);
}

TEST(SascSampleRateDecoder, CompanionsMustMatchTheLowBand) {
  struct Case {
    zu::decoder::StreamPosition position;
    uint64_t length;
    bool ok;
  };
  // The low band has 128 samples at divisor 2 and offset 0. Each refused row departs from that in
  // one value: the offset, the divisor or the length, which is 127 in the last row.
  const Case cases[] = {
      {{2, 0}, kBlock / 2, true},
      {{2, 1}, kBlock / 2, false},  // another offset
      {{1, 0}, kBlock / 2, false},  // another rate
      {{2, 0}, kBlock / 2 - 1, false},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the streams and the filter state of one case out of the
    // next.
    Fixture f(2, 1, {2, std::nullopt});
    auto decoder = f.make(2);
    ASSERT_NE(decoder, nullptr);
    f.put(0, std::vector<int32_t>(kBlock / 2, 1), {2, 0});
    f.put(1, std::vector<int32_t>(kBlock / 2, 1), {2, 0});
    f.put(2, std::vector<int32_t>(c.length, 1), c.position);
    EXPECT_EQ(decoder->execute(f.pool) == VIMO_RC_OK, c.ok) << c.position.rate_divisor << " " << c.position.offset;
  }
  Fixture f(2, 1, {2, std::nullopt});
  auto decoder = f.make(2);
  f.put(0, std::vector<int32_t>(kBlock / 2, 1), {2, 0});
  EXPECT_EQ(decoder->execute(f.pool), VIMO_RC_ERROR) << "missing companion and missing low band of object 1";
}

TEST(SascSampleRateDecoder, Factor1ScalesByTheStageCount) {
  Fixture f(1, 2, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt});
  auto decoder = f.make(1);
  ASSERT_NE(decoder, nullptr);
  // The two streams are scaled independently at factor 1, so they can differ in length and format:
  // four integers here, two floats below.
  f.put(0, {-5, 5, -1, 7}, {1, 0});
  AudioStream* s = f.pool.claim(1, 2, {1, 0}, 24, 0, AudioStream::kFloat);
  ASSERT_NE(s, nullptr);
  s->floats()[0] = 1.0F;
  s->floats()[1] = -2.0F;
  ASSERT_EQ(decoder->execute(f.pool), VIMO_RC_OK);
  // Two stages divide by 4 and integers round toward zero: -5 / 4 gives -1, -1 / 4 gives 0 and 7 /
  // 4 gives 1. An arithmetic shift would turn the -5 into -2 and the -1 into -1.
  EXPECT_EQ(f.ints(0), (std::vector<int32_t>{-1, 1, 0, 1}));
  // Read through the pointer claimed before the call, since the scaling works in place.
  EXPECT_EQ(s->floats()[0], 0.25F);
  EXPECT_EQ(s->floats()[1], -0.5F);

  // A flush claims the missing streams empty.
  f.pool.reset(kBlock);
  // flush accepts a pool without the layer's streams, while execute refuses the same pool below.
  ASSERT_EQ(decoder->flush(f.pool), VIMO_RC_OK);
  ASSERT_NE(f.pool.find_used(0), nullptr);
  EXPECT_EQ(f.pool.find_used(1)->sample_count, 0u);
  f.pool.reset(kBlock);
  EXPECT_EQ(decoder->execute(f.pool), VIMO_RC_ERROR) << "a stream of the layer is missing";
}

// The rendering step's position records of the layer's streams follow the
// rate they are put back at; a stream without a valid record is refused.
TEST(SascSampleRateDecoder, PositionRecordsAreRescaledByTheFactor) {
  struct Case {
    uint32_t factor;
    int32_t whole;
    int32_t block_length;
  } cases[] = {{1, 5, 512}, {2, 10, 1024}, {4, 20, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    // Factor 4 needs two stages. The lists put the companions of both objects on streams 2 to 5,
    // hence the six records of the table.
    Fixture f(c.factor, c.factor == 4 ? 2 : 1, {2, 3}, {4, 5});
    auto decoder = f.make(c.factor);
    ASSERT_NE(decoder, nullptr);
    std::vector<Ratio> table(6);
    // The records start alike, with whole 5 and block_length 512, so a record that was scaled
    // stands out.
    for (Ratio& r : table) r = Ratio{0, 0, 5, 512, 1, 0, 0, 1};
    ASSERT_EQ(decoder->rescale_positions(table), VIMO_RC_OK);
    for (uint64_t s = 0; s < 2; ++s) {
      EXPECT_EQ(table[s].whole, c.whole) << s;
      EXPECT_EQ(table[s].block_length, c.block_length) << s;
    }
    EXPECT_EQ(table[2].whole, 5) << "companions keep their records";
    // The second stream is the one made invalid, so a call that scaled while it checked would
    // already have changed record 0.
    table[1].valid = 0;
    EXPECT_EQ(decoder->rescale_positions(table), VIMO_RC_ERROR);
    EXPECT_EQ(table[0].whole, c.whole) << "nothing scaled by a refused call";
    // A table of one record ends before stream 1 of the layer and is refused as well.
    EXPECT_EQ(decoder->rescale_positions(std::span<Ratio>(table.data(), 1)), VIMO_RC_ERROR);
  }
}

TEST(SascSampleRateDecoder, MakeDecoderRefusals) {
  struct Case {
    uint32_t factor;
    uint32_t divisor;
    uint64_t stages;
    uint32_t code_a;
    uint64_t list_length;
    bool made;
  };
  // Each refused row differs from an accepted one in a single value, so a wrong result points at
  // the check for that value.
  const Case cases[] = {
      {2, 2, 1, 2, 2, true},  {3, 2, 1, 2, 2, false},  // factor 3
      {2, 3, 1, 2, 2, false},                          // odd divisor
      {2, 2, 3, 2, 2, false},                          // three stages
      {2, 2, 1, 4, 2, false},                          // table A of another code
      {2, 2, 1, 2, 1, false},                          // a list shorter than the walk
      {4, 4, 2, 2, 2, true},  {4, 4, 1, 2, 2, false},  // factor 4 needs two stages
      {4, 2, 2, 2, 2, false},                          // and a divisor of 4
      {1, 1, 1, 2, 2, true},  {1, 1, 0, 2, 2, false},
  };
  for (const Case& c : cases) {
    // The divisor goes into the layer, while the factor is given to make_decoder only; the two
    // have to agree.
    Fixture f(c.divisor, c.stages, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt});
    f.layer.upsample_info.data[0].factor = c.code_a;
    // Only the count shrinks; a length of 1 leaves the second object of the walk without an entry.
    f.layer.upsample_info.data[0].streams.count = c.list_length;
    EXPECT_EQ(f.make(c.factor) != nullptr, c.made) << c.factor << " " << c.divisor << " " << c.stages;
  }
  Fixture f(2, 1, {std::nullopt, std::nullopt});
  EXPECT_EQ(make_decoder(2, f.layer, schema::Composer(&f.config), 0u, memory::Manager::heap()), nullptr)
      << "a layer count for an object group";
}

}  // namespace comp_zu_decoder_sasc_sample_rate_decoder_test
}  // namespace vimo::zu::sasc::sample_rate::decoder
