#include "comp/zu/decoder/core/take_unit.h"

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

void hand_over_result(PendingResult& pending, ParsedUnit&& result) {
  if (result.unit.has_value()) {
    if (pending.unit.has_value()) {
      pending.extra_unit = true;
    } else {
      pending.unit = std::move(result.unit);
    }
  }
  if (result.error != VIMO_RC_OK) pending.error = result.error;
}

vimo_ReturnCode_t take_unit(StreamParser& parser, PendingResult& pending, const uint8_t* data, uint64_t size,
                            std::optional<DecodedUnit>& unit) {
  unit.reset();
  const auto clear = [&pending] {
    pending.unit.reset();
    pending.error = VIMO_RC_OK;
    pending.extra_unit = false;
  };
  clear();
  const vimo_ReturnCode_t fed = parser.feed(data, size);
  const vimo_ReturnCode_t error = pending.error;
  const bool extra_unit = pending.extra_unit;
  // The unit moves straight to the caller; `pending` is left clear.
  if (error == VIMO_RC_OK && !extra_unit && pending.unit.has_value()) unit = std::move(pending.unit);
  const bool taken = unit.has_value();
  clear();
  if (error != VIMO_RC_OK) return error;
  // Two units in one buffer: the second would be lost without a word.
  if (extra_unit) return VIMO_FAIL(VIMO_RC_ERROR, "a second unit in one buffer");
  if (taken) return VIMO_RC_OK;
  // A frame the parser could not read says no more than that no unit came.
  if (fed != VIMO_RC_OK && fed != VIMO_RC_ERROR) return fed;
  return VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED;
}

}  // namespace vimo::zu::decoder
