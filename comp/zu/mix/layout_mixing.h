#pragma once
// What the rendering side asks of a layout downmix: the mix itself, the
// layout it produces, how many distinct signals it yields, the gain summed
// into each output channel, and whether a matrix-surround encoder should
// make the stereo or 5.1 output.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/base/layout_mix.h"
#include "comp/base/zu/schema_types.h"

namespace vimo::zu::decoder {

// Planned with the default options and mixed with the default table; none
// when no plan exists or the mix would exceed 52 entries.
std::optional<layout::Mix> downmix_matrix(uint32_t source_mask, uint32_t target_mask);
std::optional<uint32_t> mix_target_mask(uint32_t source_mask, uint32_t target_mask);
std::optional<uint32_t> distinct_feed_count(uint32_t source_mask, uint32_t target_mask);

// Per output channel id the sum of the gains reaching it; absent where no
// entry feeds it.
std::array<std::optional<float>, 31> target_gain_sums(const layout::Mix& mix);

struct LtRtChoice {
  uint32_t encoder_mode = 0;  // 0 none, 1 stereo LtRt encoder, 2 surround LtRt encoder
  uint32_t render_mask = 0;   // what the content is rendered to before the encoder
  uint32_t output_mask = 0;
};

LtRtChoice choose_ltrt(uint32_t content_mask, uint32_t output_mask, const vimo_zu_schema_Program_t& programme);

}  // namespace vimo::zu::decoder
