#pragma once
// Scalable-rate matching of one coding group against a bed variant or object
// group.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// The halvings between an encode at rate factor `factor` and an element
// coded at `divisor` below it: floor(log2 factor) - floor(log2 divisor), at
// least 0.
uint64_t octave_steps(uint64_t factor, uint64_t divisor);

// Scalable-rate matching of one coding group (the entry) against the
// request's bed variant or object group.
void match_bed_group(const ConcurrentConfig& config, SascRequest& request, Entry& entry);

// True when the entry codes every object of the object group.
bool match_object_group(const ConcurrentConfig& config, SascRequest& request, uint64_t object_group, Entry& entry);

}  // namespace vimo::v3denc::v1::encode::zu
