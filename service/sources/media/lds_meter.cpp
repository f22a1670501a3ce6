#include "service/sources/media/lds_meter.h"

#include <algorithm>
#include <cmath>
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
  if (truePeakHistory_.size() < static_cast<std::size_t>(channelCount))
    truePeakHistory_.resize(static_cast<std::size_t>(channelCount));
  for (auto& history : truePeakHistory_)
    if (history.size() < static_cast<std::size_t>(kHistory)) history.resize(kHistory, 0.0f);

  // The weights of the four phases -2, -1, 1, 2 (quarter and half samples
  // beside the centre tap).
  constexpr int kPhases[4] = {-2, -1, 1, 2};
  float weights[4][truePeakTaps];
  constexpr int centre = truePeakTaps / 2;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < truePeakTaps; ++i)
      weights[p][i] = truePeakKernel_[static_cast<std::size_t>(std::abs((i - centre) * oversampling - kPhases[p]))];

  const int count = std::max(sampleCount, 0);
  const std::size_t extended = static_cast<std::size_t>(count + kHistory);
  if (truePeakWork_.size() < extended + static_cast<std::size_t>(count))
    truePeakWork_.resize(extended + static_cast<std::size_t>(count));
  float* ext = truePeakWork_.data();
  float* out = ext + extended;

  float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int c = 0; c < channelCount; ++c) {
    const float* input = channels[c];
    if (input == nullptr) continue;
    auto& history = truePeakHistory_[static_cast<std::size_t>(c)];
    std::copy(history.begin(), history.begin() + kHistory, ext);
    std::copy(input, input + count, ext + kHistory);
    for (int p = 0; p < 4; ++p) {
      const float* w = weights[p];
      for (int n = 0; n < count; ++n) {
        float y = ext[n] * w[0];
        y += ext[n + 1] * w[1];
        y += ext[n + 2] * w[2];
        y += ext[n + 3] * w[3];
        y += ext[n + 4] * w[4];
        y += ext[n + 5] * w[5];
        y += ext[n + 6] * w[6];
        out[n] = y * y;
      }
      int n = 0;
      for (; n + 8 <= count; n += 8)
        for (int j = 0; j < 8; ++j) lanes[j] = out[n + j] > lanes[j] ? out[n + j] : lanes[j];
      for (; n < count; ++n) lanes[0] = out[n] > lanes[0] ? out[n] : lanes[0];
    }
    std::copy(ext + count, ext + count + kHistory, history.begin());
  }
  float m = 0.0f;
  for (const float lane : lanes) m = lane > m ? lane : m;
  if (m > 0.0f) {
    truePeakDb = 10.0f * std::log10(m);
    truePeakLinear = std::sqrt(m);
  } else {
    truePeakDb = loudnessFloor;
    truePeakLinear = 0.0f;
  }
}

int lds_meter::process(const float* const* channels, int channelCount, int sampleCount) {
  blockSize = sampleCount;
  if (channelCount <= 0 || channels == nullptr || sampleCount <= 0) return 0;
  const std::size_t count = static_cast<std::size_t>(channelCount);
  if (channelFilters_.size() < count) channelFilters_.resize(count);
  for (auto& filter : channelFilters_) filter.setSampleRate(static_cast<int>(sampleRate));
  if (weightedScratch_.size() < count) weightedScratch_.resize(count);
  for (std::size_t c = 0; c < count; ++c)
    if (weightedScratch_[c].size() < static_cast<std::size_t>(sampleCount))
      weightedScratch_[c].resize(static_cast<std::size_t>(sampleCount), 0.0f);

  if (truePeakEnabled) {
    measureTruePeak(channels, channelCount, sampleCount);
    if (truePeakDb > maxTruePeakDb) maxTruePeakDb = truePeakDb;
  }

  float power = 0.0f;
  for (std::size_t c = 0; c < count; ++c) {
    if (channels[c] == nullptr) continue;
    float* weighted = weightedScratch_[c].data();
    channelFilters_[c].process(channels[c], weighted, sampleCount);
    const float channelPower = sumOfSquares(weighted, sampleCount) / static_cast<float>(sampleCount);
    const bool surround = static_cast<std::int32_t>(c) == surroundLeft || static_cast<std::int32_t>(c) == surroundRight;
    power += (surround ? kSurroundWeight : 1.0f) * channelPower;
  }

  const windows w = windowsFor(sampleCount);
  blockPowers_.push_back(power);
  if (blockPowers_.size() > w.shortTerm) blockPowers_.pop_front();

  ++stepCounter;
  if (stepCounter < static_cast<std::int32_t>(std::min<std::size_t>(w.step, 1u << 30))) return 0;
  stepCounter = 0;
  if (keepStepPowers) stepPowers.push_back(blockPowers_.meanOfNewest(std::max<std::size_t>(w.step, 1)));
  return levelsFromPower(w);
}

int lds_meter::addBlockPower(float power, int sampleCount) {
  if (sampleCount < 1) sampleCount = 1024;
  const windows w = windowsFor(sampleCount);
  blockPowers_.push_back(power);
  if (blockPowers_.size() > w.shortTerm) blockPowers_.pop_front();
  return levelsFromPower(w);
}

int lds_meter::levelsFromPower(const windows& w) {
  if (blockPowers_.size() < w.momentary) return 0;
  const float momentaryPower = blockPowers_.meanOfNewest(w.momentary);
  const float shortTermPower = loudnessBlockMean(blockPowers_);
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
