#pragma once
// The earlier codec's carrier: the ordinary PCM channels whose lowest bits
// carry the codec data.

#include <cstdint>

// The channel id that carries carrier position 0..7 of a carrier with this
// many channels; -1 for any other position.
int32_t carrierChannelIndex(int32_t position, int32_t carrierChannels);
