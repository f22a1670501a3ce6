#pragma once
// Typed adders of the Zu task plans: every entry a back-end builder appends
// goes through `add_task<Config>`, which gives it the next id, the output
// data type of its task type and a configuration of that type, filled by the
// caller. The named adders below are the ones with settings of their own.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "v3denc/task/plan.h"
#include "v3denc/task/port_table.h"
#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::encode::zu {

// The alternative of task::Spec that holds Config; a compile error for a
// type that is no task configuration.
template <class Config, size_t I = 0>
constexpr size_t spec_index_of() {
  static_assert(I < task::kTaskTypeCount, "not a task configuration");
  if constexpr (std::is_same_v<Config, task::SpecAlternative<I>>) {
    return I;
  } else {
    return spec_index_of<Config, I + 1>();
  }
}

// The data type every entry of that configuration's task type produces.
template <class Config>
task::DataType output_type_of() {
  return task::ports_of(spec_index_of<Config>()).output;
}

struct NoFill {
  template <class Config>
  void operator()(Config& /*config*/) const {}
};

// Appends an entry of Config's task type: id = the entry count, data type =
// the task type's output; the configuration starts from its default and is
// then handed to `fill`.
template <class Config, class Fill = NoFill>
task::Plan::Entry& add_task(task::Plan& plan, Fill&& fill = {}) {
  task::Plan::Entry& entry = plan.add(plan.size(), output_type_of<Config>());
  Config& config = entry.spec.template emplace<Config>();
  std::forward<Fill>(fill)(config);
  return entry;
}

// A time range at `sample_rate`: callers pass R, R >> 1 and R >> 2.
inline task::Plan::Entry& add_time_range(task::Plan& plan, uint64_t sample_rate) {
  return add_task<task::spec::time::range::Task>(plan, [&](auto& c) { c.sample_rate = sample_rate; });
}

// Scales the listed streams by `gain` (2.0 for the rate layers; 4.0 or 2.0
// for the base-rate streams).
template <class S>
task::Plan::Entry& add_scale(task::Plan& plan, const task::StreamIxs& streams, float gain) {
  return add_task<task::spec::audio::Scale<S>>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.gain = gain;
  });
}

// Delays the listed streams by `shift` samples, keeping the block's own
// range on the result.
template <class S>
task::Plan::Entry& add_shift(task::Plan& plan, const task::StreamIxs& streams, int64_t shift) {
  return add_task<task::spec::audio::Shift<S>>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.shift = shift;
    c.relabel = true;
  });
}

// The waveform serialiser of a lossless (true) or transparent chain.
inline task::Plan::Entry& add_awc_serialize(task::Plan& plan, bool lossless) {
  return add_task<task::spec::zu::awc::Serialize>(plan, [&](auto& c) { c.is_lossless = lossless; });
}

// Audio inputs of the back-end: an empty stream list the source resolver
// appends to, and the bit depth of the samples.
template <class Config>
task::Plan::Entry& add_audio_input(task::Plan& plan, uint32_t bit_depth) {
  return add_task<Config>(plan, [&](auto& c) { c.bit_depth = bit_depth; });
}

// Stream-list configurations filled from the caller's list.
template <class Config>
task::Plan::Entry& add_stream_task(task::Plan& plan, const task::StreamIxs& streams) {
  return add_task<Config>(plan, [&](auto& c) { c.stream_ixs = streams; });
}

}  // namespace vimo::v3denc::v1::encode::zu
