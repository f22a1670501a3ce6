/*
 * Turns a downmix plan into a flat gain list and runs that list over sample buffers in place.
 * Mix::from_plan checks the plan, then row_of follows a unit signal from one source channel
 * through the steps and records where it ends up. Entry order matters, because apply_entries works
 * directly on the channel buffers and clears folded channels after the last entry has read them.
 * The float and integer versions share that walk and differ in their kernels.
 */
#include "comp/base/layout_mix.h"

#include "core/std/vector_clones.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vimo::layout {

namespace {

constexpr uint32_t kChannels = 31;

bool in(uint32_t mask, int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(kChannels) && ((mask >> id) & 1U) != 0;
}

// Puts 1.0 on channel x and plays the steps in order, so chained folds multiply: Ls into L at
// 0.7071, then L into M at 1.0, reaches M with 0.7071. A folded channel keeps its value in v so
// that a later step can send it elsewhere too; the result mask then filters it out.
bool row_of(Mix& mix, const DownmixPlan& plan, const MixTable& gains, int32_t x) {
  std::array<float, kChannels> v{};
  v[static_cast<uint32_t>(x)] = 1.0F;
  for (uint64_t k = 0; k < plan.count; ++k) {
    const auto& s = plan.steps[k];
    const float from = v[static_cast<uint32_t>(s.from)];
    if (from == 0.0F) continue;
    const float g = gains[static_cast<uint32_t>(s.slot)];
    if (s.from == s.to)
      v[static_cast<uint32_t>(s.from)] = g * from;
    else
      v[static_cast<uint32_t>(s.to)] += g * from;
  }
  for (uint32_t k = 0; k < kChannels; ++k) {
    if (!in(plan.result_mask, static_cast<int32_t>(k)) || v[k] == 0.0F) continue;
    if (mix.count == Mix::kCapacity) return false;
    mix.entries[mix.count++] = {x, static_cast<int32_t>(k), v[k]};
  }
  return true;
}

}  // namespace

void default_mix_table_init(MixTable& table) {
  constexpr float g3 = 0.70710677F;
  constexpr float g45 = 0.59460354F;
  // The runs are inclusive and cover slots 0 to 110 without a gap. A zero gain, as in slots 67 and
  // 68, leaves the step in the plan but yields no entry.
  const struct {
    uint32_t first, last;
    float gain;
  } runs[] = {
      {0, 1, 1.0F},   {2, 5, g3},       {6, 7, 1.0F},   {8, 11, g3},      {12, 13, 1.0F}, {14, 15, g3},
      {16, 16, 1.0F}, {17, 19, g45},    {20, 23, 0.5F}, {24, 24, 1.0F},   {25, 27, g45},  {28, 31, 0.5F},
      {32, 35, g3},   {36, 40, 1.0F},   {41, 42, g3},   {43, 48, 1.0F},   {49, 50, g3},   {51, 58, 1.0F},
      {59, 60, g3},   {61, 66, 1.0F},   {67, 68, 0.0F}, {69, 70, 1.0F},   {71, 78, g3},   {79, 80, 0.5F},
      {81, 81, 1.0F}, {82, 85, g3},     {86, 87, 0.0F}, {88, 91, 1.0F},   {92, 97, g3},   {98, 98, 1.0F},
      {99, 100, g3},  {101, 103, 1.0F}, {104, 105, g3}, {106, 110, 1.0F},
  };
  table = MixTable{};
  for (const auto& run : runs)
    for (uint32_t s = run.first; s <= run.last; ++s) table[s] = run.gain;
}

const MixTable& default_mix_table() {
  static const MixTable table = [] {
    MixTable t;
    default_mix_table_init(t);
    return t;
  }();
  return table;
}

bool Mix::from_plan(Mix& mix, const DownmixPlan& plan, const MixTable& gains) {
  mix = Mix{};
  mix.source_mask = plan.source_mask;
  mix.target_mask = plan.result_mask;
  if (plan.count > DownmixPlan::kCapacity) return false;
  for (uint64_t k = 0; k < plan.count; ++k) {
    const auto& s = plan.steps[k];
    if (!in(~0U >> 1, s.from) || !in(~0U >> 1, s.to) || s.slot < 0 || s.slot >= static_cast<int32_t>(kMixTableSize))
      return false;
  }
  // One row carries a source to its whole set of targets, so a channel named by two steps, like
  // LFE into L and R, is added once.
  uint32_t done = 0;
  const auto add = [&](int32_t x) {
    if (((done >> x) & 1U) != 0) return true;
    done |= 1U << x;
    return row_of(mix, plan, gains, x);
  };
  // Kept channels go first: an entry that scales a channel in place would otherwise also scale
  // what folded channels had added to it.
  const uint32_t kept = plan.source_mask & plan.result_mask & (~0U >> 1);
  for (uint64_t k = 0; k < plan.count; ++k)
    if (in(kept, plan.steps[k].from) && !add(plan.steps[k].from)) return false;
  for (int32_t x = 0; x < static_cast<int32_t>(kChannels); ++x)
    if (in(kept, x) && !add(x)) return false;
  for (uint64_t k = 0; k < plan.count; ++k) {
    const int32_t x = plan.steps[k].from;
    if (in(plan.source_mask, x) && !in(plan.result_mask, x) && !add(x)) return false;
  }
  return true;
}

// For 5.1 into L R C the feeds are 0x19, 0x2A and 0x4, giving 3. Gains play no part, so outputs
// with the same sources but different gains count once.
uint32_t Mix::distinct_feed_count(const Mix& mix) {
  std::array<uint32_t, kChannels> feeds{};
  for (uint64_t k = 0; k < std::min(mix.count, kCapacity); ++k) {
    const auto& e = mix.entries[k];
    if (in(~0U >> 1, e.target) && in(~0U >> 1, e.source)) feeds[static_cast<uint32_t>(e.target)] |= 1U << e.source;
  }
  std::sort(feeds.begin(), feeds.end());
  const auto end = std::unique(feeds.begin(), feeds.end());
  return static_cast<uint32_t>(std::count_if(feeds.begin(), end, [](uint32_t f) { return f != 0; }));
}

namespace {

// Targets are added to, not overwritten, so a target absent from the source mask must start as
// zeros in the caller's buffer.
template <typename T, typename Kernel>
bool apply_entries(const Mix& mix, const MixBuffers<T>& buffers, Kernel kernel) {
  const uint64_t n = buffers.sample_count;
  const uint64_t count = std::min<uint64_t>(mix.count, Mix::kCapacity);
  for (uint64_t e = 0; e < count; ++e) {
    const MixEntry& entry = mix.entries[e];
    if (entry.source < 0 || entry.source >= static_cast<int32_t>(kChannels) || entry.target < 0 ||
        entry.target >= static_cast<int32_t>(kChannels)) {
      return false;
    }
    T* source = buffers.channels[entry.source];
    T* target = buffers.channels[entry.target];
    if (source == nullptr || target == nullptr) return false;
    kernel(target, source, entry.source == entry.target, entry.gain, n);
  }
  const uint32_t silenced = mix.source_mask & ~mix.target_mask & ((1U << kChannels) - 1U);
  for (uint32_t c = 0; c < kChannels; ++c) {
    if (((silenced >> c) & 1U) == 0) continue;
    if (buffers.channels[c] == nullptr) return false;
    std::fill(buffers.channels[c], buffers.channels[c] + n, T{0});
  }
  return true;
}

// Casting a float outside the int32 range is undefined, and INT32_MAX has no exact float, so the
// top is tested against 2^31 and returned as a constant.
int32_t saturate(float v) {
  // Both limits are powers of two, exact in float.
  const float clipped = v < -2147483648.0F ? -2147483648.0F : v;
  return clipped >= 2147483648.0F ? INT32_MAX : static_cast<int32_t>(clipped);
}

VIMO_VECTOR_CLONES void scale_float(float* __restrict y, uint64_t n, float g) {
  for (uint64_t j = 0; j < n; ++j) y[j] = g * y[j];
}
// The restrict qualifiers require two separate buffers, which is why a channel's entry for itself
// goes to the scaling kernel.
VIMO_VECTOR_CLONES void add_float(float* __restrict y, const float* __restrict x, uint64_t n, float g) {
  for (uint64_t j = 0; j < n; ++j) y[j] = y[j] + g * x[j];
}
VIMO_VECTOR_CLONES void scale_int(int32_t* __restrict y, uint64_t n, float g) {
  for (uint64_t j = 0; j < n; ++j) y[j] = saturate(g * static_cast<float>(y[j]));
}
// Saturates after each entry, so a clipped peak is not restored by a later entry of opposite sign.
// Samples pass through float and keep about 24 significant bits.
VIMO_VECTOR_CLONES void add_int(int32_t* __restrict y, const int32_t* __restrict x, uint64_t n, float g) {
  for (uint64_t j = 0; j < n; ++j) y[j] = saturate(static_cast<float>(y[j]) + g * static_cast<float>(x[j]));
}

}  // namespace

bool Mix::apply_float(const Mix& mix, const MixBuffers<float>& buffers) {
  return apply_entries(mix, buffers, [](float* y, const float* x, bool same, float g, uint64_t n) {
    same ? scale_float(y, n, g) : add_float(y, x, n, g);
  });
}

bool Mix::apply_int32(const Mix& mix, const MixBuffers<int32_t>& buffers) {
  return apply_entries(mix, buffers, [](int32_t* y, const int32_t* x, bool same, float g, uint64_t n) {
    same ? scale_int(y, n, g) : add_int(y, x, n, g);
  });
}

// Mirrors 13 stored taps, so taps 12 and 13 are equal. The table is static, so the returned
// pointer stays valid and is not the caller's to free.
FilterTable transcoder_filter() {
  static constexpr float kHalf[13] = {-0.00914958026F, -0.0107425014F, 0.0199617296F, 0.00911884569F,  -0.0160536394F,
                                      -0.0267183613F,  0.0154981352F,  0.0478715375F, -0.00221591769F, -0.0843838826F,
                                      -0.0397066884F,  0.182912245F,   0.406624138F};
  static constexpr auto kTaps = [] {
    std::array<float, 26> taps{};
    for (uint32_t i = 0; i < 13; ++i) {
      taps[i] = kHalf[i];
      taps[25 - i] = kHalf[i];
    }
    return taps;
  }();
  return {kTaps.size(), kTaps.data()};
}

}  // namespace vimo::layout
