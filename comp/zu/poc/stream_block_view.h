#pragma once

#include <cstdint>
#include <optional>

#include "core/std/dynamic_vector.h"

namespace vimo::zu {

// A non-owning view of one block of float samples keyed by audio stream
// index: pointer i addresses the first sample of stream i, null where the
// block has no such stream.
struct StreamBlockView {
  uint32_t frame_count = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_depth = 0;
  uint32_t pointer_count = 0;
  const float* const* pointers = nullptr;

  const float* stream(uint64_t index) const { return index < pointer_count ? pointers[index] : nullptr; }

  // The streams of a stream-keyed collection, one block long, with the
  // pointer array kept in `storage` (resized to the largest key + 1 and
  // zeroed; no allocation once it has the room). None when a stream's
  // length differs from the collection's block size, a size does not fit or
  // memory runs out.
  template <typename Collection>
  static std::optional<StreamBlockView> from_streams(const Collection& streams,
                                                     vector::Dynamic<const float*>& storage) {
    if (streams.block_size() > UINT32_MAX || !(streams.sample_rate() >= 0.0) ||
        streams.sample_rate() > static_cast<double>(UINT32_MAX) || streams.bit_depth() > UINT32_MAX) {
      return std::nullopt;
    }
    uint64_t count = 0;
    for (const auto& stream : streams) {
      if (stream.size() != streams.block_size()) return std::nullopt;
      count = static_cast<uint64_t>(stream.key()) + 1;  // keys come in increasing order
    }
    if (count > UINT32_MAX || !storage.resize(count)) return std::nullopt;
    for (auto& p : storage) p = nullptr;
    for (const auto& stream : streams) storage[static_cast<uint64_t>(stream.key())] = stream.data();
    return StreamBlockView{static_cast<uint32_t>(streams.block_size()), static_cast<uint32_t>(streams.sample_rate()),
                           static_cast<uint32_t>(streams.bit_depth()), static_cast<uint32_t>(count), storage.data()};
  }
};

}  // namespace vimo::zu
