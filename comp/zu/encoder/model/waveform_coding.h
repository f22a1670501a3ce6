#pragma once
// The waveform-coding side of the composite model: the per-unit coding
// state, and the interface every waveform coder implements, with the
// bookkeeping that tells the agent whether a new signal changed the coding
// parameters and whether the search runs in circles.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/interface.h"
#include "comp/zu/encoder/view.h"

namespace vimo::zu::encoder::model::waveform_coding {

// The coding state of one unit's attempt.
class IState {
 public:
  virtual ~IState() = default;
  // A deep copy; null when the copy fails.
  virtual std::unique_ptr<IState> clone() const = 0;
  // Becomes a copy of `other` in its own storage; false when it cannot (a
  // state of another kind), and the caller clones instead.
  virtual bool assign_from(const IState& /*other*/) { return false; }
  // Returns to the state a new unit starts from, keeping its storage; false
  // when it cannot, and the caller creates a new one.
  virtual bool restart() { return false; }
  // The coding parameters the state's signal led to.
  virtual void parameters(std::vector<uint64_t>& out) const = 0;
};

class Interface : public model::Interface {
 public:
  explicit Interface(view::WaveformCodingFields* view_fields) : view_fields_(view_fields) {}

  // Sets the search's signal range and default, forgets the previous unit's
  // parameter vectors.
  bool begin_search(Context& context) override;
  // Compares the current state's parameters with the previous signal's.
  bool set_signal(Context& context, double signal) override;

  // Slot 11: a new state for the unit being prepared.
  virtual std::unique_ptr<IState> create_state() = 0;
  // The state for the next unit: the previous one restarted when it can
  // be, so that steady encoding allocates no state per unit.
  std::unique_ptr<IState> renew_state(std::unique_ptr<IState> previous) {
    if (previous != nullptr && previous->restart()) return previous;
    return create_state();
  }
  // Slot 12: lowest and highest signal.
  virtual std::pair<double, double> signal_range() = 0;
  // Slot 13.
  virtual double default_signal() = 0;
  // Slot 14: codes the unit into its PDUs with the signal last set.
  virtual bool encode_unit(Context& context) = 0;

  // The encode's constant quality: with `fixed`, the search keeps one
  // signal, `value` when given, else the model's default.
  void set_constant_quality(bool fixed, std::optional<float> value) {
    fixed_signal_ = fixed;
    has_fixed_signal_value_ = value.has_value();
    fixed_signal_value_ = value.value_or(0.0F);
  }
  bool fixed_signal() const { return fixed_signal_; }
  // How many distinct fingerprints the current unit's search met.
  uint64_t seen_fingerprint_count() const { return seen_fingerprints_.size(); }
  bool is_oscillating() const { return oscillating_; }

 protected:
  view::WaveformCodingFields* view_fields() const { return view_fields_; }
  // Clears the fingerprint tables.
  void reset();

 private:
  // The distinct fingerprints met in this unit's search, one after the
  // other (`ends` marks where each ends): a flat list that keeps its
  // storage from unit to unit. A search meets few, so a linear look-up
  // serves.
  class FingerprintSet {
   public:
    // Adds the fingerprint; false when it was met before.
    bool insert(const std::vector<uint64_t>& fingerprint);
    uint64_t size() const { return ends_.size(); }
    void clear() {
      values_.clear();
      ends_.clear();
    }

   private:
    std::vector<uint64_t> values_;
    std::vector<uint64_t> ends_;
  };

  view::WaveformCodingFields* view_fields_;
  bool fixed_signal_ = false;
  float fixed_signal_value_ = 0.0F;
  bool has_fixed_signal_value_ = false;
  std::vector<uint64_t> last_fingerprint_;
  std::vector<uint64_t> fingerprint_;
  FingerprintSet seen_fingerprints_;
  bool oscillating_ = false;
};

}  // namespace vimo::zu::encoder::model::waveform_coding
