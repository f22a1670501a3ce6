#pragma once
// Fills the dynamic parts of the codec's stream configuration from production
// metadata: once from the configuration (programme reference gains, downmix
// movements), then per block from the dynamic state: object gains,
// positions and spreads per metadata subblock with their interpolation
// flags, channel and downmix gains, LFE gains and programme loudness, with
// the gain floors the encode asks for.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comp/base/time/block_schedule.h"
#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/model/loudness_schedule.h"
#include "comp/vpm/model/object_summary.h"
#include "comp/vpm/model/state.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::vpm::v1::model {

// An encode's map between document ids and stream indices; each lookup is
// empty when there is no entry.
class StreamIndexTables {
 public:
  virtual ~StreamIndexTables() = default;
  virtual std::optional<uint32_t> bed_id(uint32_t stream_bed) const = 0;
  virtual std::optional<uint32_t> variant_id(uint32_t stream_bed, uint32_t variant_bit) const = 0;
  virtual std::optional<uint32_t> object_group_index(uint32_t object_group_id) const = 0;
  virtual std::optional<uint32_t> object_index(uint32_t stream_object_group, uint32_t object_id) const = 0;
  virtual std::optional<uint32_t> program_index(uint32_t program_id) const = 0;
};

// A bed of the stream configuration and one of its variants (the variant's
// bit in the channels' variant masks).
struct BedVariant {
  uint32_t bed = 0;
  uint32_t variant = 0;

  friend bool operator==(const BedVariant&, const BedVariant&) = default;
};

// Gain floors an encode asks for, by the groups that code a bed or object
// group parametrically or at scalable rates: their decoders rebuild the
// signal from downmixes and gains, which a gain near silence would ruin.
struct FloorLists {
  // The reference gains of one stream programme.
  struct Program {
    std::vector<uint32_t> bed_ref_gains;           // stream beds: floored at -21 dB
    std::vector<uint32_t> object_group_ref_gains;  // stream object groups: capped at +21 dB
  };
  // Scalable-rate beds: the layer downmix gains of the variant's layout get
  // a minimum of -18 dB.
  std::vector<BedVariant> sasc_beds_dmx_gains;
  // Parametrically coded beds: both layer downmix gains of every channel
  // that the variant's mix into its downmix target names get a minimum of
  // -12 dB.
  std::vector<BedVariant> pcc_beds_dmx_gains;
  // The channels of the variant never fall below -6 dB.
  std::vector<BedVariant> channel_gains;
  std::vector<Program> programs;        // per stream programme
  std::vector<uint32_t> object_groups;  // stream object groups: subblock gains at -12 dB

  bool empty() const {
    return sasc_beds_dmx_gains.empty() && pcc_beds_dmx_gains.empty() && channel_gains.empty() && programs.empty() &&
           object_groups.empty();
  }
};

// A layout's base (Mono, Center or Left+Right), lower and upper layers.
struct LayoutClasses {
  uint32_t base;
  uint32_t lower;
  uint32_t upper;
};
LayoutClasses classify_layout(uint32_t layout);

// The updates of one block, times relative to its start.
struct UpdatesView {
  const vimo_vpm_v1_Update_t* first = nullptr;
  const vimo_vpm_v1_Update_t* last = nullptr;
  bool engaged = false;
};

// Every operation answers VIMO_RC_OK or the code of its first failure and
// then leaves the stream configuration partly written; failure() says why,
// naming the element concerned. Codes: 4 an index outside the stream's
// tables, 27 an id or reference the stream or document lacks, 32 a value
// the stream cannot carry (a bed gain other than 0 dB, a top downmix
// movement or gain count that does not fit, loudness enumerations), 33 a
// dynamic state without a value it needs, 7 updates out of order, 8 no
// memory, 24 a bed layout without a downmix mix; the block grid's own code
// for a block size it cannot use.
// Writes the downmix gains of a channel update into the stream's channel
// record (of `bed`); the reason, to follow the channel's name, when the
// update does not fit the movements the stream declares.
std::optional<std::string> apply_channel_downmix(const vimo_zu_schema_BedConfigChannels_t& bed,
                                                 vimo_zu_schema_Channel_t& target, vimo_channel_Id_t id,
                                                 const vimo_vpm_v1_ChannelDownmixUpdate_t& downmix);

// Declares the top downmix movements a document channel names in the
// stream's channel record (the record becomes present only with one to
// carry); the refused movement when the stream cannot carry it.
std::optional<uint32_t> declare_top_downmix(vimo_zu_schema_Channel_t& target, const vimo_vpm_v1_Channel_t& channel);

class CodecMetadataBuilder {
 public:
  // `lists` supplies the per-subblock lists of the stream's objects and must
  // live as long as the stream configuration. Unless the loudness state is
  // kept, the header's block size and block-size id set the block grid the
  // loudness is scheduled on; a size the grid cannot use fails.
  [[nodiscard]] vimo_ReturnCode_t build_block_metadata(const vimo_zu_schema_Config_t& stream,
                                                       const vimo_vpm_v1_Config_t& config,
                                                       const StreamIndexTables& tables, bool keep_loudness,
                                                       FloorLists floors, vimo::memory::Manager lists);
  // Programme reference gains with their floors and caps, and the top
  // downmix movements the document declares (a channel's downmix record
  // becomes present only when it declares one).
  [[nodiscard]] vimo_ReturnCode_t map_bed_updates(const vimo_vpm_v1_Config_t& config, vimo_zu_schema_Config_t& stream,
                                                  const StreamIndexTables& tables);
  // Merges the block's updates subblock by subblock, writes each subblock's
  // object values and then the block-level values.
  [[nodiscard]] vimo_ReturnCode_t apply_block(vimo_zu_schema_Config_t& stream, UpdatesView updates, BlockRange range,
                                              uint32_t requested_subblocks, const StreamIndexTables& tables);
  // Block-level values: channel and downmix gains with their floors, object
  // LFE gains and loudness. The stream has no bed gain, so a bed the stream
  // carries must keep a gain of exactly 0 dB.
  [[nodiscard]] vimo_ReturnCode_t finish_block(vimo_zu_schema_Config_t& stream, BlockRange range,
                                               bool starts_new_track);

  // Why the last operation failed; empty after a success.
  const std::string& failure() const { return failure_; }

  void set_loudness_enabled(bool enabled) { loudness_enabled_ = enabled; }
  const State& state() const { return state_; }

 private:
  struct ChannelEntry {
    int32_t channel_id;
    uint32_t variant_id;
    uint32_t bed_id;
    uint32_t stream_bed;
    uint32_t stream_channel;
  };
  struct ObjectEntry {
    uint32_t stream_object;
    uint32_t stream_group;
    uint32_t object_id;
  };
  struct Due {
    int64_t time = 0;
    bool scheduled = false;
  };
  using ProgramSchedule = std::array<std::array<Due, VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT>, 4>;
  // Minimum layer downmix gains of one bed variant; a muted gain is no
  // minimum.
  struct MinimumDownmix {
    uint32_t stream_bed = 0;
    uint32_t variant_bit = 0;
    std::array<vimo_IntegralGain_t, VIMO_CHANNEL_ID_COUNT> primary{};
    std::array<vimo_IntegralGain_t, VIMO_CHANNEL_ID_COUNT> secondary{};
    uint32_t primary_mask = 0;
    uint32_t secondary_mask = 0;
  };
  struct ListCapacity {
    const void* data = nullptr;
    uint64_t capacity = 0;
  };

  const ChannelEntry* find_channel_(uint32_t bed_id, uint32_t variant_id, int32_t channel_id) const;
  // The record of a stream bed variant, created without minimum on first use.
  MinimumDownmix& minimum_downmix_of_(uint32_t stream_bed, uint32_t variant_bit);
  vimo_ReturnCode_t floor_layer_downmix_(const vimo_zu_schema_Config_t& stream, const BedVariant& pair);
  vimo_ReturnCode_t floor_mixed_variant_(const vimo_zu_schema_Config_t& stream, const BedVariant& pair);
  vimo_ReturnCode_t fail_(vimo_ReturnCode_t code, std::string why);
  const ObjectEntry* find_object_(uint32_t object_id) const;
  template <typename T>
  bool size_list_(vimo::Vector<T>& list, ListCapacity& capacity, uint32_t count);
  vimo_ReturnCode_t emit_subblock_(vimo_zu_schema_Config_t& stream, uint32_t q);
  vimo_ReturnCode_t write_channel_(vimo_zu_schema_Config_t& stream, const ChannelEntry& entry,
                                   const vimo_vpm_v1_ChannelUpdate_t& channel);
  vimo_ReturnCode_t write_loudness_(vimo_zu_schema_Program_t& program, const vimo_vpm_v1_ProgramUpdate_t& state,
                                    ProgramSchedule& schedule, BlockRange range);
  void write_integrated_loudness_(vimo_zu_schema_Config_t& stream);

  vimo::memory::Manager state_memory_;
  vimo::memory::Manager lists_;
  State state_;
  std::vector<ChannelEntry> channels_;
  std::vector<std::pair<uint32_t, uint32_t>> stream_beds_;  // (bed id, stream bed) of the beds the stream carries
  std::vector<ObjectEntry> objects_;
  // The previous block's last subblock values of every object.
  std::vector<ObjectSummary> history_;
  std::vector<std::array<ListCapacity, 3>> capacities_;
  FloorLists floors_;
  std::vector<MinimumDownmix> minimum_downmix_;
  LoudnessIntervals intervals_{};
  BlockSchedule grid_;  // the encode's blocks, set with the intervals
  std::vector<ProgramSchedule> schedules_;
  std::vector<std::optional<uint32_t>> program_indices_;  // per state programme
  SpreadingSequence spreading_;
  bool loudness_enabled_ = true;
  bool first_block_after_reset_ = true;
  std::string failure_;
};

}  // namespace vimo::vpm::v1::model

namespace vimo::vpm::v1 {

// Bits needed for the size of the longest name text set of any programme,
// bed, switch group or object group, scaled by b / a.
uint32_t max_name_text_sizes(const vimo_vpm_v1_Config_t& config, uint32_t a, uint32_t b);

}  // namespace vimo::vpm::v1
