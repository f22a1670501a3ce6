#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "comp/zu/stream/streams.h"
#include "core/std/types.h"

namespace vimo::zu {

// A non-owning view of one block of float samples keyed by channel id: the
// pointer of a channel addresses its first sample (samples of one channel are
// contiguous), null where the block has no such channel. The writable form
// lets a step add into the block in place; it converts to the read-only one.
template <typename T>
struct BasicChannelBlockView {
  static_assert(std::is_same_v<std::remove_const_t<T>, float>);

  uint32_t frame_count = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_depth = 0;
  std::array<T*, VIMO_CHANNEL_ID_COUNT> channels{};

  operator BasicChannelBlockView<const float>() const requires(!std::is_const_v<T>) {
    BasicChannelBlockView<const float> view{frame_count, sample_rate, bit_depth, {}};
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) view.channels[c] = channels[c];
    return view;
  }

  // The channels of a channel-keyed collection, one block long. None when a
  // stream is keyed by a channel id of 31 or more, a stream's length differs
  // from the collection's block size, or the block size does not fit.
  template <typename Collection>
  static std::optional<BasicChannelBlockView> from_streams(Collection& streams) {
    if (streams.block_size() > UINT32_MAX || !(streams.sample_rate() >= 0.0) ||
        streams.sample_rate() > static_cast<double>(UINT32_MAX) || streams.bit_depth() > UINT32_MAX) {
      return std::nullopt;
    }
    BasicChannelBlockView view{static_cast<uint32_t>(streams.block_size()),
                               static_cast<uint32_t>(streams.sample_rate()),
                               static_cast<uint32_t>(streams.bit_depth()),
                               {}};
    for (auto& stream : streams) {
      const auto key = static_cast<uint64_t>(stream.key());
      if (key >= VIMO_CHANNEL_ID_COUNT || stream.size() != streams.block_size()) return std::nullopt;
      view.channels[key] = stream.data();
    }
    return view;
  }

  // `length` frames from `offset` on, with the channels outside `mask`
  // dropped when one is given; none when the view is too short.
  static std::optional<BasicChannelBlockView> slice(const BasicChannelBlockView& view, uint64_t offset, uint64_t length,
                                                    std::optional<uint32_t> mask = std::nullopt) {
    if (offset > view.frame_count || length > view.frame_count - offset) return std::nullopt;
    BasicChannelBlockView out = view;
    out.frame_count = static_cast<uint32_t>(length);
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
      if (mask && (*mask >> c & 1U) == 0) {
        out.channels[c] = nullptr;
      } else if (out.channels[c] != nullptr) {
        out.channels[c] += offset;
      }
    }
    return out;
  }
};

using ChannelBlockView = BasicChannelBlockView<const float>;
using WritableChannelBlockView = BasicChannelBlockView<float>;

}  // namespace vimo::zu
