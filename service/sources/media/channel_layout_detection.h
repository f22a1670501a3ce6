#pragma once

#include "service/core/enc_file.h"
#include "service/tables/speaker_layouts.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The layout taken for a medium of `channelCount` channels when nothing
// better is known; kNoDefaultLayout (no layout) for counts without one.
inline constexpr LayoutId kNoDefaultLayout = layoutNone;

LayoutId defaultLayoutForChannelCount(int channelCount);

// The channel label of each file channel of a file of `channelCount`
// channels that names no speakers, where its count's layout is taken in
// another order than the layout's ITU order: 24 channels are 22.2 in the
// order the common tools write it (L R C LFE Lb Rb LC RC Cs Ls Rs T HL HC
// HR HLb HCs HRb LFE2 HLs HRs BC BL BR). Empty: the ITU order.
std::vector<std::int32_t> countLayoutOrder(int channelCount);

// What a medium says of a file whose layout comes from its channel count
// alone: the layout and the order taken (labels, file order).
std::string countLayoutWarning(int channelCount, LayoutId layout, const std::vector<std::int32_t>& order);

// Layout guessed from a file's channel count and the channel types of its
// speaker-position mask (JUCE channel-type codes, ascending). `itu` tells
// whether the mask could be used: a code of 128 or above (a discrete
// channel) makes it unusable.
LayoutId layoutFromChannelTypes(int channelCount, const std::vector<int>& channelTypes, bool& itu);

// What a file's speaker mask (the WAVE extensible channel mask, or the one
// a FLAC stream's channels follow) says about its channels.
struct speaker_mask_layout {
  // The mask as the file gives it; 0 when the file names no positions.
  std::uint32_t mask = 0;
  // The catalogue layout whose speakers are the mask's, layoutUnset when
  // there is none or the mask cannot be taken.
  LayoutId layout = layoutUnset;
  // The channel label of each file channel, in file order.
  std::vector<std::int32_t> order;
  // Whether that order is the layout's ITU file order (else a custom one).
  bool ituOrder = false;
  // Why the mask cannot be taken (no layout has its speakers, it names a
  // speaker the service has no label for, or it names another number of
  // speakers than the file has channels); empty when it can.
  std::string refusal;
};

// The layout of a file of `channelCount` channels whose speaker mask is
// `mask` (bit 0 front left ... bit 17 top back right, and the toolkit's own
// bits beyond for the rear, wide and top side pairs). The back pair (bits 4
// and 5) is the surround pair unless the side pair (bits 9 and 10) is there
// too. A top front pair that no layout has beside the other speakers takes
// the top side pair of a layout that has one (5.1.2, 7.1.2). A mask of 0
// names nothing: no layout, no refusal.
speaker_mask_layout layoutFromSpeakerMask(std::uint32_t mask, int channelCount);

// A speaker mask and the channel label of each file channel in the order
// a WAV of that mask holds them (ascending bits).
struct speaker_mask_form {
  std::uint32_t mask = 0;
  std::vector<std::int32_t> order;
};

// The mask that names the speakers `labels` (channel labels, any order), as
// layoutFromSpeakerMask reads it back: the surround pair takes the side
// bits beside a back pair and the back bits without one, the wide pair and
// the top sides the toolkit's bits. None when a label has no speaker of the
// mask (the rows of 22.2 below the top back corners, a second LFE, the
// VimoMax side and top rows) or comes twice.
std::optional<speaker_mask_form> speakerMaskFormOf(const std::vector<std::int32_t>& labels);

// Probes a WAV or FLAC file's header: sets the channel count and length and,
// when `entry` is given, its format fields, and for more than one channel its
// layout and order type. A file whose header names speaker positions gets the
// layout of those speakers (layoutFromSpeakerMask: order type 1 ITU when its
// channels come in the layout's ITU order, else 4 custom), or the layout the
// count gives when the mask cannot be taken; one without gets the layout
// guessed from its count (layoutFromChannelTypes; order type 1, or 0 when the
// channels are discrete). `fromMask`, when given, receives what the mask said.
// An unreadable file changes nothing. The metadata lists, when given, receive
// the file's metadata pairs. Returns 0.
int detectChannelLayout(const std::string& path, int& channelCount, std::int64_t& length, enc_file* entry,
                        juce::StringArray* metadataKeys = nullptr, juce::StringArray* metadataValues = nullptr,
                        speaker_mask_layout* fromMask = nullptr);
