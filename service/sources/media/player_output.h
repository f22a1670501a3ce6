#pragma once
// How the preview player routes a source's mix to the output device: a
// speaker feed for 10- and 12-channel devices, with the mix channels those
// devices lack folded into their neighbours.

#include <array>
#include <cstdint>

#include "service/tables/layout_channels.h"

// Channel label of each device channel of a 10-channel device (Vimo 9.1's channels).
inline constexpr std::array<std::int32_t, 10> deviceLabels10 = {
    channelNumber(channelL),   channelNumber(channelR),  channelNumber(channelC),  channelNumber(channelLfe),
    channelNumber(channelLs),  channelNumber(channelRs), channelNumber(channelHL), channelNumber(channelHR),
    channelNumber(channelHLs), channelNumber(channelHRs)};
// The same for 12 or more device channels (Vimo 11.1 (7.1+4H)'s channels; the first 12 are used).
inline constexpr std::array<std::int32_t, 12> deviceLabels12 = {
    channelNumber(channelL),  channelNumber(channelR),  channelNumber(channelC),   channelNumber(channelLfe),
    channelNumber(channelLs), channelNumber(channelRs), channelNumber(channelLb),  channelNumber(channelRb),
    channelNumber(channelHL), channelNumber(channelHR), channelNumber(channelHLs), channelNumber(channelHRs)};

// One contribution of a mix channel to a device channel.
struct device_route {
  std::int32_t mixChannel = 0;
  std::int32_t deviceChannel = 0;
  float gain = 1.0f;
};

// Up to four routes per mix channel; enough for every layout's channels.
struct device_routing {
  static constexpr std::size_t kCapacity = 256;
  std::array<device_route, kCapacity> routes{};
  std::size_t count = 0;
};

// The routes of the first `mixChannels` channels of `layout` onto a device of
// `deviceChannels` channels (10, or 12 and more; any other count routes
// nothing): a label the device has goes there at gain 1; a missing one folds
// into device labels the device has (all targets of a fold must exist);
// anything else is dropped.
void deviceRoutingFor(LayoutId layout, std::int32_t mixChannels, std::int32_t deviceChannels, device_routing& routing);
