#include "comp/zu/user/loudness_memory.h"

#include <cmath>
#include <cstring>

#include "core/std/debug_check.h"

namespace vimo::zu::user {
namespace {

using DataSet = vimo::Optional<LoudnessDataSet>;

// The four data sets of a loudness record, in age-row order.
constexpr DataSet Loudness::*kDataSetMembers[LoudnessMemory::kDataSets] = {
    &Loudness::programme_data_set,
    &Loudness::album_data_set,
    &Loudness::primary_downmix_data_set,
    &Loudness::secondary_downmix_data_set,
};

// Seconds of content per level slot that a value may be carried over, before
// the common margin of 1.2: integrated, range, short term, momentary, true
// peak (never carried), and the four maxima and speech integrated.
constexpr float kLifetime[LoudnessMemory::kLevels] = {1.0f, 1.0f, 0.3f, 0.1f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};

uint32_t max_age_of(float lifetime, uint32_t sample_rate) noexcept {
  const float samples = std::roundf(lifetime * 1.2f * static_cast<float>(sample_rate));
  // An absurd rate must not overflow the conversion: such a value never expires.
  if (!(samples < 4294967296.0f)) return UINT32_MAX;
  return static_cast<uint32_t>(samples);
}

void zero_ages(vector::Dynamic<LoudnessMemory::AgeRow>& rows) noexcept {
  for (auto& row : rows) std::memset(&row, 0, sizeof(row));
}

}  // namespace

bool LoudnessMemory::update(const vimo_zu_schema_Config_t& config, bool* changed) noexcept {
  const vimo_zu_schema_ConfigHeader_t& header = config.header;
  const vimo::Vector<vimo_zu_schema_Program_t>& programs = config.data.programs;
  if (programs.count != 0 && programs.data == nullptr) return false;
  bool differs = false;

  // Preparation.
  if (header.sample_rate != sample_rate) {
    sample_rate = header.sample_rate;
    for (int k = 0; k < kLevels; ++k) max_age[k] = max_age_of(kLifetime[k], sample_rate);
    differs = true;
  }
  if (block_size != header.block_size) differs = true;
  block_size = header.block_size;
  const uint64_t count = programs.count;
  if (count != records.size() || count != ages.size()) {
    // Room for both first, so that a refusal leaves both arrays as they were.
    if (!records.reserve(count) || !ages.reserve(count)) return false;
    // Growing within the reserved room cannot fail.
    [[maybe_unused]] const bool resized = records.resize(count) && ages.resize(count);
    VIMO_DASSERT(resized);
    // A changed programme count forgets every remembered level.
    for (Loudness& record : records) {
      for (DataSet Loudness::*member : kDataSetMembers)
        std::memset(static_cast<void*>(&(record.*member)), 0, sizeof(DataSet));
    }
    zero_ages(ages);
    differs = true;
  }
  const uint8_t aging_now = header.stream_switch.has_value() ? 0 : 1;
  if (aging_now != aging) {
    aging = aging_now;
    zero_ages(ages);
    differs = true;
  }

  // Aging, then merging: an age stops growing once it reaches its slot's
  // maximum, and a level the configuration brings starts again from 0. The
  // ages are compared as they end, so that a level brought in every
  // configuration (grown, then reset) counts as no change.
  for (uint64_t i = 0; i < count; ++i) {
    const vimo::Optional<Loudness>& given = programs.data[i].loudness;
    for (int j = 0; j < kDataSets; ++j) {
      const DataSet* set = given.has_value() ? &(given.value.*kDataSetMembers[j]) : nullptr;
      if (set != nullptr && !set->has_value()) set = nullptr;
      uint32_t* row = ages[i].ages[j];
      for (int k = 0; k < kLevels; ++k) {
        uint32_t age = row[k];
        if (age < max_age[k]) age = age > UINT32_MAX - block_size ? UINT32_MAX : age + block_size;
        if (set != nullptr && set->value.levels[k].has_value()) age = 0;
        if (age != row[k]) differs = true;
        row[k] = age;
      }
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    const vimo::Optional<Loudness>& given = programs.data[i].loudness;
    if (!given.has_value()) continue;
    Loudness& record = records[i];
    if (record.standard != given.value.standard || record.method != given.value.method ||
        record.normalization != given.value.normalization)
      differs = true;
    record.standard = given.value.standard;
    record.method = given.value.method;
    record.normalization = given.value.normalization;
    for (int j = 0; j < kDataSets; ++j) {
      const DataSet& set = given.value.*kDataSetMembers[j];
      if (!set.has_value()) continue;
      DataSet& kept = record.*kDataSetMembers[j];
      if (kept.valid != 1) differs = true;
      kept.valid = 1;
      for (int k = 0; k < kLevels; ++k) {
        if (!set.value.levels[k].has_value()) continue;
        auto& level = kept.value.levels[k];
        // Bit for bit: a NaN kept is no change either.
        if (level.valid != 1 || std::memcmp(&level.value, &set.value.levels[k].value, sizeof(level.value)) != 0)
          differs = true;
        level.valid = 1;
        level.value = set.value.levels[k].value;
      }
    }
  }
  if (changed != nullptr) *changed = differs;
  return true;
}

bool LoudnessMemory::fill(Block& block) const noexcept {
  if (records.size() != ages.size()) return false;
  const uint64_t count = block.programs.count < records.size() ? block.programs.count : records.size();
  for (uint64_t i = 0; i < count; ++i) {
    Program& program = block.programs.data[i];
    const Loudness& record = records[i];
    for (int j = 0; j < kDataSets; ++j) {
      const DataSet& kept = record.*kDataSetMembers[j];
      if (!kept.has_value()) continue;
      for (int k = 0; k < kLevels; ++k) {
        if (!kept.value.levels[k].has_value()) continue;
        if (aging != 0 && !(ages[i].ages[j][k] < max_age[k])) continue;
        Loudness& target = program.loudness.value;
        DataSet& set = target.*kDataSetMembers[j];
        if (program.loudness.has_value() && set.has_value() && set.value.levels[k].has_value()) continue;
        // What becomes present starts from zero, not from whatever an
        // absent value held.
        if (!program.loudness.has_value()) {
          std::memset(static_cast<void*>(&target), 0, sizeof(target));
          program.loudness.valid = 1;
        }
        target.standard = record.standard;
        target.method = record.method;
        target.normalization = record.normalization;
        if (!set.has_value()) {
          std::memset(static_cast<void*>(&set.value), 0, sizeof(set.value));
          set.valid = 1;
        }
        set.value.levels[k].valid = 1;
        set.value.levels[k].value = kept.value.levels[k].value;
      }
    }
  }
  return true;
}

vimo_ReturnCode_t LoudnessMemory::reset_arrays(const memory::Manager& store_manager) noexcept {
  records.set_manager(store_manager);
  ages.set_manager(store_manager);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::user
