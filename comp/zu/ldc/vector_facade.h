#pragma once
// The facade of one list of signed 32-bit values: it counts the bits the list
// takes (direct or as first differences, as its mode says), keeps the chosen
// coding and later writes exactly those bits. Writing it appends the
// difference bit, the vector header and the values.

#include <cstdint>
#include <memory>
#include <span>

#include "comp/zu/ldc/facade.h"

namespace vimo::zu::ldc::vector::encoder {

template <int Variant, typename T>
class Facade;

template <>
class Facade<1, int> final : public details::IEncoderFacade {
 public:
  static constexpr uint64_t stamp = details::kind_stamp(1, 4, 1, 1);
  using Params = details::ParamsOf<vector::Params>;

  Facade() : IEncoderFacade(stamp), groups_(memory::Manager::heap()) {}

  // Binds the facade to `values` (not copied; they must stay alive until it
  // has been written) with its techniques and the default groups of the
  // direct coding; the groups of the differences split off the first value.
  // `truncatable` lets the coder drop trailing zeros. False when the groups
  // cannot be stored.
  [[nodiscard]] bool load(std::span<const int32_t> values, const Techniques& techniques,
                          std::span<const uint64_t> direct_groups, bool truncatable);
  // Binds other values, keeping techniques and groups (a later payload with
  // the same input writes the choices made for an earlier one).
  void rebind(std::span<const int32_t> values);

  // Mode 0 direct, 1 the smaller of direct and differences, 2 differences;
  // the count includes the difference bit. Other modes fail.
  [[nodiscard]] bool encode(uint64_t& bits) override;
  [[nodiscard]] bool write(schema::BitWriter& writer) override;
  std::shared_ptr<const details::ParamsBase> params() const override { return params_; }
  [[nodiscard]] bool set_params(std::shared_ptr<const details::ParamsBase> params) override {
    return details::install_params(params_, std::move(params), stamp);
  }

  std::span<const int32_t> values() const { return values_; }
  const Techniques& techniques() const { return techniques_; }
  const vector::Constraints& groups() const { return groups_; }
  const vector::Params* decision() const { return params_ ? &params_->value : nullptr; }

 private:
  void refresh_fingerprint_();

  std::span<const int32_t> values_;
  Techniques techniques_;
  vector::Constraints groups_;
  Optimizer optimizer_;
  std::shared_ptr<const Params> params_;
  std::shared_ptr<Params> own_;  // the last choices made here, reused when nobody else holds them
};

// A vector facade under the key, created when the key has none; the facade
// the table holds may be of another class (compare its stamp).
details::IEncoderFacade* make_facade(FacadeTable& table, uint64_t key);

}  // namespace vimo::zu::ldc::vector::encoder
