/*
 * Builds the list of gains that carries a mix onto a speaker-feed device. The device's channel
 * count selects a label table, and each mix channel is looked up in it by label. A match gives one
 * route at unity gain; otherwise the fold tables spread the channel over neighbouring speakers
 * with its power preserved. The caller's routing object is refilled on each call.
 */
#include "service/sources/media/player_output.h"

#include "service/tables/layout_channels.h"

#include <algorithm>

namespace {

constexpr float kSplitGain = 0.70710677f;

struct fold {
  channel_id label;
  std::array<channel_id, 4> targets;
  // Only the first count entries of targets are meaningful.
  std::size_t count;
  float gain;
};

// Mix labels a speaker-feed device lacks and where they go.
constexpr std::array<fold, 6> kFolds = {{
    {channelTL, {channelHL, channelHLs}, 2, kSplitGain},
    {channelTR, {channelHR, channelHRs}, 2, kSplitGain},
    {channelT, {channelHL, channelHLs, channelHR, channelHRs}, 4, 0.5f},
    {channelHC, {channelHL, channelHR}, 2, kSplitGain},
    {channelLw, {channelL, channelLs}, 2, kSplitGain},
    {channelRw, {channelR, channelRs}, 2, kSplitGain},
}};

// A 10-channel device has no back pair: each back channel joins the surround
// on its side whole, which keeps its power as the two-way folds do.
constexpr std::array<fold, 2> kBackFolds10 = {{
    {channelLb, {channelLs}, 1, 1.0f},
    {channelRb, {channelRs}, 1, 1.0f},
}};

}  // namespace

void deviceRoutingFor(LayoutId layout, std::int32_t mixChannels, std::int32_t deviceChannels, device_routing& routing) {
  routing.count = 0;
  const std::int32_t* labels = nullptr;
  std::int32_t used = 0;
  if (deviceChannels == 10) {
    labels = deviceLabels10.data();
    used = 10;
  } else if (deviceChannels >= 12) {
    labels = deviceLabels12.data();
    used = 12;
  } else {
    // Counts below 10 and exactly 11 leave the routing empty.
    return;
  }
  const auto deviceChannelOf = [&](std::int32_t label) {
    const auto* end = labels + used;
    const auto* found = std::find(labels, end, label);
    return found == end ? -1 : static_cast<std::int32_t>(found - labels);
  };
  const auto add = [&routing](std::int32_t mix, std::int32_t device, float gain) {
    // Routes beyond the capacity are dropped; 256 holds 64 mix channels at four routes each.
    if (routing.count < routing.routes.size()) routing.routes[routing.count++] = {mix, device, gain};
  };
  for (std::int32_t i = 0; i < mixChannels; ++i) {
    const ChannelInfo* channel = getLayoutChannelByPosition(layout, i);
    if (channel == nullptr) continue;
    const std::int32_t label = channel->channelId;
    if (const std::int32_t device = deviceChannelOf(label); device >= 0) {
      add(i, device, 1.0f);
      continue;
    }
    const auto apply = [&](const auto& folds) {
      for (const fold& f : folds) {
        if (f.label != channelAt(label)) continue;
        std::array<std::int32_t, 4> devices{};
        for (std::size_t t = 0; t < f.count; ++t) {
          devices[t] = deviceChannelOf(channelNumber(f.targets[t]));
          // All targets are resolved before any route is added, so a fold is applied whole or not
          // at all, without losing part of its power.
          if (devices[t] < 0) return;
        }
        for (std::size_t t = 0; t < f.count; ++t) add(i, devices[t], f.gain);
        return;
      }
    };
    // channelTL on a 10-channel device goes to device channels 6 and 8, and on a 12-channel one to
    // 8 and 10.
    apply(kFolds);
    if (deviceChannels == 10) apply(kBackFolds10);
  }
}
