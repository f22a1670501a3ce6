#pragma once

// Plans shared by the tests of the plan dumps.

#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::task::test {

// One entry of every graph colour: a source, two inner tasks, a stateful
// task fed through a window, a hooked task and a sink.
inline Plan small_plan() {
  Plan plan;
  auto& range = plan.add(DataType::TimeRange, spec::time::range::Task{48000});
  auto& in = plan.add(DataType::AudioBlockInt32, spec::input::AudioInt{{0, 1}, 24});
  in.add_input(range, {0});
  auto& convert = plan.add(DataType::AudioBlockFloat, spec::audio::Convert<int, float>{{{0, 1}}});
  convert.add_input(in, {0});
  plan.add(DataType::AudioBlockFloat, spec::hp::Render{}).add_time_input(convert, {1024, 0, 1});
  auto& rate = plan.add(DataType::Any, spec::zu::bit_rate::UVBR{});
  rate.add_input(range, {-1, 0}).add_input(range, {0});
  rate.hook = Plan::Hook{[](Interface&, Interface&) { return VIMO_RC_STOP; }, 0};
  plan.add(DataType::DataBlob, spec::zu::Block{}).add_input(range, {0});
  return plan;
}

}  // namespace vimo::v3denc::v1::task::test
