// The eleven built-in PCA banks of the version-1 renderer, decoded once from
// the generated tables, and the process-wide registry that holds them.

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/builtin_pca_tables.h"

namespace vimo::headphones {
namespace {

namespace t = builtin_pca;

// The position in this array is the rate index r that selects entries in kWarping, the generated
// tables and the filter tables below, so its order must match the order in which the tables were
// generated. The banks are handed this array itself.
constexpr int32_t kRateTable[t::kRates] = {32000, 44100, 48000, 88200, 96000, 192000};
// The Bark-scale warping 1.0674 sqrt(2/pi atan(0.06583 fs/1000)) - 0.1916 of
// each rate, to six decimals.
constexpr float kWarping[t::kRates] = {0.712762f, 0.756414f, 0.766017f, 0.816186f, 0.821076f, 0.848629f};
constexpr uint8_t kOrderTable[t::kOrders] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// The constant first component plus the kStoredWeights generated ones, 1 + 8.
constexpr uint32_t kComponents = 9;
// One more than the nine components in use. Index 0 holds the constant 1, indices 1 to 8 the
// stored weights, and index 9 keeps the zero it is initialised with.
constexpr uint32_t kWeightsPerVector = 10;
constexpr uint32_t kSectionsPerSlot = 30;  // ceil(N / 2) summed over the orders

// Integer millionths to the float nearest the decimal value: both operands
// are exact in single precision and the division rounds once.
float from_micro(int32_t v) { return float(v) / 1e6f; }

// The sections and directions of one model.
class Model {
 public:
  // Decodes the tables in one pass. The section cursor s and the values pointer advance together
  // through ear, rate, slot and order, so these loops must follow the generated layout exactly;
  // one value too many or too few would shift the filters after it. The finished directions point
  // into weights_, so that vector must not be resized, and a copied Model would still point into
  // the one it was copied from.
  Model(uint32_t slots, const int32_t* gains, const int32_t* values, const int16_t* itd, const int32_t* weights)
      : slots_(slots),
        sections_(2 * t::kRates * slots * kSectionsPerSlot),
        weights_(t::kDirections * 2 * kWeightsPerVector, 0.0f),
        directions_(t::kDirections) {
    PCASection* s = sections_.data();
    for (uint32_t filter = 0; filter < 2 * t::kRates * slots; ++filter) {
      const float gain = from_micro(gains[filter]);
      for (uint32_t order = 1; order <= t::kOrders; ++order) {
        for (uint32_t i = 0; i < (order + 1) / 2; ++i, ++s) {
          // The gain of the whole cascade sits in its first section, and one gain serves the ten
          // orders of a slot.
          const float b0 = i == 0 ? gain : 1.0f;
          // An odd order opens with its first-order section, which takes two values instead of
          // four. Order 3 reads 2 + 4 = 6 values, order 4 reads 4 + 4 = 8.
          if (i == 0 && order % 2 == 1) {
            *s = {b0, from_micro(values[0]), 0.0f, 1.0f, from_micro(values[1]), 0.0f};
            values += 2;
          } else {
            *s = {b0, from_micro(values[0]), from_micro(values[1]), 1.0f, from_micro(values[2]), from_micro(values[3])};
            values += 4;
          }
        }
      }
    }
    for (uint32_t d = 0; d < t::kDirections; ++d) {
      float* left = &weights_[d * 2 * kWeightsPerVector];
      float* right = left + kWeightsPerVector;
      left[0] = right[0] = 1.0f;
      for (uint32_t k = 0; k < t::kStoredWeights; ++k) {
        left[k + 1] = from_micro(weights[(d * 2) * t::kStoredWeights + k]);
        right[k + 1] = from_micro(weights[(d * 2 + 1) * t::kStoredWeights + k]);
      }
      directions_[d] = {itd[d], left, right};
    }
  }

  // Returns a record that points into sections_, so it is valid only as long as this Model. The
  // order must be 1 to 10 and the other indices within the tables, as nothing is checked here.
  PCAFilter filter(uint32_t ear, uint32_t r, uint32_t slot, uint32_t order) const {
    uint32_t first = ((ear * t::kRates + r) * slots_ + slot) * kSectionsPerSlot;
    // Skips the sections of the lower orders in the slot. In v1, ear 1, rate 0, slot 0, order 3
    // starts at 6 * 9 * 30 + 1 + 1 = 1622.
    for (uint32_t n = 1; n < order; ++n) first += (n + 1) / 2;
    return {kRateTable[r], kWarping[r], uint8_t(order), &sections_[first]};
  }
  const PCADirection* directions() const { return directions_.data(); }

 private:
  uint32_t slots_;
  std::vector<PCASection> sections_;
  std::vector<float> weights_;
  std::vector<PCADirection> directions_;
};

// Owns the models, the filter records and the banks built on them. The banks receive raw pointers
// into the members declared before them, so the models and filter arrays must stay declared first,
// and the object must not move once built.
struct Builtin {
  Builtin()
      : v1(t::kV1Slots, t::v1_gains, t::v1_sections, t::v1_itd, t::v1_weights),
        v2(t::kV2Slots, t::v2_gains, t::v2_sections, t::v2_itd, t::v2_weights) {
    // Single-order banks: per rate nine records, one per component.
    for (uint32_t order = 1; order <= t::kOrders; ++order) {
      for (uint32_t ear = 0; ear < 2; ++ear) {
        auto& table = v1_filters[order - 1][ear];
        for (uint32_t r = 0; r < t::kRates; ++r) {
          for (uint32_t k = 0; k < t::kV1Slots; ++k) table[r * t::kV1Slots + k] = v1.filter(ear, r, k, order);
        }
      }
    }
    // The bank of ten orders: per rate ten slots of ten orders.
    for (uint32_t ear = 0; ear < 2; ++ear) {
      for (uint32_t r = 0; r < t::kRates; ++r) {
        for (uint32_t k = 0; k < t::kV2Slots; ++k) {
          for (uint32_t j = 0; j < t::kOrders; ++j) {
            // The last record is (5 * 10 + 9) * 10 + 9 = 599.
            v2_filters[ear][(r * t::kV2Slots + k) * t::kOrders + j] = v2.filter(ear, r, k, kOrderTable[j]);
          }
        }
      }
    }
    for (uint32_t order = 1; order <= t::kOrders; ++order) {
      const auto& f = v1_filters[order - 1];
      v1_banks[order - 1] = std::make_unique<PCABankLumV1>(
          "B_W_order" + std::to_string(order), uint8_t(kComponents), uint8_t(t::kRates), uint8_t(t::kAzimuths),
          uint8_t(t::kElevations), kRateTable, f[0].data(), f[1].data(), v1.directions());
    }
    v2_bank = std::make_unique<PCABankLumV2>(kGeneric2Id, uint8_t(kComponents), uint8_t(t::kRates), uint8_t(t::kOrders),
                                             uint8_t(t::kAzimuths), uint8_t(t::kElevations), kRateTable, kOrderTable,
                                             v2_filters[0].data(), v2_filters[1].data(), v2.directions());
  }

  Model v1;
  Model v2;
  std::array<std::array<std::array<PCAFilter, t::kRates * t::kV1Slots>, 2>, t::kOrders> v1_filters;
  std::array<std::array<PCAFilter, t::kRates * t::kV2Slots * t::kOrders>, 2> v2_filters;
  std::array<std::unique_ptr<PCABankLumV1>, t::kOrders> v1_banks;
  std::unique_ptr<PCABankLumV2> v2_bank;
};

// Built on the first call; the language makes concurrent first callers wait until construction has
// finished.
Builtin& builtin() {
  static Builtin banks;
  return banks;
}

}  // namespace

PCABankLumV1& generic_1_bank_1() { return *builtin().v1_banks[0]; }
PCABankLumV1& generic_1_bank_2() { return *builtin().v1_banks[1]; }
PCABankLumV1& generic_1_bank_3() { return *builtin().v1_banks[2]; }
PCABankLumV1& generic_1_bank_4() { return *builtin().v1_banks[3]; }
PCABankLumV1& generic_1_bank_5() { return *builtin().v1_banks[4]; }
PCABankLumV1& generic_1_bank_6() { return *builtin().v1_banks[5]; }
PCABankLumV1& generic_1_bank_7() { return *builtin().v1_banks[6]; }
PCABankLumV1& generic_1_bank_8() { return *builtin().v1_banks[7]; }
PCABankLumV1& generic_1_bank_9() { return *builtin().v1_banks[8]; }
PCABankLumV1& generic_1_bank_10() { return *builtin().v1_banks[9]; }
PCABankLumV2& generic_2_bank() { return *builtin().v2_bank; }

// Stops at the first refusal and returns false. Orders accepted before it are not taken out again.
bool register_generic_1_banks(BankRegistry& registry) {
  bool registered = false;
  for (uint32_t order = 1; order <= t::kOrders; ++order) {
    registered = registry.register_bank(kGeneric1Id, order, builtin().v1_banks[order - 1].get());
    if (!registered) break;
  }
  return registered;
}

bool register_generic_2_bank(BankRegistry& registry) { return registry.add_bank(&generic_2_bank()); }

BankRegistry& builtin_banks() {
  // Filling the registry calls builtin(), so the banks are complete before the registry is and are
  // destroyed after it. A refused registration is only reported; the registry is still returned
  // with what it accepted.
  static BankRegistry registry = [] {
    BankRegistry filled;
    if (!register_generic_1_banks(filled)) std::fputs("Error registering generic_1 banks\n", stdout);
    if (!register_generic_2_bank(filled)) std::fputs("Error registering generic_2 banks\n", stdout);
    return filled;
  }();
  return registry;
}

}  // namespace vimo::headphones
