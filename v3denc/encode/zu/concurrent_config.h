#pragma once
// The configuration of a Zu encode run as a task plan: turns the encodes of
// the production metadata into a Zu configuration and the plan's entries.
// This header holds the records the building steps exchange and the state
// they share; the steps are free functions over that state, one header per
// step beside this one (concurrent_configure.h runs them in order).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/content.h"
#include "comp/zu/config/rules.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/encode/plan.h"

namespace vimo::v3denc::v1::encode::zu {

struct ConcurrentConfig;

using Entry = Plan::Entry;
using EntryList = Plan::EntryList;
using StreamList = algo::zu::StreamList;
using WaveformCodingType = vimo::zu::WaveformCodingType;

// A bit-rate slot shared by coding groups: their coding type, quality
// offset (2 and -2 take part in no estimate) and estimated total (kbit/s).
struct BitRateSlot {
  WaveformCodingType type = WaveformCodingType::Transparent;
  int32_t quality_offset = 0;
  std::optional<uint64_t> estimated_total;
  bool parametric = false;  // some group of the slot codes parametrically
};

// Per slot, the summed weight of its groups and how many there are.
struct SlotWeights {
  std::vector<float> weight;
  std::vector<uint32_t> groups;
};

// What the encode's internal parameters ask of every coding group.
struct Overrides {
  bool flag = false;
  std::optional<float> setting;
};

// The request of a sample-rate scalable set: the bed's variant and its
// coding, and in parallel lists each referenced object group's.
struct SascGroupSpec {
  uint64_t bed_id = 0;
  uint64_t variant = 0;
  bool drop_lfe = false;
  WaveformCodingType bed_type = WaveformCodingType::Lossless;
  std::optional<uint64_t> bed_setting;
  uint64_t bed_rate_factor = 1;
  uint64_t bed_layer_class = 0;  // 0 full, 1 half, 2 quarter rate
  uint64_t bed_layer_setting = 0;
  std::vector<uint64_t> group_ids;
  std::vector<WaveformCodingType> group_types;
  std::vector<std::optional<uint64_t>> group_settings;
  std::vector<uint64_t> group_rate_factors;
  std::vector<uint64_t> group_layer_classes;
  std::vector<uint64_t> group_layer_settings;
  uint64_t rate_factor = 1;  // of the encode, at least 1
  std::vector<uint64_t> owned;
};

using SascGroupConfig = algo::zu::ParametricSet;

// One scalable layer while a set is built.
struct Layer {
  StreamList streams;
  WaveformCodingType type = WaveformCodingType::Lossless;
  uint64_t layer_class = 0;
  uint64_t setting = 0;
};

// What a new transparent or lossy group is made with.
struct GroupRequest {
  StreamList streams;
  StreamList second_streams;
  std::optional<uint64_t> input;
  std::optional<uint32_t> halving;
  uint64_t rate_divisor = 1;
  uint64_t slot = 0;
};

// What a new sample-rate scalable set entry copies.
struct SetDescription {
  uint64_t bed = 0;
  uint64_t variant = 0;
  std::vector<uint64_t> object_groups;
  uint64_t setting_a = 0;
  uint64_t setting_b = 0;
};

struct SourceEntryRequest {
  std::array<uint32_t, 4> settings{};
  std::vector<uint64_t> source_ids;  // references to the metadata's sources
  algo::zu::PairList pairs;
  uint64_t value_a = 0;
  uint64_t value_b = 0;
};

using Filler = std::function<vimo_ReturnCode_t(algo::zu::Content&, uint64_t id)>;

// The bit rate and quality of one encode group or binaural render.
struct GroupSetting {
  int32_t waveform_coding_type = 0;  // 0 lossless, 1 transparent, 2 lossy, 3 VimoCodec
  int32_t quality = 0;               // -2 ultra low .. 1 high, 2 custom
  uint32_t profile_level = 0;
  std::optional<uint64_t> bit_rate_kbps;
  bool force_low_profile = false;

  friend bool operator==(const GroupSetting&, const GroupSetting&) = default;
};

// How one stream is coded: the settings all streams of one group entry
// share.
struct StreamReference {
  uint64_t program = 0;
  std::optional<std::pair<uint64_t, uint8_t>> bed_variants;  // bed index, variant mask

  friend auto operator<=>(const StreamReference&, const StreamReference&) = default;
};

struct StreamSettings {
  uint64_t group = 0;
  int32_t coding_kind = 0;  // 0 lossless, 1 transparent, 2 lossy, 3 VimoCodec, 4 LFE
  std::vector<StreamReference> references;
  std::optional<uint64_t> vc_bed;
  bool passthrough = false;
  bool rendered = false;

  friend auto operator<=>(const StreamSettings&, const StreamSettings&) = default;
};

struct StreamRecord {
  uint64_t stream = 0;
  StreamSettings settings;
};

// Coding kinds of the entries a run of streams becomes.
inline constexpr int32_t kKindLossless = 0;
inline constexpr int32_t kKindTransparent = 1;
inline constexpr int32_t kKindLossy = 2;
inline constexpr int32_t kKindVimoCodec = 3;
inline constexpr int32_t kKindLfe = 4;

// The record of the scalable-rate matching of one bed variant (and of the
// object groups played with it).
struct SascRequest {
  uint64_t bed = 0;
  uint64_t variant = 0;
  uint64_t factor = 1;
  SascGroupSpec spec;
  std::optional<uint64_t> matched;  // entry id of the group that codes the bed
  std::optional<int32_t> bed_kind;
};

struct BedSlot {
  uint64_t bed = 0;
  uint64_t variant = 0;
};

// What the parametric set-up of every coding group shares: the beds and
// object groups asked for parametric coding (Zu indices) and the
// encode's switches.
struct ParametricVisit {
  std::set<uint64_t> beds;
  std::set<uint64_t> object_groups;
  bool channel_listed_only = false;
  bool object_listed_only = false;
  bool channel_for_all = false;
  bool object_for_all = false;
  std::optional<uint32_t> fixed_carrier;  // the configured carrier layout
  uint32_t object_carrier_layout = 0x3;   // layout of a new bed that carries objects
  const vimo_vpm_v1_ZuV1InternalParameters_t* internal = nullptr;
};

// What one body works on: the content of the entry being filled, the
// configuration it belongs to and the entry's id. Made on the stack for
// one call.
struct GroupContext {
  algo::zu::Content& content;
  ConcurrentConfig& config;
  uint64_t id = 0;
};

// A parametric object step's stream configuration.
struct StreamConfigRequest {
  StreamList inputs;
  StreamList outputs;
  uint64_t rate = 0;
  std::optional<bool> enable_a;
  std::optional<bool> enable_b;
  uint64_t setting = 0;
  std::pair<uint64_t, uint64_t> values{};
};

// A parametric channel step's configuration: the bed's streams, the
// element's further streams and the layouts of bed and carrier.
struct ChannelCodingRequest {
  StreamList bed_streams;
  StreamList element_streams;
  uint64_t setting_a = 0;
  uint64_t setting_b = 0;
  std::optional<bool> enable_a;
  std::optional<bool> enable_b;
  uint32_t bed_mask = 0;
  uint32_t carrier_mask = 0;
};

// A parametric object step's inputs with the channel id each is rendered
// as (parallel lists).
struct ObjectConfigRequest {
  StreamList inputs;
  StreamList outputs;
  uint64_t rate = 0;
  std::vector<vimo_channel_Id_t> channel_ids;
};

struct LosslessEntryRequest {
  StreamList streams;
  StreamList ids;
  std::optional<uint64_t> setting;
  uint64_t variant_value = 0;
  uint64_t rate_factor = 1;
};

using ListEntryRequest = algo::zu::IdValueLists;

// A coding entry that holds an element's streams, and for a scalable set
// the index of the group within it that does.
struct GroupMatch {
  uint64_t entry = 0;
  std::optional<uint64_t> sub_group;

  friend bool operator==(const GroupMatch&, const GroupMatch&) = default;
};

// The streams of the Zu configuration and which of them the scalable
// sets keep out of their base (list A) or first enhancement (list B).
struct SascMarks {
  std::set<uint64_t> streams;
  std::set<uint64_t> outside_base;
  std::set<uint64_t> outside_enhancement;
};

struct SettingsEntry {
  uint64_t stream = 0;
  std::optional<uint64_t> value;
  bool flag = false;

  friend auto operator<=>(const SettingsEntry&, const SettingsEntry&) = default;
};

// Ordered by id, type, entries, then value and flags.
struct SettingsRecord {
  uint64_t id = 0;
  uint32_t type = 0;
  std::vector<SettingsEntry> entries;
  std::optional<uint64_t> value;
  bool flag_a = false;
  bool flag_b = false;

  friend auto operator<=>(const SettingsRecord&, const SettingsRecord&) = default;
};

// The state of one configuration: what the steps read (the plan, the Zu
// configuration being built, the metadata, where messages go) and what they
// hand on to each other.
struct ConcurrentConfig {
  ConcurrentConfig() = default;
  explicit ConcurrentConfig(msg::Sender sender, vimo::zu::schema::ManagedConfig* zu = nullptr)
      : sender(std::move(sender)), zu(zu) {}
  ConcurrentConfig(Plan& plan, vimo::zu::schema::ManagedConfig& zu, const vimo_vpm_v1_Config_t* metadata,
                   msg::Sender sender)
      : sender(std::move(sender)), zu(&zu), plan(&plan), metadata(metadata) {}

  msg::Sender sender;
  vimo::zu::schema::ManagedConfig* zu = nullptr;
  Plan* plan = nullptr;
  const vimo_vpm_v1_Config_t* metadata = nullptr;

  // The ids of the entries made by the scalable-set builder, in order.
  std::vector<uint64_t> new_entry_ids;
  std::vector<BitRateSlot> slots;
  // Entries that run a coding tool of their own, collected by the quality step.
  std::vector<uint64_t> tool_entries;
  // The plan-wide mode that the weighting pass sets (3 before it).
  int32_t plan_setting = 3;
  Overrides overrides;

  // ---- the configuration of one encode ----

  uint32_t encode_id = 0;
  std::vector<uint64_t> bed_groups;           // per metadata bed: its group's index in group_table
  std::vector<uint64_t> object_group_groups;  // per metadata object group
  std::vector<uint64_t> binaural_render_groups;
  std::vector<GroupSetting> group_table;
  std::vector<uint64_t> passthrough_vc_beds;  // Zu beds whose coded input passes through
  bool sasc_disabled = false;

  std::vector<std::map<int32_t, uint64_t>> estimates;             // per group: quality -> kbit/s
  ::vimo::zu::IndexMap object_ids{::vimo::zu::IndexMap::kTable};  // metadata object ids seen
};

}  // namespace vimo::v3denc::v1::encode::zu
