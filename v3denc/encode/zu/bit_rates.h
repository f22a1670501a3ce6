#pragma once
// Bit rates, profile levels and the beds added for fallback and binaural
// renders: the quality estimates per group, the distribution of the bit-rate
// slots and the programme profiles.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// Bit rates, profiles and added beds.
vimo_ReturnCode_t derive_quality_bit_rates(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t distribute_bit_rates(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t assign_profile_levels(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t assign_program_profiles(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t add_fallback_bed(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t add_binaural_render_beds(ConcurrentConfig& config, Plan& plan);

// A new bed of one variant with layout `layout` (its index and slot in
// `out`), one new stream per channel (`pairs`: stream, channel id), and a
// reference to it in each listed programme.
vimo_ReturnCode_t add_carrier_bed(ConcurrentConfig& config, BedSlot& out, algo::zu::PairList& pairs, Plan& plan,
                                  const std::vector<uint64_t>& programs, uint32_t layout);

// Adds the entry's estimates at qualities -1, 0, 1 to the map of its
// group; raises `failed` (and stops) on the first refusal.
void estimate_group_rates(const Entry& entry, uint32_t sample_rate, std::vector<std::map<int32_t, uint64_t>>& table,
                          bool& failed);

// A new stereo variant in the programme's fallback bed (made when the
// programme has none) with two new streams for L and R.
vimo_ReturnCode_t add_stereo_variant(ConcurrentConfig& config, uint64_t program, BedSlot& out,
                                     algo::zu::PairList& outputs);

}  // namespace vimo::v3denc::v1::encode::zu
