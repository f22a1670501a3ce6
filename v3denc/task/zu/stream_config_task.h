#pragma once
// The stream configuration of every block: the encode's configuration with
// the block's dynamic metadata (object gains, positions and spreads per
// metadata subblock, channel and downmix gains, loudness), the user
// extensions once a second, the truncation of a last block, the ABR block
// kind and the stream-switch value. It works in its append step, on the
// scheduling thread; every stage's copy shares the metadata model, the ABR
// countdown and the switch sequence, which advance block by block.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comp/base/time/block_schedule.h"
#include "comp/base/time/range.h"
#include "comp/codec/api/codec_types.h"
#include "comp/zu/encoder/model/pre_processing.h"
#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/stream_switch_sequence.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_zu.h"
#include "v3denc/task/zu/extract_gps_task.h"

namespace vimo::naft {
class Scope;
}

namespace vimo::v3denc::v1::task::zu {

// Whole minutes from 1 January 2023 00:00 local standard time to `now`,
// truncated toward zero; 0 for a time before then.
uint64_t minutes_since_2023(std::chrono::system_clock::time_point now);
// Whether user extension `kind` (0 to 3) goes into block `block_index`: each
// kind once a second, kind k in block k of the second (sharing blocks when a
// second has fewer than four).
[[nodiscard]] bool extension_due(uint64_t kind, int64_t block_index, uint64_t blocks_per_second);
// The first four hexadecimal digits of a build identifier as a number; 0 when
// it has fewer.
uint16_t git_hash_prefix(const char* build_id);

// What the VimoCodec unit metadata of a block changes in the block's
// configuration: the secondary downmix gains of a two-variant channel bed,
// the programme's native-content flag and the VimoMatic settings. The steps
// run in that order and stop at the first that does not apply (false);
// what earlier steps wrote stays.
bool apply_codec_metadata(const vimo_codec_v3_MetadataUnitBlock_t& block, ::vimo::zu::schema::ManagedConfig& config);

// The class of the "zu.Config" task type; known as zu::Config (below), a
// class cannot hold its own name as the member type the framework asks for.
class StreamConfig {
 public:
  static constexpr size_t kIndex = 32;
  using Config = SpecAlternative<kIndex>;
  using Config_ = Config;

  struct MyState {
    ListMemory lists;  // before the builder, which borrows it
    std::optional<::vimo::vpm::v1::model::CodecMetadataBuilder> builder;
    struct Abr {
      uint32_t period = 0;
      uint32_t countdown = 0;
      bool set = false;
    } abr;
    ::vimo::zu::StreamSwitchSequence sequence;
  };
  using State = MyState;
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config_& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  // Node "GPS.Clamp": the three bed-variant lists by name, then one
  // "Program" node per programme with its reference lists.
  static void describe_gps_clamp(const ::vimo::vpm::v1::model::FloorLists& clamps, naft::Scope& scope);

  const ::vimo::zu::schema::ManagedConfig& block_config() const { return output_; }
  uint32_t metadata_subblocks() const { return subblocks_; }
  // Why the metadata model refused the last configure or block.
  const std::string& failure() const { return failure_; }

 private:
  vimo_ReturnCode_t add_extensions_();
  // The width of the names' text sizes and the names each element keeps.
  void set_names_(const vimo_vpm_v1_ZuV1InternalParameters_t* internal);

  const time::Range* block_range_ = nullptr;
  const time::Range* valid_range_ = nullptr;
  const v1::vpm::UpdateBlock* updates_ = nullptr;
  // The VimoCodec unit metadata of the block, when the encode carries a
  // VimoCodec-compatible stream.
  const vimo_codec_v3_MetadataUnitBlock_t* codec_metadata_ = nullptr;
  const vimo_vpm_v1_Config_t* metadata_ = nullptr;
  spec::zu::ElementMaps maps_;
  ::vimo::zu::schema::ManagedConfig base_;
  ::vimo::zu::schema::ManagedConfig output_;
  uint32_t subblocks_ = 1;
  bool first_block_ = true;

  // The user extensions, by kind (0 to 3), and the block grid they follow.
  std::array<std::optional<vimo_zu_user_Extension_t>, 4> extensions_{};
  ::vimo::vpm::v1::model::BlockSchedule grid_;
  uint64_t blocks_per_second_ = 1;
  std::vector<vimo_vpm_v1_Update_t> flat_;
  std::string failure_;
};
using Config = StreamConfig;

}  // namespace vimo::v3denc::v1::task::zu
