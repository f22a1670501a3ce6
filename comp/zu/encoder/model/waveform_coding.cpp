/*
 * Publishes the signal range of a search and follows, signal by signal, whether the coding
 * parameters move. begin_search has to run first for each unit, since it empties the fingerprints
 * that set_signal compares with and collects. Both write their results to the same view fields.
 */
#include "comp/zu/encoder/model/waveform_coding.h"

#include <algorithm>

#include "comp/zu/encoder/model/context.h"

namespace vimo::zu::encoder::model::waveform_coding {

bool Interface::begin_search(Context&) {
  // With this empty, the unit's first non-empty fingerprint counts as changed, which also
  // refreshes the oscillation flag in the view.
  last_fingerprint_.clear();
  seen_fingerprints_.clear();
  oscillating_ = false;
  if (fixed_signal_) {
    const double fixed = has_fixed_signal_value_ ? static_cast<double>(fixed_signal_value_) : default_signal();
    view_fields_->signal_minimum = fixed;
    view_fields_->signal_maximum = fixed;
    view_fields_->signal_default = fixed;
  } else {
    const auto [lowest, highest] = signal_range();
    view_fields_->signal_minimum = lowest;
    view_fields_->signal_maximum = highest;
    view_fields_->signal_default = default_signal();
  }
  return true;
}

bool Interface::set_signal(Context& context, double) {
  fingerprint_.clear();
  if (const IState* state = context.solution_set.current().state()) state->parameters(fingerprint_);
  // For signals leading to A, A, B, A, the second A is unchanged and not looked up; the last
  // differs from B but is already stored, so the search oscillates.
  const bool changed = fingerprint_ != last_fingerprint_;
  view_fields_->waveform_coding_has_changed = changed;
  last_fingerprint_ = fingerprint_;
  if (changed) {
    // A fingerprint met before in this search: the signal steps run in
    // circles.
    if (!seen_fingerprints_.insert(fingerprint_)) oscillating_ = true;
    view_fields_->waveform_coding_is_oscillating = oscillating_;
  }
  return true;
}

bool Interface::FingerprintSet::insert(const std::vector<uint64_t>& fingerprint) {
  uint64_t begin = 0;
  for (const uint64_t end : ends_) {
    // Lengths are compared first, so std::equal stays within the entry. Ends of 2 and 5 mean
    // entries at 0 to 1 and 2 to 4.
    if (end - begin == fingerprint.size() &&
        std::equal(fingerprint.begin(), fingerprint.end(), values_.begin() + static_cast<std::ptrdiff_t>(begin))) {
      return false;
    }
    begin = end;
  }
  values_.insert(values_.end(), fingerprint.begin(), fingerprint.end());
  ends_.push_back(values_.size());
  return true;
}

void Interface::reset() {
  last_fingerprint_.clear();
  fingerprint_.clear();
  seen_fingerprints_.clear();
  oscillating_ = false;
}

}  // namespace vimo::zu::encoder::model::waveform_coding
