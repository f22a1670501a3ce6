#include "comp/zu/encoder/planner/metadata.h"

#include "comp/vpm/model/integral_gain.h"
#include "comp/vpm/model/subblocks.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::planner {

namespace {

vimo_zu_schema_Object_t* object_at(vimo_zu_schema_Config_t& config, const ObjectPlace& place) {
  const schema::Composer view(&config);
  if (view.object_group_at(place.group) == nullptr) return nullptr;
  auto& objects = config.data.object_groups.data[place.group].objects;
  return place.index < objects.count ? &objects.data[place.index] : nullptr;
}

}  // namespace

uint32_t subblock_count_for(std::span<const vimo_vpm_v1_Update_t> updates, uint32_t requested) {
  for (const auto& u : updates) {
    if (u.time != 0) return requested;
  }
  return 1;
}

bool Metadata::prepare(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document,
                       std::span<const ObjectPlace> objects) {
  manager_ = vimo::memory::Manager::heap();
  if (!manager_ || !vpm::v1::model::State::build(document, manager_, state_)) return false;
  places_.assign(objects.begin(), objects.end());
  for (const ObjectPlace& place : places_) {
    if (object_at(config, place) == nullptr || state_.find_object(place.object_id) == nullptr) return false;
  }
  arrays_.assign(places_.size(), ObjectArrays{});
  return true;
}

bool Metadata::apply_block(vimo_zu_schema_Config_t& config, std::span<const vimo_vpm_v1_Update_t> updates,
                           uint32_t requested_subblocks) {
  const uint32_t n = subblock_count_for(updates, requested_subblocks);
  if (n == 0 || n > UINT8_MAX) return false;
  config.header.nr_subblocks = static_cast<uint8_t>(n);
  const uint64_t block = config.header.block_size;

  for (uint64_t k = 0; k < places_.size(); ++k) {
    vimo_zu_schema_Object_t* object = object_at(config, places_[k]);
    if (object == nullptr) return false;
    ObjectArrays& a = arrays_[k];
    a.gains.assign(n, vimo_zu_schema_ExtGain_t{});
    a.positions.assign(n, vimo_zu_schema_ExtPosition_t{});
    a.spreads.assign(n, vimo_zu_schema_ExtSpread_t{});
    object->gains = {n, a.gains.data()};
    object->positions = {n, a.positions.data()};
    object->spreads = {n, a.spreads.data()};
  }

  uint64_t next = 0;
  uint64_t previous_time = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t end = vpm::v1::model::subblock_end(i, block, n);
    for (; next < updates.size() && updates[next].time < end; ++next) {
      if (updates[next].time < previous_time) return false;
      previous_time = updates[next].time;
      if (!state_.apply_update(updates[next])) return false;
    }
    for (uint64_t k = 0; k < places_.size(); ++k) {
      const vimo_vpm_v1_ObjectUpdate_t* current = state_.find_object(places_[k].object_id);
      if (current == nullptr || !current->gain.has_value() || !current->position.has_value() ||
          !current->spread.has_value()) {
        return false;
      }
      ObjectArrays& a = arrays_[k];
      a.gains[i].value = vpm::v1::model::to_integral_gain(current->gain.value);
      const auto& p = current->position.value;
      a.positions[i].value = {p.x, p.y, p.z};
      const auto& s = current->spread.value;
      a.spreads[i].value = {s.x, s.y, s.z};
      if (current->lfe_gain.has_value()) {
        object_at(config, places_[k])->lfe_gain = vpm::v1::model::to_integral_gain(current->lfe_gain.value);
      }
    }
  }
  // An update at or beyond the block's end belongs to no subblock.
  return next == updates.size();
}

}  // namespace vimo::zu::encoder::planner

namespace vimo::zu::encoder::planner {

bool Metadata::prepare(vimo_zu_schema_Config_t&, const vimo_vpm_v1_Config_t&, const IdMaps&) { return false; }
bool Metadata::apply_block(vimo_zu_schema_Config_t&, std::span<const vimo_vpm_v1_Update_t>, uint32_t, const IdMaps&) {
  return false;
}

}  // namespace vimo::zu::encoder::planner
