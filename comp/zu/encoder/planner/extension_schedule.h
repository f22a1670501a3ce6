#pragma once
// The extensions the configuration carries besides its elements (upmix and
// headphone settings, the encoder version, the encoding time), spread over
// the blocks of a second so that not every access unit repeats them, or
// sent in every block when spreading is off.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu::encoder::planner {

struct ExtensionSettings {
  std::optional<vimo_zu_user_ExtensionVimoMatic_t> vimo_matic;
  std::optional<vimo_zu_user_ExtensionVimoHeadphones_t> headphones;
  bool add_encoder_details = false;
  // Absent means yes.
  std::optional<bool> add_encoding_date_time;
};

// The wall clock, and the offset of local standard time from UTC, both
// injectable so that the encoding time can be tested.
struct WallClock {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::chrono::minutes standard_offset{0};
};

// Whole minutes from 1 January 2023 00:00 local standard time to `now`
// (0 before then).
uint32_t minutes_since_2023(std::chrono::system_clock::time_point now, std::chrono::minutes standard_offset);

class ExtensionSchedule {
 public:
  // False for a block size of 0. Composes the first list.
  [[nodiscard]] bool configure(vimo_zu_schema_Config_t& config, bool spread, const ExtensionSettings& settings,
                               const WallClock& clock = {});
  // Writes this block's extensions into the configuration.
  void compose(vimo_zu_schema_Config_t& config);
  // Composes, then steps to the next block.
  void advance(vimo_zu_schema_Config_t& config);

  uint64_t blocks_per_second() const { return blocks_per_second_; }
  uint64_t counter() const { return counter_; }
  std::span<const vimo_zu_user_Extension_t> list() const { return list_; }

 private:
  bool spread_ = true;
  // By kind 0 to 3.
  std::optional<vimo_zu_user_Extension_t> extensions_[4];
  uint64_t blocks_per_second_ = 0;
  uint64_t counter_ = 0;
  std::vector<vimo_zu_user_Extension_t> list_;
};

}  // namespace vimo::zu::encoder::planner
