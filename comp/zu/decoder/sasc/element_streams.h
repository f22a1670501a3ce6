#pragma once
// The streams one element of a configuration occupies, for the sample-rate
// scalable decoders: an object group's objects, a channel bed variant's
// channels layer by layer (with the object groups of its top layer), an
// ambisonics bed's channels order by order. And the integer down-shift the
// unity-rate decoder applies to the streams it passes through.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "comp/zu/decoder/sasc/scg_context.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/element_streams.h"

namespace vimo::zu::sasc {

// The element a sasc group describes.
struct ScgElement {
  static constexpr uint32_t kObjectGroup = StreamElement::kObjectGroup;
  static constexpr uint32_t kChannelBed = StreamElement::kChannelBed;
  static constexpr uint32_t kAmbisonicsBed = StreamElement::kAmbisonicsBed;

  uint32_t kind = kObjectGroup;
  uint32_t index = 0;
  uint32_t variant = 0;
  uint32_t drop_lfe = 0;
  std::vector<uint32_t> object_groups;  // in the channel bed's top layer

  // The element as the shared stream walk takes it; it points into this one.
  StreamElement view() const;
};

// Calls visit(stream, layer) for the streams of a channel bed variant, layer
// by layer up to `layers` (3 when absent): layer 0 the core (the first
// channel of each of its ids), layer 1 the rest of the first classification
// mask (a core id again only from its second channel on), layer 2 and 3 the
// ids each mask adds, then the objects of the element's object groups.
// False for another kind, a missing bed, variant or group, a layer count
// above 3, or when visit answers false.
[[nodiscard]] bool for_each_layer_stream(const ScgElement& element, const schema::Composer& config,
                                         std::optional<uint32_t> layers,
                                         const std::function<bool(uint64_t, uint32_t)>& visit);

// Adds the element's streams to the set: `level` is the highest layer of a
// channel bed, the channel mask of an ambisonics bed (its whole mask when
// absent) and must be absent for an object group. False for an invalid
// element or level.
[[nodiscard]] bool collect_element_streams(const ScgElement& element, const schema::Composer& config,
                                           std::optional<uint32_t> level, decoder::context::StreamSet& set);

// x / 2^k rounded toward zero, in place.
void shift_samples_down(int32_t* x, uint64_t n, uint32_t k);

}  // namespace vimo::zu::sasc
