// Layout, channel orders and the maps that block reading uses.
#include "service/core/channel_label_lookup.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/tables/channel_order_tables.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cstdio>

namespace {

// Turns a list of labels into a map from label to index. Negative entries get no key, so looking
// up -1 finds nothing. emplace keeps the first index of a repeated label: {0, 2, 0} maps 0 to 0
// and 2 to 1.
void mapLabels(const std::vector<std::int32_t>& labels, std::map<std::int32_t, std::int32_t>& map) {
  map.clear();
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] >= 0) map.emplace(labels[i], static_cast<std::int32_t>(i));
}

}  // namespace

// Gives the low file's channel count; the high file holds the rest. At 11 and 12 channels the
// count alone does not decide: twelve split 6 + 6 for layoutVimo11_1 and 8 + 4 otherwise.
// buildChannelMaps and readFileSamples both ask here, so the label split and the check before a
// read agree.
std::int32_t dualLowFileShare(std::int32_t channels, LayoutId layoutId) {
  switch (channels) {
    case 9:
      return 5;
    case 10:
      return 6;
    case 11:
      return layoutId == layoutVimo11_0 ? 5 : layoutId == layoutVimo10_1 ? 6 : 7;
    case 12:
      return layoutId == layoutVimo11_1 ? 6 : 8;
    case 13:
      return 7;
    default:
      return 8;
  }
}

std::string describeLayout(LayoutId layoutId) {
  // A layout without an info entry is still described, by its number alone.
  const LayoutInfo* info = findLayoutInfo(layoutId);
  return "layout " + std::to_string(layoutNumber(layoutId)) +
         (info != nullptr ? std::string(" (") + info->name + ")" : std::string());
}

// Rebuilds the maps first, then hands the layout to the owner's beds and programs. A refused id
// changes nothing, but a channel count that does not fit does not stop the hand-over, since
// buildChannelMaps returns true for it.
void enc_source_media_element::setLayout(LayoutId layoutId) {
  if (!buildChannelMaps(layoutId)) return;

  if (fileType == fileTypeAdm || owner == nullptr) return;
  // Beds prefer the layout the codec scan reported, if it detected one; the program layout below
  // still takes layoutId.
  const LayoutId bedLayout =
      codecScan.detected != 0 && hasLayout(codecScan.encodedLayout) ? codecScan.encodedLayout : layoutId;
  std::vector<std::shared_ptr<enc_source_element>> beds;
  bool objects = false;
  {
    // The lock covers the search alone. The shared pointers keep the beds alive once it is
    // released, so setBedLayout is called without this guard held.
    std::lock_guard<std::mutex> guard(owner->elementLock);
    for (const auto& [elementId, element] : owner->elements) {
      if (element->type == enc_source_element::typeObject) objects = true;
      if (element->type == enc_source_element::typeBed && element->mediaId == id) beds.push_back(element);
    }
  }
  for (const auto& bed : beds) bed->setBedLayout(bedLayout);
  // One object element in the source, even one of another medium, leaves the program layout as it
  // is.
  if (!objects) owner->setProgramLayout(layoutId);
}

// Applies a layout along with the file order that countLayoutOrder gives for its channel count,
// and warns above two channels. The custom order has to be stored before setLayout, which builds
// fileOrder from it.
void enc_source_media_element::takeCountLayout(LayoutId layoutId) {
  const std::int32_t channels = getLayoutNrChannels(layoutId);
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    // SMPTE, Pro Tools or a custom order the client gave is its own claim.
    if (const auto order = countLayoutOrder(channels);
        !order.empty() && (channelOrderType == channelOrderUnknown || channelOrderType == channelOrderItu)) {
      channelOrderType = channelOrderCustom;
      customChannelOrder = order;
    }
  }
  setLayout(layoutId);
  // Two channels need no word: left and right.
  if (channels <= 2) return;
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  // setLayout may have refused the id, or another thread may have replaced the layout while the
  // lock was free; fileOrder would then not belong to the layout that the warning names.
  if (layout != layoutId) return;
  std::string warning = countLayoutWarning(channels, layoutId, fileOrder);
  std::printf("\nvse_server : media %d : %s", id, warning.c_str());
  std::fflush(stdout);
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(std::move(warning));
}

// Returns false only for an id outside the catalogue, before any member is touched. The rebuild
// stays under fileLock, which readFileSamples takes too, so a block is not routed through
// half-built maps.
bool enc_source_media_element::buildChannelMaps(LayoutId layoutId) {
  if (!isCatalogueLayoutId(layoutId)) return false;
  const bool dual = fileType == fileTypeDualMultiWav;
  std::int32_t channels = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    layout = layoutId;

    channels = getLayoutNrChannels(layoutId);
    const std::size_t count = static_cast<std::size_t>(std::max(channels, 0));
    layoutPositions.clear();
    // Holds the channel id of each layout position; -1 stays where the table names no channel.
    layoutLabels.assign(count, -1);
    for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
      layoutPositions[channel.channelId] = channel.index;
      if (channel.index >= 0 && static_cast<std::size_t>(channel.index) < count)
        layoutLabels[static_cast<std::size_t>(channel.index)] = channel.channelId;
    }
    // An order of another size cannot describe this layout. channelOrderType stays custom, so
    // above three channels the file order then falls back to the ITU one below.
    if (!customChannelOrder.empty() && customChannelOrder.size() != count) customChannelOrder.clear();

    const std::int32_t lowShare = dualLowFileShare(channels, layoutId);
    if (dual) {
      // Each file must carry its share; a set refused before (a share that
      // did not fit, its roles the wrong way round) fits again once its one
      // low and one high file of one length and rate carry their shares.
      const enc_file* low = nullptr;
      const enc_file* high = nullptr;
      int lows = 0;
      int highs = 0;
      bool differs = false;
      for (const auto& file : files) {
        if (file->type != fileTypeDualMultiWav || !file->isReady()) continue;
        const bool isLow = file->channel == dualLowFile;
        // One wrong count is enough: layoutVimo11_1 wants 6 and 6, so a low file of 8 sets this
        // even if the high file fits.
        if (file->nrChannels != (isLow ? lowShare : channels - lowShare)) differs = true;
        ++(isLow ? lows : highs);
        (isLow ? low : high) = file.get();
      }
      if (differs) {
        markMismatch("a file of the dual set does not carry its share of " + describeLayout(layoutId) + ": " +
                     std::to_string(lowShare) + " channels in the low file, " + std::to_string(channels - lowShare) +
                     " in the high file");
      } else if (state == stateMismatch && lows == 1 && highs == 1 && low->length == high->length &&
                 low->sampleRate == high->sampleRate) {
        state = stateAccepted;
        failureReason.clear();
      }
    }

    // These defaults stand unless a branch below replaces them; the low and high maps are made
    // from them either way.
    lowLabels.assign(defaultLowFileLabels.begin(), defaultLowFileLabels.end());
    highLabels.assign(defaultHighFileLabels.begin(), defaultHighFileLabels.end());
    const auto split = [this](const std::vector<std::int32_t>& order, std::int32_t share) {
      // The cut is clamped to the order's length, because the share can exceed it:
      // dualLowFileShare returns 8 for small layouts as well.
      const std::size_t at = std::min(order.size(), static_cast<std::size_t>(std::max(share, 0)));
      lowLabels.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(at));
      highLabels.assign(order.begin() + static_cast<std::ptrdiff_t>(at), order.end());
    };
    // Up to three channels the order is fixed, whatever channelOrderType or a custom order says.
    if (channels == 1) {
      fileOrder = {channelNumber(channelC)};
    } else if (channels == 2) {
      fileOrder = {channelNumber(channelL), channelNumber(channelR)};
    } else if (channels == 3) {
      fileOrder = {channelNumber(channelL), channelNumber(channelR), channelNumber(channelC)};
    } else if (!dual || channelOrderType == channelOrderCustom) {
      if (channelOrderType == channelOrderCustom && customChannelOrder.size() == count && count > 0) {
        fileOrder = customChannelOrder;
        // For a single file the share is 0, which leaves lowLabels empty and puts the whole order
        // into highLabels.
        split(fileOrder, dual ? lowShare : 0);
      } else if (channelOrderType == channelOrderSmpte) {
        fileOrder = layoutFileOrder(layoutId, channel_order_kind::smpte);
        lowLabels.assign(smpteLowFileLabels.begin(), smpteLowFileLabels.end());
      } else if (channelOrderType == channelOrderProTools && channels > 8) {
        fileOrder = layoutFileOrder(layoutId, channel_order_kind::proTools);
        lowLabels.assign(proToolsLowFileLabels.begin(), proToolsLowFileLabels.end());
      } else {
        fileOrder = layoutFileOrder(layoutId, channel_order_kind::itu);
      }
    } else {
      // An unknown order type counts as ITU here. The dual order lists the low file's channels
      // first, so cutting it at lowShare gives each file its labels.
      const channel_order_kind kind = channelOrderType == channelOrderSmpte      ? channel_order_kind::dualSmpte
                                      : channelOrderType == channelOrderProTools ? channel_order_kind::dualProTools
                                                                                 : channel_order_kind::dualItu;
      fileOrder = layoutFileOrder(layoutId, kind);
      split(fileOrder, lowShare);
    }

    fileChannels.clear();
    mapLabels(fileOrder, fileChannels);
    mapLabels(lowLabels, lowChannels);
    mapLabels(highLabels, highChannels);
    // Joins the two maps: layout position to label to file channel. With file order {0, 2, 1, 8,
    // 3, 4}, the position labelled 1 gets file channel 2. A position whose label the file lacks
    // keeps -1, and readFileSamples leaves it unrouted.
    positionFileChannels.assign(count, -1);
    for (std::size_t position = 0; position < count; ++position) {
      const auto found = fileChannels.find(layoutLabels[position]);
      if (found != fileChannels.end() && static_cast<std::size_t>(found->second) < fileOrder.size())
        positionFileChannels[position] = found->second;
    }

    // One multichannel file; a dual set (whose flag is set too) keeps what
    // the check of its files' shares above said.
    if (multiChannelFile && fileType != fileTypeAdm && !dual) {
      std::int32_t fileChannelCount = nrChannels;
      // Without a count of its own, the medium is judged by its first file.
      if (fileChannelCount <= 0 && !files.empty()) fileChannelCount = files.front()->nrChannels;
      if (fileChannelCount == std::max(channels, 1)) {
        state = stateAccepted;
        failureReason.clear();
      } else {
        markMismatch("the file has " + std::to_string(fileChannelCount) + " channels; " + describeLayout(layoutId) +
                     " has " + std::to_string(std::max(channels, 1)));
      }
    }
  }
  return true;
}

// Overwrites the custom order entry by entry and rebuilds the maps if that order is in use. Names
// that are not recognised keep what an earlier call stored at their index.
void enc_source_media_element::setCustomChannelOrderFromLabels(const std::vector<std::string>& names) {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    // The list grows but never shrinks here, so a shorter list of names leaves the old tail in
    // place.
    if (customChannelOrder.size() < names.size()) customChannelOrder.resize(names.size(), -1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::int32_t label = channelIdFromLabel(names[i]);
      if (label < 0) continue;
      // Searches just the entries before i, which may include one kept from an earlier call. A
      // repeat is reported and still stored; mapLabels later routes the first of the two.
      if (std::find(customChannelOrder.begin(), customChannelOrder.begin() + static_cast<std::ptrdiff_t>(i), label) !=
          customChannelOrder.begin() + static_cast<std::ptrdiff_t>(i)) {
        std::printf("\nvse_server : setCustomChannelOrderFromLabels SAME lbl (id %d) twice ! ", label);
        std::fflush(stdout);
      }
      customChannelOrder[i] = label;
    }
  }
  // Runs after the guard's scope has ended. If the current layout has another channel count, the
  // rebuild drops the order just stored.
  if (channelOrderType == channelOrderCustom) setLayout(layout);
}
