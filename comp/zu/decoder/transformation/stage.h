#pragma once
// What a transformation processor (pcc, poc, vcc) keeps of the bed streams
// it works on: the pool streams of one layout variant's channels (optionally
// narrowed by a channel mask), each with the gain that brings it from the
// variant it was coded for to this stage's variant. Before each run the
// stage claims the streams for its node and scales them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/decoder/stream_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::transformation {

// Channels by id; a disabled filter passes every channel.
struct ChannelFilter {
  uint32_t mask = 0;
  bool enabled = false;
  bool passes(uint32_t id) const { return !enabled || (id < 32 && ((mask >> id) & 1u) != 0); }
};

// What the stage's node runs at.
struct NodeSettings {
  uint64_t block_length = 0;
  uint32_t sample_rate = 0;
};

class Stage {
 public:
  struct Entry {
    uint64_t stream = 0;
    uint32_t source_variant = 0;
    uint8_t recompute = 0;  // the gain comes from the source variant
    int64_t gain = 0x800000;
    uint8_t has_gain = 0;
  };

  // Takes the channels of `variant` that pass the filter; the variant index
  // becomes the node id. 1 for a node without sample rate or when an input
  // is missing (see collect_inputs).
  vimo_ReturnCode_t connect(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t variant,
                            ChannelFilter filter, NodeSettings node);
  // One entry per channel of the variant in bed order: its stream must be
  // in use. A stream this node owns already keeps unity; any other takes as
  // source the highest variant (0 to 3) that carries it, and is rescaled
  // when that is not this variant. False for a missing stream or source.
  [[nodiscard]] bool collect_inputs(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t variant,
                                    ChannelFilter filter);
  // Before a run: every stream must be in use; the gains of rescaled
  // entries are taken from the bed's element gains and applied (a gain
  // other than unity clears the stream's marker); the streams become this
  // node's.
  [[nodiscard]] bool bind_and_scale(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed);
  // As bind_and_scale with the gains already found; a missing stream is
  // claimed as `count` zero samples (the pool's block length when none).
  [[nodiscard]] bool apply_gains(StreamPool& pool, std::optional<uint64_t> count);

  uint64_t block_length() const { return block_length_; }
  std::span<const Entry> entries() const { return entries_; }

 private:
  [[nodiscard]] bool scale(AudioStream& stream, const Entry& entry) const;

  uint32_t node_id_ = 0;
  uint64_t block_length_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace vimo::zu::decoder::transformation
