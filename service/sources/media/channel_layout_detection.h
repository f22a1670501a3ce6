#pragma once

#include "service/core/enc_file.h"
#include "service/tables/speaker_layouts.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// The layout taken for a medium of `channelCount` channels when nothing
// better is known; kNoDefaultLayout (no layout) for counts without one.
inline constexpr LayoutId kNoDefaultLayout = layoutNone;

LayoutId defaultLayoutForChannelCount(int channelCount);

// Layout guessed from a file's channel count and the channel types of its
// speaker-position mask (JUCE channel-type codes, ascending). `itu` tells
// whether the mask could be used: a code of 128 or above (a discrete
// channel) makes it unusable.
LayoutId layoutFromChannelTypes(int channelCount, const std::vector<int>& channelTypes, bool& itu);

// Probes a WAV or FLAC file's header: sets the channel count and length and,
// when `entry` is given, its format fields, and for more than one channel its
// layout and order type (1 ITU when the mask was usable, else 0). An
// unreadable file changes nothing. The metadata lists, when given, receive
// the file's metadata pairs. Returns 0.
int detectChannelLayout(const std::string& path, int& channelCount, std::int64_t& length, enc_file* entry,
                        juce::StringArray* metadataKeys = nullptr, juce::StringArray* metadataValues = nullptr);
