#pragma once

// Configuration record of the headphone render task.

#include <cstdint>
#include <utility>
#include <vector>

#include "v3denc/task/spec_base.h"
#include "v3denc/task/zu/entries.h"

namespace vimo::v3denc::v1::task::spec {

namespace hp {
using Settings = algo::zu::HeadphoneSettings;
struct Render {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint32_t layout = 0;  // channel mask of the input bed
  Settings settings;
  // Stream index -> channel id: channel 0 takes the left ear, 1 the right.
  std::vector<std::pair<uint64_t, uint64_t>> output_map;
};
}  // namespace hp

}  // namespace vimo::v3denc::v1::task::spec

namespace vimo::v3denc::v1::task {
template <>
struct SpecAt<97> {
  using type = spec::hp::Render;
};
}  // namespace vimo::v3denc::v1::task
