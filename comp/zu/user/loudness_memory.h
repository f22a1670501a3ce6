#pragma once
// The loudness carry-over of the user-block builder. A stream configuration
// need not repeat every loudness level of every programme: short-term values
// change often, long-term ones rarely. The memory keeps the last value of
// every level with its age and fills it into later blocks whose
// configuration lacks it, while it is young enough. With stream switching
// remembered values never expire (a player may join at any block).

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/base/zu/user_types.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::user {

struct LoudnessMemory {
  static constexpr int kDataSets = 4;
  static constexpr int kLevels = 9;

  // Samples since each level of each data set was last received.
  struct AgeRow {
    uint32_t ages[kDataSets][kLevels];
  };

  vector::Dynamic<AgeRow> ages;  // one row per programme
  uint32_t sample_rate = 0;      // the last one seen
  uint32_t block_size = 0;       // the last nominal block size: the aging step
  uint8_t aging = 0;             // set while the stream has no stream switching
  uint32_t max_age[kLevels] = {};
  vector::Dynamic<Loudness> records;  // one per programme of the last configuration

  // Preparation, aging and merging for one configuration. False only when an
  // array cannot be grown; both arrays then keep their contents and sizes.
  // `changed` (when given) is set when the memory afterwards differs from
  // what it was before in anything fill or a later update reads.
  [[nodiscard]] bool update(const vimo_zu_schema_Config_t& config, bool* changed = nullptr) noexcept;

  // Completes the loudness of the block's programmes from the remembered
  // levels. False only when the records and the age rows disagree in number.
  [[nodiscard]] bool fill(Block& block) const noexcept;

  // Empties both arrays (their storage goes back to the old manager) and
  // binds them to `store_manager`; the rates, the aging flag and the maxima
  // stay. Always VIMO_RC_OK.
  vimo_ReturnCode_t reset_arrays(const memory::Manager& store_manager) noexcept;
};

}  // namespace vimo::zu::user
