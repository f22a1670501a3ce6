#pragma once
// Sample-rate scalable sets: the set entry and the coding entry of each
// layer.

#include <cstdint>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// The layer class of an element coded at rate factor r within an encode
// at rate factor f: max(0, floor(log2 f) - floor(log2 r)).
uint64_t layer_class_of(double encode_factor, double element_factor);

// Appends one referenced element's coding to the request's parallel lists.
void collect_element(SascGroupSpec& spec, uint64_t id, WaveformCodingType type, std::optional<uint64_t> setting,
                     uint64_t rate_factor, uint64_t layer_setting);

// Builds a set entry of alternative 14 (or 15 with `lossless_form`); 0 or 1.
vimo_ReturnCode_t add_sasc_group(ConcurrentConfig& config, const SascGroupSpec& spec, bool lossless_form);

// The coding entry of one layer; false for a type that cannot code it.
[[nodiscard]] bool add_layer_entry(ConcurrentConfig& config, const StreamList& streams, const Layer& layer,
                                   uint64_t variant_value, uint64_t rate_factor, uint64_t sasc_entry,
                                   std::optional<uint64_t>& id);

}  // namespace vimo::v3denc::v1::encode::zu
