#pragma once
// HRTF banks of principal components: per sample rate and ear one IIR filter
// per component, and for every direction of an azimuth x elevation grid an
// interaural delay and one weight per component and ear. A renderer feeds
// each source into the component buses with its direction's weights and
// filters each bus once.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/std/arena.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

struct vimo_headphones_v1_parameter_PersonalizationInfo_t {
  const char* pca_bank_name;
  uint32_t filter_order;
  uint32_t explicit_source_nr_components;
  uint32_t implicit_source_nr_components;
};

// Sections of six floats (b0 b1 b2 a0 a1 a2); an odd order's first section
// is first order (b2 and a2 unused).
struct vimo_headphones_v2_PCABankFilter_t {
  float warping;
  uint8_t order;
  const float* coefficients;
};

struct vimo_headphones_v2_PCABankGridEntry_t {
  int32_t delay;  // interaural delay in samples; positive delays ear 0
  const float* left_weights;
  const float* right_weights;
};

struct vimo_headphones_v2_PCABankRate_t {
  int32_t sample_rate;
  const vimo_headphones_v2_PCABankFilter_t* left_filters;   // component-major, nr_filter_orders per component
  const vimo_headphones_v2_PCABankFilter_t* right_filters;  // the same for the right ear
  const vimo_headphones_v2_PCABankGridEntry_t* grid;        // elevation-major: index e * nr_azimuths + a
};

struct vimo_headphones_v2_PCABank_t {
  const char* name;
  uint8_t nr_components;
  uint8_t nr_azimuths;    // index 0 at 0 degrees, increasing to the left
  uint8_t nr_elevations;  // index 0 at -90 degrees, the last at +90
  uint8_t nr_filter_orders;
  const uint8_t* filter_orders;
  uint8_t nr_sample_rates;
  const vimo_headphones_v2_PCABankRate_t* rates;
};

}  // extern "C"

namespace vimo::headphones {

// The rate entry of a bank, or null.
const vimo_headphones_v2_PCABankRate_t* find_rate(const vimo_headphones_v2_PCABank_t& bank, uint32_t sample_rate);
// The filter of component c, ear 0 (left) or 1 (right), order and rate;
// null when the bank has no such rate or order.
const vimo_headphones_v2_PCABankFilter_t* find_filter(const vimo_headphones_v2_PCABank_t& bank, uint32_t component,
                                                      int ear, uint32_t order, uint32_t sample_rate);
bool has_filter_order(const vimo_headphones_v2_PCABank_t& bank, uint32_t order);

// The two built-in records (HRTF presets "HPV2" and "Generic2").
const vimo_headphones_v2_PCABank_t& builtin_bank_hpv2();
const vimo_headphones_v2_PCABank_t& builtin_bank_generic2();

// Identifiers of the built-in banks.
inline constexpr const char kGeneric1Id[] = "net.vimo.headphones.generic_1.bank";
inline constexpr const char kGeneric2Id[] = "net.vimo.headphones.generic_2.bank";
inline constexpr const char kHpv2Id[] = "net.vimo.headphones.hpv2";
inline constexpr const char kGeneric2RecordId[] = "net.vimo.headphones.generic2";

// Limits of a loadable bank image.
struct BankLimits {
  static constexpr uint32_t filter_orders = 10;
  static constexpr uint32_t components = 10;
  static constexpr uint32_t sample_rates = 7;
  static constexpr uint32_t azimuths = 361;
  static constexpr uint32_t elevations = 181;
  static constexpr uint32_t ears = 2;
  static constexpr uint32_t name_length = 512;  // names are shorter
  static constexpr uint32_t filters_per_ear = filter_orders * components * sample_rates;
  static constexpr uint32_t coefficient_units = 8400;  // of three floats
  static constexpr uint32_t grid_entries = sample_rates * elevations * azimuths;
  static constexpr uint64_t weights = uint64_t(ears) * components * grid_entries;
};

// A load buffer sized for the largest bank the limits allow, so loading
// never allocates. The header points into its storage once loaded.
struct BankBuffer {
  vimo_headphones_v2_PCABank_t header{};
  uint32_t loaded = 0;
  float* units = nullptr;
  float* weights = nullptr;
  vimo_headphones_v2_PCABankGridEntry_t* grid = nullptr;
  vimo_headphones_v2_PCABankFilter_t* left = nullptr;
  vimo_headphones_v2_PCABankFilter_t* right = nullptr;
  uint8_t* orders = nullptr;
  char* name = nullptr;
  vimo_headphones_v2_PCABankRate_t* rates = nullptr;

  static void count_size(memory::SizeCounter& counter);
  static uint64_t size();
  [[nodiscard]] bool build(memory::Arena& arena);
  // 3 for null arguments, 393 for a name of 512 or more characters, else
  // parse's result; `loaded` is set only on success.
  vimo_ReturnCode_t load(const vimo_binary_Buffer_const_t* image, const char* bank_name);
  // Reads an image (little-endian, front to back): 15 past its end, 394 for
  // a value outside its limit, 1 when the coefficients do not fit; trailing
  // bytes are ignored.
  vimo_ReturnCode_t parse(const uint8_t* data, uint64_t size);
};

// ---- Banks of the version-1 renderer ----

// One section of a component filter, a0 y[n] + a1 y[n-1] + a2 y[n-2] =
// b0 x[n] + b1 x[n-1] + b2 x[n-2]; a first-order section has b2 = a2 = 0.
struct PCASection {
  float b0, b1, b2, a0, a1, a2;
};

// A component filter: ceil(order / 2) sections in cascade, the first of an
// odd order first order. With a warping lambda every unit delay becomes the
// all-pass (z^-1 - lambda) / (1 - lambda z^-1).
struct PCAFilter {
  int32_t sample_rate;
  float warping;  // 0 for plain second-order sections
  uint8_t order;
  const PCASection* sections;
};

struct PCADirection {
  int32_t delay;
  const float* left_weights;
  const float* right_weights;
};

struct DirectionWeights {
  int32_t delay;
  float left[16];
  float right[16];
};

class IPCABank {
 public:
  IPCABank(std::string name, uint8_t nr_components, uint8_t nr_sample_rates, uint8_t nr_azimuths, uint8_t nr_elevations,
           const int32_t* sample_rates, const PCAFilter* left, const PCAFilter* right, const PCADirection* grid)
      : name(std::move(name)),
        nr_components(nr_components),
        nr_sample_rates(nr_sample_rates),
        nr_azimuths(nr_azimuths),
        nr_elevations(nr_elevations),
        sample_rates(sample_rates),
        tables{left, right, grid} {}
  virtual ~IPCABank() = default;
  virtual const PCAFilter* filter(uint8_t component, int32_t table, int32_t sample_rate) const = 0;
  // The orders a bank with several filter orders lists (empty for one).
  virtual std::vector<uint8_t> filter_orders() const { return {}; }
  // A view of this bank with one order selected; null when it has none.
  virtual std::unique_ptr<IPCABank> with_order(uint8_t) const { return nullptr; }

  // 0: no filters; 1: plain sections; 2: warped filters.
  int filter_kind() const;
  // The four grid entries around a direction (radians) and the fractions;
  // false (nothing read) when the rate is not one of the bank's.
  bool direction_cells(double azimuth, double elevation, int32_t sample_rate, const PCADirection* out[4],
                       double fractions[2]) const;
  // Bilinear weights of the four entries, k components at most.
  void interpolate_weights(const PCADirection* const cells[4], const double fractions[2], DirectionWeights& out,
                           uint32_t k) const;
  // False, with zero weights and delay, for a rate the bank does not have.
  bool lookup_direction(double azimuth, double elevation, int32_t sample_rate, DirectionWeights& out, uint32_t k) const;

  std::string name;
  uint8_t nr_components;
  uint8_t nr_sample_rates;
  uint8_t nr_azimuths;
  uint8_t nr_elevations;
  const int32_t* sample_rates;
  const void* tables[3];
};

// One filter order per bank: per rate a group of nr_components entries.
class PCABankLumV1 final : public IPCABank {
 public:
  using IPCABank::IPCABank;
  const PCAFilter* filter(uint8_t component, int32_t table, int32_t sample_rate) const override;
};

// Several filter orders: per rate nr_components + 1 groups of
// nr_filter_orders entries (the order varies fastest).
class PCABankLumV2 final : public IPCABank {
 public:
  PCABankLumV2(std::string name, uint8_t nr_components, uint8_t nr_sample_rates, uint8_t nr_filter_orders,
               uint8_t nr_azimuths, uint8_t nr_elevations, const int32_t* sample_rates, const uint8_t* filter_orders,
               const PCAFilter* left, const PCAFilter* right, const PCADirection* grid)
      : IPCABank(std::move(name), nr_components, nr_sample_rates, nr_azimuths, nr_elevations, sample_rates, left, right,
                 grid),
        nr_filter_orders(nr_filter_orders),
        filter_orders_(filter_orders) {}
  const PCAFilter* filter(uint8_t component, int32_t table, int32_t sample_rate) const override;
  std::vector<uint8_t> filter_orders() const override;
  std::unique_ptr<IPCABank> with_order(uint8_t order) const override;
  // Only with an order the list contains.
  void select_filter_order(uint8_t order);

  uint8_t nr_filter_orders;
  int32_t selected_order_index = 0;
  bool order_selected = false;

 private:
  const uint8_t* filter_orders_;
};

// The process-wide registry of version-1 banks by name and filter order. It
// does not own registered banks. A bank added at run time is found by name
// for any of its orders: each order gets its own view, so callers on
// different threads never change each other's filters.
class BankRegistry {
 public:
  bool register_bank(const std::string& name, uint32_t order, IPCABank* bank);
  bool add_bank(IPCABank* bank);
  const IPCABank* find(const std::string& name, uint32_t order) const;

  struct Info {
    std::string name;
    const char* stored_name = nullptr;  // the registry's own copy of the name
    uint32_t min_filter_order;
    uint32_t max_filter_order;
    uint32_t nr_components;
  };
  bool info(uint32_t index, Info& out) const;

 private:
  struct Runtime {
    IPCABank* bank;
    std::vector<std::pair<uint8_t, std::unique_ptr<IPCABank>>> views;
  };
  std::map<std::string, std::map<uint32_t, IPCABank*>> registered_;
  std::vector<Runtime> runtime_;
};

// The built-in banks: ten single-order banks "B_W_order1" to "B_W_order10"
// (9 components, rates 32000 to 192000 Hz, a 24 x 13 direction grid; one
// direction table shared by all ten) and one bank of orders 1 to 10 named
// with the generic_2 identifier. Built from the generated tables at first
// use; registration renames the single-order banks to the generic_1
// identifier.
PCABankLumV1& generic_1_bank_1();
PCABankLumV1& generic_1_bank_2();
PCABankLumV1& generic_1_bank_3();
PCABankLumV1& generic_1_bank_4();
PCABankLumV1& generic_1_bank_5();
PCABankLumV1& generic_1_bank_6();
PCABankLumV1& generic_1_bank_7();
PCABankLumV1& generic_1_bank_8();
PCABankLumV1& generic_1_bank_9();
PCABankLumV1& generic_1_bank_10();
PCABankLumV2& generic_2_bank();

// Registers the ten single-order banks under the generic_1 identifier with
// their orders, stopping at the first refusal: the last registration's result.
bool register_generic_1_banks(BankRegistry& registry);
// Adds the generic_2 bank under its own name.
bool register_generic_2_bank(BankRegistry& registry);

// The process-wide registry the version-1 interfaces (PCABank, Renderer)
// search, filled with the built-in banks on the first call (once, also when
// several threads make it together). Further banks are registered before
// renderers are built from them.
BankRegistry& builtin_banks();

// Personalization per quality level 0..4: 0; 1 for null; 4 for another level.
vimo_ReturnCode_t default_personalization(vimo_headphones_v1_parameter_PersonalizationInfo_t* out, int32_t level);

}  // namespace vimo::headphones
