/*
 * Answers questions about the downmix between two layouts and picks a matrix-surround encoder. The
 * mix, its target mask and its feed count all come through downmix_of, which plans a pair of masks
 * and keeps the result per thread, so asking for all three in a row plans once. The gain sums and
 * the encoder choice work only from their arguments.
 */
#include "comp/zu/mix/layout_mixing.h"

namespace vimo::zu::decoder {

namespace {

// A downmix and what is asked of it most, for one pair of layouts.
struct Downmix {
  uint32_t source_mask = 0;
  uint32_t target_mask = 0;
  std::optional<layout::Mix> mix;
  uint32_t distinct_feeds = 0;
};

Downmix plan_mix(uint32_t source_mask, uint32_t target_mask) {
  Downmix d{source_mask, target_mask, std::nullopt, 0};
  layout::DownmixPlan plan;
  // A pair without a plan or mix still comes back with its masks set, so the failure is kept too
  // and not planned again at each call.
  if (!layout::plan_downmix(layout::DownmixOptions{}, plan, source_mask, target_mask)) return d;
  layout::Mix mix;
  if (!layout::Mix::from_plan(mix, plan, layout::default_mix_table())) return d;
  d.distinct_feeds = layout::Mix::distinct_feed_count(mix);
  d.mix = mix;
  return d;
}

// The planner asks for the same few pairs of layouts with every unit it
// decodes: the last ones planned are kept, per thread (the mix is a pure
// function of the two masks).
const Downmix& downmix_of(uint32_t source_mask, uint32_t target_mask) {
  constexpr size_t kKept = 16;
  thread_local std::array<std::optional<Downmix>, kKept> kept;
  thread_local size_t next = 0;
  for (const std::optional<Downmix>& d : kept)
    if (d && d->source_mask == source_mask && d->target_mask == target_mask) return *d;
  std::optional<Downmix>& slot = kept[next];
  // Slots are replaced in turn, and a hit does not renew its slot. The returned reference points
  // into a slot, so use it before later new pairs overwrite it.
  next = (next + 1) % kKept;
  slot = plan_mix(source_mask, target_mask);
  return *slot;
}

}  // namespace

std::optional<layout::Mix> downmix_matrix(uint32_t source_mask, uint32_t target_mask) {
  return downmix_of(source_mask, target_mask).mix;
}

std::optional<uint32_t> mix_target_mask(uint32_t source_mask, uint32_t target_mask) {
  const Downmix& d = downmix_of(source_mask, target_mask);
  if (!d.mix) return std::nullopt;
  return d.mix->target_mask;
}

std::optional<uint32_t> distinct_feed_count(uint32_t source_mask, uint32_t target_mask) {
  const Downmix& d = downmix_of(source_mask, target_mask);
  if (!d.mix) return std::nullopt;
  return d.distinct_feeds;
}

std::array<std::optional<float>, 31> target_gain_sums(const layout::Mix& mix) {
  std::array<std::optional<float>, 31> sums{};
  for (uint64_t k = 0; k < mix.count && k < layout::Mix::kCapacity; ++k) {
    const auto& e = mix.entries[k];
    if (e.target < 0 || e.target >= 31) continue;
    auto& sum = sums[static_cast<uint32_t>(e.target)];
    // The first entry makes the sum present, so a channel fed only at gain 0 holds 0 and is not
    // absent.
    sum = sum.value_or(0.0F) + e.gain;
  }
  return sums;
}

LtRtChoice choose_ltrt(uint32_t content_mask, uint32_t output_mask, const vimo_zu_schema_Program_t& programme) {
  if (!programme.downmix_mode.has_value()) return {0, output_mask, output_mask};
  const auto& mode = programme.downmix_mode.value;
  // Needs ids 0, 1, 4 and 5 all present: 0x3f qualifies, 0x7 does not.
  if (output_mask == 3 && mode.stereo != VIMO_ZU_SCHEMA_STEREO_DOWNMIX_LoRo && (content_mask & 0x33U) == 0x33U)
    return {1, content_mask & 0xc1c007fU, 3};
  // The output is what the content has of the low six ids: 0x1b3 is rendered as 0x1b3 and leaves
  // as 0x33.
  if (output_mask == 63 && mode.surround != VIMO_ZU_SCHEMA_SURROUND_DOWNMIX_LoRo && (content_mask & 0x1b3U) == 0x1b3U)
    return {2, content_mask & 0x1bfU, content_mask & 0x1bfU & 63U};
  return {0, output_mask, output_mask};
}

}  // namespace vimo::zu::decoder
