#pragma once
// The stream-switch numbers an encoder draws for its Zu streams when the
// metadata leaves them open.

#include <cstdint>
#include <functional>

#include "v3denc/encode/plan.h"

namespace vimo::v3denc::v1::encoder {

// a and b drawn uniformly from 1 to 65520 by a generator seeded once from the
// platform's random device; n = 0. Safe to call from any thread.
StreamSwitchData random_stream_switch_data();

// The same draws from a generator of its own seeded with `seed`: the same
// sequence of data for the same seed (tests that compare encodes byte for
// byte). Each returned function keeps its generator; calls to one function
// must not overlap.
std::function<StreamSwitchData()> seeded_stream_switch_data(uint32_t seed);

}  // namespace vimo::v3denc::v1::encoder
