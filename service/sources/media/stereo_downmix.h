#pragma once

#include <cstdint>

#include "service/tables/speaker_layouts.h"

// Folds the channels of a layout into a stereo pair: left-hand speakers go to
// left, right-hand speakers to right, everything else (centre, LFE, centre
// line) to both at 0.70710677. Both outputs are overwritten for `count`
// samples; `left` and `right` may be the same buffer (a mono fold). Channels
// beyond `limit`, null channels and positions the layout lacks are skipped.
int downmixToStereo(LayoutId layoutId, const float* const* channels, float* left, float* right, int32_t count,
                    int32_t limit);
