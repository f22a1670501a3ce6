/*
 * Mixes a multichannel layout down to two buffers by adding each channel to the left, the right or
 * both. The side comes from the channel's label, not from its position. The result is a plain sum
 * without scaling or clamping, so it can exceed the range of the inputs.
 */
#include "service/sources/media/stereo_downmix.h"

#include <algorithm>

#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

namespace {

enum class Side { Left, Right, Both };

Side sideOf(int32_t channelId) {
  const channel_id c = channelAt(channelId);
  switch (c) {
    case channelL:
    case channelLs:
    case channelLb:
    case channelHL:
    case channelHLs:
    case channelLw:
    case channelTL:
      return Side::Left;
    case channelR:
    case channelRs:
    case channelRb:
    case channelHR:
    case channelHRs:
    case channelRw:
    case channelTR:
      return Side::Right;
    default:
      break;
  }
  // The pairs from Lssf/Rssf to TLb/TRb: the left one of each has the odd id.
  if (c >= channelLssf && c <= channelTRb) return channelId % 2 == 1 ? Side::Left : Side::Right;
  return Side::Both;
}

void add(float* out, const float* in, int32_t count, float gain) {
  for (int32_t k = 0; k < count; ++k) out[k] += in[k] * gain;
}

}  // namespace

int downmixToStereo(LayoutId layoutId, const float* const* channels, float* left, float* right, int32_t count,
                    int32_t limit) {
  if (left == nullptr || right == nullptr || count <= 0) return 0;
  // The outputs are cleared before the inputs are read, so they must not overlap; a null channels
  // array therefore yields silence.
  std::fill_n(left, count, 0.0F);
  std::fill_n(right, count, 0.0F);
  if (channels == nullptr) return 0;
  // The limit bounds how many entries of channels are read, whatever the layout's own count.
  const int32_t n = std::min(getLayoutNrChannels(layoutId), limit);
  for (int32_t i = 0; i < n; ++i) {
    const ChannelInfo* c = findLayoutChannelAt(layoutId, i);
    if (c == nullptr || channels[i] == nullptr) continue;
    switch (sideOf(c->channelId)) {
      case Side::Left:
        add(left, channels[i], count, 1.0F);
        break;
      case Side::Right:
        add(right, channels[i], count, 1.0F);
        break;
      case Side::Both:
        // A channel without a side goes to both at 0.7071, which keeps its total power: 0.5 + 0.5
        // = 1.
        add(left, channels[i], count, 0.70710677F);
        add(right, channels[i], count, 0.70710677F);
        break;
    }
  }
  return 0;
}
