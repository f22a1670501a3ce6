#pragma once
// Prepares the written input once for every encode: takes the written samples
// and updates out of the encoder's pools in time order, cuts them into blocks
// of 256 samples at the input rate and runs the plan "prep.TimeDomain" over
// each block (decimation to half and a quarter of the rate, integer
// conversion, LFE decimation, the blocking of the metadata updates, the
// decoding of VimoCodec-coded beds). A back-end then asks for the prepared
// input of its next range as a pack, in its own stream numbering and at its
// rate.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "comp/vpm/block.h"
#include "comp/vpm/config.h"
#include "core/std/return_code.h"
#include "v3denc/core/async/scheduler.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/data/pack.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/core/pool/block_pool.h"
#include "v3denc/core/pool/update_pool.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/encode/plan.h"
#include "v3denc/runner/block_grid.h"
#include "v3denc/runner/runner.h"
#include "v3denc/task/plan.h"
#include "v3denc/task/vpm/update_context.h"

namespace vimo::v3denc::v1::prep {

class TimeDomain : public async::Scheduler, public msg::Sender {
 public:
  static constexpr uint64_t kBlockSize = 256;

  struct Settings {
    // Granted to the runner; absent while the encoder computes its latency.
    std::optional<uint64_t> latency;
    // The largest block of all encodes, in input samples.
    uint64_t history = 0;
    uint64_t sample_rate = 0;
    const vimo_vpm_v1_Config_t* vpm_config = nullptr;
    uint32_t bit_depth = 24;
    // Set when the written blocks hold 32-bit integers in their float
    // storage, unconverted: they become floats (times this scale) as they are
    // cut into blocks. The writer then copies each sample once, and the
    // conversion runs on lines the worker has just copied into its own cache.
    std::optional<float> integer_scale;
    // Send the plan as a Graphviz text message.
    bool describe = false;
  };

  // Entry ids of the plan.
  struct Slots {
    std::optional<uint64_t> float_input;
    std::optional<uint64_t> updates_input;
    std::array<std::optional<uint64_t>, 3> float_out;  // ÷1, ÷2, ÷4
    std::optional<uint64_t> lfe_out;
    std::array<std::optional<uint64_t>, 3> int_out;
    // Integer input read at the input rate straight from the written
    // channels: an input task whose integers are made as the blocks are cut
    // (then int_out[0]), instead of a conversion task that reads the floats
    // back once they have left the cache.
    std::optional<uint64_t> int_input;
  };

  explicit TimeDomain(msg::Sender sender = {});

  // Builds the plan and the runner for the encodes' requests; fills each
  // encode's stream ids.
  vimo_ReturnCode_t initialize(const Settings& settings, std::vector<encode::Plan*>& encodes);

  // take_input then cut_input.
  vimo_ReturnCode_t accept_input(audio::BlockPool& input, data::UpdatePool& updates, uint64_t* counter);
  // Moves every written block and update out of the pools (the writer's
  // side), in time order, and hands back the items of earlier calls that
  // are used up, for the writer to reuse. Only moves list nodes, so that a
  // lock the writer shares is held for little: the samples are read later,
  // by cut_input. 147 when the input pool runs at another rate; 1 when it
  // does not continue what was taken before.
  vimo_ReturnCode_t take_input(audio::BlockPool& input, data::UpdatePool& updates);
  // Cuts whole blocks out of the taken input; 157 when no stage is free.
  vimo_ReturnCode_t cut_input(uint64_t* counter);
  // Whether cut_input would find a whole block in the taken input (or an
  // inconsistency to report); when false, only new input can change that.
  bool has_block_of_input() const;
  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& counter) override;
  // Whether `range` lies inside the prepared blocks; 25 for another rate.
  vimo_ReturnCode_t is_range_ready(const time::Range& range, bool& ready) const;
  // Fills the wanted blocks of the pack for its range from the prepared
  // blocks through the encode's stream ids. 11 (pack unchanged) when the
  // range is not prepared yet; 1 for a rate the input does not divide by 1,
  // 2 or 4.
  vimo_ReturnCode_t fill_pack(data::Pack& pack, const std::map<uint64_t, uint64_t>& stream_ids);
  // Drops the prepared blocks before `position`.
  vimo_ReturnCode_t release_until(int64_t position, uint64_t* counter);

  const task::Plan& plan() const { return plan_; }
  const Slots& slots() const { return slots_; }
  // Stream id -> written input channel (none for a stream made in the plan).
  const std::map<uint64_t, std::optional<uint64_t>>& streams() const { return streams_; }
  // The written channels the float input reads, in its stream order.
  const std::vector<uint64_t>& input_channels() const { return input_channels_; }
  const task::Runner& runner() const { return runner_; }
  // Times every prepared block under "prep_time_domain"; none: no profiling.
  void set_profiler(std::shared_ptr<::vimo::profile::SharedBlocks> profiler) {
    runner_.set_profiler(std::move(profiler));
  }
  uint64_t lfe_delay() const { return lfe_delay_; }

 private:
  struct Lists {
    std::vector<uint64_t> rate[3];  // full, half, quarter
  };

  vimo_ReturnCode_t build_(const Settings& settings, std::vector<encode::Plan*>& encodes);
  uint64_t stream_of_channel_(uint64_t channel);
  vimo_ReturnCode_t collect_requests_(std::vector<encode::Plan*>& encodes, bool main_only, bool integer,
                                      Lists& lists) const;
  vimo_ReturnCode_t decode_coded_beds_(std::vector<encode::Plan*>& encodes);
  vimo_ReturnCode_t add_bed_decoder_(const encode::Plan::CodedBedRequest& bed, std::vector<uint64_t>& made);
  vimo_ReturnCode_t add_full_rate_streams_(const std::vector<uint64_t>& streams);
  struct RenderChain {
    const encode::Plan::RenderRequest* request = nullptr;
    uint64_t j = 1;                 // input rate / render rate
    std::vector<uint64_t> sources;  // streams the render reads
    std::array<uint64_t, 2> targets{};
    bool built = false;
  };
  vimo_ReturnCode_t collect_renders_(std::vector<encode::Plan*>& encodes, const Settings& settings);
  vimo_ReturnCode_t add_render_(RenderChain& chain);
  vimo_ReturnCode_t join_renders_();
  vimo_ReturnCode_t reduce_rates_(std::vector<encode::Plan*>& encodes);
  vimo_ReturnCode_t convert_to_int_(std::vector<encode::Plan*>& encodes);
  vimo_ReturnCode_t add_lfe_(std::vector<encode::Plan*>& encodes);
  // Takes `part` of the staged integer input (`staging`) into the float input block and
  // the integer input block (if any) in one pass.
  vimo_ReturnCode_t take_integer_part_(const audio::BlockFloat& staging, audio::BlockFloat& target,
                                       audio::BlockInt* ints, const time::Range& part, float to_integer) const;
  const task::Stage* stage_of_(const time::Range& block) const;
  template <class BlockT>
  vimo_ReturnCode_t read_prepared_(BlockT& block, uint64_t rate, const time::Range& requested, uint64_t entry,
                                   task::DataType type, const audio::StreamMap& map);

  std::map<uint64_t, std::optional<uint64_t>> streams_;
  task::Plan plan_;
  // The written input taken out of the writer's pools, oldest first; the
  // unconsumed part of the oldest block is staging_range_ (empty when
  // nothing is taken). Used-up items wait in the used_ pools (in use there)
  // until the next take_input hands them back.
  audio::BlockPool taken_input_;
  audio::BlockPool used_input_;
  data::UpdatePool taken_updates_;
  data::UpdatePool used_updates_;
  time::Range staging_range_{};
  task::Runner runner_;
  time::BlockGrid grid_;
  Slots slots_;
  std::optional<uint64_t> blocker_;
  // Gathers the decoded beds and the written streams at the input rate.
  std::optional<uint64_t> bed_merge_;
  const vimo_vpm_v1_Config_t* vpm_config_ = nullptr;
  // One chain per distinct render request and rate, and one merge of the
  // render results per rate (full, half, quarter).
  std::vector<RenderChain> renders_;
  std::array<std::optional<uint64_t>, 3> render_merges_;
  std::vector<uint64_t> input_channels_;
  uint64_t input_rate_ = 0;
  uint32_t bit_depth_ = 0;
  std::optional<float> integer_scale_;
  // Whether anything reads the float input's samples; when not (only its
  // integers are read), they are left unwritten.
  bool floats_read_ = true;
  uint64_t lfe_delay_ = 0;
  uint64_t lfe_factor_ = 0;
  // The metadata updates per block: pushed by the blocker task, read into
  // packs and trimmed under its mutex.
  vpm::UpdateContext store_;
  // The document the blocker starts the store from: the configuration, no
  // initial updates.
  vimo_vpm_v1_Block_t document_{};
  task::Mode mode_ = task::Mode::Normal;
  audio::StreamMap input_map_;  // float input stream -> written channel
  // Per encode (by its stream ids): own stream -> stream id.
  std::map<const std::map<uint64_t, uint64_t>*, audio::StreamMap> pack_maps_;
};

}  // namespace vimo::v3denc::v1::prep
