#pragma once
// One room-centric panner instance for a speaker layout, fed from the object
// records of a Zu configuration: the SASC planner keeps one per object of its
// group, the object renderers one per rendered object.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/api/instance.h"
#include "comp/base/zu/schema_types.h"
#include "comp/lyrpan/node_panner.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::vpm {

// What the panner is fed for one position entry of an object: its place,
// extent and linear gain there (the Q23 gain x 2^-23), and the object whose
// settings (snapping, zones) go with them.
struct ObjectPanParams {
  vimo_zu_schema_Position_t position{};
  vimo_zu_schema_Spread_t spread{};
  float gain = 0.0F;
  const vimo_zu_schema_Object_t* object = nullptr;
};

// Empty when the object has no position, extent or gain for entry j.
std::optional<ObjectPanParams> object_pan_params_of(const vimo_zu_schema_Object_t& object, uint64_t j);

}  // namespace vimo::v3denc::v1::vpm

namespace vimo::lyrpan {

class RoomCentricPanner {
 public:
  using Table = vimo_lyrpan_v3_api_RoomCentricPanner_t;
  static constexpr uint32_t kChannels = 31;

  // 1 when the layout cannot be placed or the instance not made; the
  // holder is then empty. `table` defaults to the built-in panner.
  vimo_ReturnCode_t open(uint32_t layout, const Table* table = nullptr);
  // Gains by channel id of the object at position entry j; false for an
  // entry the object does not have or a refusal of the panner.
  [[nodiscard]] bool pan_object(float (&gains)[kChannels], const vimo_zu_schema_Object_t& object, uint64_t j);
  [[nodiscard]] bool pan_from_metadata(float (&gains)[kChannels], const vimo_zu_schema_Config_t& config, uint64_t group,
                                       uint64_t object, uint64_t j);
  uint32_t speaker_count() const { return speaker_count_; }
  bool is_open() const { return instance_.has_instance(); }

 private:
  api::Instance<Table> instance_;
  std::array<vimo_lyrpan_v3_Speaker_t, kChannels> speakers_{};
  uint32_t speaker_count_ = 0;
};

}  // namespace vimo::lyrpan
