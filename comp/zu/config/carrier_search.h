#pragma once
// The choice of a standard loudspeaker layout (stereo to 7.1) in which a bed
// is delivered, and of a larger layout that the VimoCodec carrier hides in
// it. Every considered standard layout is a candidate on its own and with
// each original layout the codec carries in it; candidates are rated by the
// downmix from the source layout and the best one wins.

#include <cstdint>
#include <optional>

#include "comp/base/layout_mask.h"
#include "comp/codec/carrier_lists.h"

namespace vimo::zu {

struct CarrierSearch {
  uint32_t sample_rate = 48000;
  uint32_t allowed_mask = 0;
  bool restrict = false;  // a carried layout must lie inside allowed_mask
  layout::StandardLayouts layouts{};
  bool use_layouts = false;  // only the standard layouts flagged in `layouts`
  bool force_reduced = false;
  uint32_t carrier_kind = 0;  // the VimoCodec quality, 0 Default .. 5 Minimal
  bool no_direct = false;     // a standard layout needs a carried layout

  // Some considered layout allows a direct output, or (at a VimoCodec rate)
  // carries an original that passes the filter. Computes no score.
  [[nodiscard]] bool is_feasible() const;

  // Standard layout i (in kStandardLayoutMasks order) takes part.
  [[nodiscard]] bool considers(std::size_t i) const;
  // The carrier `output` cannot carry full-capacity originals.
  [[nodiscard]] bool is_reduced(uint32_t output) const;
  // The entry of output layout `output`'s list may be offered.
  [[nodiscard]] bool passes(const codec::v3::CarriedOriginal& entry, uint32_t output) const;
};

struct CarrierScore {
  uint32_t unreached = 0;  // channels of the candidate the downmix does not reach
  uint32_t distinct = 0;   // distinct signals the downmix yields
  uint32_t channels = 0;   // channels of the candidate
};

struct CarrierChoice {
  uint32_t output_layout = 0;
  std::optional<uint32_t> carried_layout;
  bool reduced = false;

  friend bool operator==(const CarrierChoice&, const CarrierChoice&) = default;
};

// None when the downmix planner cannot fold `source` into `candidate`.
std::optional<CarrierScore> carrier_score(uint32_t source, uint32_t candidate);

// True when the candidate beats the best so far: more distinct signals, then
// fewer unreached channels, then fewer channels; on a full tie a candidate
// without a carried layout beats a best one with one.
[[nodiscard]] bool compare_scores(const CarrierScore& candidate, bool candidate_carries, const CarrierScore& best,
                                  bool best_carries);

// The best candidate; none when nothing is offered, and none at all when a
// considered candidate cannot be folded from the source.
std::optional<CarrierChoice> find_carrier_layout(uint32_t source, const CarrierSearch& search);

}  // namespace vimo::zu
