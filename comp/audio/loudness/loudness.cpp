#include "comp/audio/loudness/loudness.h"

#include <algorithm>
#include <cmath>

#include "core/audio/loudness_block_mean.h"
#include "core/std/debug_check.h"

namespace vimo::loudness {
namespace {

// {b0, b1, b2, a1, a2, gain} of the shelf and the high-pass at 48 kHz, as
// the loudness standard publishes them. They serve at every rate, as they do
// in the service's own meter, so both give the same figures for the same
// material.
constexpr double kTable48k[KWeighting::kStages][6] = {
    {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585, 1.0},
    {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621, 1.0},
};

float silence_threshold() {
  static const float threshold = std::pow(10.0f, -14.4f);
  return threshold;
}

float absolute_gate() {
  static const float gate = std::pow(10.0f, -7.0f);
  return gate;
}

// The newest `count` entries of a history, oldest first.
struct Newest {
  const std::deque<float>& history;
  std::size_t count;
  std::size_t size() const { return count; }
  auto begin() const { return history.end() - static_cast<std::ptrdiff_t>(count); }
  auto end() const { return history.end(); }
};

// Mean of the newest `count` entries, summed oldest first.
float newest_mean(const std::deque<float>& history, std::size_t count) {
  return loudnessBlockMean(Newest{history, count});
}

template <typename T>
void push_bounded(std::deque<T>& history, T value, std::size_t bound) {
  history.push_back(value);
  if (history.size() > bound) history.pop_front();
}

}  // namespace

float energy_to_loudness(float energy) {
  if (energy < silence_threshold()) return kUnmeasured;
  const float db = 10.0f * std::log10(energy);
  return static_cast<float>(static_cast<double>(db) - 0.691);
}

bool passes_absolute_gate(float energy) { return energy >= absolute_gate(); }

void KWeighting::set_coefficients(int sample_rate) {
  for (int i = 0; i < kStages; ++i) {
    const double* d = kTable48k[i];
    stages_[i] = {static_cast<float>(d[0] * d[5]), static_cast<float>(d[1] * d[5]), static_cast<float>(d[2] * d[5]),
                  static_cast<float>(d[3]), static_cast<float>(d[4])};
    state_[i][0] = 0.0f;
    state_[i][1] = 0.0f;
  }
  sample_rate_ = sample_rate;
}

double KWeighting::filter_energy(const float* input, int frames, float& peak) {
  // Both stages run in one pass; per sample the operations are those of
  // running the stages one after the other over the whole block.
  const dsp::BiquadCoefficients c0 = stages_[0];
  const dsp::BiquadCoefficients c1 = stages_[1];
  float s0[2] = {state_[0][0], state_[0][1]};
  float s1[2] = {state_[1][0], state_[1][1]};
  double sum = 0.0;
  float largest = 0.0f;
  for (int n = 0; n < frames; ++n) {
    float x = input[n];
    dsp::biquad_df2t_process(x, s0, c0);
    dsp::biquad_df2t_process(x, s1, c1);
    const float square = x * x;
    sum += square;
    largest = std::max(largest, square);
  }
  state_[0][0] = s0[0];
  state_[0][1] = s0[1];
  state_[1][0] = s1[0];
  state_[1][1] = s1[1];
  peak = largest;
  return sum;
}

Calculator::Calculator(float sample_rate) : sample_rate_(sample_rate) { reset(); }

int Calculator::blocks_in(double seconds, int block_size) const {
  return static_cast<int>(static_cast<double>(sample_rate_) * seconds / block_size);
}

vimo_ReturnCode_t Calculator::process(const vimo_loudness_v1_Frames_t& frames) {
  const int channels = static_cast<int32_t>(frames.channel_count);
  const int count = static_cast<int32_t>(frames.frame_size);
  if (channels < 1) return VIMO_RC_OK;
  // A block of no frames has no energy to average, and one longer than the
  // momentary window could never fill it.
  if (count < 1 || count > blocks_in(0.4, 1))
    return VIMO_FAIL(VIMO_RC_ERROR, "a block of no frames or longer than the momentary window");
  if (frames.channels == nullptr) return VIMO_RC_NULLPTR;
  for (int c = 0; c < channels; ++c) {
    if (frames.channels[c] == nullptr) return VIMO_RC_NULLPTR;
  }

  if (static_cast<int>(filters_.size()) < channels) filters_.resize(static_cast<std::size_t>(channels));
  const int rate = static_cast<int>(sample_rate_);
  float energy = 0.0f;
  float peak = 0.0f;
  int32_t peak_channel = -1;
  for (int c = 0; c < channels; ++c) {
    KWeighting& filter = filters_[static_cast<std::size_t>(c)];
    if (filter.sample_rate() != rate) filter.set_coefficients(rate);
    float channel_peak = 0.0f;
    const float mean_square = static_cast<float>(filter.filter_energy(frames.channels[c], count, channel_peak) / count);
    if (channel_peak > peak) {
      peak = channel_peak;
      peak_channel = c;
    }
    const float weight = (c == weighted_[0] || c == weighted_[1]) ? 1.41f : 1.0f;
    energy += weight * mean_square;
  }

  push_bounded(blocks_, energy, static_cast<std::size_t>(blocks_in(3.0, count)));
  if (++gating_counter_ < blocks_in(0.1, count)) return VIMO_RC_OK;
  gating_counter_ = 0;
  const std::size_t window = static_cast<std::size_t>(blocks_in(0.4, count));
  if (blocks_.size() < window) return VIMO_RC_OK;
  const float momentary = newest_mean(blocks_, window);
  const float short_term = loudnessBlockMean(blocks_);
  if (integration_enabled_ != 0) integrate(momentary, short_term, count);
  values_.sample_peak = energy_to_loudness(peak);
  values_.sample_peak_channel = peak_channel;
  store_levels(momentary, short_term);
  return VIMO_RC_OK;
}

void Calculator::update(int block_size) {
  if (block_size <= 0) block_size = kDefaultBlockSize;
  const int window = blocks_in(0.4, block_size);
  if (blocks_.empty() || window < 1 || blocks_.size() < static_cast<std::size_t>(window)) return;
  const float momentary = newest_mean(blocks_, static_cast<std::size_t>(window));
  const float short_term = loudnessBlockMean(blocks_);
  if (integration_enabled_ != 0) integrate(momentary, short_term, block_size);
  store_levels(momentary, short_term);
}

void Calculator::push_block(int block_size) {
  if (block_size <= 0) block_size = kDefaultBlockSize;
  // A history bound of 0 would drop the block just started; keep at least it.
  const int bound = std::max(1, blocks_in(3.0, block_size));
  push_bounded(blocks_, 0.0f, static_cast<std::size_t>(bound));
}

void Calculator::add_to_last_block(float energy) {
  // Energy given before any block was started opens one.
  if (blocks_.empty()) blocks_.push_back(0.0f);
  blocks_.back() += energy;
}

float Calculator::get_last_block() {
  if (blocks_.empty()) blocks_.push_back(0.0f);
  return blocks_.back();
}

void Calculator::reset() {
  std::deque<float>().swap(blocks_);
  std::deque<float>().swap(gated_);
  std::deque<float>().swap(short_terms_);
  values_ = {kUnmeasured, -1, kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured, 0.0f};
  absolute_mean_ = 0.0f;
  relative_mean_ = 0.0f;
}

void Calculator::integrate(float momentary, float short_term, int block_size) {
  if (passes_absolute_gate(momentary)) {
    push_bounded(gated_, momentary, kMaxHistory);
    absolute_mean_ = loudnessBlockMean(gated_);
    const float relative_gate = static_cast<float>(static_cast<double>(absolute_mean_) / 10.0);
    float sum = 0.0f;
    std::size_t count = 0;
    for (const float e : gated_) {
      if (e >= relative_gate) {
        sum += e;
        ++count;
      }
    }
    relative_mean_ = count == 0 ? 0.0f : sum / static_cast<float>(count);
  }
  if (blocks_.size() >= static_cast<std::size_t>(blocks_in(3.0, block_size)) && passes_absolute_gate(short_term)) {
    push_bounded(short_terms_, energy_to_loudness(short_term), kMaxHistory);
    update_range();
  }
}

// Loudness range: the spread between the 10th and 95th percentiles of the
// short-term levels within 20 LU of the absolute-gated level, from a
// 100-bin histogram spanning that gate to 0 LUFS.
void Calculator::update_range() {
  constexpr int kBins = 100;
  const float gate = energy_to_loudness(absolute_mean_) - 20.0f;
  const float scale = static_cast<float>(100.0 / (0.0 - static_cast<double>(gate)));
  int histogram[kBins] = {};
  int n = 0;
  for (const float v : short_terms_) {
    if (v < gate) continue;
    ++n;
    const float position = (v - gate) * scale;
    // Positions outside the bins (or not numbers at all) count in the last.
    const int bin = (position >= 0.0f && position < static_cast<float>(kBins)) ? static_cast<int>(position) : kBins - 1;
    ++histogram[bin];
  }
  const int lo = 10 * n / 100;
  const int hi = 5 * n / 100;
  if (n <= 0 || lo <= 0 || hi <= 0) return;
  int first = 0;
  for (int running = 0; first < kBins; ++first) {
    running += histogram[first];
    if (running >= lo) break;
  }
  int last = kBins - 1;
  for (int running = 0; last >= 0; --last) {
    running += histogram[last];
    if (running >= hi) break;
  }
  values_.range = (static_cast<float>(last) / scale + gate) - (static_cast<float>(first) / scale + gate);
}

void Calculator::store_levels(float momentary, float short_term) {
  values_.momentary = energy_to_loudness(momentary);
  values_.short_term = energy_to_loudness(short_term);
  values_.integrated = energy_to_loudness(relative_mean_);
  values_.absolute_gated = energy_to_loudness(absolute_mean_);
}

}  // namespace vimo::loudness
