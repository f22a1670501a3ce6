#include "comp/zu/encoder/model/waveform_coding.h"

#include <algorithm>

#include "comp/zu/encoder/model/context.h"

namespace vimo::zu::encoder::model::waveform_coding {

bool Interface::begin_search(Context&) {
  previous_parameters_.clear();
  seen_values_.clear();
  seen_ends_.clear();
  is_oscillating_ = false;
  if (use_constant_quality_) {
    const double fixed = constant_quality_.has_value() ? static_cast<double>(*constant_quality_) : default_signal();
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
  current_parameters_.clear();
  if (const IState* state = context.solution_set.current().state()) state->parameters(current_parameters_);
  const bool changed = current_parameters_ != previous_parameters_;
  view_fields_->waveform_coding_has_changed = changed;
  previous_parameters_ = current_parameters_;
  if (changed) {
    // A vector met before in this search: the signal steps run in circles.
    if (!note_parameters_(current_parameters_)) is_oscillating_ = true;
    view_fields_->waveform_coding_is_oscillating = is_oscillating_;
  }
  return true;
}

bool Interface::note_parameters_(const std::vector<uint64_t>& parameters) {
  uint64_t begin = 0;
  for (const uint64_t end : seen_ends_) {
    if (end - begin == parameters.size() &&
        std::equal(parameters.begin(), parameters.end(), seen_values_.begin() + static_cast<std::ptrdiff_t>(begin))) {
      return false;
    }
    begin = end;
  }
  seen_values_.insert(seen_values_.end(), parameters.begin(), parameters.end());
  seen_ends_.push_back(seen_values_.size());
  return true;
}

void Interface::reset() {
  previous_parameters_.clear();
  current_parameters_.clear();
  seen_values_.clear();
  seen_ends_.clear();
  is_oscillating_ = false;
}

}  // namespace vimo::zu::encoder::model::waveform_coding
