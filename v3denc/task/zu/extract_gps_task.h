#pragma once
// Turns the metadata updates of one block into a stream configuration that
// holds that block's object gains, positions and spreads and the other
// dynamic values of the codec metadata. All stage copies share one codec
// metadata builder, so the metadata history runs across blocks.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/vpm/config.h"
#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_manager.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_zu.h"
#include "v3denc/task/vpm/update_context.h"

namespace vimo::v3denc::v1::task::zu {

// The builder's view of the task's index tables.
class MapTables final : public ::vimo::vpm::v1::model::StreamIndexTables {
 public:
  explicit MapTables(const spec::zu::ExtractGPS::Maps& maps) : maps_(maps) {}
  [[nodiscard]] std::optional<uint32_t> bed_id(uint32_t stream_bed) const override;
  std::optional<uint32_t> variant_id(uint32_t stream_bed, uint32_t variant_bit) const override;
  [[nodiscard]] std::optional<uint32_t> object_group_index(uint32_t object_group_id) const override;
  std::optional<uint32_t> object_index(uint32_t stream_object_group, uint32_t object_id) const override;
  [[nodiscard]] std::optional<uint32_t> program_index(uint32_t program_id) const override;

 private:
  const spec::zu::ExtractGPS::Maps& maps_;
};

// Memory for the per-subblock lists that the builder writes into a block's
// configuration: requests go to the manager of the configuration being
// filled, so the lists go with that configuration's arrays. Outside a block
// (and for the handle's own bookkeeping) a heap of its own serves. Nothing is
// freed one by one.
class ListMemory final : public memory::manager::impl::Interface {
 public:
  ListMemory() noexcept;
  ListMemory(const ListMemory&) = delete;
  ListMemory& operator=(const ListMemory&) = delete;

  void* allocate_aligned(uint32_t size, uint32_t alignment) noexcept override;
  void deallocate(void*) noexcept override {}
  uint32_t used() noexcept override { return 0; }
  uint32_t available() noexcept override;

  // A handle that borrows this object: it must not outlive it.
  memory::Manager handle() noexcept { return memory::Manager::borrow(&record_); }
  void set_target(const memory::Manager* target) noexcept { target_ = target; }

 private:
  memory::Manager own_ = memory::Manager::heap();
  const memory::Manager* target_ = nullptr;
  vimo_memory_Manager_ record_{};
};

class ExtractGPS {
 public:
  static constexpr size_t kIndex = 34;
  using Config = SpecAlternative<kIndex>;
  using Maps = Config::Maps;

  struct MyState {
    ListMemory lists;  // before the builder, which borrows it
    std::optional<::vimo::vpm::v1::model::CodecMetadataBuilder> builder;
  };
  using State = MyState;
  std::shared_ptr<State> state;

  // Builds the configuration template and the index tables of one
  // programme. The stream map's values are source stream indices; a channel
  // or object is given the key whose value is its source's stream index.
  // 1 for a missing or unsupported element, 5 for a switch group.
  static vimo_ReturnCode_t make_config(::vimo::zu::schema::ManagedConfig& config, Maps& maps, uint32_t block_size,
                                       uint32_t sample_rate, const vimo_vpm_v1_Config_t& metadata, uint32_t program_id,
                                       const std::vector<std::pair<uint32_t, uint32_t>>& bed_variants,
                                       const std::vector<uint32_t>& object_group_ids,
                                       const std::map<uint64_t, std::optional<uint64_t>>& stream_map);

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const ::vimo::zu::schema::ManagedConfig& block_config() const { return output_; }

  // Why the last configure or block failed: the code and text of the codec
  // metadata builder (a failed job itself only reports 152).
  struct Failure {
    vimo_ReturnCode_t code = VIMO_RC_OK;
    std::string text;
  };
  const Failure& last_failure() const { return failure_; }

 private:
  struct Capture {
    ExtractGPS* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  bool run_block_();

  ::vimo::zu::schema::ManagedConfig output_;
  ::vimo::zu::schema::ManagedConfig config_;
  Maps maps_;
  const time::Range* range_ = nullptr;
  const vimo_vpm_v1_Config_t* metadata_ = nullptr;
  v1::vpm::UpdateContext* updates_ = nullptr;
  v1::vpm::UpdateBlock extracted_;
  std::vector<vimo_vpm_v1_Update_t> flat_;  // the extracted records side by side
  memory::Manager heap_ = memory::Manager::heap();
  Failure failure_;
};

}  // namespace vimo::v3denc::v1::task::zu
