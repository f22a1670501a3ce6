#pragma once
// The back-end of a VimoCodec encode: one plain bed, block by block, through
// the codec's unit encoder, which folds the bed into its carrier layout and
// hides the codec data in the carrier's 24-bit samples. The output is audio:
// one block of carrier channels (stream index = channel id) per input block,
// in order. The bed's downmix settings, fixed and timed, become the unit
// encoder's metadata, clamped to what the codec carries, with a warning for
// every setting it cannot carry.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "comp/api/instance.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "v3denc/core/pool/block_pool.h"
#include "v3denc/core/pool/range_pool.h"
#include "v3denc/encode/base.h"

namespace vimo::v3denc::v1::encode::vc {

class Wrapper : public Base {
 public:
  using Table = vimo_codec_encoder_v3_api_UnitEncoder_t;

  explicit Wrapper(std::weak_ptr<msg::Receiver::Connection> connection = {}) : Base(std::move(connection)) {}
  ~Wrapper() override;
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;

  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override;
  time::Range next_input_range(time::Range& out) override;
  uint64_t latency() override { return latency_; }
  uint64_t lookahead_latency() override { return latency_; }
  vimo_ReturnCode_t initialize(std::optional<uint64_t> latency) override;
  void describe(naft::Scope& parent) const override;
  vimo_ReturnCode_t take_input(const data::PackFiller& fill) override;
  vimo_ReturnCode_t deliver_output(data::OutputPack& out) override;

  // The metadata the next unit is encoded with.
  const vimo_codec_v3_Metadata_t& unit_metadata() const { return unit_metadata_; }
  uint32_t carrier_layout() const { return carrier_layout_; }

 private:
  struct Input {
    audio::BlockFloat samples;
  };
  // The carrier the unit encoder writes into: 24-bit samples in 32-bit
  // integers, one buffer per carrier channel, kept from block to block.
  struct CarrierFrames {
    vimo_Frames_void_t frames{};
    uint32_t allocated = 0;  // channels whose buffers exist
    std::vector<std::vector<int32_t>> buffers = std::vector<std::vector<int32_t>>(VIMO_CHANNEL_ID_COUNT);
  };
  class InputPool : public pool::RangePool<Input> {
   public:
    Node& front() { return in_use_.front(); }
  };
  struct Capture {
    Wrapper* self;
  };

  vimo_ReturnCode_t initialize_();
  // Sizes the carrier buffers for `layout` and zeroes them.
  void prepare_carrier_frames_(uint32_t layout);
  void release_instructions_();
  vimo_ReturnCode_t check_initial_metadata_();
  // One timed update of the bed: 0 to go on, 1 to fail the block.
  vimo_ReturnCode_t check_update_(const vimo_vpm_v1_Update_t& update);
  // The clamped form of a downmix gain, with its warnings.
  vimo_codec_v3_metadata_OptionalGain_t clamp_downmix_gain_(vimo_Gain_t gain) const;
  void warn_(const std::string& text) const;

  static bool run_(const Capture& capture);
  bool encode_block_();
  void push_output_();

  const vimo_vpm_v1_Config_t* config() const;
  const vimo_vpm_v1_BedVariant_t* variant() const;

  uint64_t bed_id_ = 0;
  uint64_t sample_rate_ = 0;
  uint64_t block_size_ = 0;
  uint32_t original_layout_ = 0;
  uint32_t carrier_layout_ = 0;
  uint64_t latency_ = 0;
  const Table* table_ = nullptr;
  ::vimo::api::Instance<Table> unit_encoder_;

  audio::BlockFloat input_block_;
  std::unique_ptr<data::UpdateBlock> input_updates_;
  audio::BlockFloat output_block_;
  std::vector<uint64_t> carrier_streams_;
  audio::BlockPool outputs_;
  std::mutex mutex_;
  std::condition_variable output_ready_;
  InputPool inputs_;
  // One update record per queued input block, oldest first; spent records
  // wait in `spare_updates_` for the next block.
  std::deque<std::unique_ptr<data::UpdateBlock>> pending_updates_;
  std::vector<std::unique_ptr<data::UpdateBlock>> spare_updates_;
  std::atomic<bool> busy_{false};
  data::Pack pack_;
  std::vector<uint64_t> streams_;  // the bed's sources' streams in channel order

  CarrierFrames carrier_frames_;
  vimo_codec_v3_Metadata_t unit_metadata_{};
  // Holds the additional instructions of `unit_metadata_`.
  memory::Manager metadata_manager_ = memory::Manager::heap();
  bool top_to_corners_only_ = true;
};

}  // namespace vimo::v3denc::v1::encode::vc
