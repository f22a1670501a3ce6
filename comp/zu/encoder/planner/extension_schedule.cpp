/*
 * Holds up to four optional extensions and writes into the configuration those whose turn it is in
 * the current block. configure() fills one slot per kind, derives the length of the cycle in
 * blocks and composes the list for block 0. advance() is the per-block step that composes for the
 * current counter and then moves it on. The configuration only points into list_, so the schedule
 * must outlive any reading of that list.
 */
#include "comp/zu/encoder/planner/extension_schedule.h"

#include <algorithm>

namespace vimo::zu::encoder::planner {

namespace {

// 2023-01-01 00:00:00 UTC.
constexpr std::chrono::seconds kEpoch2023{1672531200};

vimo_zu_user_Extension_t extension_of(uint32_t tag) {
  vimo_zu_user_Extension_t e{};
  e.tag = tag;
  return e;
}

}  // namespace

uint32_t minutes_since_2023(std::chrono::system_clock::time_point now, std::chrono::minutes standard_offset) {
  const auto local = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) + standard_offset;
  // The offset is already added here, so the 2023 boundary is the local one.
  if (local <= kEpoch2023) return 0;
  // Part minutes are dropped: 119 seconds past the epoch give 1.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local - kEpoch2023).count();
  return static_cast<uint32_t>(std::min<int64_t>(minutes, UINT32_MAX));
}

bool ExtensionSchedule::configure(vimo_zu_schema_Config_t& config, bool spread, const ExtensionSettings& settings,
                                  const WallClock& clock) {
  // Tested before any member changes, so a refused call keeps the earlier schedule; it also guards
  // the division by the block size below.
  if (config.header.block_size == 0) return false;
  spread_ = spread;
  for (auto& e : extensions_) e.reset();
  if (settings.vimo_matic.has_value()) {
    auto e = extension_of(VIMO_ZU_USER_EXTENSION_VimoMatic);
    e.vimo_matic = *settings.vimo_matic;
    extensions_[0] = e;
  }
  if (settings.headphones.has_value()) {
    auto e = extension_of(VIMO_ZU_USER_EXTENSION_VimoHeadphones);
    e.vimo_headphones = *settings.headphones;
    extensions_[1] = e;
  }
  if (settings.add_encoder_details) {
    auto e = extension_of(VIMO_ZU_USER_EXTENSION_VimoEncoderVersion);
    e.vimo_encoder_version = {1, 0, 0, 24742};
    extensions_[2] = e;
  }
  if (settings.add_encoding_date_time.value_or(true)) {
    auto e = extension_of(VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime);
    // The clock is read once per configure(), so later blocks repeat this same minute count.
    e.vimo_encoding_date_time.minutes_since_2023 = minutes_since_2023(clock.now(), clock.standard_offset);
    extensions_[3] = e;
  }
  const bool any =
      std::any_of(std::begin(extensions_), std::end(extensions_), [](const auto& e) { return e.has_value(); });
  blocks_per_second_ = 0;
  counter_ = 0;
  if (any && spread_) {
    // A block longer than a second still takes one turn per block.
    blocks_per_second_ = std::max<uint64_t>(config.header.sample_rate / config.header.block_size, 1);
  }
  // Room for every kind at once: composing never allocates.
  list_.reserve(4);
  compose(config);
  return true;
}

void ExtensionSchedule::compose(vimo_zu_schema_Config_t& config) {
  list_.clear();
  for (uint64_t kind = 0; kind < 4; ++kind) {
    if (!extensions_[kind].has_value()) continue;
    // With 2 blocks per second, kinds 0 and 2 go out at counter 0, kinds 1 and 3 at counter 1.
    if (spread_ && blocks_per_second_ != 0 && kind % blocks_per_second_ != counter_) continue;
    list_.push_back(*extensions_[kind]);
  }
  config.header.nr_extensions = static_cast<uint32_t>(list_.size());
  config.data.extensions = {list_.size(), list_.empty() ? nullptr : list_.data()};
}

void ExtensionSchedule::advance(vimo_zu_schema_Config_t& config) {
  compose(config);
  // Stepping after composing lets the first advance() send block 0, the list configure() already
  // wrote.
  if (blocks_per_second_ != 0) counter_ = (counter_ + 1) % blocks_per_second_;
}

}  // namespace vimo::zu::encoder::planner
