#pragma once
// The VimoCodec v3 unit encoder: one block of the original mix becomes one
// block of the carrier layout. Per carrier channel it tries every LSB count
// of its bit line as a candidate on a pool of worker threads, keeps the best
// scored one, fills the unit's metadata block and (with `encode`) composes
// the finished carrier samples.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/codec/composer.h"
#include "comp/codec/delta_clustering.h"
#include "comp/codec/downmix_gain_solver.h"
#include "comp/codec/encode_group.h"
#include "comp/codec/sample_kernels.h"
#include "comp/codec/side_information.h"
#include "core/std/memory_manager.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::codec::v3::unit::encoder {

// The C API's parameter record and the encoder's own seed fields.
struct Parameters {
  vimo_codec_encoder_v3_unit_encoder_Parameters_t statics{};
  uint32_t seed = 0;
  bool use_seed = false;
};

// Start size of the codebook search for an LSB count.
int32_t codebook_start_size(int32_t lsb_count);
// The order in which the counts of a bit line are tried when `predicted`
// was chosen in the previous unit (nearest first, the heap's order).
std::vector<int32_t> candidate_order(int32_t min, int32_t max, int32_t predicted);

// Hands candidates from the dispatcher to the workers, in posting order,
// through a ring of `capacity` slots (one per worker, so that a worker that
// finishes finds its next candidate waiting instead of waking the
// dispatcher). Workers wait on one condition, the dispatcher on another, and
// each hand-over wakes a single thread.
class JobMailbox {
 public:
  explicit JobMailbox(uint64_t capacity = 2) : ring_(capacity < 1 ? 1 : capacity) {}
  // Waits for a free slot; false once the mailbox is closing.
  bool post(std::shared_ptr<encode::Group> group);
  // The next candidate; null once the mailbox is closing and drained.
  std::shared_ptr<encode::Group> take();
  // Returns once every posted candidate has been taken; later takes return
  // null.
  void close();

 private:
  std::vector<std::shared_ptr<encode::Group>> ring_;
  uint64_t head_ = 0;
  uint64_t count_ = 0;
  int open_ = 1;  // 0 closed, 1 open, 2 closing
  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable room_;
};

class Encoder;

// A worker's job in the LSB-count search: takes the next candidate from the
// mailbox and evaluates it for the encoder; false once the mailbox is done.
struct SearchJob {
  JobMailbox* mailbox = nullptr;
  Encoder* encoder = nullptr;
  bool run();
};

class Encoder {
 public:
  class Worker {
   public:
    explicit Worker(uint64_t threads) : count_(threads) {}
    ~Worker();
    uint64_t thread_count() const { return count_; }
    // Starts the threads (created on first use) on `job`, which each thread
    // calls until it returns false. False when a thread cannot be made; the
    // threads that exist still run the job.
    bool start(std::function<bool()> job);
    // Waits until every thread is idle again.
    void cancel();

   private:
    void loop();

    uint64_t count_;
    int state_ = 0;  // 0 idle, 1 starting, 2 running, 3 finishing
    std::function<bool()> job_;
    std::vector<std::thread> threads_;
    uint64_t running_ = 0;
    uint64_t finished_ = 0;
    std::mutex mutex_;
    std::condition_variable state_changed_;
    std::condition_variable progress_;
    bool stop_ = false;
  };

  explicit Encoder(const Parameters& parameters);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  bool ok() const { return ok_; }
  vimo_ReturnCode_t set_metadata(const vimo_codec_v3_Metadata_t& metadata);
  vimo_ReturnCode_t encode_with_manager(vimo_codec_v3_MetadataUnitBlock_t* block, vimo_Frames_void_t* carrier,
                                        const vimo_Frames_const_int32_t* mix, vimo_memory_Manager_* manager,
                                        bool right_aligned);
  vimo_ReturnCode_t encode(vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix);

  uint32_t carrier_layout() const { return carrier_layout_; }
  int64_t unit_end() const { return unit_end_; }
  uint32_t base_seed() const { return dither_cache_.base_seed(); }
  const std::map<int32_t, int32_t>& chosen_lsb_counts() const { return chosen_lsb_counts_; }
  const std::map<int32_t, uint8_t>& gain_codes() const { return gain_codes_; }
  const std::map<int32_t, std::shared_ptr<encode::Group>>& best_groups() const { return best_groups_; }
  const Parameters& parameters() const { return parameters_; }
  // Candidates evaluated so far and those of them the search filter cut
  // short (the workload of the LSB-count search).
  uint64_t candidates_run() const { return candidates_run_.load(); }
  uint64_t candidates_skipped() const { return candidates_skipped_.load(); }

 private:
  vimo_ReturnCode_t initialize_();
  vimo_ReturnCode_t check_frames(const vimo_Frames_const_int32_t& mix, const vimo_Frames_void_t& carrier) const;
  bool downmix(const vimo_Frames_const_int32_t& mix);
  bool limit_downmix(const vimo_Frames_const_int32_t& mix);
  bool select_loudness();
  bool process_groups();
  // body(0) .. body(count - 1) on the worker pool and the calling thread.
  void for_each_on_pool(uint64_t count, const std::function<void(uint64_t)>& body);
  bool run_job(const std::shared_ptr<encode::Group>& group);
  friend struct SearchJob;
  bool prepare_metadata_unit_block(vimo_codec_v3_MetadataUnitBlock_t* block, vimo_memory_Manager_* manager);
  bool write_carrier(vimo_Frames_void_t* carrier, bool right_aligned);
  void advance_side_information();
  bool due(const ScheduledItem& item) const;
  encode::InstructionItems due_items() const;

  Parameters parameters_;
  bool ok_ = false;
  uint32_t carrier_layout_ = 0;
  vimo_codec_v3_Metadata_t metadata_{};
  std::vector<vimo_codec_v3_metadata_CarrierDazaInstruction_t> metadata_instructions_;
  std::mt19937 random_;
  SideInformation side_;
  vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t bit_line_{};
  int64_t unit_start_ = 0;
  int64_t unit_end_ = 0;
  std::map<int32_t, uint8_t> gain_codes_;
  std::optional<float> limiter_gains_db_[VIMO_CHANNEL_ID_COUNT];
  std::optional<DownmixGainSolver> limiter_[9];
  bool limiter_built_ = false;
  std::vector<float> limiter_frames_[VIMO_CHANNEL_ID_COUNT];
  DitherCache dither_cache_;
  std::unique_ptr<encode::ClusterDeltas> clusterer_;
  std::unique_ptr<encode::ClusterDeltas> pair_clusterer_;  // paired deltas under scalar quantisation
  std::shared_ptr<encode::Filter> filter_;
  std::vector<int32_t> mix_[VIMO_CHANNEL_ID_COUNT];
  uint32_t mix_layout_ = 0;
  std::optional<std::pair<int32_t, uint32_t>> unit_loudness_;
  int32_t reserved_bits_ = 0;
  std::unique_ptr<Worker> worker_;
  std::mutex best_mutex_;
  std::map<int32_t, std::shared_ptr<encode::Group>> best_groups_;
  std::map<int32_t, int32_t> chosen_lsb_counts_;
  std::mutex codebook_mutex_;
  std::map<std::pair<uint32_t, int32_t>, std::pair<int32_t, int32_t>> codebook_sizes_;
  std::atomic<int32_t> failed_{0};
  std::atomic<uint64_t> candidates_run_{0};
  std::atomic<uint64_t> candidates_skipped_{0};
  std::unique_ptr<Composer> composer_;
  std::vector<int32_t> carrier_scratch_[9];
};

}  // namespace vimo::codec::v3::unit::encoder
