#pragma once
// The back-end of a Zu encode that runs as a task plan. At initialisation it
// turns the encode's groups into tasks (inputs, the stream configuration,
// gains, the coding chains, the access unit) and hands the plan to a runner,
// which keeps several stages of every task so that consecutive blocks are
// encoded at once on the encoder's workers. Blocks leave in block order, each
// an access unit, and the stream description of the MP4 track is published
// through `stream_description`.
//
// Threads: every slot runs on the encoder's scheduling thread, one at a
// time; the back-end holds no lock of its own (the runner's stage ring has).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "comp/zu/encoder/agent/trace_store.h"
#include "comp/zu/synchro/metadata.h"
#include "comp/zu/user/block_builder.h"
#include "core/io/profile/profiler.h"
#include "core/std/memory_handle.h"
#include "v3denc/core/pool/blob_pool.h"
#include "v3denc/encode/base.h"
#include "v3denc/encode/stream_sources.h"
#include "v3denc/runner/runner.h"

namespace vimo::v3denc::v1::encode::zu {

// Finished blocks in completion order; the oldest is handed out by
// exchanging its blob with the caller's.
class BlobQueue : public pool::RangePool<v1::zu::Blob> {
 public:
  Node& front() { return in_use_.front(); }
};

class Concurrent : public Base {
 public:
  // With a profiler, the runner times every block under "encode_<id>" with
  // the bit rate of its access unit.
  explicit Concurrent(std::weak_ptr<msg::Receiver::Connection> connection = {},
                      std::shared_ptr<::vimo::profile::SharedBlocks> profiler = nullptr);
  // Writes the profiling tables of a profiled encode.
  ~Concurrent() override;
  Concurrent(const Concurrent&) = delete;
  Concurrent& operator=(const Concurrent&) = delete;

  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override;
  time::Range next_input_range(time::Range& out) override;
  // Stages x block size - 1, and the plan's smallest: (look-ahead blocks +
  // 1) x block size - 1.
  uint64_t latency() override { return runner_.latency(); }
  uint64_t lookahead_latency() override { return runner_.lookahead_latency(); }
  const ::vimo::zu::schema::ManagedConfig* zu_config() const override;
  // Never null; zero until initialised.
  const vimo_zu_synchro_Metadata_t* stream_description() const override { return &metadata_; }
  vimo_ReturnCode_t initialize(std::optional<uint64_t> latency) override;
  void describe(naft::Scope& parent) const override;
  vimo_ReturnCode_t take_input(const data::PackFiller& fill) override;
  vimo_ReturnCode_t deliver_output(data::OutputPack& out) override;

  // Fills the stream description: the encoder's identity, the current
  // stream information and the user block of the Zu configuration.
  vimo_ReturnCode_t write_encoder_identity();

  // Builds the task plan alone (no runner); `initialize` calls it.
  vimo_ReturnCode_t build_plan();

  const task::Plan& task_plan() const { return plan_; }
  const task::Runner& runner() const { return runner_; }
  const std::optional<std::string>& profiling_dir() const { return profiling_dir_; }
  // The tables the rate searches of a profiled encode add to; null when the
  // encode is not profiled.
  ::vimo::zu::encoder::trace::Store* trace_store() const { return monitor_ ? &monitor_->store : nullptr; }

  // The plan's entry ids the back-end feeds and reads.
  struct Slots {
    std::array<std::optional<uint64_t>, 3> floats;
    std::optional<uint64_t> lfe;
    std::array<std::optional<uint64_t>, 3> ints;
    std::optional<uint64_t> updates;
    std::optional<uint64_t> valid;
    std::optional<uint64_t> output;
  };
  const Slots& slots() const { return slots_; }

 private:
  // The plan assembly, phase by phase: build_plan runs them in order, each
  // returning the code of what it found wrong.
  struct Assembly;
  vimo_ReturnCode_t add_inputs_(Assembly& a);
  vimo_ReturnCode_t add_stream_configuration_(Assembly& a, const Plan::ZuConcurrent& own);
  vimo_ReturnCode_t add_gain_updates_(Assembly& a);
  vimo_ReturnCode_t add_bit_rate_control_(Assembly& a);
  vimo_ReturnCode_t add_groups_(Assembly& a);
  vimo_ReturnCode_t add_group_(Assembly& a, const Plan::Entry& entry);
  vimo_ReturnCode_t add_scalable_set_(Assembly& a, uint64_t id, size_t kind, const algo::zu::Content& content);
  vimo_ReturnCode_t add_lossless_prestage_(Assembly& a, uint64_t id, const algo::zu::StreamEntry& group,
                                           const StreamSource& selection);
  vimo_ReturnCode_t add_parametric_step_(Assembly& a, uint64_t id, size_t kind, const algo::zu::Content& content,
                                         const algo::zu::StreamEntry& group, StreamSource selection);
  vimo_ReturnCode_t check_side_entries_(const Assembly& a);
  vimo_ReturnCode_t add_access_unit_(Assembly& a);
  vimo_ReturnCode_t set_input_packs_(const Assembly& a);

  vimo_ReturnCode_t complete_block_(uint64_t& progress);
  vimo_ReturnCode_t hand_over_(task::Stage& stage);

  task::Plan plan_;
  task::Runner runner_;
  Slots slots_;
  BlobQueue outputs_;
  data::Pack pack_;
  std::optional<std::string> profiling_dir_;
  // A profiled encode's tables: filled by the rate searches while blocks
  // run, handed to the profiler (which writes each as a CSV file into the
  // profiling folder) when the back-end goes.
  struct Monitor {
    ::vimo::zu::encoder::trace::Store store;
    std::unique_ptr<::vimo::profile::Profiler> profiler;
  };
  std::unique_ptr<Monitor> monitor_;
  vimo_zu_synchro_Metadata_t metadata_{};
  memory::Manager manager_;
  std::unique_ptr<::vimo::zu::user::BlockBuilder> user_block_builder_;
  uint64_t block_size_ = 0;
};

// The warning for an encoded unit of `bytes` over `range` whose bit rate is
// above the published maximum (bits per second); none at or below it.
std::optional<std::string> bit_rate_warning(uint64_t bytes, const time::Range& range, uint32_t maximum,
                                            uint64_t encode_id);

}  // namespace vimo::v3denc::v1::encode::zu
