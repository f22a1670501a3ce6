#pragma once
// The back-end of a Zu encode that runs the whole Zu encoder block after
// block instead of a task plan. Each input block goes, with the metadata
// updates that fall into it, to the encoder's encode operation in one job
// at a time; the framed blobs the encoder reports come out in block order,
// the n-th carrying the n-th block's range whatever the encoder's own
// delay. Updates written after initialisation travel with their block's
// input into the update blocker, so the encoder sees them too.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "comp/api/instance.h"
#include "comp/vpm/blocker/blocker.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "v3denc/core/pool/blob_pool.h"
#include "v3denc/core/pool/range_pool.h"
#include "v3denc/encode/base.h"
#include "v3denc/encode/zu/encoder_api.h"

namespace vimo::v3denc::v1::encode::zu {

class Wrapper : public Base {
 public:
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

  void* encoder_instance() const { return encoder_.instance(); }

 private:
  // A block taken but not yet encoded, with the updates written for it
  // (times relative to the block's start).
  struct Input {
    audio::BlockFloat samples;
    data::UpdateBlock updates;
  };
  class InputPool : public pool::RangePool<Input> {
   public:
    Node& front() { return in_use_.front(); }
  };
  class OutputPool : public data::BlobPool {
   public:
    Node& front() { return in_use_.front(); }
  };
  struct Capture {
    Wrapper* self;
  };

  static bool run_(const Capture& capture);
  bool encode_block_();
  // Tells the message callback why a block could not be encoded; false.
  bool block_failed_(vimo_ReturnCode_t code, const char* step) const;
  static void on_prepare_(vimo_binary_Buffer_t* buffer, void* user);
  static void on_ready_(vimo_binary_Buffer_t* buffer, void* user);

  uint64_t block_size_ = 0;
  uint64_t latency_ = 0;
  uint64_t sample_rate_ = 0;
  // The block record's update arrays, given back block by block.
  memory::manager::pool::Pool block_pool_;
  memory::Manager block_manager_;
  std::unique_ptr<::vimo::vpm::v1::blocker::Blocker> blocker_;
  // The document's updates not yet handed to the blocker.
  uint64_t next_document_update_ = 0;
  // The block's updates in time order before they go to the blocker.
  std::vector<vimo_vpm_v1_Update_t> batch_;
  const vimo_zu_encoder_v1_api_Encoder_t* table_ = nullptr;
  ::vimo::api::Instance<vimo_zu_encoder_v1_api_Encoder_t> encoder_;
  InputPool inputs_;
  // The block the running job encodes (the front of `inputs_`), and
  // whether it is still to be released.
  InputPool::Node* encoding_ = nullptr;
  std::atomic<bool> busy_{false};
  data::Pack pack_;
  std::vector<uint64_t> streams_;
  vimo_vpm_v1_Block_t block_record_{};
  v1::zu::Blob blob_;
  OutputPool outputs_;
  std::mutex mutex_;
  std::condition_variable output_ready_;
};

}  // namespace vimo::v3denc::v1::encode::zu
