#pragma once
// Tables of the built-in PCA banks, written by scripts/generate-pca-banks.
// Every value is in millionths; the banks divide by 1e6 in single precision,
// which gives the float nearest to the six-decimal value.
//
// Layouts, per model (v1: the ten single-order banks, which share their
// directions; v2: the bank of ten orders):
// - gains: per ear, rate and filter slot, the b0 of the first section;
// - sections: per ear, rate and slot, the filters of orders 1 to 10 in turn,
//   each as b1 a1 for a first-order section and b1 b2 a1 a2 for the others
//   (2 N values for order N; a0 = 1, b0 = 1 after the first section);
// - itd: per rate, elevation row and azimuth column, in samples;
// - weights: per rate, row, column and ear, components 1 to 8.

#include <cstdint>

namespace vimo::headphones::builtin_pca {

inline constexpr uint32_t kRates = 6;
inline constexpr uint32_t kElevations = 13;
inline constexpr uint32_t kAzimuths = 24;
inline constexpr uint32_t kOrders = 10;
inline constexpr uint32_t kStoredWeights = 8;
inline constexpr uint32_t kV1Slots = 9;
inline constexpr uint32_t kV2Slots = 10;
inline constexpr uint32_t kValuesPerSlot = 110;  // 2 N summed over the orders
inline constexpr uint32_t kDirections = kRates * kElevations * kAzimuths;

extern const int32_t v1_gains[2 * kRates * kV1Slots];
extern const int32_t v1_sections[2 * kRates * kV1Slots * kValuesPerSlot];
extern const int16_t v1_itd[kDirections];
extern const int32_t v1_weights[kDirections * 2 * kStoredWeights];
extern const int32_t v2_gains[2 * kRates * kV2Slots];
extern const int32_t v2_sections[2 * kRates * kV2Slots * kValuesPerSlot];
extern const int16_t v2_itd[kDirections];
extern const int32_t v2_weights[kDirections * 2 * kStoredWeights];

}  // namespace vimo::headphones::builtin_pca
