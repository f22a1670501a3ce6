#pragma once
// The 3D encoder: the caller initialises it once with a metadata block and
// the input format, writes consecutive sample ranges with their timed
// metadata updates, reads encoded blobs and rendered audio back and flushes
// it once at the end. Between the calls the encoder's worker threads prepare
// the input and run one encode back-end per encode of the metadata.
//
// Data crosses threads only through the exchange: written input and updates
// go in under its lock, the workers take them out and put finished output
// back, and a read moves the output due to the caller's side.
//
// Every failure of initialise, latency, write and read made through the
// published table is kept as the status and answered at once by later calls
// until the next initialise.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/vpm/managed_block.h"
#include "comp/vpm/update.h"
#include "comp/vpm/validation/validator.h"
#include "comp/zu/synchro/metadata.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "v3denc/core/async/scheduler.h"
#include "v3denc/core/async/thread_pool.h"
#include "v3denc/core/async/worker_choice.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/data/pack.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/core/pool/blob_pool.h"
#include "v3denc/core/pool/block_pool.h"
#include "v3denc/core/pool/update_pool.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/base.h"
#include "v3denc/encoder/encoder_api.h"
#include "v3denc/encoder/stream_registry.h"
#include "v3denc/prep/time_domain.h"
#include "v3denc/runner/block_grid.h"

namespace vimo::profile {
class SharedBlocks;
}

namespace vimo::v3denc::v1 {

namespace encoder {

// 3 for null; 163 when a timeout is given that is not above 0 (NaN
// included); else 0.
vimo_ReturnCode_t validate_static_parameters(const vimo_v3denc_v1_parameter_Static_t* parameters);

class Encoder : public async::Scheduler, public msg::Sender {
 public:
  // Writes the range's samples of one input stream in the given type to the
  // destination (room for the range's length); false on failure.
  using Fill = std::function<bool(uint64_t stream, const time::Range& range, vimo_audio_sample_Type_t type,
                                  uint32_t bit_depth, void* destination)>;
  // One output of an encode: a blob or an audio block (the other null).
  using Output = std::function<bool(const time::Range& range, uint64_t encode_id, const zu::Blob* blob,
                                    const audio::BlockFloat* block)>;
  using BackendFactory = std::function<std::shared_ptr<encode::Base>(
      const encode::Plan& plan, std::weak_ptr<msg::Receiver::Connection> connection,
      const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler)>;
  // Test seam: sees the plans right after they were built.
  using PlanHook = std::function<void(std::vector<encode::Plan>& plans)>;
  struct Updates {
    const vimo_vpm_v1_Update_t* data = nullptr;
    uint64_t count = 0;
  };

  explicit Encoder(const vimo_v3denc_v1_parameter_Static_t& parameters);
  ~Encoder() override;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Worker side: hands written input to the input preparation, prepared
  // input to the back-ends, and their finished output to the exchange.
  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override;

  // Stops the workers and drops everything an initialise builds.
  void reset();
  vimo_ReturnCode_t initialize(const vimo_v3denc_v1_parameter_Initialize_t& parameters,
                               std::optional<encode::test::Settings> test = std::nullopt);
  vimo_ReturnCode_t latency(uint32_t& out) const;
  // The stream description of a Zu encode; valid until the next request for
  // the same id, the next initialise or destruction.
  vimo_ReturnCode_t metadata(const vimo_zu_synchro_Metadata_t*& out, uint32_t encode_id);
  vimo_ReturnCode_t write(const time::Range& range, const Fill& fill, std::optional<Updates> updates,
                          int32_t absolute_times, std::optional<int64_t> content_end = std::nullopt);
  vimo_ReturnCode_t flush();
  vimo_ReturnCode_t read(const Output& output);

  // Silence of the range in the given type; false for an unknown type.
  static bool fill_silence_(uint64_t stream, const time::Range& range, vimo_audio_sample_Type_t type,
                            uint32_t bit_depth, void* destination);

  // Written only by the published table (and by reset).
  vimo_ReturnCode_t status = VIMO_RC_NOT_INITIALIZED;

  // Test seam: the maker of back-ends (encode::create by default).
  void set_backend_factory(BackendFactory factory) { backend_factory_ = std::move(factory); }
  void set_plan_hook(PlanHook hook) { plan_hook_ = std::move(hook); }
  // Test seam: the test description an initialise without one uses.
  void set_test_description(std::optional<encode::test::Settings> test) { test_description_ = test; }
  // Test seam: the initialisations that follow draw the stream-switch data a
  // document leaves open from a generator seeded with `seed`, date their
  // Zu streams at `time` instead of now and name the build "00000000"
  // instead of this one's source revision, so that two encodes of the same
  // input write the same bytes in every build (frozen streams). An encode without it is
  // what a user gets: fresh data and the current time.
  void set_reproducible(uint32_t seed, std::chrono::system_clock::time_point time) { reproducible_ = {seed, time}; }
  const vimo_v3denc_v1_parameter_Static_t& parameters() const { return parameters_; }
  bool flushed() const { return flushed_; }
  int32_t fast_mode() const { return fast_mode_; }
  int64_t written_end() const { return written_end_; }
  // The pending updates of the last lenient metadata pass.
  const std::vector<vimo_vpm_v1_Update_t>& pending_updates() const { return pending_.list; }

 private:
  struct Exchange {
    audio::BlockPool input;
    data::UpdatePool updates;
    std::map<uint64_t, data::BlobPool> blobs;
    std::map<uint64_t, audio::BlockPool> audio;
    // The lock's line is touched by the caller's write and read and by
    // polls that find something to move, not by idle polls: those read the
    // count of the writer's queuings (input or updates) on a line of its own.
    alignas(64) std::mutex lock;
    alignas(64) std::atomic<uint64_t> queued{0};
    // Counts the workers' changes that a waiting reader looks for (new
    // output, a failure), so that it can watch for them without the lock
    // and sleep on the count (a futex word) until it moves.
    alignas(64) std::atomic<uint32_t> news{0};
    // Whether the reader sleeps on `news` or is about to: only then does a
    // change of it cost its maker a system call (announce_news_).
    std::atomic<uint32_t> reader_asleep{0};
    // When output was last queued (steady clock, ns since its epoch;
    // written under the lock): a reader that slept through its arrival
    // still learns how long it waited for it.
    std::atomic<int64_t> output_at{0};
    float timeout = 10.0F;
  };
  struct MetadataRecord {
    memory::Manager manager;
    vimo_zu_synchro_Metadata_t description{};
    // The back-end's description the copy was made of: a service asks for
    // the description with every unit, and the deep copy (the whole Zu
    // block) is made once per back-end, not once per unit.
    const vimo_zu_synchro_Metadata_t* source = nullptr;
  };
  struct Pending {
    memory::Manager manager;
    std::vector<vimo_vpm_v1_Update_t> list;
    time::Range window{};
  };

  void on_message_(const vimo_v3denc_v1_parameter_Message_t& message) const;
  // Whether the metadata dumps are asked for and reach a receiver.
  bool dumps_heard_() const;
  void send_block_dump_(const vimo_vpm_v1_Block_t& block);
  void send_updates_dump_(const time::Range& range, const Updates& updates);

  // Metadata checks.
  vimo_ReturnCode_t report_(vimo_ReturnCode_t code, const vimo_vpm_v1_diagnostic_Diagnostics_t& diagnostics,
                            const char* fallback) const;
  vimo_ReturnCode_t check_metadata_(const vimo_vpm_v1_Block_t& block);
  // Gives the validator an empty diagnostics record for the next check.
  void clear_update_diagnostics_();
  vimo_ReturnCode_t check_updates_(const vimo_vpm_v1_Update_t* updates, uint64_t count, bool whole_document);
  vimo_ReturnCode_t check_updates_real_time_(std::optional<Updates>& updates, const time::Range& range,
                                             int32_t absolute_times);

  vimo_ReturnCode_t initialize_(const vimo_v3denc_v1_parameter_Initialize_t& parameters,
                                const std::optional<encode::test::Settings>& test);
  vimo_ReturnCode_t compute_latency_(uint64_t& minimum, std::vector<encode::Plan>& plans, uint64_t largest_block);
  // `profiler`: the encoder's for the back-ends that run, none for the trial
  // ones of the latency computation.
  std::shared_ptr<encode::Base> make_backend_(const encode::Plan& plan,
                                              const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler) const;
  vimo_ReturnCode_t queue_input_(const time::Range& range, const std::optional<Updates>& updates,
                                 int32_t absolute_times);

  vimo_ReturnCode_t schedule_(async::JobQueue& queue, uint64_t& progress);
  // At a write starting at `position`: closes the timing window when the
  // writes passed its end and gives the workers the count chosen for the
  // next one.
  void pace_workers_(int64_t position);

  // Read side.
  // Waits under `lock` until the output due at `position` is ready; false
  // when the timeout passed first.
  bool wait_until_ready_(std::unique_lock<std::mutex>& lock, int64_t position);
  // The wait of a pool without workers: runs the jobs here until the output
  // at `position` is ready (the lock held on true).
  bool run_until_ready_(std::unique_lock<std::mutex>& lock, int64_t position, uint32_t seen,
                        std::chrono::steady_clock::time_point deadline);
  // Sleeps until the news count is no longer `seen`, or until `until`.
  void sleep_on_news_(uint32_t seen, std::chrono::steady_clock::time_point until);
  // After a change the reader looks for: moves the news count and wakes the
  // reader if it sleeps.
  void announce_news_();
  // Stores into every sample of the staging block once after each queuing,
  // so that its cache lines, which a worker read last, belong to this
  // thread again before the next write's fill.
  void own_staging_();
  // 156 (with an Error message) while resetting, else the workers' error.
  vimo_ReturnCode_t check_alive_() const;
  // Whether every queue holds the output due at `position`; a failing
  // encoder counts as ready, so that the delivery reports the failure.
  bool output_ready_(int64_t position);
  // Moves the due output of the exchange into the read side, one piece per
  // block of each encode's grid (under the exchange lock).
  vimo_ReturnCode_t deliver_(int64_t position);
  bool collect_blobs_(int64_t position, data::BlobPool& delivery, data::BlobPool& producer, uint64_t id);
  bool collect_blocks_(int64_t position, audio::BlockPool& delivery, audio::BlockPool& producer, uint64_t id);
  template <typename PoolT>
  bool collect_(int64_t position, PoolT& delivery, PoolT& producer, uint64_t id);
  bool due_stop_(uint64_t id, int64_t position, int64_t& out) const;
  // Worker side: the back-ends' finished output into the exchange.
  vimo_ReturnCode_t collect_output_(uint64_t& progress, bool& queued);
  // Under the exchange lock: one back-end's output into its queue.
  template <typename PoolT, typename PayloadT>
  vimo_ReturnCode_t queue_output_(PoolT& queue, PayloadT& payload);

  vimo_v3denc_v1_parameter_Static_t parameters_;
  std::map<uint64_t, time::BlockGrid> grids_;
  vimo_v3denc_v1_parameter_Initialize_t init_{};
  bool initialised_ = false;
  ::vimo::vpm::v1::ManagedBlock managed_block_;
  audio::BlockFloat staging_;
  bool staging_owned_ = false;
  // How long a read that waits usually waits for its output (a running
  // mean), so that it sleeps until shortly before then (see
  // wait_until_ready_).
  std::chrono::nanoseconds read_wait_{0};
  // How far the waits stray from that mean (a running mean).
  std::chrono::nanoseconds read_spread_{0};
  std::map<uint64_t, data::BlobPool> blob_outputs_;
  std::map<uint64_t, audio::BlockPool> audio_outputs_;
  int64_t written_end_ = 0;
  Exchange exchange_;
  // The poller's: the exchange's queuing count at its last look at the
  // input, and whether input for a whole block was left waiting then.
  uint64_t accepted_queued_ = 0;
  bool input_waiting_ = true;
  std::atomic<int64_t> output_due_{0};
  std::shared_ptr<msg::Receiver::Connection> connection_;
  std::unique_ptr<prep::TimeDomain> time_domain_;
  std::vector<std::shared_ptr<encode::Base>> backends_;
  data::OutputPack output_pack_;
  int32_t fast_mode_ = 0;
  std::unique_ptr<async::ThreadPool> pool_;
  // Whether a write polls the workers' schedulers itself (poll_here): when
  // the latency is at least twice the minimum. The input preparation, of
  // short blocks, then runs blocks ahead of the back-ends even where a
  // back-end still has one block in flight (at twice the minimum, with
  // 1024-sample blocks, it has one; the input preparation has seven).
  bool caller_polls_ = false;
  // Whether a read waiting for its output runs ready jobs meanwhile
  // (ThreadPool::help): when the latency is at least four times the
  // minimum. Below that, a block or less is in flight beside the one the
  // read waits for, so the next write is soon what every worker waits for,
  // and a read caught in a job when its output arrives would hold it up.
  bool caller_helps_ = false;
  // How many workers take part, chosen from the wall time of windows of
  // written input (none: one worker, a real-time encode, whose writes come
  // at the pace of the source, or a latency of four times the minimum or
  // more, where the read helps).
  std::optional<async::WorkerChoice> worker_choice_;
  int64_t window_samples_ = 0;
  // After a change of the count, the writes of this many samples (the
  // latency: the blocks in flight then) go untimed.
  int64_t settle_samples_ = 0;
  bool settling_ = false;
  std::optional<int64_t> window_end_;
  std::chrono::steady_clock::time_point window_start_{};
  std::atomic<bool> resetting_{false};
  bool flushed_ = false;
  Pending pending_;
  // Shared with the input preparation's and the back-ends' runners, which
  // record blocks on the workers.
  std::shared_ptr<::vimo::profile::SharedBlocks> profiler_;
  std::map<uint64_t, MetadataRecord> metadata_records_;
  StreamRegistry streams_;
  ::vimo::vpm::v1::validation::Validator validator_;
  BackendFactory backend_factory_;
  PlanHook plan_hook_;
  std::optional<encode::test::Settings> test_description_;
  std::optional<std::pair<uint32_t, std::chrono::system_clock::time_point>> reproducible_;
};

}  // namespace encoder
}  // namespace vimo::v3denc::v1
