/*
 * Stands in for a real coder, so that models and search can run without producing a bit stream.
 * Setting a signal writes a single rounded number into the current solution's state, and the base
 * class then compares states through parameters(). Signals within one step thus look like the same
 * encoding.
 */
#pragma once
// A waveform coder for tests and benchmarks: its state's parameters are the
// signal rounded to a step, and encode_unit records the call only.

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/model.h"
#include "comp/zu/encoder/model/waveform_coding.h"

namespace vimo::zu::encoder::model::testing {

class FakeState final : public waveform_coding::IState {
 public:
  std::vector<uint64_t> values;
  std::unique_ptr<IState> clone() const override { return std::make_unique<FakeState>(*this); }
  // Refuses a state of another type and leaves its own values as they were. assign() reuses the
  // vector's storage when it is large enough.
  bool assign_from(const IState& other) override {
    const auto* same = dynamic_cast<const FakeState*>(&other);
    if (same == nullptr) return false;
    values.assign(same->values.begin(), same->values.end());
    return true;
  }
  bool restart() override {
    values.clear();
    return true;
  }
  void parameters(std::vector<uint64_t>& out) const override { out = values; }
};

class FakeWaveformCoding final : public waveform_coding::Interface {
 public:
  FakeWaveformCoding(view::WaveformCodingFields* fields, WaveformCodingConfig config)
      : Interface(fields), config(std::move(config)) {}

  WaveformCodingConfig config;
  // The divisor in set_signal, so it must not be 0.
  double step = 1.0;
  uint64_t encodings = 0;

  std::unique_ptr<waveform_coding::IState> create_state() override { return std::make_unique<FakeState>(); }
  std::pair<double, double> signal_range() override { return {-10.0, 10.0}; }
  double default_signal() override { return 1.5; }
  // The state's parameters follow the signal in steps, before the base
  // compares them.
  bool set_signal(Context& context, double signal) override {
    if (auto* state = dynamic_cast<FakeState*>(context.solution_set.current().state())) {
      // The offset keeps negative signals valid in an unsigned value: with a step of 1, -10
      // becomes 990 and 1.5 becomes 1001.
      state->values.assign(1, static_cast<uint64_t>(std::llround(std::floor(signal / step)) + 1000));
    }
    return Interface::set_signal(context, signal);
  }
  // Sets no bit count; a caller that needs a size has to set it on the solution.
  bool encode_unit(Context&) override {
    ++encodings;
    return true;
  }
};

inline std::unique_ptr<waveform_coding::Interface> make_fake(const WaveformCodingConfig& config,
                                                             view::WaveformCodingFields* fields) {
  return std::make_unique<FakeWaveformCoding>(fields, config);
}

}  // namespace vimo::zu::encoder::model::testing
