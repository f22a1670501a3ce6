/*
 * Turns the shared duration helper's signed result into an unsigned one, with negative values
 * becoming 0.
 */
#include "comp/zu/encoder/model/context.h"

#include "comp/zu/encoder/model/timing.h"

namespace vimo::zu::encoder {

uint64_t Context::block_duration_ms() const {
  const int64_t ms = encoder::block_duration_ms(block_size, sample_rate);
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace vimo::zu::encoder
