/*
 * Picks the carrier layout for a source by walking the codec's carrier table and keeping the
 * best-scoring offer. A walk position is first filtered by the search settings, then contributes
 * the carrier alone, its listed originals, or both. Scores come from the downmix plan between
 * source and candidate, and a strict comparison decides whether an offer replaces the current
 * best. The feasibility check follows the same filters without a source, so a feasible search can
 * still end without a choice.
 */
#include "comp/zu/config/carrier_search.h"

#include "comp/base/channel_mask.h"
#include "comp/codec/layouts.h"
#include "comp/vpm/carrier_capacity.h"
#include "comp/zu/mix/layout_mixing.h"

namespace vimo::zu {
namespace {

// The walk index doubles as the index into the `layouts` flags. If the two tables differed in
// order, a flag would enable a different carrier than the one it names.
static_assert([] {
  for (std::size_t i = 0; i < layout::kStandardLayoutMasks.size(); ++i) {
    if (codec::v3::kCarrierWalk[i].carrier != layout::kStandardLayoutMasks[i]) return false;
  }
  return true;
}());

bool exceeds_capacity(const CarrierSearch& s, uint32_t output) {
  return codec::v3::exceeds_carrier_capacity(
      s.sample_rate, output, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(s.carrier_kind));
}

}  // namespace

bool CarrierSearch::considers(std::size_t i) const { return !use_layouts || layouts.has(i); }

bool CarrierSearch::is_reduced(uint32_t output) const { return force_reduced || exceeds_capacity(*this, output); }

bool CarrierSearch::passes(const codec::v3::CarriedOriginal& entry, uint32_t output) const {
  // The dereference below, and those in callers after a passed entry, depend on this test coming
  // first.
  if (!entry.original_layout) return false;
  if (entry.capacity_limited && is_reduced(output)) return false;
  // With allowed_mask 447 (0x1BF), original 71 (0x47) leaves bit 0x40 and is refused; 55 (0x37)
  // leaves nothing and passes.
  return !restrict || (*entry.original_layout & ~allowed_mask) == 0;
}

bool CarrierSearch::is_feasible() const {
  const bool lists = codec::v3::is_supported_sample_rate(sample_rate);
  for (std::size_t i = 0; i < codec::v3::kCarrierWalk.size(); ++i) {
    if (!considers(i)) continue;
    // A direct output needs no carried original, so one considered layout is enough even at a rate
    // the codec lacks.
    if (!no_direct) return true;
    if (!lists) continue;
    const auto& walk = codec::v3::kCarrierWalk[i];
    for (const auto& entry : walk.originals) {
      if (passes(entry, walk.carrier)) return true;
    }
  }
  return false;
}

std::optional<CarrierScore> carrier_score(uint32_t source, uint32_t candidate) {
  const auto mix = decoder::downmix_matrix(source, candidate);
  if (!mix) return std::nullopt;
  CarrierScore score;
  score.unreached = static_cast<uint32_t>(channel_mask_count(candidate & ~mix->target_mask));
  score.distinct = layout::Mix::distinct_feed_count(*mix);
  score.channels = static_cast<uint32_t>(channel_mask_count(candidate));
  return score;
}

bool compare_scores(const CarrierScore& candidate, bool candidate_carries, const CarrierScore& best,
                    bool best_carries) {
  if (candidate.distinct != best.distinct) return candidate.distinct > best.distinct;
  if (candidate.unreached != best.unreached) return candidate.unreached < best.unreached;
  if (candidate.channels != best.channels) return candidate.channels < best.channels;
  // Two equal offers of the same kind return false, so the earlier one in walk order stays.
  return !candidate_carries && best_carries;
}

std::optional<CarrierChoice> find_carrier_layout(uint32_t source, const CarrierSearch& search) {
  std::optional<CarrierChoice> best;
  CarrierScore best_score;
  const auto offer = [&](const CarrierChoice& choice, const CarrierScore& score) {
    if (!best ||
        compare_scores(score, choice.carried_layout.has_value(), best_score, best->carried_layout.has_value())) {
      best = choice;
      best_score = score;
    }
  };
  const bool lists = codec::v3::is_supported_sample_rate(search.sample_rate);
  for (std::size_t i = 0; i < codec::v3::kCarrierWalk.size(); ++i) {
    if (!search.considers(i)) continue;
    const auto& walk = codec::v3::kCarrierWalk[i];
    // Reduction belongs to the carrier, so it also marks direct choices and originals without a
    // capacity limit.
    const bool reduced = search.is_reduced(walk.carrier);
    if (!search.no_direct) {
      const auto score = carrier_score(source, walk.carrier);
      // One unfoldable candidate ends the search and discards any best found so far; it is not
      // skipped.
      if (!score) return std::nullopt;
      offer({walk.carrier, std::nullopt, reduced}, *score);
    }
    if (!lists) continue;
    for (const auto& entry : walk.originals) {
      if (!search.passes(entry, walk.carrier)) continue;
      // The original is rated, not its carrier: 0x663F inside 0x3F counts 10 channels, not 6.
      const auto score = carrier_score(source, *entry.original_layout);
      if (!score) return std::nullopt;
      offer({walk.carrier, entry.original_layout, reduced}, *score);
    }
  }
  return best;
}

}  // namespace vimo::zu
