#pragma once
// Integer audio often carries fewer significant bits than its container
// (16-bit material in 24-bit streams leaves 8 low bits zero). Before the
// lossless coder predicts a unit, the wasted low bits of every stream are
// shifted out, and the bit depth each stream is coded with is recorded
// together with the mode the payload announces.

#include <cstdint>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/stream/streams.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

// The width a stream of `bit_depth` bits in a signal of `signal_bit_depth`
// bits is coded with: its significant bits (a stream of another width than
// the signal's keeps its own), raised to 16 but never above its own width;
// the signal's width for silence.
uint32_t effective_bit_depth(const int32_t* samples, uint64_t n, uint64_t bit_depth, uint64_t signal_bit_depth);

// Decides the unit's widths into `out` (earlier entries replaced) and
// rescales the streams to them. False for a width above 32; streams
// rescaled before stay rescaled.
[[nodiscard]] bool reduce_bit_depth(streams::details::Streams<int32_t, uint64_t>& signal, Bitdepth& out);

// Every sample from `from` to `to` bits: multiplied by 2^(to - from), or
// divided by 2^(from - to) rounded toward zero. False above 32 bits.
[[nodiscard]] bool rescale(int32_t* samples, uint64_t n, uint64_t from, uint64_t to);

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
