#include "service/sources/media/lds_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace service_sources_media_lds_meter_test {

constexpr int kBlock = 1024;

// Feeds `blocks` blocks of `channels` channels made by `sample(channel, n)`.
template <typename Sample>
int feed(lds_meter& meter, int channels, int blocks, Sample sample, std::int64_t& position) {
  std::vector<std::vector<float>> data(static_cast<std::size_t>(channels), std::vector<float>(kBlock));
  std::vector<const float*> pointers;
  for (const auto& channel : data) pointers.push_back(channel.data());
  int steps = 0;
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c)
      for (int n = 0; n < kBlock; ++n)
        data[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] = sample(c, position + n);
    position += kBlock;
    steps += meter.process(pointers.data(), channels, kBlock);
  }
  return steps;
}

TEST(LdsMeter, ReportsAStepEveryFourthBlockOnceTheMomentaryWindowIsFull) {
  lds_meter meter;
  meter.reset();
  std::vector<float> block(kBlock, 0.1f);
  const float* channels[] = {block.data()};
  for (int call = 1; call <= 40; ++call) {
    const int expected = call >= 20 && call % 4 == 0 ? 1 : 0;
    EXPECT_EQ(meter.process(channels, 1, kBlock), expected) << "call " << call;
  }
}

TEST(LdsMeter, SilenceReadsTheFloorAndLeavesTheRangeAtZero) {
  lds_meter meter;
  EXPECT_EQ(meter.integrated, -145.0f);
  meter.reset();
  EXPECT_EQ(meter.integrated, -144.0f);
  EXPECT_EQ(meter.maxTruePeakDb, -144.0f);
  std::int64_t position = 0;
  EXPECT_GT(feed(
                meter, 2, 200, [](int, std::int64_t) { return 0.0f; }, position),
            0);
  EXPECT_EQ(meter.momentary, -144.0f);
  EXPECT_EQ(meter.shortTerm, -144.0f);
  EXPECT_EQ(meter.integrated, -144.0f);
  EXPECT_EQ(meter.absGatedLoudness, -144.0f);
  EXPECT_EQ(meter.loudnessRange, 0.0f);
}

TEST(LdsMeter, TruePeakOfOneSampleIsTheQuarterSamplePointBesideIt) {
  lds_meter meter;
  meter.reset();
  std::vector<float> block(kBlock, 0.0f);
  block[100] = 1.0f;
  const float* channels[] = {block.data()};
  meter.measureTruePeak(channels, 1, kBlock);
  EXPECT_NEAR(meter.truePeakDb, -0.912f, 0.001f);
  EXPECT_NEAR(meter.truePeakLinear, 0.9003f, 0.0001f);
}

TEST(LdsMeter, TruePeakOfAConstantOneOvershoots) {
  lds_meter meter;
  std::vector<float> block(kBlock, 1.0f);
  const float* channels[] = {block.data()};
  meter.measureTruePeak(channels, 1, kBlock);
  meter.measureTruePeak(channels, 1, kBlock);
  EXPECT_NEAR(meter.truePeakDb, 0.108f, 0.001f);
  EXPECT_NEAR(meter.truePeakLinear, 1.01253f, 0.00001f);
}

TEST(LdsMeter, TruePeakHistoryCarriesAcrossBlocks) {
  // A sample at the very end of a block is judged with the next block.
  lds_meter meter;
  std::vector<float> first(kBlock, 0.0f);
  std::vector<float> second(kBlock, 0.0f);
  first[kBlock - 1] = 1.0f;
  const float* a[] = {first.data()};
  const float* b[] = {second.data()};
  meter.measureTruePeak(a, 1, kBlock);
  EXPECT_LT(meter.truePeakLinear, 0.9f);
  meter.measureTruePeak(b, 1, kBlock);
  EXPECT_NEAR(meter.truePeakLinear, 0.9003f, 0.0001f);
}

TEST(LoudnessLevels, ConvertWithTheFloor) {
  EXPECT_NEAR(powerToLoudness(1e-7f), -70.691f, 0.0005f);
  EXPECT_EQ(powerToLoudness(0.0f), -144.0f);
  EXPECT_NEAR(powerToLoudness(1.0f), -0.691f, 1e-6f);
  EXPECT_EQ(gainToDb(0.0f), -144.0f);
  EXPECT_NEAR(gainToDb(0.5f), -6.0206f, 0.0001f);
  EXPECT_EQ(dbToGain(-144.0f), 0.0f);
  EXPECT_NEAR(dbToGain(-6.0206f), 0.5f, 1e-5f);
  const float_fifo empty;
  EXPECT_EQ(loudnessBlockMean(empty), 0.0f);
}

// The momentary and short-term means taken in one walk over the ring are,
// bit for bit, the newest entries' mean and loudnessBlockMean taken alone:
// rings that wrap at every place, lists shorter than the count asked for,
// a count of zero, an empty list, and powers spread over many octaves (an
// order of adds taken wrong shows in the last bits).
TEST(FloatFifo, BothMeansInOneWalkAreEachMeanTakenAlone) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> exponent(-30.0f, 0.0f);
  float_fifo fifo;
  float newest = 1.0f;
  float all = 1.0f;
  fifo.meansOfNewestAndAll(4, newest, all);
  EXPECT_EQ(newest, 0.0f);
  EXPECT_EQ(all, 0.0f);
  for (int pushed = 0; pushed < 3000; ++pushed) {
    fifo.push_back(std::pow(2.0f, exponent(random)));
    // A list that grows to 700 entries, then moves through the ring.
    if (fifo.size() > 700) fifo.pop_front();
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{137}, std::size_t{551}, fifo.size(), std::size_t{5000}}) {
      fifo.meansOfNewestAndAll(count, newest, all);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(newest), std::bit_cast<std::uint32_t>(fifo.meanOfNewest(count)))
          << pushed << " pushed, the newest " << count;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(all), std::bit_cast<std::uint32_t>(loudnessBlockMean(fifo)))
          << pushed << " pushed";
      // The walk begun further on, the entries before it summed from the
      // ring's runs, reads the same bits.
      if (pushed % 7 != 0) continue;
      const std::size_t kept = std::min(count, fifo.size());
      for (const std::size_t start :
           {std::size_t{0}, std::size_t{1}, fifo.size() / 2, fifo.size() - kept, fifo.size() - kept / 2, fifo.size()}) {
        const float* run[2];
        std::size_t length[2];
        fifo.runs(0, start, run, length);
        ASSERT_EQ(length[0] + length[1], start);
        float sumAll = 0.0f;
        float sumNewest = 0.0f;
        std::size_t i = 0;
        for (int r = 0; r < 2; ++r)
          for (std::size_t k = 0; k < length[r]; ++k, ++i) {
            ASSERT_EQ(run[r][k], fifo[i]);
            sumAll += run[r][k];
            if (i >= fifo.size() - kept) sumNewest += run[r][k];
          }
        float fromNewest = 1.0f;
        float fromAll = 1.0f;
        fifo.meansOfNewestAndAllFrom(count, start, sumAll, sumNewest, fromNewest, fromAll);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fromNewest), std::bit_cast<std::uint32_t>(newest))
            << pushed << " pushed, the newest " << count << ", from " << start;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fromAll), std::bit_cast<std::uint32_t>(all))
            << pushed << " pushed, from " << start;
      }
    }
  }
}

TEST(PeakHoldBuffer, ForgetsAMaximumOnceItIsOverwritten) {
  peak_hold_buffer buffer;
  buffer.setLength(3);
  const float inputs[] = {5, 1, 1, 1};
  const float expected[] = {5, 5, 5, 1};
  for (int i = 0; i < 4; ++i) {
    buffer.push(inputs[i]);
    EXPECT_EQ(buffer.maximum(), expected[i]) << i;
  }
  buffer.setLength(5000);
  EXPECT_EQ(buffer.length(), 1024);
  buffer.fill(2.0f);
  EXPECT_EQ(buffer.maximum(), 2.0f);
}

// EBU Tech 3341 cases 1 and 2: a 1 kHz stereo sine at -23 and -33 dBFS for
// 20 s reads -23.0 and -33.0 LUFS.
TEST(LdsMeter, SineTonesReadTheirLoudness) {
  for (const float level : {-23.0f, -33.0f}) {
    lds_meter meter;
    meter.reset();
    const double amplitude = std::pow(10.0, level / 20.0);
    std::int64_t position = 0;
    feed(
        meter, 2, 20 * 48000 / kBlock,
        [amplitude](int, std::int64_t n) {
          return static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 48000.0));
        },
        position);
    EXPECT_NEAR(meter.integrated, level, 0.1f);
    EXPECT_NEAR(meter.momentary, level, 0.1f);
    EXPECT_NEAR(meter.shortTerm, level, 0.1f);
    EXPECT_NEAR(meter.loudnessRange, 0.0f, 0.1f);
    // The short unwindowed sinc overshoots a sine's peak by about 0.12 dB.
    EXPECT_NEAR(meter.maxTruePeakDb, level + 0.12f, 0.05f);
    EXPECT_FALSE(meter.stepPowers.empty());
  }
}

TEST(LdsMeter, SurroundChannelsWeighMore) {
  lds_meter plain;
  lds_meter weighted;
  weighted.surroundLeft = 1;
  plain.reset();
  weighted.reset();
  std::int64_t a = 0, b = 0;
  const auto tone = [](int, std::int64_t n) {
    return static_cast<float>(0.1 * std::sin(0.13 * static_cast<double>(n)));
  };
  feed(plain, 2, 40, tone, a);
  feed(weighted, 2, 40, tone, b);
  // Two equal channels, one weighted 1.41: 10 log10(2.41 / 2).
  EXPECT_NEAR(weighted.momentary - plain.momentary, 10.0f * std::log10(2.41f / 2.0f), 0.01f);
}

// The range from the ordered store equals a histogram built directly from
// every stored short-term value, step after step.
float directRange(const lds_meter& meter, float previous) {
  const float gate = powerToLoudness(meter.absGatedPower) - 20.0f;
  if (!(gate < 0.0f)) return previous;
  const float scale = static_cast<float>(100.0 / (0.0 - static_cast<double>(gate)));
  int bins[100] = {};
  int counted = 0;
  for (const float value : meter.shortTermValues()) {
    if (value < gate) continue;
    ++counted;
    const float position = (value - gate) * scale;
    ++bins[position >= 99.0f ? 99 : static_cast<int>(position)];
  }
  const int lowCount = counted * 10 / 100;
  const int highCount = counted * 5 / 100;
  if (lowCount <= 0 || highCount <= 0) return previous;
  int low = 0, high = 99;
  for (int sum = 0; low < 100; ++low)
    if ((sum += bins[low]) >= lowCount) break;
  for (int sum = 0; high >= 0; --high)
    if ((sum += bins[high]) >= highCount) break;
  return (gate + static_cast<float>(high) / scale) - (gate + static_cast<float>(low) / scale);
}

TEST(LdsMeter, RangeFromTheOrderedStoreEqualsADirectHistogram) {
  std::mt19937 random(7);
  std::lognormal_distribution<float> power(-6.0f, 2.5f);
  lds_meter meter;
  meter.reset();
  float expected = 0.0f;
  int steps = 0;
  for (int call = 0; call < 3000; ++call) {
    if (meter.addBlockPower(power(random), kBlock) == 0) continue;
    ++steps;
    expected = directRange(meter, expected);
    ASSERT_EQ(meter.loudnessRange, expected) << "call " << call;
  }
  EXPECT_GT(steps, 2000);
  EXPECT_GT(meter.loudnessRange, 1.0f);
  EXPECT_GT(meter.shortTermValueCount(), 100u);
}

TEST(OrderStatisticSet, AnswersLikeASortedList) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> value(0, 60);
  order_statistic_set set;
  std::vector<float> reference;
  for (int i = 0; i < 4000; ++i) {
    const float v = static_cast<float>(value(random)) * 0.5f;
    if (i % 3 == 2 && !reference.empty()) {
      const float gone = reference[static_cast<std::size_t>(i) % reference.size()];
      reference.erase(std::find(reference.begin(), reference.end(), gone));
      set.erase(gone);
    } else {
      reference.push_back(v);
      set.insert(v);
    }
    std::vector<float> sorted = reference;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(set.size(), static_cast<std::int64_t>(sorted.size()));
    const float bound = static_cast<float>(value(random)) * 0.5f;
    const auto below = std::lower_bound(sorted.begin(), sorted.end(), bound) - sorted.begin();
    ASSERT_EQ(set.countBelow(bound), below);
    std::int64_t count = 0;
    double sum = 0.0;
    set.atOrAbove(bound, count, sum);
    double expectedSum = 0.0;
    for (auto it = sorted.begin() + below; it != sorted.end(); ++it) expectedSum += *it;
    ASSERT_EQ(count, static_cast<std::int64_t>(sorted.size()) - below);
    ASSERT_DOUBLE_EQ(sum, expectedSum);
    if (!sorted.empty()) {
      const std::size_t k = static_cast<std::size_t>(i) % sorted.size();
      ASSERT_EQ(set.kth(static_cast<std::int64_t>(k)), sorted[k]);
    }
  }
}

TEST(LdsMeter, ACopyCarriesItsState) {
  lds_meter meter;
  meter.reset();
  std::int64_t position = 0;
  const auto tone = [](int, std::int64_t n) {
    return static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(n)));
  };
  feed(meter, 1, 30, tone, position);
  lds_meter copy = meter;
  std::int64_t p1 = position, p2 = position;
  feed(meter, 1, 16, tone, p1);
  feed(copy, 1, 16, tone, p2);
  EXPECT_EQ(copy.integrated, meter.integrated);
  EXPECT_EQ(copy.truePeakDb, meter.truePeakDb);
}

TEST(AudioFilters, ButterworthPassesDcAndClampsItsCutoff) {
  filter_cascade cascade;
  designButterworthLowPass(cascade, 1000.0f, 48000.0f);
  std::vector<float> ones(4000, 1.0f);
  std::vector<float> out(4000);
  cascade.process(ones.data(), out.data(), 4000);
  EXPECT_NEAR(out.back(), 1.0f, 1e-3f);
  // A cut-off above Nyquist is limited to fs/2 - 20 Hz: still a stable filter.
  filter_cascade high;
  designButterworthLowPass(high, 90000.0f, 48000.0f);
  high.process(ones.data(), out.data(), 4000);
  EXPECT_NEAR(out.back(), 1.0f, 1e-3f);
}

// The K-weighting runs its two stages in one pass: every output, and the
// state carried from block to block, is bit for bit that of the two stages
// run one after the other as separate cascades, out of place and in place,
// over blocks of odd sizes (and an empty one).
TEST(AudioFilters, WeightingInOnePassEqualsItsStagesOneAfterTheOther) {
  const double stages[2][5] = {
      {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
      {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};
  for (const bool inPlace : {false, true}) {
    channel_weighting_filter weighting;
    weighting.setSampleRate(48000);
    filter_cascade reference[2];
    for (int i = 0; i < 2; ++i) {
      reference[i].setSecondOrder();
      const double* c = stages[i];
      reference[i].setSectionCoefficients(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                                          static_cast<float>(c[3]), static_cast<float>(c[4]));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const int count : {1, 7, 1024, 0, 333, 4096}) {
      std::vector<float> input(static_cast<std::size_t>(count));
      for (float& x : input) x = value(random);
      std::vector<float> expected(input.size());
      reference[0].process(input.data(), expected.data(), count);
      reference[1].process(expected.data(), expected.data(), count);
      std::vector<float> got = inPlace ? input : std::vector<float>(input.size());
      weighting.process(inPlace ? got.data() : input.data(), got.data(), count);
      for (std::size_t n = 0; n < got.size(); ++n)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[n]), std::bit_cast<std::uint32_t>(expected[n]))
            << "block of " << count << ", sample " << n << (inPlace ? ", in place" : "");
    }
  }
}

// Eight channels weighted side by side in the lanes of a vector: each lane
// is bit for bit its channel run through its own filter alone, and so is
// the state carried into the next block, with some lanes or all filled.
TEST(AudioFilters, WeightingInLanesEqualsEachChannelAlone) {
  constexpr int kLanes = 8;
  for (const int lanes : {1, 3, 8}) {
    std::vector<channel_weighting_filter> alone(kLanes), together(kLanes);
    std::vector<channel_weighting_filter*> filters;
    for (int l = 0; l < kLanes; ++l) {
      alone[static_cast<std::size_t>(l)].setSampleRate(48000);
      together[static_cast<std::size_t>(l)].setSampleRate(48000);
      filters.push_back(&together[static_cast<std::size_t>(l)]);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const int count : {1, 333, 0, 4096}) {
      std::vector<float> wide(static_cast<std::size_t>(count) * kLanes, 0.0f);
      std::vector<std::vector<float>> expected(static_cast<std::size_t>(lanes));
      for (int l = 0; l < lanes; ++l) {
        auto& channel = expected[static_cast<std::size_t>(l)];
        channel.resize(static_cast<std::size_t>(count));
        // Each lane its own loudness, so that a lane read from its neighbour shows.
        for (int n = 0; n < count; ++n) {
          channel[static_cast<std::size_t>(n)] = value(random) / static_cast<float>(l + 1);
          wide[static_cast<std::size_t>(n * kLanes + l)] = channel[static_cast<std::size_t>(n)];
        }
        alone[static_cast<std::size_t>(l)].process(channel.data(), channel.data(), count);
      }
      ASSERT_TRUE(weightEightLanes(filters.data(), lanes, wide.data(), count));
      for (int l = 0; l < lanes; ++l)
        for (int n = 0; n < count; ++n)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(wide[static_cast<std::size_t>(n * kLanes + l)]),
                    std::bit_cast<std::uint32_t>(expected[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)]))
              << lanes << " lanes, block of " << count << ", lane " << l << ", sample " << n;
    }
  }
}

// Each block's power is, bit for bit, what every channel run through its own
// filter alone gives: the squares of its weighted samples summed in four
// partial sums, over the block's length, weighted, and the channels added in
// their order. Blocks of 4,803 samples (no multiple of eight or of four)
// make every block a step of its own, so the step powers are the block
// powers; three and eleven channels (one vector of lanes and more), the
// surround channels weighted, the filters' states carried from block to block.
TEST(LdsMeter, BlockPowersAreEachChannelWeightedAlone) {
  constexpr int kSamples = 4803;
  constexpr int kBlocks = 3;
  for (const int channels : {3, 11}) {
    SCOPED_TRACE(channels);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<std::vector<float>> data(static_cast<std::size_t>(channels),
                                         std::vector<float>(static_cast<std::size_t>(kSamples * kBlocks)));
    for (int c = 0; c < channels; ++c)
      for (float& x : data[static_cast<std::size_t>(c)]) x = value(random) / static_cast<float>(c + 1);
    lds_meter meter;
    meter.surroundLeft = 1;
    meter.surroundRight = channels - 1;
    meter.reset();
    std::vector<channel_weighting_filter> alone(static_cast<std::size_t>(channels));
    for (auto& filter : alone) filter.setSampleRate(48000);
    std::vector<float> weighted(static_cast<std::size_t>(kSamples));
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<const float*> pointers;
      for (const auto& channel : data) pointers.push_back(channel.data() + static_cast<std::size_t>(b) * kSamples);
      meter.process(pointers.data(), channels, kSamples);
      float expected = 0.0f;
      for (int c = 0; c < channels; ++c) {
        alone[static_cast<std::size_t>(c)].process(pointers[static_cast<std::size_t>(c)], weighted.data(), kSamples);
        float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int n = 0;
        for (; n + 4 <= kSamples; n += 4)
          for (int j = 0; j < 4; ++j)
            lane[j] += weighted[static_cast<std::size_t>(n + j)] * weighted[static_cast<std::size_t>(n + j)];
        for (; n < kSamples; ++n)
          lane[0] += weighted[static_cast<std::size_t>(n)] * weighted[static_cast<std::size_t>(n)];
        const float weight = c == 1 || c == channels - 1 ? 1.41f : 1.0f;
        expected += weight * ((((lane[0] + lane[1]) + lane[2]) + lane[3]) / static_cast<float>(kSamples));
      }
      ASSERT_EQ(meter.stepPowers.size(), static_cast<std::size_t>(b + 1));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(meter.stepPowers.back()), std::bit_cast<std::uint32_t>(expected))
          << "block " << b << ": " << meter.stepPowers.back() << " against " << expected;
    }
  }
}

// The weighting leaves out the flush where a value is at least 2^-40: there
// flushDenormal gives back the value itself, bit for bit. Every value of the
// smallest such binade of either sign, and values spread over the larger
// ones up to the largest float and infinity.
TEST(AudioFilters, TheFlushKeepsEveryValueOfAtLeastTwoToTheMinus40) {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-40f);
  const std::uint32_t binade = std::bit_cast<std::uint32_t>(0x1p-39f);
  for (std::uint32_t bits = first; bits < binade; ++bits)
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float value = std::bit_cast<float>(bits | sign);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(flushDenormal(value)), bits | sign) << value;
    }
  std::mt19937 random(17);
  std::uniform_int_distribution<std::uint32_t> larger(binade, std::bit_cast<std::uint32_t>(3.4028235e38f));
  for (int i = 0; i < 200000; ++i)
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t bits = larger(random) | sign;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(flushDenormal(std::bit_cast<float>(bits))), bits);
    }
  EXPECT_EQ(flushDenormal(INFINITY), INFINITY);
  EXPECT_EQ(flushDenormal(-INFINITY), -INFINITY);
  // Below it the flush does change values: a zero, and what rings down.
  EXPECT_NE(std::bit_cast<std::uint32_t>(flushDenormal(0.0f)), 0u);
  EXPECT_NE(flushDenormal(1e-19f), 1e-19f);
}

// The weighting of blocks in lanes gives, per block and channel, bit for
// bit the mean square of the channel run through its own filter alone (its
// squares in four partial sums by the frame's place in the block), and
// leaves every section's state as the filter alone leaves it, run after
// run: one to eight channels, each a signal of its own kind (noise, one
// that begins in digital silence, one that falls silent long enough to
// ring down into the flush's range and comes back, one with a stretch far
// below any signal, one that turns to NaN, one that jumps between full
// scale and silence), blocks of 8, 16 and 40 frames, runs of one block (the
// shortest, eight frames), of odd numbers of blocks and of many.
TEST(AudioFilters, LaneBlocksAreEachChannelWeightedAlone) {
  struct run_case {
    int blockSamples;
    int blocksPerRun;
  };
  const run_case runs[] = {{8, 1}, {16, 7}, {40, 100}, {32, 128}};
  constexpr int kFrames = 24000;
  const auto sectionsOf = [](channel_weighting_filter& filter) {
    biquad_section* first = nullptr;
    biquad_section* second = nullptr;
    EXPECT_TRUE(filter.seriesSections(first, second));
    std::vector<std::uint32_t> state;
    for (const biquad_section* s : {first, second})
      for (const float value : {s->x1, s->x2, s->y1, s->y2}) state.push_back(std::bit_cast<std::uint32_t>(value));
    return state;
  };
  for (int lanes = 1; lanes <= 8; ++lanes)
    for (const run_case& r : runs) {
      SCOPED_TRACE(::testing::Message() << lanes << " lanes, blocks of " << r.blockSamples << ", " << r.blocksPerRun
                                        << " a run");
      std::mt19937 random(static_cast<unsigned>(lanes * 131 + r.blockSamples));
      std::normal_distribution<float> noise(0.0f, 0.1f);
      const int blocks = kFrames / r.blockSamples;
      const auto frames = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(r.blockSamples);
      std::vector<std::vector<float>> data(static_cast<std::size_t>(lanes), std::vector<float>(frames));
      for (int l = 0; l < lanes; ++l)
        for (std::size_t n = 0; n < frames; ++n) {
          // Each lane its own loudness, so that a lane read from its neighbour shows.
          const float x = noise(random) / static_cast<float>(l + 1);
          float& out = data[static_cast<std::size_t>(l)][n];
          // The kinds go round, so that each lands in several lanes.
          switch ((l + r.blockSamples) % 6) {
            case 0:
              out = x;
              break;
            case 1:
              out = n < 5000 ? 0.0f : x;
              break;
            case 2:
              out = n >= 3000 && n < 16000 ? 0.0f : x;
              break;
            case 3:
              out = n >= 9000 && n < 14000 ? x * 1e-30f : x;
              break;
            case 4:
              out = n == 17001 ? NAN : x;
              break;
            default:
              out = (n / 997) % 2 == 0 ? (n % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
          }
        }
      std::vector<channel_weighting_filter> alone(static_cast<std::size_t>(lanes));
      std::vector<channel_weighting_filter> together(static_cast<std::size_t>(lanes));
      std::vector<channel_weighting_filter*> filters;
      for (int l = 0; l < lanes; ++l) {
        alone[static_cast<std::size_t>(l)].setSampleRate(48000);
        together[static_cast<std::size_t>(l)].setSampleRate(48000);
        filters.push_back(&together[static_cast<std::size_t>(l)]);
      }
      std::vector<float> weighted(static_cast<std::size_t>(r.blockSamples));
      std::vector<float> meanSquares(static_cast<std::size_t>(r.blocksPerRun) * 8);
      for (int b = 0; b < blocks; b += r.blocksPerRun) {
        const int inRun = std::min(r.blocksPerRun, blocks - b);
        const std::size_t start = static_cast<std::size_t>(b) * static_cast<std::size_t>(r.blockSamples);
        std::vector<const float*> inputs;
        for (const auto& channel : data) inputs.push_back(channel.data() + start);
        ASSERT_TRUE(
            weightEightLaneBlocks(filters.data(), inputs.data(), lanes, r.blockSamples, inRun, meanSquares.data()));
        for (int k = 0; k < inRun; ++k)
          for (int l = 0; l < lanes; ++l) {
            alone[static_cast<std::size_t>(l)].process(
                inputs[static_cast<std::size_t>(l)] +
                    static_cast<std::size_t>(k) * static_cast<std::size_t>(r.blockSamples),
                weighted.data(), r.blockSamples);
            float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int n = 0; n < r.blockSamples; ++n)
              sums[n % 4] += weighted[static_cast<std::size_t>(n)] * weighted[static_cast<std::size_t>(n)];
            const float expected = (((sums[0] + sums[1]) + sums[2]) + sums[3]) / static_cast<float>(r.blockSamples);
            const float got = meanSquares[static_cast<std::size_t>(k * 8 + l)];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                << "block " << b + k << ", lane " << l << ": " << got << " against " << expected;
          }
        for (int l = 0; l < lanes; ++l)
          ASSERT_EQ(sectionsOf(together[static_cast<std::size_t>(l)]), sectionsOf(alone[static_cast<std::size_t>(l)]))
              << "the state after block " << b + inRun - 1 << ", lane " << l;
      }
    }
}

// The sums carried beside the weighting of blocks take eight values each
// every eight frames, one after the other in their order across both runs
// of memory (a ring's two), as one float sum would; a weighting that does
// not run (a block length of no whole vectors) leaves them as they were.
TEST(AudioFilters, LaneBlocksCarryOrderedSumsAlongside) {
  std::mt19937 random(29);
  std::uniform_real_distribution<float> exponent(-20.0f, 0.0f);
  std::vector<float> values(400);
  for (float& x : values) x = std::pow(2.0f, exponent(random));
  for (const int lanes : {2, 6}) {
    SCOPED_TRACE(lanes);
    std::vector<channel_weighting_filter> filters(static_cast<std::size_t>(lanes));
    std::vector<channel_weighting_filter*> pointers;
    for (auto& filter : filters) {
      filter.setSampleRate(48000);
      pointers.push_back(&filter);
    }
    const std::vector<float> silence(4 * 32, 0.0f);
    const std::vector<const float*> inputs(static_cast<std::size_t>(lanes), silence.data());
    std::vector<float> meanSquares(4 * 8);
    // The first sum's values in two runs, split where no group's eight end;
    // the second's in one run shorter than the weighting's 16 groups take.
    ordered_sum sums[2];
    sums[0].runs[0] = values.data(), sums[0].lengths[0] = 61;
    sums[0].runs[1] = values.data() + 100, sums[0].lengths[1] = 300;
    sums[1].runs[0] = values.data() + 7, sums[1].lengths[0] = 45;
    ordered_sum untouched[2] = {sums[0], sums[1]};
    ASSERT_FALSE(weightEightLaneBlocks(pointers.data(), inputs.data(), lanes, 36, 3, meanSquares.data(), untouched, 2));
    EXPECT_EQ(untouched[0].lengths[0] + untouched[0].lengths[1], 361u);
    EXPECT_EQ(untouched[1].lengths[0], 45u);
    ASSERT_TRUE(weightEightLaneBlocks(pointers.data(), inputs.data(), lanes, 32, 4, meanSquares.data(), sums, 2));
    float expected = 0.0f;
    for (int i = 0; i < 128; ++i)
      expected += i < 61 ? values[static_cast<std::size_t>(i)] : values[static_cast<std::size_t>(39 + i)];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[0].sum), std::bit_cast<std::uint32_t>(expected));
    EXPECT_EQ(sums[0].lengths[0], 0u);
    EXPECT_EQ(sums[0].lengths[1], 300u - (128u - 61u));
    float second = 0.0f;
    for (int i = 7; i < 52; ++i) second += values[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[1].sum), std::bit_cast<std::uint32_t>(second));
    EXPECT_TRUE(sums[1].done());
  }
}

// Each block's power, for blocks of whole vectors of frames fed in runs of
// several blocks, is bit for bit what every channel run through its own
// filter alone gives (as above), over signals that take both ways through
// the weighting: music-like noise, a channel that begins in digital
// silence, one that falls silent long enough for its filter to ring down
// into the flush's range and then comes back, one with a stretch of values
// far below any signal (1e-30), and one that turns to NaN; one to twelve channels (one vector of lanes
// and more, the channels beyond eight four or fewer), a channel without
// samples, blocks of 8, 16, 32 and 1,024 frames and, for the other way, of
// 36 and 4,803. A rate of ten blocks a second makes every block a step of
// its own.
TEST(LdsMeter, BlockPowersOfRunsAreEachChannelWeightedAlone) {
  struct signal_case {
    int channels;
    int blockSamples;
    int blocksPerRun;
    int nanChannel;  // -1: none
  };
  const signal_case cases[] = {{1, 32, 128, -1}, {2, 32, 128, -1},  {2, 8, 37, -1},   {6, 1024, 5, -1},
                               {8, 32, 64, -1},  {11, 32, 128, 7},  {3, 36, 100, -1}, {2, 4803, 3, -1},
                               {5, 32, 128, -1}, {12, 32, 128, 10}, {4, 16, 250, 3},  {7, 32, 128, 6},
                               {10, 8, 1, -1},   {9, 32, 128, 8}};
  constexpr int kFrames = 72000;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, blocks of " << c.blockSamples);
    const int blocks = kFrames / c.blockSamples;
    const auto frames = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(c.blockSamples);
    std::mt19937 random(9);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<std::vector<float>> data(static_cast<std::size_t>(c.channels), std::vector<float>(frames));
    for (int ch = 0; ch < c.channels; ++ch) {
      auto& channel = data[static_cast<std::size_t>(ch)];
      for (std::size_t n = 0; n < frames; ++n) {
        // All channels silent from 60,000 on: the blocks' powers while the
        // filters ring down are the flushed values' own.
        const float x = n >= 60000 ? 0.0f : noise(random) / static_cast<float>(ch + 1);
        switch (ch) {
          case 1:  // digital silence first
            channel[n] = n < 6000 ? 0.0f : x;
            break;
          case 2:  // silent from 8,000 to 40,000: the filter rings down
            channel[n] = n >= 8000 && n < 40000 ? 0.0f : x;
            break;
          case 3:
            channel[n] = n >= 45000 && n < 55000 ? x * 1e-29f : x;
            break;
          default:
            channel[n] = x;
        }
      }
    }
    if (c.nanChannel >= 0) data[static_cast<std::size_t>(c.nanChannel)][50001] = NAN;
    lds_meter meter;
    meter.sampleRate = static_cast<float>(c.blockSamples) * 10.0f;
    meter.surroundLeft = 0;
    meter.surroundRight = c.channels - 1;
    meter.truePeakEnabled = false;
    meter.reset();
    std::vector<channel_weighting_filter> alone(static_cast<std::size_t>(c.channels));
    for (auto& filter : alone) filter.setSampleRate(48000);
    std::vector<float> weighted(static_cast<std::size_t>(c.blockSamples));
    const int absent = c.channels > 8 ? 5 : -1;
    std::vector<const float*> pointers(static_cast<std::size_t>(c.channels));
    for (int b = 0; b < blocks; b += c.blocksPerRun) {
      const int inRun = std::min(c.blocksPerRun, blocks - b);
      const std::size_t start = static_cast<std::size_t>(b) * static_cast<std::size_t>(c.blockSamples);
      for (int ch = 0; ch < c.channels; ++ch)
        pointers[static_cast<std::size_t>(ch)] =
            ch == absent ? nullptr : data[static_cast<std::size_t>(ch)].data() + start;
      meter.processRun(pointers.data(), c.channels, c.blockSamples, inRun, [](int, int) {});
      for (int k = 0; k < inRun; ++k) {
        float expected = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch) {
          if (ch == absent) continue;
          alone[static_cast<std::size_t>(ch)].process(
              pointers[static_cast<std::size_t>(ch)] +
                  static_cast<std::size_t>(k) * static_cast<std::size_t>(c.blockSamples),
              weighted.data(), c.blockSamples);
          float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
          int n = 0;
          for (; n + 4 <= c.blockSamples; n += 4)
            for (int j = 0; j < 4; ++j)
              lane[j] += weighted[static_cast<std::size_t>(n + j)] * weighted[static_cast<std::size_t>(n + j)];
          for (; n < c.blockSamples; ++n)
            lane[0] += weighted[static_cast<std::size_t>(n)] * weighted[static_cast<std::size_t>(n)];
          const float weight = ch == 0 || ch == c.channels - 1 ? 1.41f : 1.0f;
          expected += weight * ((((lane[0] + lane[1]) + lane[2]) + lane[3]) / static_cast<float>(c.blockSamples));
        }
        const std::size_t step = static_cast<std::size_t>(b + k);
        ASSERT_EQ(meter.stepPowers.size(), static_cast<std::size_t>(b + inRun));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(meter.stepPowers[step]), std::bit_cast<std::uint32_t>(expected))
            << "block " << step << ": " << meter.stepPowers[step] << " against " << expected;
      }
    }
    if (c.nanChannel >= 0) EXPECT_TRUE(std::isnan(meter.stepPowers.back()));
  }
}

// The momentary and short-term levels of every step are those of the block
// powers before it taken alone (each channel through its own filter, the
// block powers in a list of the short-term window's length): the mean of
// the newest momentary window's powers and of all of them, summed oldest
// first. The meter takes the part of these walks over the powers from
// before a run beside the run's weighting; runs of many blocks, of one and
// of odd lengths, two channels and eleven (one vector of lanes and more),
// at 48 kHz with blocks of 32 frames (steps of 150 blocks, windows of 600
// and 4,500; with blocks of 36, the weighting's other way) and at ten
// blocks a second (every block a step, windows of 4 and 30 blocks, shorter
// than a run).
TEST(LdsMeter, StepLevelsAreThoseOfTheBlockPowersBeforeThem) {
  struct level_case {
    int channels;
    float sampleRate;
    int blocks;
    int blockSamples;
    std::vector<int> runs;  // taken in turn
  };
  const level_case cases[] = {{2, 48000.0f, 7000, 32, {128, 1, 37, 300}}, {11, 48000.0f, 7000, 32, {128}},
                              {2, 320.0f, 700, 32, {128, 1, 5}},          {3, 320.0f, 700, 32, {1}},
                              {2, 48000.0f, 6000, 36, {128, 1}},          {3, 360.0f, 700, 36, {100, 3}}};
  for (const level_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels at " << c.sampleRate << ", blocks of "
                                      << c.blockSamples);
    const int kSmall = c.blockSamples;
    const auto frames = static_cast<std::size_t>(c.blocks) * kSmall;
    std::mt19937 random(13);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<std::vector<float>> data(static_cast<std::size_t>(c.channels), std::vector<float>(frames));
    for (int ch = 0; ch < c.channels; ++ch)
      for (std::size_t n = 0; n < frames; ++n)
        // Loudness that changes over the file, so that each window's mean is its own.
        data[static_cast<std::size_t>(ch)][n] = noise(random) *
                                                static_cast<float>(1.0 + std::sin(static_cast<double>(n) * 1e-4)) /
                                                static_cast<float>(ch + 1);
    // The block powers of the channels alone, weighted and added in their order.
    std::vector<float> powers(static_cast<std::size_t>(c.blocks), 0.0f);
    std::vector<float> weighted(kSmall);
    for (int ch = 0; ch < c.channels; ++ch) {
      channel_weighting_filter alone;
      alone.setSampleRate(48000);
      for (int b = 0; b < c.blocks; ++b) {
        alone.process(data[static_cast<std::size_t>(ch)].data() + static_cast<std::size_t>(b) * kSmall, weighted.data(),
                      kSmall);
        float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int n = 0; n < kSmall; ++n)
          lane[n % 4] += weighted[static_cast<std::size_t>(n)] * weighted[static_cast<std::size_t>(n)];
        const float weight = ch == 1 ? 1.41f : 1.0f;
        powers[static_cast<std::size_t>(b)] +=
            weight * ((((lane[0] + lane[1]) + lane[2]) + lane[3]) / static_cast<float>(kSmall));
      }
    }
    const auto windowOf = [&](double seconds) {
      return static_cast<std::size_t>(static_cast<double>(c.sampleRate) * seconds / kSmall);
    };
    const std::size_t step = windowOf(0.1);
    const std::size_t momentary = windowOf(0.4);
    const std::size_t shortTerm = windowOf(3.0);
    lds_meter meter;
    meter.sampleRate = c.sampleRate;
    meter.surroundLeft = 1;
    meter.truePeakEnabled = false;
    meter.reset();
    std::vector<const float*> pointers(static_cast<std::size_t>(c.channels));
    int steps = 0;
    for (int b = 0, r = 0; b < c.blocks; ++r) {
      const int inRun = std::min(c.runs[static_cast<std::size_t>(r) % c.runs.size()], c.blocks - b);
      for (int ch = 0; ch < c.channels; ++ch)
        pointers[static_cast<std::size_t>(ch)] =
            data[static_cast<std::size_t>(ch)].data() + static_cast<std::size_t>(b) * kSmall;
      meter.processRun(pointers.data(), c.channels, kSmall, inRun, [&](int k, int stepped) {
        const std::size_t block = static_cast<std::size_t>(b + k);
        const bool expectStep = (block + 1) % step == 0 && block + 1 >= momentary;
        ASSERT_EQ(stepped, expectStep ? 1 : 0) << "block " << block;
        if (!expectStep) return;
        ++steps;
        const std::size_t kept = std::min(block + 1, shortTerm);
        float all = 0.0f;
        float newest = 0.0f;
        for (std::size_t i = block + 1 - kept; i <= block; ++i) {
          all += powers[i];
          if (i + momentary > block) newest += powers[i];
        }
        const float expectedMomentary = powerToLoudness(newest / static_cast<float>(momentary));
        const float expectedShortTerm = powerToLoudness(all / static_cast<float>(kept));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(meter.momentary), std::bit_cast<std::uint32_t>(expectedMomentary))
            << "block " << block << ": " << meter.momentary << " against " << expectedMomentary;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(meter.shortTerm), std::bit_cast<std::uint32_t>(expectedShortTerm))
            << "block " << block << ": " << meter.shortTerm << " against " << expectedShortTerm;
      });
      b += inRun;
    }
    EXPECT_GT(steps, c.blocks / static_cast<int>(step) - 10);
  }
}

// The true peak of every block is, bit for bit, the largest square of the
// four points between samples that a 7-tap sinc of the samples before and
// after gives (each sum taken in tap order, the history of earlier blocks
// carried), over blocks shorter than the history, of odd sizes and of whole
// vectors, fed in runs of three blocks.
TEST(LdsMeter, TruePeakOfEveryBlockIsTheSincBetweenTheSamples) {
  constexpr int taps = lds_meter::truePeakTaps;
  constexpr int centre = taps / 2;
  constexpr int phases[4] = {-2, -1, 1, 2};
  float weights[4][taps];
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < taps; ++i) {
      const int c = std::abs((i - centre) * 4 - phases[p]);
      const float x = (static_cast<float>(c) / 4.0f) * 3.1415927f;
      weights[p][i] = c == 0 ? 1.0f : std::sin(x) / x;
    }
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  constexpr int kRuns = 3;
  constexpr int kInRun = 3;
  for (const int block : {3, 5, 8, 13, 32}) {
    SCOPED_TRACE(block);
    const int run = block * kInRun;
    std::vector<float> signal(static_cast<std::size_t>(run) * kRuns);
    for (float& x : signal) x = value(random);
    // The peak of block b from the signal itself, zeros before its start.
    const auto expected = [&](int b) {
      const auto at = [&](int k) { return k < 0 ? 0.0f : signal[static_cast<std::size_t>(k)]; };
      float most = 0.0f;
      for (int n = b * block; n < (b + 1) * block; ++n)
        for (int p = 0; p < 4; ++p) {
          float y = at(n - (taps - 1)) * weights[p][0];
          for (int i = 1; i < taps; ++i) y += at(n - (taps - 1) + i) * weights[p][i];
          most = std::max(most, y * y);
        }
      return std::sqrt(most);
    };
    lds_meter meter;
    meter.reset();
    for (int r = 0; r < kRuns; ++r) {
      // Each run alone in memory, after values no read may take.
      std::vector<float> piece(static_cast<std::size_t>(run) + 8, 99.0f);
      std::copy_n(signal.begin() + r * run, run, piece.begin() + 8);
      const float* channels[] = {piece.data() + 8};
      meter.processRun(channels, 1, block, kInRun, [&](int inRun, int) {
        const int b = r * kInRun + inRun;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(meter.truePeakLinear), std::bit_cast<std::uint32_t>(expected(b)))
            << "block " << b;
      });
    }
  }
}

// The true peak's weights of the phases -2, -1, 1, 2 built as the meter's
// kernel is, and the largest squared point of frames [from, to) of one
// channel by the plain FIR, zeros before its start (a NaN square never
// wins).
struct plain_true_peak {
  static constexpr int taps = lds_meter::truePeakTaps;
  float weights[4][taps];
  plain_true_peak() {
    constexpr int phases[4] = {-2, -1, 1, 2};
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < taps; ++i) {
        const int c = std::abs((i - taps / 2) * 4 - phases[p]);
        const float x = (static_cast<float>(c) / 4.0f) * 3.1415927f;
        weights[p][i] = c == 0 ? 1.0f : std::sin(x) / x;
      }
  }
  float largestSquare(const std::vector<float>& signal, std::size_t from, std::size_t to, float most) const {
    const auto at = [&](std::size_t k) { return k < taps - 1 ? 0.0f : signal[k - (taps - 1)]; };
    for (std::size_t n = from; n < to; ++n)
      for (int p = 0; p < 4; ++p) {
        float y = at(n) * weights[p][0];
        for (int i = 1; i < taps; ++i) y += at(n + static_cast<std::size_t>(i)) * weights[p][i];
        const float square = y * y;
        most = square > most ? square : most;
      }
    return most;
  }
};

// Test channels for the true peak beside the weighting: noise whose level
// changes by channel and every 1,000 frames (so that the largest point
// moves between channels), and a kind of its own per channel: digital
// silence first (the weighting takes those groups with the flush, their
// points after them), silence between (the filter rings down), values
// near 1e-30, a NaN, a full-scale pair on a block boundary, a lone peak
// among silence.
std::vector<std::vector<float>> peakChannels(int channels, std::size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<std::vector<float>> data(static_cast<std::size_t>(channels), std::vector<float>(frames));
  for (int c = 0; c < channels; ++c) {
    auto& channel = data[static_cast<std::size_t>(c)];
    for (std::size_t n = 0; n < frames; ++n) {
      const float level = static_cast<float>(1 + (n / 1000 + static_cast<std::size_t>(c) * 3) % 7);
      const float x = noise(random) * level;
      switch (c % 6) {
        case 1:
          channel[n] = n < 2500 ? 0.0f : x;
          break;
        case 2:
          channel[n] = n >= 3001 && n < 7777 ? 0.0f : x;
          break;
        case 3:
          channel[n] = n >= 4000 && n < 6000 ? x * 1e-30f : x;
          break;
        case 5:
          channel[n] = n % 2000 == 999 ? 0.9f : 0.0f;
          break;
        default:
          channel[n] = x;
      }
    }
    if (c % 6 == 4 && frames > 5003) channel[5003] = NAN;
    if (c % 6 == 0 && frames > 8192) channel[8191] = channel[8192] = c == 0 ? 1.0f : -1.0f;
  }
  return data;
}

// The true peak the weighting takes beside it is the plain FIR of every
// channel alone, block for block, bit for bit: one to twelve channels (one
// vector of lanes, with the peak beside the weighting up to four lanes,
// after it with more; twelve as eight and four), blocks of whole vectors
// and of others (the weighting's other way), runs of one block and of odd
// lengths, so that block and run boundaries fall on the history.
TEST(LdsMeter, TruePeakBesideTheWeightingIsThePlainFirOfEveryChannel) {
  const plain_true_peak plain;
  struct peak_case {
    int blockSamples;
    std::vector<int> runs;  // blocks per run, in turn
  };
  const peak_case cases[] = {{32, {128, 1, 37, 128, 3}}, {8, {1, 250, 3}}, {40, {7, 100}}, {12, {50, 1, 9}}};
  for (int channels = 1; channels <= 12; ++channels)
    for (const peak_case& c : cases) {
      SCOPED_TRACE(::testing::Message() << channels << " channels, blocks of " << c.blockSamples);
      int total = 0;
      for (const int run : c.runs) total += run;
      const std::size_t frames = static_cast<std::size_t>(total) * static_cast<std::size_t>(c.blockSamples);
      const auto data = peakChannels(channels, frames, static_cast<unsigned>(channels * 7 + c.blockSamples));
      lds_meter meter;
      meter.reset();
      std::vector<const float*> pointers(static_cast<std::size_t>(channels));
      int block = 0;
      bool anyPeak = false;
      for (const int run : c.runs) {
        for (int ch = 0; ch < channels; ++ch)
          pointers[static_cast<std::size_t>(ch)] =
              data[static_cast<std::size_t>(ch)].data() + static_cast<std::size_t>(block) * c.blockSamples;
        meter.processRun(pointers.data(), channels, c.blockSamples, run, [&](int inRun, int) {
          const auto first = static_cast<std::size_t>(block + inRun) * static_cast<std::size_t>(c.blockSamples);
          float most = 0.0f;
          for (const auto& channel : data)
            most = plain.largestSquare(channel, first, first + static_cast<std::size_t>(c.blockSamples), most);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(meter.truePeakLinear), std::bit_cast<std::uint32_t>(std::sqrt(most)))
              << "block " << block + inRun << ": " << meter.truePeakLinear << " against " << std::sqrt(most);
          anyPeak = anyPeak || most > 1.0f;
        });
        block += run;
      }
      // The full-scale pair on the block boundary overshoots.
      if (frames > 8192) EXPECT_TRUE(anyPeak);
    }
}

// weightEightLaneBlocks takes the points of up to four lanes beside the
// weighting and says so; with more lanes, or a block of no whole vectors
// (nothing weighted), it leaves them to the caller and the lanes' values as
// they were. What it takes is each lane's plain FIR: lanes of their own
// loudness, one of them silent for a while (the flush), rows stitched from
// a history.
TEST(AudioFilters, LaneBlocksTakeTheTruePeakOfUpToFourLanes) {
  const plain_true_peak plain;
  constexpr int kBlockSamples = 32;
  constexpr int kBlocks = 300;
  constexpr int kHistory = plain_true_peak::taps - 1;
  for (int lanes = 1; lanes <= 8; ++lanes)
    for (const int blockSamples : {kBlockSamples, 12}) {
      SCOPED_TRACE(::testing::Message() << lanes << " lanes, blocks of " << blockSamples);
      const std::size_t frames = static_cast<std::size_t>(kBlocks) * static_cast<std::size_t>(blockSamples);
      // Each lane's row: a history of its own, then its samples.
      auto rows = peakChannels(lanes, frames + kHistory, static_cast<unsigned>(lanes));
      std::vector<channel_weighting_filter> filters(static_cast<std::size_t>(lanes));
      std::vector<channel_weighting_filter*> pointers;
      std::vector<const float*> inputs;
      peak_alongside peak;
      std::vector<std::vector<float>> stitches;
      for (int l = 0; l < lanes; ++l) {
        filters[static_cast<std::size_t>(l)].setSampleRate(48000);
        pointers.push_back(&filters[static_cast<std::size_t>(l)]);
        const auto& row = rows[static_cast<std::size_t>(l)];
        inputs.push_back(row.data() + kHistory);
        stitches.emplace_back(row.begin(), row.begin() + 14);
      }
      for (int l = 0; l < lanes; ++l) peak.stitch[l] = stitches[static_cast<std::size_t>(l)].data();
      float phases[4][plain_true_peak::taps];
      std::copy(&plain.weights[0][0], &plain.weights[0][0] + 4 * plain_true_peak::taps, &phases[0][0]);
      peak.phases = phases;
      std::vector<float> most(static_cast<std::size_t>(kBlocks) * 8, 0.5f);
      peak.most = most.data();
      std::vector<float> meanSquares(static_cast<std::size_t>(kBlocks) * 8);
      const bool weighed = weightEightLaneBlocks(pointers.data(), inputs.data(), lanes, blockSamples, kBlocks,
                                                 meanSquares.data(), nullptr, 0, &peak);
      ASSERT_EQ(weighed, blockSamples % 8 == 0);
      ASSERT_EQ(peak.taken, weighed && lanes <= 4);
      for (int b = 0; b < kBlocks; ++b) {
        float got = 0.5f;
        for (int l = 0; l < 8; ++l) got = std::max(got, most[static_cast<std::size_t>(b) * 8 + l]);
        float expected = 0.5f;
        if (peak.taken) {
          // The rows with their histories: point n of the run is the row's
          // frame n, read from n on.
          for (const auto& row : rows) {
            const auto first = static_cast<std::size_t>(b) * static_cast<std::size_t>(blockSamples);
            const auto at = [&](std::size_t n, int p) {
              float y = row[n] * plain.weights[p][0];
              for (int i = 1; i < plain_true_peak::taps; ++i)
                y += row[n + static_cast<std::size_t>(i)] * plain.weights[p][i];
              return y * y;
            };
            for (std::size_t n = first; n < first + static_cast<std::size_t>(blockSamples); ++n)
              for (int p = 0; p < 4; ++p) expected = at(n, p) > expected ? at(n, p) : expected;
          }
        }
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << "block " << b;
      }
    }
}

// A run of blocks measures what its blocks measure one call each: every
// figure and every step, block for block, bit for bit, over runs of several
// lengths, with more channels than one vector holds (eight), a channel
// without samples (which measures as if it were not there), surround
// weights and a peak between samples.
TEST(LdsMeter, ARunOfBlocksReadsAsItsBlocksOneByOne) {
  constexpr int kChannels = 11;
  constexpr int kSmall = 32;
  constexpr int kBlocks = 1000;
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<std::vector<float>> data(kChannels, std::vector<float>(kSmall * kBlocks));
  for (int c = 0; c < kChannels; ++c)
    for (int n = 0; n < kSmall * kBlocks; ++n)
      data[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] =
          static_cast<float>(std::sin(0.01 * (c + 1) * n)) * (n < 16000 ? 0.5f : 0.02f) + noise(random);
  data[9][20001] = 1.4f;
  data[9][20002] = 1.4f;
  for (const bool truePeak : {true, false}) {
    const auto setUp = [truePeak](lds_meter& meter) {
      meter.surroundLeft = 4;
      meter.surroundRight = 10;
      meter.truePeakEnabled = truePeak;
      meter.reset();
    };
    lds_meter single, run, dense;
    setUp(single);
    setUp(run);
    // The channel without samples left out: the same figures, the surround
    // after it one place earlier.
    setUp(dense);
    dense.surroundRight = 9;
    const auto figures = [](const lds_meter& m) {
      return std::vector<std::uint32_t>{
          std::bit_cast<std::uint32_t>(m.momentary),      std::bit_cast<std::uint32_t>(m.shortTerm),
          std::bit_cast<std::uint32_t>(m.integrated),     std::bit_cast<std::uint32_t>(m.absGatedLoudness),
          std::bit_cast<std::uint32_t>(m.loudnessRange),  std::bit_cast<std::uint32_t>(m.truePeakDb),
          std::bit_cast<std::uint32_t>(m.truePeakLinear), std::bit_cast<std::uint32_t>(m.maxTruePeakDb)};
    };
    std::vector<const float*> pointers(kChannels);
    int block = 0;
    for (const int length : {1, 5, 128, 37, 128, 1, 700}) {
      for (int c = 0; c < kChannels; ++c)
        pointers[static_cast<std::size_t>(c)] =
            c == 6 ? nullptr : data[static_cast<std::size_t>(c)].data() + static_cast<std::size_t>(block * kSmall);
      int seen = 0;
      run.processRun(pointers.data(), kChannels, kSmall, length, [&](int inRun, int step) {
        ASSERT_EQ(inRun, seen++);
        std::vector<const float*> one(pointers);
        for (auto& p : one)
          if (p != nullptr) p += static_cast<std::ptrdiff_t>(inRun * kSmall);
        const int expected = single.process(one.data(), kChannels, kSmall);
        ASSERT_EQ(step, expected) << "block " << block + inRun;
        ASSERT_EQ(figures(run), figures(single)) << "block " << block + inRun << (truePeak ? "" : ", no true peak");
        std::vector<const float*> present;
        for (const float* p : one)
          if (p != nullptr) present.push_back(p);
        dense.process(present.data(), kChannels - 1, kSmall);
        ASSERT_EQ(figures(dense), figures(single)) << "block " << block + inRun << ", the empty channel left out";
      });
      ASSERT_EQ(seen, length);
      block += length;
    }
    EXPECT_GT(single.integrated, -70.0f);
    EXPECT_EQ(single.stepPowers, run.stepPowers);
    if (truePeak) EXPECT_GT(single.maxTruePeakDb, 3.0f);
  }
}

}  // namespace service_sources_media_lds_meter_test
