#pragma once
// The configuration of a Zu encode run as a task plan: turns the encodes of
// the production metadata into a Zu configuration and the plan's entries.
// This header holds the members that the building steps use; the steps
// themselves are grouped by concern in the files beside it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/content.h"
#include "comp/zu/config/rules.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/return_code.h"
#include "v3denc/backend/plan.h"
#include "v3denc/backend/zu/layers.h"
#include "v3denc/backend/zu/program_profile.h"
#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::encode::zu {

// The halvings between an encode at rate factor `factor` and an element
// coded at `divisor` below it: floor(log2 factor) - floor(log2 divisor), at
// least 0.
uint64_t octave_steps(uint64_t factor, uint64_t divisor);

class ConcurrentConfig {
 public:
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
  static constexpr int32_t kKindLossless = 0;
  static constexpr int32_t kKindTransparent = 1;
  static constexpr int32_t kKindLossy = 2;
  static constexpr int32_t kKindVimoCodec = 3;
  static constexpr int32_t kKindLfe = 4;
  static std::optional<int32_t> coding_kind(int32_t waveform_coding_type);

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

  ConcurrentConfig() = default;
  explicit ConcurrentConfig(msg::Sender sender, vimo::zu::schema::ManagedConfig* zu = nullptr)
      : sender_(std::move(sender)), zu_(zu) {}
  ConcurrentConfig(Plan& plan, vimo::zu::schema::ManagedConfig& zu, const vimo_vpm_v1_Config_t* metadata,
                   msg::Sender sender)
      : sender_(std::move(sender)), zu_(&zu), plan_(&plan), metadata_(metadata) {}

  const msg::Sender& sender() const { return sender_; }
  vimo::zu::schema::ManagedConfig* zu() const { return zu_; }
  Plan* plan() const { return plan_; }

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

  // Builds the Zu configuration, the group table and the plan's entries
  // from the metadata; `plan` must be the one this configuration belongs
  // to. 0, or the code of the first step that refused (it has sent its
  // messages); the caller then discards the plan.
  vimo_ReturnCode_t configure(Plan& plan);

  vimo_ReturnCode_t build_group_table(Plan& plan);
  // The stream pairs of every variant of every bed, each stream paired once.
  [[nodiscard]] bool find_channel_pairs(algo::zu::PairList& pairs) const;
  vimo_ReturnCode_t renumber_streams(Plan& plan);

  // Carrier-codec rules.
  vimo_ReturnCode_t check_vc_encode_shape(const vimo_vpm_v1_ZuV1Encode_t& encode) const;
  vimo_ReturnCode_t check_vc_layouts(Plan& plan);

  // Coding-tool, quality and block-size checks.
  vimo_ReturnCode_t check_coding_references(Plan& plan);
  vimo_ReturnCode_t plan_sample_rate_scaling(Plan& plan);
  vimo_ReturnCode_t add_sasc_bed_entries(uint64_t bed, uint64_t variant, const std::vector<uint64_t>& object_groups,
                                         bool vc_coded);
  vimo_ReturnCode_t check_qualities_and_totals(Plan& plan);
  vimo_ReturnCode_t mark_low_rate_entries(Plan& plan);

  // Stream grouping.
  vimo_ReturnCode_t group_streams(Plan& plan);
  vimo_ReturnCode_t add_group_entries(Plan& plan, const StreamList& streams, const StreamSettings& settings,
                                      std::optional<uint64_t>& link, uint64_t rate_parameter);
  vimo_ReturnCode_t prune_empty_entries(Plan& plan);

  // Bit rates, profiles and added beds.
  vimo_ReturnCode_t derive_quality_bit_rates(Plan& plan);
  vimo_ReturnCode_t distribute_bit_rates(Plan& plan);
  vimo_ReturnCode_t assign_profile_levels(Plan& plan);
  vimo_ReturnCode_t assign_program_profiles(Plan& plan);
  vimo_ReturnCode_t add_fallback_bed(Plan& plan);
  vimo_ReturnCode_t add_binaural_render_beds(Plan& plan);
  struct BedSlot {
    uint64_t bed = 0;
    uint64_t variant = 0;
  };
  vimo_ReturnCode_t add_carrier_bed(BedSlot& out, algo::zu::PairList& pairs, Plan& plan,
                                    const std::vector<uint64_t>& programs, uint32_t layout);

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
  // Moves what the coding group `entry_id` (lossless, transparent or lossy)
  // codes of the requested (and, to meet its bit rate, further) beds and
  // object groups to parametric coding steps in front of it. 0 when done
  // or nothing is needed; 1 on failure; the estimator's code.
  vimo_ReturnCode_t setup_parametric_coding(const ParametricVisit& visit, uint64_t entry_id);

  // Scalable-rate matching of one coding group (the entry) against the
  // request's bed variant or object group.
  void match_bed_group(SascRequest& request, Entry& entry) const;
  // True when the entry codes every object of the object group.
  bool match_object_group(SascRequest& request, uint64_t object_group, Entry& entry) const;
  // Adds the entry's estimates at qualities -1, 0, 1 to the map of its
  // group; raises `failed` (and stops) on the first refusal.
  void estimate_group_rates(const Entry& entry, uint32_t sample_rate, std::vector<std::map<int32_t, uint64_t>>& table,
                            bool& failed) const;

  // ---- messages ----

  // An Error message about one element: pieces text, value, text (and
  // optionally value, text), with `code` as its return code.
  template <typename... Pieces>
  void send_element_error(vimo_ReturnCode_t code, const Pieces&... pieces) const {
    sender_.send_composed(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, code, pieces...);
  }

  // 0 when the condition holds; else an Error message with the text and
  // return code 1, and 1.
  vimo_ReturnCode_t require(bool condition, const char* text) const;

  // ---- names and texts ----

  // Fills an empty schema name list from the metadata names, one part per
  // name, storage from the Zu configuration's manager. False for a language
  // code that is not three letters, a list already filled, or no memory.
  [[nodiscard]] bool copy_names(vimo::Vector<vimo_zu_schema_Name_t>& names,
                                const vimo::Vector<vimo_vpm_v1_Name_t>& source) const;
  // n zeroed bytes from the Zu configuration's manager; null without one.
  char* allocate_text(uint64_t n) const;

  // ---- elements of the Zu configuration from the metadata ----

  // The next object group of the Zu configuration from metadata object
  // group `id`: names, binaural flags, language, interactivity, and per
  // object a new audio stream mapped to its source's input stream. False
  // for a duplicate id, a bad language code, a source the metadata lacks
  // or no memory.
  [[nodiscard]] bool build_object_group_(uint64_t id, const vimo_vpm_v1_ObjectGroup_t& group);
  // The next programme: names, bed and object-group references (by the
  // indices of elements built before), downmix mode and kind. False for a
  // duplicate id, an unknown or switch-group reference, or no memory.
  [[nodiscard]] bool build_program_(uint64_t id, const vimo_vpm_v1_Program_t& program);

  // ---- coverage checks and searches of the parametric set-up ----

  // Every channel of variant v has its stream in `streams` (an empty range
  // is covered); the second form leaves LFE and LFE2 out.
  static bool covers_variant(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v,
                             std::span<const uint64_t> streams);
  static bool covers_variant_without_lfe(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v,
                                         std::span<const uint64_t> streams);
  // Every object's stream is in `streams`; an empty object range is covered.
  static bool covers_objects(std::span<const vimo_zu_schema_Object_t> objects, std::span<const uint64_t> streams);

  // Bit k of an 8-bit variant mask (k modulo 32: from 8 on never set).
  static bool has_variant_bit(uint8_t mask, uint64_t k);
  // The first stream equal to the value; an empty value matches nothing.
  static const uint64_t* find_stream(std::span<const uint64_t> streams, const std::optional<uint64_t>& value);
  // The first channel with that id whose variant mask has bit v.
  static const vimo_zu_schema_Channel_t* find_channel(std::span<const vimo_zu_schema_Channel_t> channels,
                                                      vimo_channel_Id_t id, uint64_t v);
  // The first pair of `pairs` that `others` lacks.
  static const std::pair<uint64_t, uint64_t>* find_missing_pair(std::span<const std::pair<uint64_t, uint64_t>> pairs,
                                                                std::span<const std::pair<uint64_t, uint64_t>> others);
  // The first (optional id, value) record equal to `wanted`: two ids are
  // equal when both are empty or hold the same value.
  template <typename Record>
  static const Record* find_record(std::span<const Record> records, const Record& wanted) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const Record& r) { return r.id == wanted.id && r.value == wanted.value; });
    return it == records.end() ? nullptr : &*it;
  }
  template <typename Ref>
  static bool holds_ref(std::span<const Ref> refs, uint32_t ref_idx) {
    return std::any_of(refs.begin(), refs.end(), [&](const Ref& r) { return r.ref_idx == ref_idx; });
  }

  // ---- entry construction (each returns 0; `id` receives the new id) ----

  vimo_ReturnCode_t add_parametric_set15(const SetDescription& set, bool side_list, uint64_t& id);
  vimo_ReturnCode_t add_parametric_set14(const SetDescription& set, bool side_list, uint64_t& id);
  vimo_ReturnCode_t add_lossless_group(EntryList& list, const LosslessFill& fill, uint64_t& id);
  vimo_ReturnCode_t add_transparent_group(EntryList& list, const GroupRequest& request, uint64_t& id);
  vimo_ReturnCode_t add_lossy_group(EntryList& list, const GroupRequest& request, uint64_t& id);
  // 1 for a source id that the metadata does not have.
  vimo_ReturnCode_t fill_source_entry(Entry& entry, const SourceEntryRequest& request);
  // `stage` becomes the pre-stage of the lossless group `group`.
  vimo_ReturnCode_t insert_lossless_prestage(Entry& stage, Entry& group);
  vimo_ReturnCode_t make_entry6(EntryList& list, const Filler& filler, uint64_t& id);
  vimo_ReturnCode_t make_entry7(EntryList& list, const Filler& filler, uint64_t& id);
  vimo_ReturnCode_t make_lfe_entry(EntryList& list, const StreamList& streams, uint64_t& id);
  vimo_ReturnCode_t make_pcc_entry(EntryList& list, const Filler& filler, uint64_t& id);
  vimo_ReturnCode_t make_poc_entry(EntryList& list, const Filler& filler, uint64_t& id);

  // ---- accessors ----

  // The alternative's value; std::bad_variant_access for any other.
  static algo::zu::Kind7& require_kind7(Entry& entry);
  static algo::zu::Lfe& require_kind8(Entry& entry);
  static algo::zu::Lossless& require_kind9(Entry& entry);
  static algo::zu::EncodeGroupConfig& require_kind19(Entry& entry);
  // The set an entry holds; null for an empty entry or another alternative.
  static algo::zu::ParametricSet15* group_list15(Entry& entry);
  static algo::zu::ParametricSet14* group_list14(Entry& entry);
  // The plan when it runs a Zu encode as a task plan, else null.
  static Plan* as_zu_encode(Plan& plan);

  // ---- per-entry steps of the configuration checks ----

  // Positions (first occurrences) of each listed stream pair that the
  // coding group holds both streams of.
  void assign_stream_pairs(Entry& entry, const algo::zu::PairList& pairs) const;
  // New output numbers for the entry's coded streams; `error` is raised by
  // a VimoCodec group or parametric channel step whose lists overlap.
  void number_streams(const Entry& entry, uint64_t& counter, std::map<uint64_t, uint64_t>& numbers, bool& error) const;
  // Adds the entry's estimated kbit/s to its slot's total.
  void add_slot_bits(const Entry& entry, uint32_t sample_rate, bool& error);
  void add_group_weight(Entry& entry, SlotWeights& weights);
  // A slot whose groups weigh nothing in sum (each has 47 streams) gives
  // its groups equal shares.
  void set_group_share(Entry& entry, const SlotWeights& weights, float total) const;
  void collect_tool_entry(const Entry& entry);
  // The VimoCodec group covers every channel of variant v of bed b: `set`
  // (the new set's id) is counted as a match; an unset id raises `error`.
  void match_covering_entry(const Entry& entry, uint64_t bed, uint64_t v, std::optional<uint64_t> set,
                            uint64_t& matches, bool& error) const;
  // A parametric step of bed b, variant v moves to the end of the order.
  void move_parametric_entry(const Entry& entry, uint64_t bed, uint64_t v, bool& error);
  // Both visits over the plan's main list for the new set `set` of bed b,
  // variant v; 1 on a raised flag, on several covering groups or when the
  // set is not in the order.
  vimo_ReturnCode_t order_after_parametric_set(uint64_t bed, uint64_t v, std::optional<uint64_t> set);

  // Marks the streams one entry codes for the profile estimate of
  // programme `program`.
  static void mark_streams(const Entry& entry, uint64_t program, StreamTables& tables,
                           const vimo_zu_schema_Config_t& config);

  // ---- sample-rate scalable sets ----

  // The layer class of an element coded at rate factor r within an encode
  // at rate factor f: max(0, floor(log2 f) - floor(log2 r)).
  static uint64_t layer_class_of(double encode_factor, double element_factor);
  // Appends one referenced element's coding to the request's parallel lists.
  static void collect_element(SascGroupSpec& spec, uint64_t id, WaveformCodingType type,
                              std::optional<uint64_t> setting, uint64_t rate_factor, uint64_t layer_setting);

  // Builds a set entry of alternative 14 (or 15 with `lossless_form`); 0 or 1.
  vimo_ReturnCode_t add_sasc_group(const SascGroupSpec& spec, bool lossless_form);
  // The coding entry of one layer; false for a type that cannot code it.
  [[nodiscard]] bool add_layer_entry(const StreamList& streams, const Layer& layer, uint64_t variant_value,
                                     uint64_t rate_factor, uint64_t sasc_entry, std::optional<uint64_t>& id);

  // ---- per-coding-type bodies ----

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

  // Each body answers 0, or 1 when the content holds another alternative
  // (or, for the object configuration, when a channel record cannot be had).
  // `first_family` marks the object steps that carry the extra flag.
  static vimo_ReturnCode_t fill_stream_config(const GroupContext& context, const StreamConfigRequest& request,
                                              bool first_family);
  static vimo_ReturnCode_t fill_channel_coding_config(const GroupContext& context, const ChannelCodingRequest& request);
  // Appends one channel record per input to `records` (id, stream, variant
  // bit 0) from the Zu configuration's manager; on failure the records
  // already appended stay.
  static vimo_ReturnCode_t fill_object_config(const GroupContext& context, const ObjectConfigRequest& request,
                                              vimo_zu_schema_BedConfigChannels_t& records);
  // Also lists the entry among the configuration's new entries.
  static vimo_ReturnCode_t fill_lossless_entry(const GroupContext& context, const LosslessEntryRequest& request);
  static vimo_ReturnCode_t fill_list_entry(const GroupContext& context, const ListEntryRequest& request);

  // ---- lookups and counts ----

  // The object group whose objects hold the stream.
  std::optional<uint64_t> group_of_stream(uint64_t stream) const;
  // The entry at position i of the main list when its own streams hold
  // every given stream, or, for a scalable set, the first of its groups
  // that does (with that group's index).
  struct GroupMatch {
    uint64_t entry = 0;
    std::optional<uint64_t> sub_group;

    friend bool operator==(const GroupMatch&, const GroupMatch&) = default;
  };
  std::optional<GroupMatch> encode_group_of_element(uint64_t i, std::span<const uint64_t> streams) const;
  // The carrier of a variant layout: the group's fixed carrier when it has
  // one (1 when its LFE channels differ from the variant's), else the
  // parametric carrier rule (1 when the layout has none).
  static vimo_ReturnCode_t carrier_of_variant(uint32_t mask, std::optional<uint32_t> fixed, uint32_t& carrier);
  // Where the Zu configuration presents a bed together with every listed
  // object group: the first programme whose own references hold them all,
  // else the first element of a switch group that a programme references
  // (programmes in order; `is_element` set); not found when neither does.
  static vimo::zu::ProgramLocation find_encode_group(uint64_t bed, std::span<const uint32_t> object_groups,
                                                     const vimo_zu_schema_Config_t& config);
  // Among the bed's variants (but `excluded`), the one with the fewest
  // channels that has a carrier; the first on a tie.
  static std::optional<uint64_t> smallest_carrying_variant(const vimo_zu_schema_BedConfigChannels_t& bed,
                                                           std::optional<uint64_t> excluded);
  // Channels a coding job codes: its input streams (one channel each) and,
  // per parametrically coded variant, the channels outside its carrier.
  // Nothing when a variant has no carrier.
  static std::optional<uint64_t> coded_channel_count(std::span<const uint64_t> streams_a,
                                                     std::span<const uint64_t> streams_b,
                                                     std::span<const uint32_t> variants);
  // A new stream for an element, appended to `list`: an object group's
  // (kind 0) has no source, a bed's (kind 1) reads the metadata source
  // `source_id`. Nothing for a source the metadata lacks or another kind.
  std::optional<uint64_t> new_stream_of_element(uint32_t kind, uint64_t source_id, StreamList& list);
  // Keeps the larger value with its two lists.
  template <typename Value, typename List>
  static void keep_maximum(Value& stored, List& a, List& b, const Value& candidate, const List& candidate_a,
                           const List& candidate_b) {
    if (!(stored < candidate)) return;
    stored = candidate;
    a = candidate_a;
    b = candidate_b;
  }
  // The streams of the Zu configuration and which of them the scalable
  // sets keep out of their base (list A) or first enhancement (list B).
  struct SascMarks {
    std::set<uint64_t> streams;
    std::set<uint64_t> outside_base;
    std::set<uint64_t> outside_enhancement;
  };
  // A set whose object groups belong to this configuration (or that has
  // none) marks its list A, another its list B. False when a set lists a
  // stream the configuration does not have.
  [[nodiscard]] bool mark_sasc_streams(SascMarks& marks) const;

  // ---- settings records ----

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
  static void order_settings(std::vector<SettingsRecord>& records) { std::sort(records.begin(), records.end()); }

  // ---- small utilities ----

  // Three letters, as a language code must be.
  static bool is_language_code(const char (&code)[3]);

  // Removes the records whose stream list is empty, keeping the order of
  // the others; how many were removed.
  template <typename Record>
  static uint64_t drop_empty_records(std::vector<Record>& records) {
    const auto removed = std::erase_if(records, [](const Record& r) { return r.streams.empty(); });
    return static_cast<uint64_t>(removed);
  }
  // Any element of the range holds a value.
  template <typename T>
  static bool any_set(std::span<const std::optional<T>> values) {
    return std::any_of(values.begin(), values.end(), [](const std::optional<T>& v) { return v.has_value(); });
  }
  // Marks a flagged optional record present and zeroes its value.
  template <typename T>
  static T& default_settings(vimo::Optional<T>& settings) {
    settings.valid = 1;
    std::memset(static_cast<void*>(&settings.value), 0, sizeof(T));
    return settings.value;
  }

 private:
  // A new entry with the next id at the end of `list`, holding a fresh
  // `Alternative`.
  template <typename Alternative>
  Alternative& create_(EntryList& list, uint64_t& id) {
    Entry& entry = plan_->append_entry_with_id(list);
    id = *entry.id;
    return entry.content.emplace().template emplace<Alternative>();
  }
  StreamList new_streams_(uint64_t n);

  vimo_ReturnCode_t create_zu_config_(Plan& plan);
  vimo_ReturnCode_t add_plain_variant_(const vimo_vpm_v1_Bed_t& bed, const vimo_vpm_v1_BedVariant_t& variant,
                                       uint64_t index);
  // A plain variant of a bed that a VimoCodec group codes: the layout the
  // carrier encoder receives (downmixed when needed) and the carrier variant.
  vimo_ReturnCode_t add_vc_plain_variant_(const vimo_vpm_v1_Bed_t& bed, const vimo_vpm_v1_BedVariant_t& variant,
                                          uint64_t index,
                                          const std::vector<const vimo_vpm_v1_ZuV1EncodeGroup_t*>& groups);
  // A variant that arrives VimoCodec-coded: passed through, transcoded or
  // decoded.
  vimo_ReturnCode_t add_vc_coded_variant_(const vimo_vpm_v1_Bed_t& bed, const vimo_vpm_v1_BedVariant_t& variant,
                                          uint64_t index);
  // A new Zu channel of bed `index` on a new stream (with the source's input
  // stream when `source` is set); null when the channel cannot be added.
  vimo_zu_schema_Channel_t* add_channel_(uint64_t index, uint32_t id, std::optional<uint64_t> source, uint8_t mask,
                                         bool on_screen);
  // One Zu channel per metadata channel in variant `slot`, each on a new
  // stream of its source; 1 for a channel with a variant id or an unknown
  // source.
  vimo_ReturnCode_t add_source_channels_(uint64_t index, std::span<const vimo_vpm_v1_Channel_t> channels,
                                         uint64_t slot);
  // The next variant slot of bed `index` with layout `mask`, the metadata
  // variant id joining the bed's variant map; none past the fourth.
  std::optional<uint64_t> add_variant_slot_(uint64_t index, uint32_t variant_id, uint32_t mask);
  // A new stereo variant in the programme's fallback bed (made when the
  // programme has none) with two new streams for L and R.
  vimo_ReturnCode_t add_stereo_variant_(uint64_t program, BedSlot& out, algo::zu::PairList& outputs);
  vimo_ReturnCode_t insert_audio_scaling_(Plan& plan);
  vimo_ReturnCode_t add_lossless_side_entries_(Plan& plan);
  const vimo_vpm_v1_ZuV1Encode_t* encode_() const;
  bool sizes_valid_() const;
  uint32_t block_size_() const;
  bool alternating_() const;
  uint32_t sample_rate_() const;
  // A new bed index: a new unset slot of the bed map.
  std::optional<uint64_t> new_bed_index_();

  std::vector<std::map<int32_t, uint64_t>> estimates_;  // per group: quality -> kbit/s

  msg::Sender sender_;
  vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  Plan* plan_ = nullptr;
  const vimo_vpm_v1_Config_t* metadata_ = nullptr;
  ::vimo::zu::IndexMap object_ids_{::vimo::zu::IndexMap::kTable};  // metadata object ids seen
};

}  // namespace vimo::v3denc::v1::encode::zu
