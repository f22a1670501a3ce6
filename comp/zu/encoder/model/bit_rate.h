#pragma once
// The bit-rate models: how many bits each unit may use per block and which
// encoding of a unit's search is kept. cbr gives every block the same
// budget; cvbr lets blocks borrow from a leaky buffer of the configured
// size; uvbr sets no limit and keeps every encoding.

#include <cstdint>
#include <optional>

#include "comp/zu/encoder/model/config.h"
#include "comp/zu/encoder/model/interface.h"
#include "comp/zu/encoder/view.h"

namespace vimo::zu::encoder::model::bit_rate {

class Interface : public model::Interface {
 public:
  Interface(view::View& view, const BitRateConfig& config) : view_(&view), config_(&config) {}

 protected:
  view::View* view_;
  const BitRateConfig* config_;
};

namespace cbr {
class Model final : public Interface {
 public:
  using Interface::Interface;
  bool begin_block(Context& context) override;
  bool begin_search(Context& context) override;
  bool evaluate_encoding(Context& context) override;

  uint64_t block_budget() const { return block_budget_; }

 private:
  uint64_t block_budget_ = 0;
};
}  // namespace cbr

namespace cvbr::no_lookahead {
class Model final : public Interface {
 public:
  using Interface::Interface;
  bool begin_block(Context& context) override;
  bool end_block(Context& context) override;
  bool begin_search(Context& context) override;
  bool evaluate_encoding(Context& context) override;

  uint64_t block_target() const { return block_target_; }
  uint64_t block_maximum() const { return block_maximum_; }
  uint64_t block_upper_target() const { return block_upper_target_; }
  uint64_t block_lower_target() const { return block_lower_target_; }
  uint64_t fullness() const { return fullness_; }
  std::optional<uint64_t> unit_target() const { return unit_target_; }

 private:
  uint64_t block_target_ = 0;
  uint64_t excess_capacity_ = 0;
  uint64_t block_maximum_ = 0;
  uint64_t block_upper_target_ = 0;
  uint64_t block_lower_target_ = 0;
  uint64_t unit_upper_target_ = 0;
  uint64_t unit_lower_target_ = 0;
  std::optional<uint64_t> unit_target_;
  uint64_t fullness_ = 0;
};
}  // namespace cvbr::no_lookahead

namespace uvbr {
class Model final : public Interface {
 public:
  using Interface::Interface;
  bool begin_block(Context& context) override;
  bool evaluate_encoding(Context& context) override;
};
}  // namespace uvbr

}  // namespace vimo::zu::encoder::model::bit_rate
