#include "service/sources/media/lds_meter.h"

#include "core/math/transform/lanes.h"
#include "core/std/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Gate of the integrated loudness and of the range's short-term values:
// a mean-square power of 1e-7 (-70.691 LUFS).
constexpr double kAbsoluteGate = 1e-7;
constexpr float kSurroundWeight = 1.41f;
constexpr int kHistory = lds_meter::truePeakTaps - 1;

std::size_t windowBlocks(float sampleRate, double seconds, int sampleCount) {
  const double blocks = static_cast<double>(sampleRate) * seconds / static_cast<double>(sampleCount);
  if (!(blocks >= 0.0)) return 0;
  return blocks >= 1e9 ? static_cast<std::size_t>(1e9) : static_cast<std::size_t>(blocks);
}

float sumOfSquares(const float* samples, int count) {
  // Four partial sums: the adds of one lane do not wait for the others.
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int n = 0;
  for (; n + 4 <= count; n += 4)
    for (int j = 0; j < 4; ++j) lane[j] += samples[n + j] * samples[n + j];
  for (; n < count; ++n) lane[0] += samples[n] * samples[n];
  return ((lane[0] + lane[1]) + lane[2]) + lane[3];
}

// One channel's true peak over a run. Its points read the history and then
// the run's samples as one row, ext[n] = n < kHistory ? history : input[n -
// kHistory]: the points that start in the history from `stitch` (the
// history and the run's first kStitch - kHistory samples), the others
// straight from the input, which is not copied. most holds eight lanes per
// block, peaks one value per block, both raised.
constexpr int kStitch = kHistory + 16;

static_assert(lds_meter::truePeakTaps == peakAlongsideTaps && kHistory == peakAlongsideHistory);
VIMO_VECTOR_CLONES void channelPoints(const float* stitch, const float* input, int blockSamples, int blocks,
                                      const float (&phases)[4][lds_meter::truePeakTaps], float* most, float* peaks) {
  namespace v = vimo::frequency_transform::lanes;
  constexpr int truePeakTaps = lds_meter::truePeakTaps;
  constexpr auto history = static_cast<std::size_t>(kHistory);
  // Where the row of point n starts: a group of eight points that starts in
  // the history reads at most to ext[kHistory - 1 + 7 + truePeakTaps - 1],
  // which the stitch holds.
  const auto row = [stitch, input](std::size_t n) { return n < history ? stitch + n : input + (n - history); };
  v::Floats w[4][truePeakTaps];
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < truePeakTaps; ++i) w[p][i] = v::all(phases[p][i]);
  // Each block's largest square of the four phases, eight points at a
  // time into the block's lanes (shared by the channels, brought to one
  // value once at the end), the rest one by one; every point's sum is
  // taken in tap order as one value would be. A maximum does not depend on
  // the order it is taken in (and a NaN never wins: the comparison keeps
  // what it had).
  for (int b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * static_cast<std::size_t>(blockSamples);
    const std::size_t last = first + static_cast<std::size_t>(blockSamples);
    float* blockLanes = most + static_cast<std::size_t>(b) * 8;
    v::Floats largest = v::load(blockLanes);
    std::size_t n = first;
    for (; n + 8 <= last; n += 8) {
      const float* ext = row(n);
      for (int p = 0; p < 4; ++p) {
        v::Floats y = v::load(ext) * w[p][0];
        for (int i = 1; i < truePeakTaps; ++i) y += v::load(ext + static_cast<std::size_t>(i)) * w[p][i];
        const v::Floats square = y * y;
        largest = square > largest ? square : largest;
      }
    }
    v::store(blockLanes, largest);
    float m = peaks[b];
    for (; n < last; ++n) {
      const float* ext = row(n);
      for (int p = 0; p < 4; ++p) {
        const float* weights = phases[p];
        float y = ext[0] * weights[0];
        for (int i = 1; i < truePeakTaps; ++i) y += ext[i] * weights[i];
        const float square = y * y;
        m = square > m ? square : m;
      }
    }
    peaks[b] = m;
  }
}

// The `lanes` member channels of a run interleaved into eight lanes per
// frame, the lanes beyond them zeros: frame by frame, so that the frames are
// written whole, eight at a time from each channel.
VIMO_VECTOR_CLONES void interleaveLanes(const float* const* channels, const std::size_t* members, int lanes,
                                        std::size_t frames, float* wide) {
  namespace v = vimo::frequency_transform::lanes;
  constexpr std::size_t kLanes = 8;
  const float* from[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) from[l] = static_cast<int>(l) < lanes ? channels[members[l]] : nullptr;
  std::size_t n = 0;
  // Eight frames at a time: eight rows of eight transposed (the rows of
  // lanes without a channel stay zeros).
  float rows[kLanes][kLanes] = {};
  for (; n + kLanes <= frames; n += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l)
      if (from[l] != nullptr) v::store(rows[l], v::load(from[l] + n));
    for (std::size_t f = 0; f < kLanes; ++f) {
      const v::Floats column = {rows[0][f], rows[1][f], rows[2][f], rows[3][f],
                                rows[4][f], rows[5][f], rows[6][f], rows[7][f]};
      v::store(wide + (n + f) * kLanes, column);
    }
  }
  for (; n < frames; ++n)
    for (std::size_t l = 0; l < kLanes; ++l) wide[n * kLanes + l] = from[l] != nullptr ? from[l][n] : 0.0f;
}

// Every lane's mean square per block of interleaved frames (eight lanes a
// frame), as sumOfSquares takes it, all lanes at once: eight values a block.
VIMO_VECTOR_CLONES void laneBlockPowers(const float* wide, int blockSamples, int blocks, float* powers) {
  namespace v = vimo::frequency_transform::lanes;
  constexpr std::size_t kLanes = 8;
  const v::Floats samples = v::all(static_cast<float>(blockSamples));
  for (int b = 0; b < blocks; ++b) {
    const float* block = wide + static_cast<std::size_t>(b) * static_cast<std::size_t>(blockSamples) * kLanes;
    v::Floats sums[4] = {v::all(0.0f), v::all(0.0f), v::all(0.0f), v::all(0.0f)};
    int n = 0;
    for (; n + 4 <= blockSamples; n += 4)
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const v::Floats x = v::load(block + static_cast<std::size_t>(n + j) * kLanes);
        sums[j] += x * x;
      }
    for (; n < blockSamples; ++n) {
      const v::Floats x = v::load(block + static_cast<std::size_t>(n) * kLanes);
      sums[0] += x * x;
    }
    v::store(powers + static_cast<std::size_t>(b) * kLanes, (((sums[0] + sums[1]) + sums[2]) + sums[3]) / samples);
  }
}

}  // namespace

lds_meter::lds_meter() { buildTruePeakKernel(); }

void lds_meter::buildTruePeakKernel() {
  const int size = (oversampling + 1) + ((truePeakTaps - 1) * oversampling + 1) / 2;
  truePeakKernel_.assign(static_cast<std::size_t>(size), 0.0f);
  truePeakKernel_[0] = 1.0f;
  for (int c = 1; c < size; ++c) {
    const float x = (static_cast<float>(c) / static_cast<float>(oversampling)) * 3.1415927f;
    truePeakKernel_[static_cast<std::size_t>(c)] = std::sin(x) / x;
  }
  constexpr int kPhases[4] = {-2, -1, 1, 2};
  constexpr int centre = truePeakTaps / 2;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < truePeakTaps; ++i)
      truePeakWeights_[p][i] =
          truePeakKernel_[static_cast<std::size_t>(std::abs((i - centre) * oversampling - kPhases[p]))];
}

void lds_meter::reset() {
  blockPowers_.clear();
  gatedPowers_.clear();
  shortTermValues_.clear();
  gatedOrder_.clear();
  shortTermOrder_.clear();
  stepPowers.clear();
  truePeakDb = momentary = shortTerm = integrated = absGatedLoudness = maxTruePeakDb = loudnessFloor;
  loudnessRange = 0.0f;
  absGatedPower = relGatedPower = 0.0f;
  runStep_.block = -1;
}

lds_meter::windows lds_meter::windowsFor(int sampleCount) const {
  windows w{windowBlocks(sampleRate, 0.1, sampleCount), windowBlocks(sampleRate, 0.4, sampleCount),
            windowBlocks(sampleRate, 3.0, sampleCount)};
  // Blocks of 0.4 s or more: every block is a momentary window of its own.
  w.momentary = std::max<std::size_t>(w.momentary, 1);
  w.shortTerm = std::max(w.shortTerm, w.momentary);
  return w;
}

void lds_meter::measureTruePeak(const float* const* channels, int channelCount, int sampleCount) {
  if (channelCount < 1 || channels == nullptr) return;
  float peak = 0.0f;
  truePeakRun(channels, channelCount, std::max(sampleCount, 0), 1, &peak);
  setTruePeak(peak);
}

void lds_meter::setTruePeak(float squared) {
  if (squared > 0.0f) {
    truePeakDb = 10.0f * std::log10(squared);
    truePeakLinear = std::sqrt(squared);
  } else {
    truePeakDb = loudnessFloor;
    truePeakLinear = 0.0f;
  }
}

void lds_meter::truePeakRun(const float* const* channels, int channelCount, int blockSamples, int blocks,
                            float* peaks) {
  beginTruePeak(channels, channelCount, blockSamples, blocks, peaks);
  for (int c = 0; c < channelCount; ++c) channelTruePeak(channels, channelCount, c, blockSamples, blocks, peaks);
  endTruePeak(channels, channelCount, blockSamples, blocks, peaks);
}

void lds_meter::beginTruePeak(const float* const* channels, int channelCount, int blockSamples, int blocks,
                              float* peaks) {
  static_assert(kStitch == static_cast<int>(truePeakStitchSize));
  const auto count = static_cast<std::size_t>(channelCount);
  if (truePeakHistory_.size() < count) truePeakHistory_.resize(count);
  for (auto& history : truePeakHistory_)
    if (history.size() < static_cast<std::size_t>(kHistory)) history.resize(kHistory, 0.0f);
  std::fill(peaks, peaks + blocks, 0.0f);

  const std::size_t frames = static_cast<std::size_t>(blockSamples) * static_cast<std::size_t>(blocks);
  const std::size_t laneCount = static_cast<std::size_t>(blocks) * 8;
  if (truePeakWork_.size() < count * kStitch + laneCount) truePeakWork_.resize(count * kStitch + laneCount);
  float* most = truePeakLanes(channelCount);
  std::fill(most, most + laneCount, 0.0f);
  // The stitch beyond a short run is never read by a point of the run.
  const std::size_t stitched = std::min<std::size_t>(frames, kStitch - kHistory);
  for (std::size_t c = 0; c < count; ++c) {
    if (channels[c] == nullptr) continue;
    const auto& history = truePeakHistory_[c];
    float* stitch = truePeakStitch(c);
    std::copy(history.begin(), history.begin() + kHistory, stitch);
    std::copy(channels[c], channels[c] + stitched, stitch + kHistory);
  }
}

void lds_meter::channelTruePeak(const float* const* channels, int channelCount, int channel, int blockSamples,
                                int blocks, float* peaks) {
  const float* input = channels[channel];
  if (input == nullptr) return;
  channelPoints(truePeakStitch(static_cast<std::size_t>(channel)), input, blockSamples, blocks, truePeakWeights_,
                truePeakLanes(channelCount), peaks);
}

void lds_meter::endTruePeak(const float* const* channels, int channelCount, int blockSamples, int blocks,
                            float* peaks) {
  const std::size_t frames = static_cast<std::size_t>(blockSamples) * static_cast<std::size_t>(blocks);
  for (std::size_t c = 0; c < static_cast<std::size_t>(channelCount); ++c) {
    const float* input = channels[c];
    if (input == nullptr) continue;
    auto& history = truePeakHistory_[c];
    // The newest kHistory samples of the row: the run's, or the history's
    // newest with a run shorter than that.
    if (frames >= static_cast<std::size_t>(kHistory))
      std::copy(input + (frames - kHistory), input + frames, history.begin());
    else {
      const float* stitch = truePeakStitch(c);
      std::copy(stitch + frames, stitch + frames + kHistory, history.begin());
    }
  }
  const float* most = truePeakLanes(channelCount);
  for (int b = 0; b < blocks; ++b) {
    float m = peaks[b];
    for (int l = 0; l < 8; ++l) {
      const float lane = most[static_cast<std::size_t>(b) * 8 + static_cast<std::size_t>(l)];
      m = lane > m ? lane : m;
    }
    peaks[b] = m;
  }
}

int lds_meter::process(const float* const* channels, int channelCount, int sampleCount) {
  if (!weighRun(channels, channelCount, sampleCount, 1)) return 0;
  return finishBlock(0, windowsFor(sampleCount));
}

void lds_meter::prepareStepSums(int blocks, const windows& w) {
  runStep_.block = -1;
  // finishBlock's step: the counter raised, a step where it reaches the
  // step's length.
  const std::int64_t length = static_cast<std::int64_t>(std::min<std::size_t>(w.step, 1u << 30));
  const std::int64_t first = std::max<std::int64_t>(length - 1 - stepCounter, 0);
  const std::size_t before = blockPowers_.size();
  // Each push drops at most one power: a list longer than the window (the
  // rate changed) goes the plain way.
  if (first >= blocks || before > w.shortTerm) return;
  const std::size_t pushes = static_cast<std::size_t>(first) + 1;
  const std::size_t size = std::min(before + pushes, w.shortTerm);
  const std::size_t dropped = before + pushes - size;
  if (dropped >= before) return;
  // The walk at the step: the powers from before the run from `dropped`
  // on, then the run's; the newest `count` into the momentary sum too.
  const std::size_t newestFrom = size - std::min(w.momentary, size);
  for (ordered_sum& sum : runStep_.sums) sum = ordered_sum{};
  blockPowers_.runs(dropped, before, runStep_.sums[0].runs, runStep_.sums[0].lengths);
  blockPowers_.runs(dropped + newestFrom, before, runStep_.sums[1].runs, runStep_.sums[1].lengths);
  runStep_.block = static_cast<int>(first);
  runStep_.pushes = blockPushes_ + pushes;
  runStep_.walked = before - dropped;
}

bool lds_meter::weighRun(const float* const* channels, int channelCount, int blockSamples, int blocks) {
  blockSize = blockSamples;
  runStep_.block = -1;
  if (channelCount <= 0 || channels == nullptr || blockSamples <= 0 || blocks <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(channelCount);
  const std::size_t frames = static_cast<std::size_t>(blockSamples) * static_cast<std::size_t>(blocks);
  if (channelFilters_.size() < count) channelFilters_.resize(count);
  for (auto& filter : channelFilters_) filter.setSampleRate(static_cast<int>(sampleRate));
  if (runPowers_.size() < static_cast<std::size_t>(blocks)) {
    runPowers_.resize(static_cast<std::size_t>(blocks));
    runPeaks_.resize(static_cast<std::size_t>(blocks));
  }
  // The true peak's points go beside the weighting where it takes them.
  if (truePeakEnabled) beginTruePeak(channels, channelCount, blockSamples, blocks, runPeaks_.data());

  // The first step's sums over the powers from before the run go beside
  // the weighting where it takes them, the rest of them after it.
  prepareStepSums(blocks, windowsFor(blockSamples));
  ordered_sum* alongside = runStep_.block >= 0 ? runStep_.sums : nullptr;
  const int alongsideCount = alongside != nullptr ? 2 : 0;

  // Every block's power sums its channels in their order, each weighted.
  std::fill(runPowers_.begin(), runPowers_.begin() + blocks, 0.0f);
  const auto weightOf = [&](std::size_t c) {
    const bool surround = static_cast<std::int32_t>(c) == surroundLeft || static_cast<std::int32_t>(c) == surroundRight;
    return surround ? kSurroundWeight : 1.0f;
  };

  // Eight channels at a time through the vector filter, the lanes filled in
  // channel order (channels without samples are skipped).
  constexpr int kLanes = 8;
  std::size_t next = 0;
  while (next < count) {
    std::size_t members[kLanes];
    channel_weighting_filter* filters[kLanes];
    int lanes = 0;
    for (; next < count && lanes < kLanes; ++next) {
      if (channels[next] == nullptr) continue;
      members[lanes] = next;
      filters[lanes] = &channelFilters_[next];
      ++lanes;
    }
    if (lanes == 0) break;
    float weights[kLanes];
    for (int l = 0; l < lanes; ++l) weights[l] = weightOf(members[l]);
    if (lanePowers_.size() < static_cast<std::size_t>(blocks) * kLanes)
      lanePowers_.resize(static_cast<std::size_t>(blocks) * kLanes);
    const auto addLanePowers = [&] {
      for (int b = 0; b < blocks; ++b) {
        const float* channelPowers = lanePowers_.data() + static_cast<std::size_t>(b) * kLanes;
        float& power = runPowers_[static_cast<std::size_t>(b)];
        for (int l = 0; l < lanes; ++l) power += weights[l] * channelPowers[l];
      }
    };
    // Blocks of whole vectors of frames: the channels are weighted and their
    // squares summed in one pass over their samples, nothing stored between.
    const float* inputs[kLanes];
    for (int l = 0; l < lanes; ++l) inputs[l] = channels[members[l]];
    peak_alongside peak;
    if (truePeakEnabled) {
      for (int l = 0; l < lanes; ++l) peak.stitch[l] = truePeakStitch(members[l]);
      peak.phases = truePeakWeights_;
      peak.most = truePeakLanes(channelCount);
    }
    const bool weighed = weightEightLaneBlocks(filters, inputs, lanes, blockSamples, blocks, lanePowers_.data(),
                                               alongside, alongsideCount, truePeakEnabled ? &peak : nullptr);
    if (truePeakEnabled && !peak.taken)
      for (int l = 0; l < lanes; ++l)
        channelTruePeak(channels, channelCount, static_cast<int>(members[l]), blockSamples, blocks, runPeaks_.data());
    if (weighed) {
      addLanePowers();
      continue;
    }
    if (laneScratch_.size() < frames * kLanes) laneScratch_.resize(frames * kLanes);
    float* wide = laneScratch_.data();
    interleaveLanes(channels, members, lanes, frames, wide);
    if (weightEightLanes(filters, lanes, wide, static_cast<int>(frames))) {
      laneBlockPowers(wide, blockSamples, blocks, lanePowers_.data());
      addLanePowers();
      continue;
    }
    // Filters of another form: one channel at a time.
    if (weightedScratch_.size() < frames) weightedScratch_.resize(frames);
    for (int l = 0; l < lanes; ++l) {
      filters[l]->process(channels[members[l]], weightedScratch_.data(), static_cast<int>(frames));
      for (int b = 0; b < blocks; ++b) {
        const float* block =
            weightedScratch_.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(blockSamples);
        runPowers_[static_cast<std::size_t>(b)] +=
            weightOf(members[l]) * (sumOfSquares(block, blockSamples) / static_cast<float>(blockSamples));
      }
    }
  }
  if (truePeakEnabled) endTruePeak(channels, channelCount, blockSamples, blocks, runPeaks_.data());
  for (ordered_sum& sum : runStep_.sums) sum.add(SIZE_MAX);
  return true;
}

void lds_meter::pushBlockPower(float power, const windows& w) {
  blockPowers_.push_back(power);
  ++blockPushes_;
  if (blockPowers_.size() > w.shortTerm) blockPowers_.pop_front();
}

int lds_meter::finishBlock(int block, const windows& w) {
  if (truePeakEnabled) {
    setTruePeak(runPeaks_[static_cast<std::size_t>(block)]);
    if (truePeakDb > maxTruePeakDb) maxTruePeakDb = truePeakDb;
  }
  pushBlockPower(runPowers_[static_cast<std::size_t>(block)], w);

  ++stepCounter;
  if (stepCounter < static_cast<std::int32_t>(std::min<std::size_t>(w.step, 1u << 30))) return 0;
  stepCounter = 0;
  if (keepStepPowers) stepPowers.push_back(blockPowers_.meanOfNewest(std::max<std::size_t>(w.step, 1)));
  // The step weighRun prepared, unless the powers moved otherwise since.
  const bool begun = block == runStep_.block && blockPushes_ == runStep_.pushes;
  runStep_.block = -1;
  return levelsFromPower(w, begun ? &runStep_ : nullptr);
}

int lds_meter::addBlockPower(float power, int sampleCount) {
  if (sampleCount < 1) sampleCount = 1024;
  const windows w = windowsFor(sampleCount);
  pushBlockPower(power, w);
  return levelsFromPower(w);
}

int lds_meter::levelsFromPower(const windows& w, const step_sums* begun) {
  if (blockPowers_.size() < w.momentary) return 0;
  // The momentary mean and the short-term one (loudnessBlockMean's) in one walk.
  float momentaryPower = 0.0f;
  float shortTermPower = 0.0f;
  if (begun != nullptr)
    blockPowers_.meansOfNewestAndAllFrom(w.momentary, begun->walked, begun->sums[0].sum, begun->sums[1].sum,
                                         momentaryPower, shortTermPower);
  else
    blockPowers_.meansOfNewestAndAll(w.momentary, momentaryPower, shortTermPower);
  if (integratedEnabled) integrate(momentaryPower, shortTermPower, w);
  momentary = powerToLoudness(momentaryPower);
  shortTerm = powerToLoudness(shortTermPower);
  integrated = powerToLoudness(relGatedPower);
  absGatedLoudness = powerToLoudness(absGatedPower);
  return 1;
}

void lds_meter::integrate(float momentaryPower, float shortTermPower, const windows& w) {
  if (static_cast<double>(momentaryPower) >= kAbsoluteGate) {
    gatedPowers_.push_back(momentaryPower);
    gatedOrder_.insert(momentaryPower);
    if (gatedPowers_.size() > maxStoredValues) {
      gatedOrder_.erase(gatedPowers_.front());
      gatedPowers_.pop_front();
    }
    absGatedPower = static_cast<float>(gatedOrder_.sum() / static_cast<double>(gatedOrder_.size()));
    const float relativeGate = static_cast<float>(static_cast<double>(absGatedPower) / 10.0);
    std::int64_t above = 0;
    double sum = 0.0;
    gatedOrder_.atOrAbove(relativeGate, above, sum);
    relGatedPower = above > 0 ? static_cast<float>(sum / static_cast<double>(above)) : 0.0f;
  }
  if (blockPowers_.size() >= w.shortTerm && static_cast<double>(shortTermPower) >= kAbsoluteGate) {
    const float level = powerToLoudness(shortTermPower);
    shortTermValues_.push_back(level);
    shortTermOrder_.insert(level);
    if (shortTermValues_.size() > maxStoredValues) {
      shortTermOrder_.erase(shortTermValues_.front());
      shortTermValues_.pop_front();
    }
    updateRange();
  }
}

void lds_meter::updateRange() {
  const float gate = powerToLoudness(absGatedPower) - 20.0f;
  // A gate at or above 0 LUFS leaves no histogram between it and 0 LUFS.
  if (!(gate < 0.0f)) return;
  const float scale = static_cast<float>(100.0 / (0.0 - static_cast<double>(gate)));
  const std::int64_t total = shortTermOrder_.size();
  const std::int64_t below = shortTermOrder_.countBelow(gate);
  const std::int64_t counted = total - below;
  const std::int64_t lowCount = counted * 10 / 100;
  const std::int64_t highCount = counted * 5 / 100;
  if (lowCount <= 0 || highCount <= 0) return;
  // Bins are monotone in the level, so the bin where the running count
  // first reaches lowCount is the bin of the lowCount-th smallest counted
  // value, and likewise from the top.
  const auto bin = [&](float level) {
    const float position = (level - gate) * scale;
    return position >= 99.0f ? 99 : static_cast<int>(position);
  };
  const int low = bin(shortTermOrder_.kth(below + lowCount - 1));
  const int high = bin(shortTermOrder_.kth(total - highCount));
  loudnessRange = (gate + static_cast<float>(high) / scale) - (gate + static_cast<float>(low) / scale);
}
