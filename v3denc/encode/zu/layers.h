#pragma once
// The split of an element's streams into the scalable layers of sample-rate
// scalable coding: the core of a channel bed first, then its enhancement
// layers, with the streams of its object groups on top; ambisonic beds by
// order; object groups as a single layer.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"

namespace vimo::v3denc::v1::encode::zu {

enum class ElementKind : uint32_t { kObjectGroup = 0, kChannelBed = 1, kAmbisonicBed = 2 };

struct LayerElement {
  ElementKind kind = ElementKind::kChannelBed;
  uint64_t index = 0;    // of the bed or object group in the Zu configuration
  uint64_t variant = 0;  // channel beds
  bool drop_lfe = false;
  std::vector<uint64_t> object_groups;  // on top of a channel bed's last layer
};

using LayerStreams = std::array<std::vector<uint64_t>, 4>;

// Appends the element's streams to layers 0..top (3 when not given). False
// for a top above 3, an element or variant that the configuration lacks, an
// object group split with a top, or an ambisonic mask outside the bed's.
[[nodiscard]] bool split_into_layers(const LayerElement& element, const vimo_zu_schema_Config_t& config,
                                     std::optional<uint64_t> top, LayerStreams& layers);

}  // namespace vimo::v3denc::v1::encode::zu
