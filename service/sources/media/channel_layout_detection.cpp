/*
 * Works out which speaker layout and channel order a sound file's channels stand for.
 * detectChannelLayout reads the header, stores the format in the file's record and asks two
 * sources: layoutFromChannelTypes goes by channel count and type codes, layoutFromSpeakerMask
 * matches the mask's speakers against the catalogue. A mask other than 0 overrides the first
 * answer, and one that cannot be taken falls back to the layout of the count. speakerMaskFormOf
 * goes the other way, from labels to a mask; it shares kMaskSpeakers and maskLabel with the
 * reading side, so a change to either moves both directions.
 */
#include "service/sources/media/channel_layout_detection.h"

#include "service/core/channel_label_text.h"
#include "service/core/enc_file.h"
#include "service/core/log_text.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/tables/channel_order_tables.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <mutex>

namespace {

// A speaker of the WAVE mask: its name in a reason and the label the
// service gives it (-1: none).
struct mask_speaker {
  const char* name;
  std::int32_t label;
};

// Bit n of the mask is speaker n. Bits 0 to 17 are the WAVE speakers; the
// toolkit writes the rear, wide and top side pairs in bits beyond them.
constexpr mask_speaker kMaskSpeakers[32] = {
    {"front left", channelNumber(channelL)},
    {"front right", channelNumber(channelR)},
    {"front centre", channelNumber(channelC)},
    {"LFE", channelNumber(channelLfe)},
    {"back left", channelNumber(channelLb)},
    {"back right", channelNumber(channelRb)},
    {"front left of centre", channelNumber(channelLC)},
    {"front right of centre", channelNumber(channelRC)},
    {"back centre", channelNumber(channelCs)},
    {"side left", channelNumber(channelLs)},
    {"side right", channelNumber(channelRs)},
    {"top centre", channelNumber(channelT)},
    {"top front left", channelNumber(channelHL)},
    {"top front centre", channelNumber(channelHC)},
    {"top front right", channelNumber(channelHR)},
    {"top back left", channelNumber(channelHLs)},
    {"top back centre", channelNumber(channelHCs)},
    {"top back right", channelNumber(channelHRs)},
    {"bit 18", -1},
    {"rear left", channelNumber(channelLb)},
    {"rear right", channelNumber(channelRb)},
    {"wide left", channelNumber(channelLw)},
    {"wide right", channelNumber(channelRw)},
    {"bit 23", -1},
    {"bit 24", -1},
    {"bit 25", -1},
    {"bit 26", -1},
    {"top side left", channelNumber(channelTL)},
    {"top side right", channelNumber(channelTR)},
    {"bit 29", -1},
    {"bit 30", -1},
    {"bit 31", -1},
};

constexpr std::uint32_t kBackPair = 0x30;
constexpr std::uint32_t kSidePair = 0x600;

std::string hexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The speakers of a mask as a reason names them: "front left, front right, LFE".
std::string speakerNames(std::uint32_t mask) {
  std::string names;
  for (int bit = 0; bit < 32; ++bit)
    if ((mask >> bit & 1u) != 0) names += (names.empty() ? "" : ", ") + std::string(kMaskSpeakers[bit].name);
  return names;
}

// The label of the speaker of bit `bit` in `mask` (-1: none): without side
// speakers the back pair is the surround pair.
std::int32_t maskLabel(std::uint32_t mask, int bit) {
  // One side bit is enough to make bits 4 and 5 the back pair. Mask 0x33 has none, so its bits 4
  // and 5 are Ls and Rs; in 0x63F bits 9 and 10 are set, and the table's Lb and Rb apply.
  if ((mask & kSidePair) == 0 && (std::uint32_t{1} << bit & kBackPair) != 0)
    return bit == 4 ? channelNumber(channelLs) : channelNumber(channelRs);
  return kMaskSpeakers[bit].label;
}

// The first catalogue layout whose channels are exactly `labels`.
LayoutId layoutOfLabels(std::vector<std::int32_t> labels) {
  // Both lists are sorted before the comparison, so channel order plays no part while a repeated
  // label still counts. `labels` is a copy, which leaves the caller's file order alone.
  std::sort(labels.begin(), labels.end());
  // The lowest layout number wins where two layouts have the same channels. A layout numbered
  // outside this range is not found from a mask.
  for (int id = layoutNumber(layoutMono); id <= layoutNumber(layout9_0_4); ++id) {
    const LayoutId layout{id};
    // 30 is a channel table without a catalogue entry.
    if (layout == layoutVimo13_1With661) continue;
    std::vector<std::int32_t> channels;
    for (const ChannelInfo& channel : getLayoutChannelTable(layout)) channels.push_back(channel.channelId);
    std::sort(channels.begin(), channels.end());
    if (!channels.empty() && channels == labels) return layout;
  }
  return layoutUnset;
}

}  // namespace

// Serves layoutFromChannelTypes for the counts where the codes change nothing, and
// detectChannelLayout for a mask that cannot be taken. The two ways can differ for one count:
// eight channels are layoutVimo8_0 here, but layoutSurround7_1 or layout5_1_2 by their type codes.
LayoutId defaultLayoutForChannelCount(int channelCount) {
  switch (channelCount) {
    case 1:
      return layoutMono;
    case 2:
      return layoutStereo;
    case 3:
      return layoutLcr;
    case 4:
      return layoutQuad;
    case 5:
      return layoutSurround5_0;
    case 6:
      return layoutSurround5_1;
    case 7:
      return layoutSurround7_0;
    case 8:
      return layoutVimo8_0;
    case 9:
      return layoutVimo9_0;
    case 10:
      return layoutVimo9_1;
    case 11:
      return layoutVimo10_1;
    case 12:
      return layoutVimo11_1Ext;
    case 13:
      return layoutVimo13_0Ext;
    case 14:
      return layoutVimo13_1Ext;
    case 16:
      return layout9_1_6;
    case 21:
      return layoutVimoMax20_1;
    case 23:
      return layoutVimoMax22_1;
    case 24:
      return layout22_2;
    case 27:
      return layoutVimoMax26_1;
    default:
      return kNoDefaultLayout;
  }
}

std::vector<std::int32_t> countLayoutOrder(int channelCount) {
  if (channelCount != 24) return {};
  // Front left, right and centre, LFE, back pair, front pair beside the
  // centre, back centre, side pair, top centre, top front left, centre and
  // right, top back left, centre and right, the second LFE, top side pair,
  // bottom front centre, left and right.
  static constexpr channel_id kOrder[] = {channelL,    channelR,   channelC,   channelLfe1, channelLb,  channelRb,
                                          channelLC,   channelRC,  channelCs,  channelLs,   channelRs,  channelT,
                                          channelHL,   channelHC,  channelHR,  channelHLb,  channelHCs, channelHRb,
                                          channelLfe2, channelHLs, channelHRs, channelBC,   channelBL,  channelBR};
  std::vector<std::int32_t> order;
  for (const channel_id id : kOrder) order.push_back(channelNumber(id));
  return order;
}

std::string countLayoutWarning(int channelCount, LayoutId layout, const std::vector<std::int32_t>& order) {
  const LayoutInfo* info = findLayoutInfo(layout);
  std::string labels;
  for (const std::int32_t label : order) {
    if (!labels.empty()) labels += ' ';
    labels += channelLabelText(label, false);
  }
  return "the file names no speakers: its " + std::to_string(channelCount) + " channels are taken as layout " +
         std::to_string(layoutNumber(layout)) + (info != nullptr ? std::string(" (") + info->name + ")" : "") +
         " in the order " + labels + "; give the medium a Layout to take them otherwise";
}

LayoutId layoutFromChannelTypes(int channelCount, const std::vector<int>& channelTypes, bool& itu) {
  // Channel-type codes that the counts below look at.
  constexpr int kLfe = 4;
  constexpr int kBackLeft = 5;
  constexpr int kBackRight = 6;
  constexpr int kSideLeft = 10;
  constexpr int kRearLeft = 20;
  constexpr int kRearRight = 21;
  constexpr int kFirstDiscrete = 128;

  // With side channels present, the WAVE mask's surround pair is the back pair.
  bool sides = false;
  // Needs a pass of its own: the codes ascend, so 5 and 6 come before the 10 that decides whether
  // they count as backs.
  for (const int code : channelTypes) sides = sides || code == kSideLeft;

  itu = true;
  int backs = 0;
  int lfes = 0;
  int tops = 0;
  for (const int code : channelTypes) {
    // A discrete channel ends the counting, so the three counts then hold just what came before
    // it. The cases below therefore test itu before they rely on a count.
    if (code >= kFirstDiscrete) {
      itu = false;
      break;
    }
    if (code == kLfe)
      ++lfes;
    else if ((code == kBackLeft || code == kBackRight) && sides)
      ++backs;
    else if (code == kRearLeft || code == kRearRight)
      ++backs;
    else if (code == 22 || code == 24 || code == 28 || code == 29)  // height pairs beyond the WAVE mask
      ++tops;
  }

  // Ten channels with codes 1 2 3 5 6 10 11 12 13 15 have a side channel, so 5 and 6 make backs 2.
  // That rules out layoutVimo10_0, and with tops at 0 the answer is layoutVimo9_1.
  switch (channelCount) {
    case 8:
      return itu && tops > 0 ? layout5_1_2 : layoutSurround7_1;
    case 10:
      if (itu && backs == 0 && lfes == 0) return layoutVimo10_0;
      return itu && tops > 0 ? layout7_1_2 : layoutVimo9_1;
    case 11:
      if (!itu || backs > 0) return layoutVimo11_0Ext;
      return lfes > 0 ? layoutVimo10_1 : layoutVimo11_0;
    case 12:
      return !itu || backs > 0 ? layoutVimo11_1Ext : layoutVimo11_1;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 13:
    case 14:
    case 16:
      // One layout per count: the mask changes nothing.
      return defaultLayoutForChannelCount(channelCount);
    default:
      // A count without a case, 15 for example, comes out as mono here and not as
      // kNoDefaultLayout.
      return layoutMono;
  }
}

speaker_mask_layout layoutFromSpeakerMask(std::uint32_t mask, int channelCount) {
  speaker_mask_layout found;
  found.mask = mask;
  if (mask == 0) return found;
  const std::string named = "the file's speaker mask " + hexText(mask) + " (" + speakerNames(mask) + ")";
  const int speakers = std::popcount(mask);
  // The loop below gives one label to each file channel, which needs as many speakers as channels.
  // 0x3F names 6, so a file of 8 channels is refused here with `order` still empty.
  if (speakers != channelCount) {
    found.refusal = named + " names " + std::to_string(speakers) + (speakers == 1 ? " speaker" : " speakers") +
                    " for its " + std::to_string(channelCount) + " channels; give the medium a Layout to take them";
    return found;
  }
  for (int bit = 0; bit < 32; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    const std::int32_t label = maskLabel(mask, bit);
    if (label < 0) {
      found.refusal = named + " names a speaker the service has no place for (" + kMaskSpeakers[bit].name +
                      "); give the medium a Layout to take its channels";
      found.order.clear();
      return found;
    }
    found.order.push_back(label);
  }
  // A sorted copy brings equal labels together while `order` stays in file order. A label can come
  // twice: beside a side pair, bits 4 and 19 both mean Lb. Such a mask skips this lookup.
  std::vector<std::int32_t> labels = found.order;
  if (std::sort(labels.begin(), labels.end()); std::adjacent_find(labels.begin(), labels.end()) == labels.end())
    found.layout = layoutOfLabels(found.order);
  // Tried after the exact match, so a layout with HL and HR of its own is preferred. 0x503F gives
  // L R C LFE Ls Rs HL HR, which becomes layout5_1_2 once the last two are read as TL and TR.
  // `order` takes the new labels too, because it is compared with the layout's own order below.
  if (found.layout == layoutUnset) {
    // A top front pair on a layout that has a top side pair instead.
    std::vector<std::int32_t> topSides = found.order;
    for (std::int32_t& label : topSides)
      label = label == channelNumber(channelHL)   ? channelNumber(channelTL)
              : label == channelNumber(channelHR) ? channelNumber(channelTR)
                                                  : label;
    if (topSides != found.order) {
      if (const LayoutId layout = layoutOfLabels(topSides); layout != layoutUnset) {
        found.layout = layout;
        found.order = topSides;
      }
    }
  }
  if (found.layout == layoutUnset) {
    // Unlike the refusals above, this one leaves the labels in `order`. The unset layout and the
    // refusal text tell that the mask was not taken, not an empty order.
    found.refusal = named + " matches no speaker layout of the service; give the medium a Layout to take its channels";
    return found;
  }
  // For 7.1, mask 0x63F gives Lb Rb ahead of Ls Rs, which is the ITU order; 0x18060F gives Ls Rs
  // first and is a custom one.
  found.ituOrder = found.order == layoutFileOrder(found.layout, channel_order_kind::itu);
  // Up to three channels are read in one order whatever the convention.
  if (channelCount <= 3) found.ituOrder = true;
  return found;
}

std::optional<speaker_mask_form> speakerMaskFormOf(const std::vector<std::int32_t>& labels) {
  const auto has = [&labels](channel_id id) {
    return std::find(labels.begin(), labels.end(), channelNumber(id)) != labels.end();
  };
  const bool backs = has(channelLb) || has(channelRb);
  const bool surrounds = has(channelLs) || has(channelRs);
  std::uint32_t mask = 0;
  for (const std::int32_t label : labels) {
    int bit = -1;
    switch (channelAt(label)) {
      case channelLs:
        bit = backs ? 9 : 4;
        break;
      case channelRs:
        bit = backs ? 10 : 5;
        break;
      case channelLb:
        // Without surrounds no side bit gets set, and bit 4 would read back as Ls. Bit 19 means Lb
        // in any mask.
        bit = surrounds ? 4 : 19;
        break;
      case channelRb:
        bit = surrounds ? 5 : 20;
        break;
      default:
        // The first table row with this label gives the bit. Bits 4, 5, 19 and 20 are left out
        // because the cases above choose among them by which other pair is present.
        for (int b = 0; b < 32 && bit < 0; ++b)
          if (kMaskSpeakers[b].label == label && b != 4 && b != 5 && b != 19 && b != 20) bit = b;
        break;
    }
    if (bit < 0 || (mask >> bit & 1u) != 0) return std::nullopt;
    mask |= std::uint32_t{1} << bit;
  }
  speaker_mask_form form;
  form.mask = mask;
  // Runs once the mask is complete, because maskLabel looks at its side bits. Labels L R C LFE Ls
  // Rs Lb Rb give 0x63F, and the order comes back with Lb and Rb ahead of Ls and Rs. An empty list
  // gives mask 0 and an empty order.
  for (int bit = 0; bit < 32; ++bit)
    if ((mask >> bit & 1u) != 0) form.order.push_back(maskLabel(mask, bit));
  return form;
}

int detectChannelLayout(const std::string& path, int& channelCount, std::int64_t& length, enc_file* entry,
                        juce::StringArray* metadataKeys, juce::StringArray* metadataValues,
                        speaker_mask_layout* fromMask) {
  int channels = 0;
  std::uint64_t samples = 0;
  int bits = 0;
  bool floatingPoint = false;
  float sampleRate = 0.0f;
  juce::AudioChannelSet channelSet;
  std::uint32_t mask = 0;
  if (getAudioFileInfo(path, channels, samples, bits, floatingPoint, sampleRate, channelSet, metadataKeys,
                       metadataValues, &mask) != 0)
    return 0;

  channelCount = channels;
  length = static_cast<std::int64_t>(samples);
  if (entry != nullptr) {
    // The record may be shared already: requests and state saves read it.
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    entry->sampleRate = sampleRate;
    entry->bitsPerSample = bits;
    entry->floatingPoint = floatingPoint;
    entry->length = length;
    entry->nrChannels = channels;
  }
  // Mono stops here: the record keeps the layout it had, `fromMask` is not written and nothing is
  // printed.
  if (channels <= 1) return 0;

  std::vector<int> codes;
  for (const auto type : channelSet.getChannelTypes()) codes.push_back(static_cast<int>(type));
  bool itu = true;
  LayoutId layout = layoutFromChannelTypes(channels, codes, itu);
  channel_order orderType = itu ? channelOrderItu : channelOrderUnknown;
  const speaker_mask_layout masked = layoutFromSpeakerMask(mask, channels);
  if (mask != 0) {
    // The mask says where each channel goes: its layout, or the count's
    // when it cannot be taken (the intake refuses such a medium).
    layout = masked.layout != layoutUnset ? masked.layout : defaultLayoutForChannelCount(channels);
    // A refused mask counts as ITU order along with the count's layout, even where the type codes
    // had given channelOrderUnknown.
    orderType = masked.layout != layoutUnset && !masked.ituOrder ? channelOrderCustom : channelOrderItu;
  }
  if (fromMask != nullptr) *fromMask = masked;
  if (entry != nullptr) {
    // Layout and order type are stored under one lock, so a reader that takes it sees both or
    // neither. The format fields went in earlier, under a lock of their own.
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    entry->layout = layout;
    entry->channelOrderType = orderType;
  }
  // The itu field is 0 for a custom order as well as for an unknown one.
  std::printf("\nvse_server : in file  channels : %s   layout : %d  itu %d \n",
              logText(channelSet.getSpeakerArrangementAsString().toStdString()).c_str(), layoutNumber(layout),
              orderType == channelOrderItu ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
