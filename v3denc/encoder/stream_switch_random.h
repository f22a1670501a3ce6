#pragma once
// The stream-switch numbers an encoder draws for its Zu streams when the
// metadata leaves them open.

#include "v3denc/encode/plan.h"

namespace vimo::v3denc::v1::encoder {

// a and b drawn uniformly from 1 to 65520 by a generator seeded once from the
// platform's random device; n = 0. Safe to call from any thread.
StreamSwitchData random_stream_switch_data();

}  // namespace vimo::v3denc::v1::encoder
