/*
 * Works out the sequence in which a file carries the channels of a layout. One function picks the
 * id list of a convention, the other keeps the ids of that list which the layout has and appends
 * the remaining channels by index. The result is built anew on each call, and an empty one means
 * there is no file order.
 */
#include "service/tables/channel_order_tables.h"

#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <span>

namespace {

std::span<const std::int32_t> conventionList(LayoutId layoutId, channel_order_kind kind) {
  // Tested before the switch, so the convention makes no difference for this layout.
  if (layoutId == layout22_2) return nhk222ChanOrder;
  switch (kind) {
    case channel_order_kind::itu:
      return ituChanOrder;
    case channel_order_kind::smpte:
      // The 9.1-based layouts are delivered in Pro Tools order under SMPTE too.
      return isLayout7_1_6To9_1_2(layoutId) ? std::span<const std::int32_t>(proToolsChanOrder)
                                            : std::span<const std::int32_t>(smpteChanOrder);
    case channel_order_kind::proTools:
      return proToolsChanOrder;
    case channel_order_kind::dualSmpte:
      return dualWavSmpteChanOrder;
    case channel_order_kind::dualItu:
    case channel_order_kind::dualProTools:
      return dualWavItuChanOrder;
  }
  return ituChanOrder;
}

}  // namespace

std::vector<std::int32_t> layoutFileOrder(LayoutId layoutId, channel_order_kind kind) {
  const std::span<const ChannelInfo> channels = getLayoutChannelTable(layoutId);
  const std::size_t count = channels.size();
  // For example 16 and 24 channels pass, while 15, 17 and 23 give the empty result.
  if (count == 0 || count == 15 || (count > 16 && count != 24)) return {};
  std::vector<std::int32_t> order;
  // An id that the list repeats keeps its first place only.
  for (const std::int32_t id : conventionList(layoutId, kind))
    if (findLayoutChannel(layoutId, id) != nullptr && std::find(order.begin(), order.end(), id) == order.end())
      order.push_back(id);
  std::vector<const ChannelInfo*> rest;
  for (const ChannelInfo& channel : channels)
    if (std::find(order.begin(), order.end(), channel.channelId) == order.end()) rest.push_back(&channel);
  std::sort(rest.begin(), rest.end(), [](const ChannelInfo* a, const ChannelInfo* b) { return a->index < b->index; });
  for (const ChannelInfo* channel : rest) order.push_back(channel->channelId);
  return order;
}
