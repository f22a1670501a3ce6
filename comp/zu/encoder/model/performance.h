#pragma once
// The performance models: when a unit's search may stop early. Just in time
// stops before the unit would overrun its share of the block's real-time
// duration; maximum efficiency and maximum speed stop once the best size
// lies within 5 % or 25 % of the target; once stops at the first best.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "comp/zu/encoder/model/interface.h"
#include "comp/zu/encoder/view.h"

namespace vimo::zu::encoder::model::performance {

class Interface : public model::Interface {
 public:
  explicit Interface(bool* must_stop) : must_stop_(must_stop) {}

 protected:
  bool* must_stop_;
};

namespace just_in_time {
// Steady-clock time in nanoseconds.
using Clock = std::function<uint64_t()>;
uint64_t steady_now_ns();

class Model final : public Interface {
 public:
  explicit Model(bool* must_stop, Clock clock = steady_now_ns) : Interface(must_stop), clock_(std::move(clock)) {}
  bool begin_unit(Context& context) override;
  bool evaluate_encoding(Context& context) override;

 private:
  Clock clock_;
  uint64_t start_ = 0;
  uint64_t count_ = 0;
};
}  // namespace just_in_time

namespace details {
// Stops once best / target lies within [1 - tolerance, 1 + tolerance].
class WithinTolerance : public Interface {
 public:
  WithinTolerance(bool* must_stop, const view::View& view, double tolerance)
      : Interface(must_stop), view_(&view), tolerance_(tolerance) {}
  bool new_best(Context& context) override;

 private:
  const view::View* view_;
  double tolerance_;
};
}  // namespace details

namespace maximum_efficiency {
class Model final : public details::WithinTolerance {
 public:
  Model(bool* must_stop, const view::View& view) : WithinTolerance(must_stop, view, 0.05) {}
};
}  // namespace maximum_efficiency

namespace maximum_speed {
class Model final : public details::WithinTolerance {
 public:
  Model(bool* must_stop, const view::View& view) : WithinTolerance(must_stop, view, 0.25) {}
};
}  // namespace maximum_speed

namespace once {
class Model final : public Interface {
 public:
  using Interface::Interface;
  bool new_best(Context& context) override;
};
}  // namespace once

}  // namespace vimo::zu::encoder::model::performance
