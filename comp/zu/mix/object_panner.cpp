/*
 * Feeds one object's metadata at a time to a panner reached through a table of function pointers,
 * and reads back a gain per channel. open must succeed first; pan_from_metadata then finds the
 * object in a config and hands it to pan_object, which gets position, spread and gain from
 * object_pan_params_of and applies every setting before asking for the channel gains.
 */
#include "comp/zu/mix/object_panner.h"

#include "comp/zu/mix/gain_q23.h"
#include "core/std/debug_check.h"

namespace vimo::lyrpan {

namespace {

constexpr float kQ23 = 1.0F / 8388608.0F;

// Muted gives 0 and -200 cB about 0.1; a saturated factor becomes 2^40.
float linear(const vimo_IntegralGain_t& gain) {
  return static_cast<float>(::vimo::zu::gain_to_linear_q23(gain)) * kQ23;
}

}  // namespace

}  // namespace vimo::lyrpan

namespace vimo::v3denc::v1::vpm {

// Positions, spreads and gains are read in parallel, so j must be inside all three. The result
// keeps the address of object, which must outlive its use.
std::optional<ObjectPanParams> object_pan_params_of(const vimo_zu_schema_Object_t& object, uint64_t j) {
  if (j >= object.positions.count || j >= object.spreads.count || j >= object.gains.count) return std::nullopt;
  return ObjectPanParams{object.positions.data[j].value, object.spreads.data[j].value,
                         ::vimo::lyrpan::linear(object.gains.data[j].value), &object};
}

}  // namespace vimo::v3denc::v1::vpm

namespace vimo::lyrpan {

vimo_ReturnCode_t RoomCentricPanner::open(uint32_t layout, const Table* table) {
  // The old instance goes first, so after a failed open there is none and pan_object returns
  // false.
  instance_.destruct();
  speaker_count_ = 0;
  vimo_lyrpan_v3_SpeakerList_t list{speakers_.size(), speakers_.data()};
  VIMO_RETURN_IF_ERROR(v3::fill_layout_from_mask(layout, &list));
  const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t parameters{list.count, speakers_.data(), nullptr};
  if (instance_.create(table != nullptr ? table : vimo_lyrpan_v3_api_RoomCentricPanner_get(), &parameters) !=
      VIMO_RC_OK) {
    instance_.destruct();
    return VIMO_FAIL(VIMO_RC_ERROR, "the object panner could not be constructed");
  }
  speaker_count_ = static_cast<uint32_t>(list.count);
  return VIMO_RC_OK;
}

bool RoomCentricPanner::pan_object(float (&gains)[kChannels], const vimo_zu_schema_Object_t& object, uint64_t j) {
  if (!instance_.has_instance()) return false;
  const auto params = v3denc::v1::vpm::object_pan_params_of(object, j);
  if (!params) return false;
  const Table& t = *instance_.table();
  void* p = instance_.instance();
  // Checks each entry used below up front, so an incomplete table is refused before any setter has
  // run.
  if (t.set_gain == nullptr || t.set_position == nullptr || t.set_spread == nullptr ||
      t.set_snap_to_speaker == nullptr || t.set_neighbour_normalisation == nullptr || t.set_group_trim == nullptr ||
      t.get_channel_gains == nullptr)
    return false;
  const auto& position = params->position;
  const auto& spread = params->spread;
  // The first failing call stops the rest; setters that already ran are not undone, and the
  // channel gains are not requested.
  bool ok = t.set_gain(p, params->gain) == VIMO_RC_OK;
  ok = ok && t.set_position(p, position.x, position.y, position.z) == VIMO_RC_OK;
  ok = ok && t.set_spread(p, spread.x, spread.y, spread.z) == VIMO_RC_OK;
  ok = ok && t.set_snap_to_speaker(p, object.is_snapped_to_nearest_speaker != 0 ? 1 : 0) == VIMO_RC_OK;
  ok = ok && t.set_neighbour_normalisation(p, 0) == VIMO_RC_OK;
  // Writes all 16 zones for each object, 1.0 where no trim is given, because the instance is
  // reused and a trim set for an earlier object must not carry over.
  for (int32_t zone = 0; ok && zone < 16; ++zone) {
    float trim = 1.0F;
    if (object.zone_exclusion.has_value()) {
      const auto& entry = object.zone_exclusion.value[zone];
      if (entry.has_value()) trim = linear(entry.value);
    }
    ok = t.set_group_trim(p, zone, trim) == VIMO_RC_OK;
  }
  return ok && t.get_channel_gains(p, gains, kChannels) == VIMO_RC_OK;
}

// Only group and object are checked here; the range of j is left to pan_object.
bool RoomCentricPanner::pan_from_metadata(float (&gains)[kChannels], const vimo_zu_schema_Config_t& config,
                                          uint64_t group, uint64_t object, uint64_t j) {
  if (group >= config.data.object_groups.count) return false;
  const auto& objects = config.data.object_groups.data[group].objects;
  if (object >= objects.count) return false;
  return pan_object(gains, objects.data[object], j);
}

}  // namespace vimo::lyrpan
