#include "comp/zu/encoder/planner/composer_edits.h"

#include <algorithm>
#include <cstring>

namespace vimo::zu::encoder::planner {

namespace {

template <typename T>
T* element(const vimo::Vector<T>& array, uint32_t header_count, uint64_t i) {
  return i < header_count && i < array.count ? &array.data[i] : nullptr;
}

}  // namespace

bool add_bed_reference(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed,
                       uint64_t program) {
  const vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  vimo_zu_schema_Program_t* p = element(config.data.programs, config.header.nr_programs, program);
  if (b == nullptr || p == nullptr) return false;
  for (const auto& reference : p->beds)
    if (reference.ref_idx == bed) return false;
  const uint64_t count = p->beds.count + 1;
  auto* grown = static_cast<vimo_zu_schema_BedReference_t*>(
      manager.allocate(count * sizeof(vimo_zu_schema_BedReference_t), alignof(vimo_zu_schema_BedReference_t)));
  if (grown == nullptr) return false;
  if (p->beds.count != 0) std::memcpy(grown, p->beds.data, p->beds.count * sizeof(vimo_zu_schema_BedReference_t));
  vimo_zu_schema_BedReference_t& added = grown[count - 1];
  std::memset(&added, 0, sizeof added);
  added.ref_idx = static_cast<uint32_t>(bed);
  added.allow_interactivity = b->gain_interactivity.has_value() ? 1 : 0;
  p->beds = {count, grown};
  return true;
}

bool clear_channel_gain(vimo_zu_schema_Config_t& config, uint64_t bed, uint64_t channel) {
  vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  if (b == nullptr || b->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  auto& channels = b->config.channels.channels;
  if (channel >= channels.count) return false;
  std::memset(&channels.data[channel].gain, 0, sizeof channels.data[channel].gain);
  return true;
}

bool reset_object_gains(vimo_zu_schema_Config_t& config, uint64_t group, uint64_t object) {
  vimo_zu_schema_ObjectGroup_t* g = element(config.data.object_groups, config.header.nr_object_groups, group);
  if (g == nullptr || object >= g->objects.count) return false;
  auto& gains = g->objects.data[object].gains;
  if (gains.count == 0 || gains.data == nullptr) return false;
  for (auto& gain : gains) {
    std::memset(&gain.value, 0, sizeof gain.value);
    gain.is_interpolated = 1;
  }
  gains.data[gains.count - 1].is_interpolated = 0;
  return true;
}

bool update_bed(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed, BedEdit edit) {
  vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  const BedEdit f = std::move(edit);
  return b != nullptr && f && f(*b, manager);
}

bool update_program(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t program,
                    ProgramEdit edit) {
  vimo_zu_schema_Program_t* p = element(config.data.programs, config.header.nr_programs, program);
  const ProgramEdit f = std::move(edit);
  return p != nullptr && f && f(*p, manager);
}

bool add_dynamic_range_control(vimo_zu_schema_Config_t& config, const memory::Manager& manager) {
  const uint64_t programs = std::min<uint64_t>(config.header.nr_programs, config.data.programs.count);
  for (uint64_t i = 0; i < programs; ++i) {
    auto* payload = static_cast<uint8_t*>(manager.allocate(8, 1));
    if (payload == nullptr) return false;
    for (int b = 0; b < 8; ++b) payload[b] = static_cast<uint8_t>((2u << b) - 1);
    auto& drc = config.data.programs.data[i].dynamic_range_control;
    drc.valid = 1;
    drc.value.payload = {8, payload};
  }
  return true;
}

uint32_t stream_index_width(uint64_t stream_count) {
  uint32_t bits = 0;
  while (stream_count > 1 && (uint64_t{1} << bits) < stream_count) ++bits;
  return bits;
}

}  // namespace vimo::zu::encoder::planner
