/*
 * Raises the sample rate of float streams with half-band stages, polyphase stages and chains of
 * either, which make_interpolator assembles by factor. The caller's output size drives the work:
 * process accepts only the matching input count. Each stage hands its history and its held outputs
 * to run_positions, which calls back into the stage's block for whole positions and its position
 * for one cut short by the end of the output. A chain works out its intermediate counts from the
 * last stage back, then runs the stages forward.
 */
#include "comp/audio/multirate/interpolation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "comp/audio/multirate/coefficient_tables.h"
#include "comp/audio/multirate/delays.h"

namespace vimo::zu::multirate::interpolation {

namespace {

// One call of a stage that makes F outputs per input from a window of the
// last H + 1 inputs. `history` holds the last H inputs and room for H more;
// `held` the F outputs of the last position, of which the last `held_count`
// are still owed. `stage.block(w, count, out)` writes the F outputs of
// `count` positions whose windows start at w, w + 1, ...; `stage.position`
// those of one.
template <uint64_t F, uint64_t H, typename Stage>
void run_positions(float* history, std::span<const float> input, std::span<float> output, float* held,
                   uint64_t& held_count, const Stage& stage) {
  uint64_t o = 0;
  const uint64_t owed = std::min<uint64_t>(output.size(), held_count);
  // The owed outputs are the tail of held, so delivery resumes where the last call stopped: with F
  // = 5 and three owed, it starts at held[2].
  for (uint64_t t = 0; t < owed; ++t) output[o++] = held[F - held_count + t];
  held_count -= owed;
  const uint64_t n = input.size();
  const uint64_t staged = std::min<uint64_t>(n, H);
  // Placing the first new inputs right behind the old ones gives unbroken windows across the block
  // border: the window starting at history + k ends at new input k, for k below H.
  std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(staged), history + H);
  // Positions written whole; at most the last one ends inside the output.
  const uint64_t whole = std::min<uint64_t>(n, (output.size() - o) / F);
  const uint64_t from_history = std::min<uint64_t>(whole, H);
  stage.block(history, from_history, output.data() + o);
  o += from_history * F;
  // From position H on, a window lies wholly inside the input, the first starting at input[0], so
  // the rest is read in place without copying.
  if (whole > H) {
    stage.block(input.data(), whole - H, output.data() + o);
    o += (whole - H) * F;
  }
  // The output ends inside this position, so all F values are computed and the surplus kept. With
  // F = 5 and room for 12, three inputs give two whole positions, two values of the third, and
  // three held. Overwriting held loses nothing, because the callers' length check admits new input
  // only when the output exceeds what was owed.
  if (whole < n) {
    const float* window = whole < H ? history + whole : input.data() + (whole - H);
    stage.position(window, held);
    const uint64_t room = output.size() - o;
    for (uint64_t t = 0; t < room; ++t) output[o++] = held[t];
    held_count = F - room;
  }
  // The history is updated last, since the windows above still read it. A short block shifts it by
  // n inside the same array, where source and target overlap, hence memmove; n = 0 leaves it as it
  // was.
  if (n >= H) {
    std::copy(input.end() - static_cast<std::ptrdiff_t>(H), input.end(), history);
  } else {
    std::memmove(history, history + n, H * sizeof(float));
  }
}

// Positions are computed in groups so that the inner loops run across
// positions (and vectorise) while each output keeps its own order of
// operations.
constexpr uint64_t kGroup = 64;

}  // namespace

// ---- half-band stages --------------------------------------------------------

namespace type1fir_nyquist2_factor2 {

template <uint32_t K, uint32_t D>
Interpolator<float, K, D>::Interpolator(const float* coefficients) {
  std::copy(coefficients, coefficients + K, coefficients_);
}

template <uint32_t K, uint32_t D>
void Interpolator<float, K, D>::position(const float* w, float* pair) const {
  // w[j] = x[k - H + j]. The pass-through sample and the symmetric sum,
  // pairs added from the outermost inward.
  constexpr uint64_t kPassBack = K == 2 ? 3 : K - 1 + D;
  // D decides which output of the pair is the pass-through. Together with kPassBack it fixes the
  // delay: for K = 9 and D = 1 the first output repeats the input 9 back, 18 outputs late; for D =
  // 0 the second repeats the one 8 back, 17 late; for K = 2 the first repeats the one 3 back, 6
  // late. These agree with delay().
  constexpr bool kPassFirst = D != 0;
  float s = 0.0F;
  for (uint32_t i = 0; i < K; ++i) s += coefficients_[i] * (w[i] + w[2 * K - 1 - i]);
  const float pass = w[kHistory - kPassBack];
  pair[0] = kPassFirst ? pass : s;
  pair[1] = kPassFirst ? s : pass;
}

// Gives the same values as position for a run of windows, with the loops exchanged. The split of a
// stream decides which of the two computes a given output, so any change to the arithmetic must be
// made in both.
template <uint32_t K, uint32_t D>
void Interpolator<float, K, D>::block(const float* w, uint64_t count, float* out) const {
  constexpr uint64_t kPassBack = K == 2 ? 3 : K - 1 + D;
  constexpr uint64_t kSum = D != 0 ? 1 : 0;
  float sums[kGroup];
  for (uint64_t first = 0; first < count; first += kGroup) {
    const uint64_t g = std::min(kGroup, count - first);
    const float* base = w + first;
    for (uint64_t j = 0; j < g; ++j) sums[j] = 0.0F;
    // Coefficients stay in the outer loop so that each sum gathers its pairs from the outermost
    // inward, as position does; another order could round differently.
    for (uint32_t i = 0; i < K; ++i) {
      const float c = coefficients_[i];
      for (uint64_t j = 0; j < g; ++j) sums[j] += c * (base[j + i] + base[j + 2 * K - 1 - i]);
    }
    float* pairs = out + 2 * first;
    for (uint64_t j = 0; j < g; ++j) {
      pairs[2 * j + kSum] = sums[j];
      pairs[2 * j + 1 - kSum] = base[j + kHistory - kPassBack];
    }
  }
}

template <uint32_t K, uint32_t D>
bool Interpolator<float, K, D>::process(std::span<const float> input, std::span<float> output) {
  if (input.size() != input_length(output.size())) return false;
  // held_ is passed by reference and comes back as the number of outputs now owed, which is what
  // phase() and the next input_length use.
  run_positions<2, kHistory>(history_, input, output, held_outputs_, held_, *this);
  return true;
}

template <uint32_t K, uint32_t D>
bool Interpolator<float, K, D>::reset(uint64_t p) {
  if (p > 1) return false;
  held_ = p;
  std::fill(std::begin(history_), std::end(history_), 0.0F);
  std::fill(std::begin(held_outputs_), std::end(held_outputs_), 0.0F);
  return true;
}

template <uint32_t K, uint32_t D>
bool Interpolator<float, K, D>::flush(std::span<float> output) {
  // The limit is on zeros fed in, not on outputs. Pushing out a delay of 18 or 17 takes 9 inputs
  // at two outputs each, and a delay of 6 takes 3. Outputs still held need no input.
  constexpr uint64_t kMaxZeros = K == 9 ? 9 : 3;
  const uint64_t n = input_length(output.size());
  if (n > kMaxZeros) return false;
  static constexpr float kZeros[kMaxZeros] = {};
  return process({kZeros, n}, output);
}

template class Interpolator<float, 9, 1>;
template class Interpolator<float, 9, 0>;
template class Interpolator<float, 2, 3>;

}  // namespace type1fir_nyquist2_factor2

// ---- polyphase stages --------------------------------------------------------

namespace polyphase::direct_form {

template <uint32_t N, uint32_t L>
Interpolator2<float, N, L>::Interpolator2(const float* taps) {
  // Tap i goes to row i % L, reversed so that the dot product can run from the oldest input to the
  // newest. With N = 7 and L = 2 there are four columns: tap 0 lands in row 0, column 3, and tap 6
  // in row 0, column 0. Slots without a tap, here row 1, column 0, keep their initial zero.
  for (uint32_t i = 0; i < N; ++i) matrix_[i % L][kTaps - 1 - i / L] = taps[i];
}

template <uint32_t N, uint32_t L>
void Interpolator2<float, N, L>::position(const float* w, float* outputs) const {
  for (uint32_t j = 0; j < L; ++j) {
    float y = 0.0F;
    for (uint32_t m = 0; m < kTaps; ++m) y += matrix_[j][m] * w[m];
    outputs[j] = y;
  }
}

template <uint32_t N, uint32_t L>
void Interpolator2<float, N, L>::block(const float* w, uint64_t count, float* out) const {
  float sums[kGroup];
  for (uint64_t first = 0; first < count; first += kGroup) {
    const uint64_t g = std::min(kGroup, count - first);
    const float* base = w + first;
    for (uint32_t j = 0; j < L; ++j) {
      for (uint64_t p = 0; p < g; ++p) sums[p] = 0.0F;
      for (uint32_t m = 0; m < kTaps; ++m) {
        const float h = matrix_[j][m];
        for (uint64_t p = 0; p < g; ++p) sums[p] += h * base[p + m];
      }
      // Rows are computed one at a time but written interleaved: for L = 5, row 2 of position 3
      // goes to out[17].
      for (uint64_t p = 0; p < g; ++p) out[(first + p) * L + j] = sums[p];
    }
  }
}

template <uint32_t N, uint32_t L>
bool Interpolator2<float, N, L>::process(std::span<const float> input, std::span<float> output) {
  if (input.size() != input_length(output.size())) return false;
  // This class stores the index of the first undelivered output, with L meaning none, while
  // run_positions works with a count, so the value is converted on the way in and back again.
  uint64_t held = L - held_index_;
  run_positions<L, kTaps - 1>(history_, input, output, held_outputs_, held, *this);
  held_index_ = L - held;
  return true;
}

template <uint32_t N, uint32_t L>
bool Interpolator2<float, N, L>::reset(uint64_t p) {
  if (p > L - 1) return false;
  held_index_ = L - p;
  std::fill(std::begin(history_), std::end(history_), 0.0F);
  std::fill(std::begin(held_outputs_), std::end(held_outputs_), 0.0F);
  return true;
}

template <uint32_t N, uint32_t L>
bool Interpolator2<float, N, L>::flush(std::span<float> output) {
  // Nothing in this class changes delay_ from 0, so a single stage gives out only its held outputs
  // here. The delay of a whole chain belongs to MultiStage, whose flush feeds the zeros through
  // all the stages.
  if (output.size() > phase() + delay()) return false;
  const std::vector<float> zeros(input_length(output.size()), 0.0F);
  return process(zeros, output);
}

// The member definitions are in this source file, so other translation units can link only against
// the sizes instantiated here.
template class Interpolator2<float, 87, 2>;
template class Interpolator2<float, 67, 2>;
template class Interpolator2<float, 33, 5>;
template class Interpolator2<float, 27, 2>;
template class Interpolator2<float, 23, 2>;
template class Interpolator2<float, 15, 2>;
template class Interpolator2<float, 7, 2>;

}  // namespace polyphase::direct_form

// ---- chain ---------------------------------------------------------------------

MultiStage<float>::MultiStage(const memory::Manager& manager, uint64_t delay)
    : manager_(manager),
      stages_(manager),
      work_{vector::Dynamic<float>(manager), vector::Dynamic<float>(manager)},
      counts_(manager),
      delay_(delay) {}

uint64_t MultiStage<float>::input_length(uint64_t c) const {
  // This is (c - phase) / factor rounded up, arranged so that it cannot go below zero, as phase is
  // less than factor. With factor 40 and phase 3, 43 outputs need one input and 44 need two; up to
  // 3 need none.
  return (c + stages_.factor() - phase() - 1) / stages_.factor();
}

uint64_t MultiStage<float>::phase() const {
  uint64_t p = 0;
  // An output held in an early stage still grows by the factors of the later ones, so the first
  // stage carries the most significant digit. Stages 2, 2, 2 and 5 holding 1, 0, 1 and 3 give ((1
  // * 2 + 0) * 2 + 1) * 5 + 3 = 28.
  for (const auto& s : stages_) p = p * s->factor() + s->phase();
  return p;
}

// Takes p apart into the digits that phase() puts together; b is the product of the factors still
// to come. For factor 40, 28 becomes 1, 0, 1 and 3. A p that is too large already fails at the
// first stage, as 40 / 20 = 2 does, before any stage has changed; the later digits are remainders
// and so always in range.
bool MultiStage<float>::reset(uint64_t p) {
  if (stages_.empty()) return p == 0;
  uint64_t b = stages_.factor();
  for (auto& s : stages_) {
    b /= s->factor();
    if (!s->reset(p / b)) return false;
    p %= b;
  }
  return true;
}

bool MultiStage<float>::process(std::span<const float> input, std::span<float> output) {
  const uint64_t n = stages_.size();
  if (n == 0 || input.size() != input_length(output.size())) return false;
  if (n == 1) return stages_[0].process(input, output);
  if (!counts_.resize(n)) return false;
  counts_[n - 1] = output.size();
  // Each stage must produce exactly what the next one takes at its current phase, so the counts
  // are found from the output backwards. For factor 4 from rest, 6 outputs need 3 from the first
  // stage, which takes 2 inputs and holds one output back.
  for (uint64_t j = n - 1; j-- > 0;) counts_[j] = stages_[j + 1].input_length(counts_[j + 1]);
  toggle_ = 0;
  if (!work_[0].resize(counts_[0])) return false;
  if (!stages_[0].process(input, {work_[0].data(), work_[0].size()})) return false;
  // The middle stages alternate between the two work buffers, and toggle_ names the one written
  // last. A stage therefore never reads and writes the same buffer, however long the chain.
  for (uint64_t l = 1; l + 1 < n; ++l) {
    auto& source = work_[toggle_];
    auto& target = work_[1 - toggle_];
    if (!target.resize(counts_[l])) return false;
    if (!stages_[l].process({source.data(), source.size()}, {target.data(), target.size()})) return false;
    toggle_ = static_cast<uint8_t>(1 - toggle_);
  }
  const auto& last = work_[toggle_];
  return stages_[n - 1].process({last.data(), last.size()}, output);
}

bool MultiStage<float>::flush(std::span<float> output) {
  // A smaller request is accepted too. From rest, factor 4 allows 40 outputs and feeds 10 zeros,
  // which enter the histories like any other input.
  if (output.size() > phase() + delay()) return false;
  const std::vector<float> zeros(input_length(output.size()), 0.0F);
  return process(zeros, output);
}

// ---- factory -------------------------------------------------------------------

namespace {

using StageMaker = UniquePtr<Interface<float>> (*)(memory::Manager&);

// The table getter is a template argument, so every instance has the plain StageMaker signature
// and can sit in the arrays below.
template <uint32_t N, uint32_t L, const float* (*Taps)()>
UniquePtr<Interface<float>> polyphase_stage(memory::Manager& manager) {
  return make_managed_unique<polyphase::direct_form::Interpolator2<float, N, L>>(manager, Taps());
}

// The chains for 40 to 640, input side first. 80, 320 and 640 append one
// more factor-2 stage to the chain below them.
constexpr StageMaker kChain80[] = {
    polyphase_stage<87, 2, tables::int_fir87_mul2>, polyphase_stage<23, 2, tables::int_fir23_mul2>,
    polyphase_stage<15, 2, tables::int_fir15_mul2_a>, polyphase_stage<33, 5, tables::int_fir33_mul5_a>,
    polyphase_stage<7, 2, tables::int_fir7_mul2_a1>};
// The factors multiply up to 2, 4, 8, 40, 80, 160, 320 and 640. Only the last three are taken from
// here; 40 and 80 use the other table, whose coefficients differ, so the two cannot be merged.
constexpr StageMaker kChain640[] = {
    polyphase_stage<67, 2, tables::int_fir67_mul2>,   polyphase_stage<27, 2, tables::int_fir27_mul2>,
    polyphase_stage<15, 2, tables::int_fir15_mul2_b>, polyphase_stage<33, 5, tables::int_fir33_mul5_b>,
    polyphase_stage<7, 2, tables::int_fir7_mul2_b1>,  polyphase_stage<7, 2, tables::int_fir7_mul2_b2>,
    polyphase_stage<7, 2, tables::int_fir7_mul2_b3>,  polyphase_stage<7, 2, tables::int_fir7_mul2_b4>};

std::span<const StageMaker> polyphase_chain(uint64_t factor) {
  switch (factor) {
    case 40:
      return std::span<const StageMaker>(kChain80).first(4);
    case 80:
      return kChain80;
    case 160:
      return std::span<const StageMaker>(kChain640).first(6);
    case 320:
      return std::span<const StageMaker>(kChain640).first(7);
    case 640:
      return kChain640;
    default:
      return {};
  }
}

}  // namespace

UniquePtr<Interface<float>> make_interpolator(uint64_t factor, memory::Manager& manager) {
  using type1fir_nyquist2_factor2::Interpolator;
  if (factor == 2) return make_managed_unique<Interpolator<float, 9, 1>>(manager, tables::int_halfband_k9());
  const auto polyphase = polyphase_chain(factor);
  // Unsupported factors are turned away before any memory is requested.
  if (factor != 4 && polyphase.empty()) return {};
  auto chain = make_managed_unique<MultiStage<float>>(manager, manager, vimo::multirate::resampler_delay_b(factor));
  if (!chain) return {};
  if (factor == 4) {
    // Stages are added in processing order. The first delays by 17 of its outputs, which the
    // second doubles and adds 6 to: 17 * 2 + 6 = 40, the value in the delay table.
    if (!chain->add_stage(make_managed_unique<Interpolator<float, 9, 0>>(manager, tables::int_halfband_k9())) ||
        !chain->add_stage(make_managed_unique<Interpolator<float, 2, 3>>(manager, tables::int_halfband_k2())))
      return {};
    return chain;
  }
  // If a stage cannot be added, the early return destroys the partly built chain with the stages
  // it owns.
  for (const StageMaker make : polyphase)
    if (!chain->add_stage(make(manager))) return {};
  return chain;
}

}  // namespace vimo::zu::multirate::interpolation
