#include "service/session/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFloorDb = -144.0f;

float toDb(float value) {
  static const float threshold = static_cast<float>(std::pow(10.0, -7.2));
  return value > threshold ? 20.0f * std::log10(value) : kFloorDb;
}

// 10^(dB/20), as e^(dB ln10/20): the faster of the two library forms.
float toFactor(float db) { return db > kFloorDb ? std::exp(db * 0.115129255f) : 0.0f; }

float largestMagnitude(const float* values, std::size_t count, float weight) {
  // Eight running maxima, so the compiler can keep them in vector lanes.
  float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8)
    for (std::size_t j = 0; j < 8; ++j) {
      const float v = std::fabs(values[i + j] * weight);
      lanes[j] = v > lanes[j] ? v : lanes[j];
    }
  for (; i < count; ++i) {
    const float v = std::fabs(values[i] * weight);
    lanes[0] = v > lanes[0] ? v : lanes[0];
  }
  float largest = 0.0f;
  for (const float lane : lanes) largest = lane > largest ? lane : largest;
  return largest;
}

// out[i] = the largest magnitude of values[i .. i + w - 1] for i below n
// (values holds n + w - 1 entries), for every i at once: maxima over spans
// of 1, 2, 4, ... values, each level one vector pass over the block, until
// two overlapping spans cover a window.
const float* windowMaxima(const float* values, std::size_t n, std::size_t w, std::vector<float>& out,
                          std::vector<float>& scratch) {
  const std::size_t length = n + w - 1;
  if (out.size() < length) out.resize(length);
  if (scratch.size() < length) scratch.resize(length);
  float* current = out.data();
  float* next = scratch.data();
  for (std::size_t j = 0; j < length; ++j) current[j] = std::fabs(values[j]);
  std::size_t span = 1;
  for (; 2 * span <= w; span *= 2) {
    for (std::size_t j = 0; j + span < length; ++j) next[j] = std::max(current[j], current[j + span]);
    std::swap(current, next);
  }
  // current[j] covers [j, j + span); two such spans cover a window of w.
  for (std::size_t i = 0; i < n; ++i) next[i] = std::max(current[i], current[i + w - span]);
  // The answer lives in `out`: the scratch is shared by every input.
  if (next != out.data()) std::copy(next, next + n, out.data());
  return out.data();
}

bool signChanges(float a, float b) { return (a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f); }

}  // namespace

float* peak_limiter::line::open(std::size_t keep, std::size_t count) {
  if (values.size() < keep) values.resize(keep, 0.0f);
  if (values.size() < keep + count) values.resize(keep + count, 0.0f);
  std::fill(values.begin() + static_cast<std::ptrdiff_t>(keep),
            values.begin() + static_cast<std::ptrdiff_t>(keep + count), 0.0f);
  return values.data();
}

void peak_limiter::line::close(std::size_t keep, std::size_t count) {
  std::memmove(values.data(), values.data() + count, keep * sizeof(float));
}

// The lines start empty: the first block's open() gives them their zeroed
// history, so that a limiter that never runs holds no memory (a session
// has one per channel, used only with the limiter on).
peak_limiter::peak_limiter() = default;

void peak_limiter::setRelease(std::int32_t length, std::int32_t blockSize) {
  if (blockSize < 1) blockSize = 1024;
  releaseLength = length;
  const std::int32_t blocks = std::max(1, length / blockSize);
  releaseStep = std::min(3.0f / static_cast<float>(blocks), maxReleaseStep);
}

void peak_limiter::setThresholdDb(float db) { threshold = db <= kFloorDb ? 0.0f : std::pow(10.0f, db / 20.0f); }

void peak_limiter::setMix(float value) { priority = std::clamp(value, 0.0f, 1.0f); }

std::int32_t peak_limiter::processMono(const float* input, float* output, std::int32_t count) {
  if (count <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t d = static_cast<std::size_t>(lookAhead);
  const std::size_t l = static_cast<std::size_t>(rampLength);
  const std::size_t gainKeep = d + l + 1;
  // Input position j of sample i is x[i + j]; gain position k is g[i + k].
  float* x = monoInput_.open(d, n);
  std::memcpy(x + d, input, n * sizeof(float));
  float* g = firstGain_.open(gainKeep, n);

  std::int32_t exceeded = 0;
  const float t = threshold;
  // Most blocks stay below the threshold: chunks whose largest magnitude
  // does not exceed it are passed over, and chunks without gain are copied.
  constexpr std::size_t kChunk = 64;
  const float* window = nullptr;  // the look-ahead maxima, made at the first loud sample
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t end = std::min(n, start + kChunk);
    if (!(largestMagnitude(x + d + start, end - start, 1.0f) > t)) continue;
    for (std::size_t i = start; i < end; ++i) {
      const float sample = x[i + d];
      if (!(std::fabs(sample) > t)) continue;
      ++exceeded;
      const float* in = x + i;
      float* gain = g + i;
      if (window == nullptr) window = windowMaxima(x, n, d + 1, windowMax_[0], windowScratch_);
      const float m = window[i];
      const float gw = toDb(t / m);
      const float gc = toDb(t / std::fabs(sample));
      const float w = gain[d];
      const float b = (gc - 0.1f) - ((gc - 0.1f) - (gw - 0.1f)) * w / (gw - 0.1f);
      if (b < w) gain[d] = b;
      if (d > 0 && gain[d] < gain[d - 1]) {
        // A deeper reduction starts: fade it in from the last zero crossing.
        std::size_t z = 0;
        for (std::size_t j = d; j-- > 0;)
          if (signChanges(in[j], in[j + 1])) {
            z = j;
            break;
          }
        for (std::size_t k = z; k < d; ++k) {
          const float v = (1.0f - static_cast<float>(d - k) / static_cast<float>(l)) * b;
          if (v < gain[k]) gain[k] = v;
        }
      }
      if (d > 0 && gain[d] < gain[d - 1] + 1.0f && l > 0)
        for (std::size_t r = 0; r < l; ++r) gain[d + l - r] = static_cast<float>(r) * b / static_cast<float>(l);
    }
  }

  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t end = std::min(n, start + kChunk);
    int gained = 0;
    for (std::size_t i = start; i < end; ++i) gained |= g[i] != 0.0f;
    if (gained == 0) {
      std::memcpy(output + start, x + start, (end - start) * sizeof(float));
      continue;
    }
    for (std::size_t i = start; i < end; ++i) output[i] = g[i] == 0.0f ? x[i] : x[i] * toFactor(g[i]);
  }
  monoInput_.close(d, n);
  firstGain_.close(gainKeep, n);
  return exceeded;
}

void peak_limiter::releaseHeld(float& held, float blockMin) const {
  const float r = releaseStep;
  if (held < blockMin - r)
    held += r;
  else if (held >= -r)
    held = 0.0f;
}

void peak_limiter::finishBlock(bool loud, float meanSquare, float* const* held, const float* blockMins, int inputs) {
  if (releaseAlways != 0 || meanSquare > quietThreshold || loud) {
    for (int i = 0; i < inputs; ++i) releaseHeld(*held[i], blockMins[i]);
  } else {
    for (int i = 0; i < inputs; ++i) *held[i] = 0.0f;
  }
}

std::int32_t peak_limiter::computePairGains(const float* first, const float* second, std::int32_t count,
                                            float& firstGainDb, float& secondGainDb, float& meanSquare) {
  std::int32_t exceeded = 0;
  if (count > 0) {
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t d = static_cast<std::size_t>(lookAhead);
    const std::size_t gainKeep = d + static_cast<std::size_t>(rampLength) + 1;
    float* x1 = firstInput_.open(d, n);
    float* x2 = secondInput_.open(d, n);
    std::memcpy(x1 + d, first, n * sizeof(float));
    std::memcpy(x2 + d, second, n * sizeof(float));
    float* g1 = firstGain_.open(gainKeep, n);
    float* g2 = secondGain_.open(gainKeep, n);
    const float t = threshold;
    const float w1 = weightFirst, w2 = weightSecond;
    double sum = 0.0;
    float min1 = 0.0f, min2 = 0.0f;
    const float* window1 = nullptr;  // the look-ahead maxima, made at the first loud sample
    const float* window2 = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      const float a1 = w1 * x1[i + d];
      const float a2 = w2 * x2[i + d];
      const float s = a1 + a2;
      sum += static_cast<double>(s) * s;
      if (std::fabs(s) > t) {
        ++exceeded;
        if (window1 == nullptr) {
          window1 = windowMaxima(x1, n, d + 1, windowMax_[0], windowScratch_);
          window2 = windowMaxima(x2, n, d + 1, windowMax_[1], windowScratch_);
        }
        peakFirst = std::max(peakFirst, window1[i]);
        peakSecond = std::max(peakSecond, window2[i]);
        const float p = 2.0f * peakSecond < peakFirst ? 1.0f - priority : priority;
        const float m1 = std::fabs(a1), m2 = std::fabs(a2);
        const float c1 = std::min(1.0f, t / m1), c2 = std::min(1.0f, t / m2);
        const float denominator = c1 * m1 * (1.0f - p) + c2 * m2 * p;
        const float k =
            denominator > 0.0f ? std::max(0.0f, (t - c1 * m1 * p - c2 * m2 * (1.0f - p)) / denominator) : 0.0f;
        float f1 = (k * (1.0f - p) + p) * c1;
        float f2 = (k * p + 1.0f - p) * c2;
        const float total = m1 * f1 + m2 * f2;
        if (total > t) {
          f1 *= t / total;
          f2 *= t / total;
        }
        g1[i] = std::min(g1[i], toDb(f1));
        g2[i] = std::min(g2[i], toDb(f2));
      }
      const float q1 = g1[i], q2 = g2[i];
      if (q1 >= -0.001f && q2 >= -0.001f) {
        peakFirst *= 0.999f;
        peakSecond *= 0.999f;
      }
      heldFirst = std::min(heldFirst, q1);
      heldSecond = std::min(heldSecond, q2);
      min1 = std::min(min1, q1);
      min2 = std::min(min2, q2);
    }
    firstInput_.close(d, n);
    secondInput_.close(d, n);
    // Gain positions behind the front are never written by this path: the
    // lines move on with zeros.
    firstGain_.close(gainKeep, n);
    secondGain_.close(gainKeep, n);
    meanSquare = static_cast<float>(sum / static_cast<double>(n));
    float* held[] = {&heldFirst, &heldSecond};
    const float mins[] = {min1, min2};
    finishBlock(exceeded > 0, meanSquare, held, mins, 2);
  } else {
    meanSquare = 0.0f;
  }
  firstGainDb = heldFirst;
  secondGainDb = heldSecond;
  return exceeded;
}

std::int32_t peak_limiter::computeTripleGains(const float* first, const float* second, const float* third,
                                              std::int32_t count, float& firstGainDb, float& secondGainDb,
                                              float& thirdGainDb, float& meanSquare) {
  std::int32_t exceeded = 0;
  if (count > 0) {
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t d = static_cast<std::size_t>(lookAhead);
    const std::size_t gainKeep = d + static_cast<std::size_t>(rampLength) + 1;
    float* x[3] = {firstInput_.open(d, n), secondInput_.open(d, n), thirdInput_.open(d, n)};
    std::memcpy(x[0] + d, first, n * sizeof(float));
    std::memcpy(x[1] + d, second, n * sizeof(float));
    std::memcpy(x[2] + d, third, n * sizeof(float));
    float* g[3] = {firstGain_.open(gainKeep, n), secondGain_.open(gainKeep, n), thirdGain_.open(gainKeep, n)};
    const float weights[3] = {weightFirst, weightSecond, weightThird};
    float* peaks[3] = {&peakFirst, &peakSecond, &peakThird};
    float* held[3] = {&heldFirst, &heldSecond, &heldThird};
    float mins[3] = {0.0f, 0.0f, 0.0f};
    const float t = threshold;
    double sum = 0.0;
    const float* windows[3] = {nullptr, nullptr, nullptr};
    const auto windowOf = [&](int c) {
      if (windows[c] == nullptr)
        windows[c] = windowMaxima(x[c], n, d + 1, windowMax_[static_cast<std::size_t>(c)], windowScratch_);
      return windows[c];
    };
    for (std::size_t i = 0; i < n; ++i) {
      float a[3], m[3];
      for (int c = 0; c < 3; ++c) {
        a[c] = weights[c] * x[c][i + d];
        m[c] = std::fabs(a[c]);
        *peaks[c] = std::max(*peaks[c], m[c]);
      }
      const float s = a[0] + a[1] + a[2];
      sum += static_cast<double>(s) * s;
      if (std::fabs(s) > t) {
        ++exceeded;
        for (int c = 0; c < 3; ++c) {
          if (m[c] >= *peaks[c])
            *peaks[c] = m[c];
          else
            // |w x| rounds as w |x| does, so the window's largest |x| scaled
            // by |w| is the largest weighted magnitude.
            *peaks[c] = std::max(*peaks[c], std::fabs(weights[c]) * windowOf(c)[i]);
        }
        // Share solver: the input with the largest (capped) running peak
        // keeps the priority share; a shared reduction S grows with the sum
        // of the peaks and is spread over all three.
        float r[3], cf[3], b[3], w[3];
        for (int c = 0; c < 3; ++c) {
          r[c] = std::min(*peaks[c], 1.0f);
          cf[c] = std::min(1.0f, t / m[c]);
          b[c] = cf[c] * m[c];
        }
        share = std::max(share, (r[0] + r[1] + r[2] - 1.0f) * 0.5f);
        const int loudest = r[1] > r[0] ? (r[2] > r[1] ? 2 : 1) : (r[2] > r[0] ? 2 : 0);
        for (int c = 0; c < 3; ++c)
          w[c] = c == loudest ? priority * (1.0f - share) + share : (1.0f - priority) * (1.0f - share) + share;
        const float denominator = w[0] * b[0] + w[1] * b[1] + w[2] * b[2];
        const float k =
            denominator > 0.0f
                ? std::max(0.0f, (t - b[0] * (1.0f - w[0]) - b[1] * (1.0f - w[1]) - b[2] * (1.0f - w[2])) / denominator)
                : 0.0f;
        float f[3];
        for (int c = 0; c < 3; ++c) f[c] = (w[c] * k + 1.0f - w[c]) * cf[c];
        const float total = m[0] * f[0] + m[1] * f[1] + m[2] * f[2];
        if (total > t)
          for (float& factor : f) factor *= t / total;
        for (int c = 0; c < 3; ++c) g[c][i] = std::min(g[c][i], toDb(f[c]));
      }
      if (g[0][i] >= -0.001f && g[1][i] >= -0.001f && g[2][i] >= -0.001f) {
        share *= 0.999f;
        for (float* peak : peaks) *peak *= 0.999f;
      }
      for (int c = 0; c < 3; ++c) {
        *held[c] = std::min(*held[c], g[c][i]);
        mins[c] = std::min(mins[c], g[c][i]);
      }
    }
    for (line* l : {&firstInput_, &secondInput_, &thirdInput_}) l->close(d, n);
    for (line* l : {&firstGain_, &secondGain_, &thirdGain_}) l->close(gainKeep, n);
    meanSquare = static_cast<float>(sum / static_cast<double>(n));
    finishBlock(exceeded > 0, meanSquare, held, mins, 3);
  } else {
    meanSquare = 0.0f;
  }
  firstGainDb = heldFirst;
  secondGainDb = heldSecond;
  thirdGainDb = heldThird;
  return exceeded;
}
