#pragma once
// The stream alignment stage of the render pipeline: brings a set of
// decoded streams onto one render rate, one block grid and one latency
// before the render operations read them. One adapter (a rate stage) per
// stream resamples it by a whole factor when it is carried at another rate
// and delays it, so that all streams leave with the largest latency.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/render/rate_stage.h"
#include "comp/zu/decoder/stream_pool.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::render {

// Stream indexes in ascending order; absent means every used slot.
using StreamIndexes = std::optional<std::span<const uint64_t>>;

// The aligned streams of one unit, one float buffer per stream index.
class PipelineInput {
 public:
  // Room for n indexes.
  void reserve(uint64_t n);
  // The buffer of index i, created (zeroed) on demand with samples() cells.
  std::span<float> buffer(uint64_t i);
  // The buffer of index i when it exists, else empty.
  std::span<const float> find(uint64_t i) const;
  // Releases every buffer; the buffers hold n samples from now on.
  void reset(uint32_t n);

  uint32_t capacity() const { return static_cast<uint32_t>(buffers_.size()); }
  uint32_t used_end() const { return used_end_; }
  uint32_t samples() const { return samples_; }
  uint32_t render_rate = 0;
  float value = 0.0f;

 private:
  std::vector<std::vector<float>> buffers_;
  std::vector<bool> present_;
  uint32_t used_end_ = 0;
  uint32_t samples_ = 0;
};

class PipelineData {
 public:
  struct Scan {
    uint32_t max_rate = 0;
    uint32_t max_divisor = 0;
    uint32_t divisor_offset = 0;
    int32_t stream_count = 0;
  };
  struct Options {
    std::optional<uint32_t> render_rate;
    std::optional<uint64_t> latency;
  };
  // One adapter: the rate stage of a stream and what it saw of the stream
  // at configuration.
  struct Adapter {
    StreamStage stage;
    uint32_t sample_rate = 0;
    uint32_t rate_divisor = 1;
    uint32_t offset = 0;
    uint32_t latency = 0;
    uint8_t marker = 0;
  };
  struct RenderParameters {
    uint32_t render_rate = 0;
    uint32_t ratio = 1;
    uint32_t phase = 0;
  };

  // Highest rate over divisor, the first slot with the largest divisor up
  // to 4 (its offset) and the count; false when a named slot is free.
  static bool scan_streams(const StreamPool& pool, StreamIndexes indexes, Scan& scan);
  // One adapter per stream, in scan order, configured for the render grid.
  static bool make_adapters(const StreamPool& pool, StreamIndexes indexes, std::span<Adapter> adapters,
                            const RenderParameters& parameters, const memory::Manager& manager);

  // Adapters for the streams at a render rate (the highest stream rate
  // unless given) and a common latency (the largest adapter latency unless
  // a larger one is given). 1 when a named stream is free, the rate is 0 or
  // does not divide the pool's, or the given latency is too small.
  vimo_ReturnCode_t connect(StreamPool& pool, memory::Manager manager, StreamIndexes indexes, Options options);
  // Every adapter's stream has a valid record in the unit's stream timing
  // table; the records are then taken to the render rate. 1, with nothing
  // rescaled, when one is missing.
  vimo_ReturnCode_t check_refs(TimingTable& streams) const;
  // Aligns every adapter's stream in place in the pool; a plain pass-through
  // only moves the block grid on.
  vimo_ReturnCode_t bind_streams(StreamPool& pool);
  // Aligns in place a set whose streams may be absent: each stream yields
  // what its adapter makes of its samples (an absent one: silence through
  // the adapter's memory, in a slot claimed for it), cut to `count` when one
  // is given. 1 when a stream yields fewer or a slot cannot be claimed.
  vimo_ReturnCode_t bind_inputs(StreamPool& pool, std::optional<uint64_t> count);
  // Aligns every adapter's stream into the input's buffer of its index.
  vimo_ReturnCode_t stage_streams(PipelineInput& input, StreamPool& pool);
  // As stage_streams, with absent streams taken as silence.
  vimo_ReturnCode_t collect(PipelineInput& input, StreamPool& pool);
  // The phase from the streams' offsets; every adapter configured anew.
  vimo_ReturnCode_t realign(StreamPool& pool);

  uint64_t latency() const { return latency_; }
  uint32_t render_rate() const { return render_rate_; }
  uint32_t ratio() const { return ratio_; }
  uint32_t phase() const { return phase_; }
  uint32_t block_length() const { return block_length_; }
  bool active() const { return active_; }
  // The samples of the last block aligned.
  uint64_t last_count() const { return last_count_; }
  const std::vector<Adapter>& adapters() const { return nodes_; }

 private:
  // The checks of every unit; the output count n of the block.
  vimo_ReturnCode_t check_unit(StreamPool& pool, uint64_t& n);
  // Follows a unit whose used streams differ from the first unit's: a
  // stream that is silent now runs its delay line over silence, a new one
  // gets an adapter at the common latency (1 when it needs a longer one).
  vimo_ReturnCode_t follow_stream_set(StreamPool& pool);
  vimo_ReturnCode_t configure_adapters(const StreamPool& pool);
  void advance(uint64_t n);

  memory::Manager manager_;
  std::vector<Adapter> nodes_;
  uint64_t latency_ = 0;
  uint32_t render_rate_ = 0;
  uint32_t ratio_ = 1;
  uint32_t phase_ = 0;
  uint32_t block_length_ = 0;
  bool active_ = false;
  bool indexes_given_ = false;
  uint64_t last_count_ = 0;
};

}  // namespace vimo::zu::decoder::v1::render

namespace vimo::zu::decoder {

// An alignment stage as a node of the render pipeline: what a working object
// of the element context holds for the streams it reads.
class PipelineNode : public v1::render::PipelineData {
 public:
  // The node can run on a unit whose stream timing table holds a valid
  // record for each of its streams (rescaled to the render rate on the way).
  bool is_ready(TimingTable& streams) const { return check_refs(streams) == VIMO_RC_OK; }
};

}  // namespace vimo::zu::decoder
