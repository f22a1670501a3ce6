#pragma once
// Sample-rate scalable decoding: after the waveform decoders have filled the
// streams of a sasc layer, these put them back at the full rate. Factor2
// joins a half-rate low band with its high band (silence when none was
// sent), Factor4 joins a quarter-rate low band with a quarter-rate and a
// half-rate high band in two stages, Factor1 only corrects the level of
// layers that stay at their rate.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/render/timing.h"
#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/sasc/lifting_filters.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/pdu_types.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::sasc::sample_rate::decoder {

using zu::decoder::StreamPool;

class Interface {
 public:
  virtual ~Interface() = default;
  // Builds the decoder's streams from the layer's element walk: `layers`
  // limits a channel bed's layers (or an ambisonics bed's mask), as in the
  // element walk. The configuration is needed during the call only.
  virtual vimo_ReturnCode_t initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                                       std::optional<uint32_t> layers, memory::Manager manager) = 0;
  // Per access unit, after the waveform decoders filled the streams.
  virtual vimo_ReturnCode_t execute(StreamPool& pool) = 0;
  // Pushes a short run of zeros through every stream at the end.
  virtual vimo_ReturnCode_t flush(StreamPool& pool) = 0;
  // Every stream of the layer must have a valid record in the position
  // table (indexed by stream); the records of streams put back at the full
  // rate are scaled by the factor. 1 for a missing or invalid record.
  virtual vimo_ReturnCode_t rescale_positions(std::span<Ratio> table) const = 0;
};

// Factor 1, 2 or 4; none for another factor or a layer the decoder refuses.
std::unique_ptr<Interface> make_decoder(uint32_t factor, const vimo_zu_schema_pdu_sasc_Header_t& layer,
                                        const schema::Composer& config, std::optional<uint32_t> layers,
                                        memory::Manager manager);

// Layers kept at their rate: integer samples are divided by 2^shift
// (rounding toward zero), float samples multiplied by 2^-shift, with shift
// the number of split stages.
class Factor1 final : public Interface {
 public:
  vimo_ReturnCode_t initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                               std::optional<uint32_t> layers, memory::Manager manager) override;
  vimo_ReturnCode_t execute(StreamPool& pool) override;
  // Claims every missing stream of the layer empty.
  vimo_ReturnCode_t flush(StreamPool& pool) override;
  // Checks only: the streams keep their rate.
  vimo_ReturnCode_t rescale_positions(std::span<Ratio> table) const override;

  const std::vector<uint64_t>& streams() const { return streams_; }
  uint32_t shift() const { return shift_; }

 private:
  std::vector<uint64_t> streams_;  // ascending, distinct
  uint32_t divisor_ = 1;
  uint32_t shift_ = 1;
};

// Half-rate layers.
class Factor2 final : public Interface {
 public:
  vimo_ReturnCode_t initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                               std::optional<uint32_t> layers, memory::Manager manager) override;
  vimo_ReturnCode_t execute(StreamPool& pool) override;
  // Both bands padded with latency_step() zeros, then decoded as a block.
  vimo_ReturnCode_t flush(StreamPool& pool) override;
  vimo_ReturnCode_t rescale_positions(std::span<Ratio> table) const override;

  // The samples the synthesis filter delays the rebuilt stream by.
  uint32_t latency_step() const { return latency_step_; }

 private:
  struct Node {
    uint64_t low = 0;
    std::optional<uint64_t> high;
    uint64_t expected_offset = 0;
    factor2::Synthesizer<int32_t> synthesizer;
  };
  vimo_ReturnCode_t run(StreamPool& pool, Node& node, uint64_t block);

  memory::Manager manager_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<int32_t> zeros_;
  uint32_t divisor_ = 2;
  uint32_t half_ = 1;
  bool halve_ = false;
  uint32_t latency_step_ = 16;
};

// Quarter-rate layers, in two stages.
class Factor4 final : public Interface {
 public:
  vimo_ReturnCode_t initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                               std::optional<uint32_t> layers, memory::Manager manager) override;
  vimo_ReturnCode_t execute(StreamPool& pool) override;
  vimo_ReturnCode_t flush(StreamPool& pool) override;
  vimo_ReturnCode_t rescale_positions(std::span<Ratio> table) const override;

  // The samples the two synthesis stages delay the rebuilt stream by.
  uint32_t latency_step() const { return latency_step_; }

 private:
  struct Node {
    uint64_t low = 0;
    std::optional<uint64_t> high1;  // quarter rate
    std::optional<uint64_t> high2;  // half rate
    uint64_t expected_offset = 0;
    factor4::Synthesizer<int32_t> synthesizer;
  };
  vimo_ReturnCode_t run(StreamPool& pool, Node& node, uint64_t block);

  memory::Manager manager_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<int32_t> zeros1_;
  std::vector<int32_t> zeros2_;
  uint32_t divisor_ = 4;
  uint32_t half_ = 2;
  uint32_t quarter_ = 1;
  uint32_t latency_step_ = 24;
};

}  // namespace vimo::zu::sasc::sample_rate::decoder
