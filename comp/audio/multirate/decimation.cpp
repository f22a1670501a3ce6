/*
 * Implements decimators by 2, 4, 40, 80, 160, 320 and 640, as a single filter or as a chain of
 * them. make_decimator picks the tables and builds the stages; a chain feeds each stage's output
 * to the next, so later stages run at lower rates. Each stage keeps a phase that tells how many
 * inputs pass before the one that yields an output, and the chain combines these into one figure.
 * The exact output count follows from the phase, and process demands it up front.
 */
#include "comp/audio/multirate/decimation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "comp/audio/multirate/coefficient_tables.h"
#include "comp/audio/multirate/delays.h"

namespace vimo::zu::multirate::decimation {

// ---- half-band stages --------------------------------------------------------

namespace type1fir_nyquist2_factor2 {

template <uint32_t K, uint32_t D>
Decimator<float, K, D>::Decimator(const float* coefficients) {
  // Reads exactly K values, so the table passed in must hold at least that many; it is not needed
  // afterwards.
  std::copy(coefficients, coefficients + K, coefficients_);
}

template <uint32_t K, uint32_t D>
float Decimator<float, K, D>::value_at(const float* w) const {
  // w[0 .. L] are the inputs x[n-L .. n]; the centre tap is 0.5 and the
  // pairs are summed from the outermost inward.
  constexpr uint64_t kLast = kHistory - D;
  // For K = 2 and D = 3, kLast is 6: the centre is w[3] and the pairs are w[0] + w[6] and w[2] +
  // w[4]. The newest D inputs, w[7] to w[9], are not read, which is what adds the extra delay.
  float v = 0.5F * w[kLast - (2 * K - 1)];
  for (uint32_t i = 0; i < K; ++i) v += coefficients_[i] * (w[2 * i] + w[kLast - 2 * i]);
  return v;
}

template <uint32_t K, uint32_t D>
bool Decimator<float, K, D>::process(std::span<const float> input, std::span<float> output) {
  if (output.size() != output_length(input.size())) return false;
  const uint64_t n = input.size();
  constexpr uint64_t kL = kHistory;
  uint64_t o = 0;
  const uint64_t p0 = position_;
  // Position m (counted in this call) is emitted when p0 + m is even; its
  // window of L + 1 inputs starts at base[m - shift].
  const auto run = [&](const float* base, uint64_t shift, uint64_t begin, uint64_t end) {
    // Skips one position when p0 + begin is odd: with p0 = 1 and begin = 0, m runs 1, 3, 5.
    for (uint64_t m = begin + ((p0 + begin) & 1U); m < end; m += 2) output[o++] = value_at(base + (m - shift));
  };
  if (n > kL) {
    // The first kL windows still reach into earlier inputs, so they run on history_, where input m
    // sits at index kL + m. From m = kL on, windows read the caller's block in place, so output
    // must not overlap input.
    std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(kL + 1), history_ + kL);
    run(history_, 0, 0, kL);
    run(input.data(), kL, kL, n);
    // Has to follow the runs, which still need the old history.
    std::copy(input.end() - static_cast<std::ptrdiff_t>(kL), input.end(), history_);
  } else {
    // A short block, an empty one included, fits into history_ whole. Moving down by n keeps the
    // newest kL inputs; the ranges overlap when n < kL, hence memmove.
    std::copy(input.begin(), input.end(), history_ + kL);
    run(history_, 0, 0, n);
    std::memmove(history_, history_ + n, kL * sizeof(float));
  }
  position_ += n;
  fill_ = kL;
  return true;
}

template <uint32_t K, uint32_t D>
bool Decimator<float, K, D>::reset(uint64_t p) {
  if (p > 1) return false;
  position_ = p;
  std::fill(std::begin(history_), std::end(history_), 0.0F);
  fill_ = kHistory;
  return true;
}

template <uint32_t K, uint32_t D>
bool Decimator<float, K, D>::flush(std::span<float> output) {
  if (output.size() != output_length_with_flush(0)) return false;
  static constexpr float kZeros[2 * K - 1 + D] = {};
  // For K = 9 and D = 1 this feeds 18 zeros and yields 9 outputs at either phase. The history
  // spans 35 inputs, so older samples remain in it; reset before starting an unrelated stream.
  return process(kZeros, output);
}

// The member functions are defined in this source file, so other files can link only the pairs
// instantiated here. D brings the delay to whole outputs: 17 + 1 = 18 inputs make 9 for factor 2,
// and 6 + 2 * 17 = 40 make 10 for factor 4.
template class Decimator<float, 2, 3>;
template class Decimator<float, 9, 1>;
template class Decimator<float, 9, 0>;

}  // namespace type1fir_nyquist2_factor2

// ---- polyphase stage -----------------------------------------------------------

namespace polyphase::direct_form_transpose {

Decimator<float>::Decimator(const memory::Manager& manager) : matrix_(manager), state_(manager) {}

bool Decimator<float>::configure(std::span<const float> taps, uint64_t m) {
  const uint64_t n = taps.size();
  if (n == 0 || m < 2) return false;
  const uint64_t k = (n + m - 1) / m;
  factor_ = m;
  order_ = k - 1;
  rows_ = m;
  columns_ = k;
  if (!matrix_.resize(m * k)) return false;
  std::fill(matrix_.begin(), matrix_.end(), 0.0F);
  // Row r collects the taps r, r + m, r + 2m and so on. With 37 taps and m = 5, k is 8: tap 36
  // lands in row 1, column 7, and the 3 cells left over stay zero.
  for (uint64_t i = 0; i < n; ++i) matrix_[(i % m) * k + i / m] = taps[i];
  if (!state_.resize(k)) return false;
  std::fill(state_.begin(), state_.end(), 0.0F);
  return true;
}

bool Decimator<float>::process(std::span<const float> input, std::span<float> output) {
  if (output.size() != output_length(input.size()) || columns_ == 0) return false;
  const uint64_t k = columns_;
  float* state = state_.data();
  uint64_t o = 0;
  for (const float x : input) {
    // An input that comes phase_ samples before the next output needs tap phase_ for it, tap
    // phase_ + factor_ for the output after, and so on: one row. With 7 taps and a factor of 2,
    // phase 1 uses taps 1, 3, 5 and the padding zero.
    const float* row = matrix_.data() + phase_ * k;
    for (uint64_t j = 0; j < k; ++j) state[j] = row[j] * x + state[j];
    if (phase_ == 0) {
      // state[0] has now received its last contribution. The shift brings the partial sum of each
      // later output one place forward, and the cleared last slot starts a new one.
      output[o++] = state[0];
      std::memmove(state, state + 1, (k - 1) * sizeof(float));
      state[k - 1] = 0.0F;
      phase_ = factor_ - 1;
    } else {
      --phase_;
    }
  }
  return true;
}

bool Decimator<float>::reset(uint64_t p) {
  if (p >= factor_) return false;
  phase_ = p;
  std::fill(state_.begin(), state_.end(), 0.0F);
  return true;
}

bool Decimator<float>::flush(std::span<float> output) {
  if (output.size() != output_length_with_flush(0)) return false;
  const std::vector<float> zeros(delay_, 0.0F);
  return process(zeros, output);
}

}  // namespace polyphase::direct_form_transpose

// ---- chain ---------------------------------------------------------------------

MultiStage<float>::MultiStage(const memory::Manager& manager, uint64_t delay)
    : manager_(manager),
      stages_(manager),
      work_{vector::Dynamic<float>(manager), vector::Dynamic<float>(manager)},
      delay_(delay) {}

uint64_t MultiStage<float>::output_length(uint64_t n) const {
  for (const auto& s : stages_) n = s->output_length(n);
  return n;
}

uint64_t MultiStage<float>::phase() const {
  uint64_t p = 0;
  uint64_t weight = 1;
  for (const auto& s : stages_) {
    // One input of this stage stands for weight inputs of the chain. Factors 2, 5, 4 with phases
    // 1, 3, 2 give 1 + 3 * 2 + 2 * 10 = 27.
    p += s->phase() * weight;
    weight *= s->factor();
  }
  return p;
}

bool MultiStage<float>::reset(uint64_t p) {
  if (stages_.empty()) return p == 0;
  uint64_t b = stages_.factor();
  // Undoes the sum in phase(), last stage first: 27 splits into 27 / 10 = 2, then 7 / 2 = 3, then
  // 1. This order also makes a p that is too large fail at the last stage, before a phase has
  // changed; the remainders after it are always in range.
  for (uint64_t i = stages_.size(); i-- > 0;) {
    b /= stages_[i].factor();
    if (!stages_[i].reset(p / b)) return false;
    p %= b;
  }
  return true;
}

bool MultiStage<float>::process(std::span<const float> input, std::span<float> output) {
  const uint64_t n = stages_.size();
  if (n == 0) return false;
  // A wrong output count is refused before any stage consumes the input,
  // so the chain stays where it was.
  if (output.size() != output_length(input.size())) return false;
  if (n == 1) return stages_[0].process(input, output);
  toggle_ = 0;
  if (!work_[0].resize(stages_[0].output_length(input.size()))) return false;
  if (!stages_[0].process(input, {work_[0].data(), work_[0].size()})) return false;
  // The middle stages alternate between the two buffers, so source and target are never the same.
  // With two stages the loop does not run, and the last stage reads work_[0].
  for (uint64_t i = 1; i + 1 < n; ++i) {
    auto& source = work_[toggle_];
    auto& target = work_[1 - toggle_];
    if (!target.resize(stages_[i].output_length(source.size()))) return false;
    if (!stages_[i].process({source.data(), source.size()}, {target.data(), target.size()})) return false;
    toggle_ = static_cast<uint8_t>(1 - toggle_);
  }
  const auto& last = work_[toggle_];
  return stages_[n - 1].process({last.data(), last.size()}, output);
}

bool MultiStage<float>::flush(std::span<float> output) {
  if (output.size() != output_length_with_flush(0)) return false;
  // The zeros enter at the chain's input rate. For 640 the delay is 2309, which gives 4 outputs
  // from phase 0.
  const std::vector<float> zeros(delay_, 0.0F);
  return process(zeros, output);
}

// ---- factory -------------------------------------------------------------------

namespace {

// One polyphase stage of a chain: its prototype, tap count and factor.
struct PolyphaseStage {
  // The getter returns no length, so count must match the table it is paired with.
  const float* (*taps)();
  uint32_t count;
  uint32_t factor;
};

// The chains for 40 to 640, first stage to last. 80, 320 and 640 put one
// more factor-2 stage in front of the chain below them.
constexpr PolyphaseStage kChain40[] = {
    {tables::dec_fir7_div2_a1, 7, 2}, {tables::dec_fir37_div5_a, 37, 5}, {tables::dec_fir119_div4, 119, 4}};
constexpr PolyphaseStage kChain80[] = {{tables::dec_fir7_div2_a2, 7, 2},
                                       {tables::dec_fir7_div2_a1, 7, 2},
                                       {tables::dec_fir37_div5_a, 37, 5},
                                       {tables::dec_fir119_div4, 119, 4}};
constexpr PolyphaseStage kChain640[] = {{tables::dec_fir7_div2_b5, 7, 2}, {tables::dec_fir7_div2_b4, 7, 2},
                                        {tables::dec_fir7_div2_b3, 7, 2}, {tables::dec_fir7_div2_b2, 7, 2},
                                        {tables::dec_fir7_div2_b1, 7, 2}, {tables::dec_fir37_div5_b, 37, 5},
                                        {tables::dec_fir89_div4, 89, 4}};

std::span<const PolyphaseStage> polyphase_chain(uint64_t factor) {
  switch (factor) {
    case 40:
      return kChain40;
    case 80:
      return kChain80;
    case 160:
      // Dropping the first two stages leaves 2 * 2 * 2 * 5 * 4 = 160. The span refers to a static
      // array, so it may be returned.
      return std::span<const PolyphaseStage>(kChain640).subspan(2);
    case 320:
      return std::span<const PolyphaseStage>(kChain640).subspan(1);
    case 640:
      return kChain640;
    default:
      return {};
  }
}

}  // namespace

UniquePtr<Interface<float>> make_decimator(uint64_t factor, memory::Manager& manager) {
  using type1fir_nyquist2_factor2::Decimator;
  if (factor == 2) return make_managed_unique<Decimator<float, 9, 1>>(manager, tables::dec_halfband_k9());
  const auto polyphase = polyphase_chain(factor);
  // Factor 4 has no polyphase chain but is built below from half-band stages; for other factors an
  // empty chain means unsupported.
  if (factor != 4 && polyphase.empty()) return {};
  auto chain = make_managed_unique<MultiStage<float>>(manager, manager, vimo::multirate::resampler_delay_a(factor));
  if (!chain) return {};
  if (factor == 4) {
    // Stages run in the order added, so the short filter works at the full input rate and the long
    // one at half of it. A stage that could not be allocated is empty and refused by add_stage.
    if (!chain->add_stage(make_managed_unique<Decimator<float, 2, 3>>(manager, tables::dec_halfband_k2())) ||
        !chain->add_stage(make_managed_unique<Decimator<float, 9, 0>>(manager, tables::dec_halfband_k9())))
      return {};
    return chain;
  }
  for (const PolyphaseStage& s : polyphase) {
    auto stage = make_managed_unique<polyphase::direct_form_transpose::Decimator<float>>(manager, manager);
    if (!stage || !stage->configure({s.taps(), s.count}, s.factor)) return {};
    if (!chain->add_stage(std::move(stage))) return {};
  }
  return chain;
}

}  // namespace vimo::zu::multirate::decimation
