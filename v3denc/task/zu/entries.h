#pragma once
// The contents an encode-plan entry can hold: one processing element of an
// encode (the source list, an input stage, a coding group, a parametric step,
// ...). The alternative numbers 0 to 19 are part of the plan's contract: the
// input preparation and the task-plan back-end select by them. Fields the
// configuration steps add are appended to the records below.
//
// Shared fields: `streams` holds the audio stream indices an entry
// processes; `input` is the id of the entry that feeds this one (unset: fed
// by the encode's input); `rate_divisor` is the factor (1, 2 or 4) by which
// the entry runs below the encode's rate.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vimo::v3denc::v1::algo::zu {

using StreamList = std::vector<uint64_t>;
using PairList = std::vector<std::pair<uint64_t, uint64_t>>;

// What every stream-carrying entry has.
struct StreamEntry {
  StreamList streams;
  StreamList second_streams;
  PairList pairs;
  uint64_t rate_divisor = 1;
  std::optional<uint64_t> input;

  friend bool operator==(const StreamEntry&, const StreamEntry&) = default;
};

// 0: the ids of the configuration's sources.
struct Sources {
  StreamList streams;
  std::optional<uint64_t> unset;
  uint64_t count = 1;

  friend bool operator==(const Sources&, const Sources&) = default;
};

struct Kind1 : StreamEntry {};
// 2: the sources of a VimoCodec-coded bed (second list; integer input):
// `streams` holds their audio stream indices and `pairs` (stream index,
// source id).
struct CodedSources : StreamEntry {
  std::array<uint32_t, 4> settings{};
  PairList given_pairs;
  std::vector<uint64_t> firsts;  // the first members of given_pairs
  uint64_t value_a = 0;
  uint64_t value_b = 0;
};
// 3: a VimoCodec coding group; 4: a coded bed passed through. `streams`
// lists the input layout's streams, `third_streams` those of the carrier
// and `second_streams` the others; `pairs` (stream, channel id).
struct VimoCodecCarrier {
  std::optional<uint64_t> bed;  // Zu bed index
  int32_t quality = 0;
  uint32_t input_layout = 0;
  uint32_t carrier_layout = 0;
  uint64_t input_slot = 0;
  uint64_t carrier_slot = 0;
  PairList channels;
};
struct VimoCodecGroup : StreamEntry, VimoCodecCarrier {
  StreamList third_streams;
};
struct VimoCodecPassThrough : StreamEntry, VimoCodecCarrier {
  StreamList third_streams;
};
// 5: the stage in front of a lossless group that asks for one.
struct LosslessPrestage : StreamEntry {};
struct Kind6 : StreamEntry {};
// 7: two id lists with optional values, filled by a configuration step.
struct IdValueLists {
  std::vector<uint64_t> ids_a;
  std::vector<uint64_t> ids_b;
  std::vector<std::optional<uint64_t>> values_a;
  std::vector<std::optional<uint64_t>> values_b;
  uint32_t value = 0;
  uint64_t value_a = 0;
  uint64_t value_b = 0;
};
struct Kind7 : StreamEntry, IdValueLists {
  std::optional<uint64_t> index;
};
// 8: LFE coding.
struct Lfe : StreamEntry {};
// 9: lossless coding group.
struct Lossless : StreamEntry {
  uint64_t value = 0;
  uint8_t flag = 0;
  uint64_t slot = 0;
  // Set for a layer of a sample-rate scalable set: the set's entry id, the
  // layer's stage (0 full rate, 1 and 2 the halvings), its rate factor and
  // coding setting.
  std::optional<uint64_t> sasc_entry;
  std::optional<uint64_t> variant_value;
  uint64_t rate_factor = 1;
  std::optional<uint64_t> setting;
  std::optional<uint64_t> index;  // set once a configuration body filled the entry
  // Whether a lossless side stage should precede the group, and whether
  // one must not.
  bool side_wanted = false;
  bool side_blocked = false;
};
// 10: transparent coding group.
struct Transparent : StreamEntry {
  float share = 0.0f;
  float budget_fraction = 0.0f;
  uint64_t slot = 0;
  float setting = 30.0f;
  std::optional<uint32_t> halving;  // present and not 0: the group's weight is halved
};
// 11, 12: parametric channel and object coding steps.
struct ParametricChannels : StreamEntry {
  StreamList third_streams;
  uint64_t bed = 0;
  uint64_t variant = 0;
  uint64_t slot = 0;
  uint32_t carrier_mask = 0;  // channel layout of the carrier
  uint64_t setting_a = 0;
  uint64_t setting_b = 0;
  bool enable_a = false;
  bool enable_b = false;
  uint32_t kind = 0;
  // The bed's layout when it lies inside the carrier's, else unset.
  std::optional<uint32_t> contained_mask;
  std::optional<uint64_t> index;
};
struct ParametricObjects : StreamEntry {
  uint64_t bed = 0;
  uint64_t variant = 0;
  uint64_t slot = 0;
  std::vector<uint64_t> object_groups;
  uint64_t rate = 0;
  bool enable_a = false;
  bool enable_b = false;
  uint64_t setting = 0;
  std::pair<uint64_t, uint64_t> values{};
  uint8_t flag = 0;  // 1 for the steps of the first family
  std::optional<uint64_t> index;
};
// 13: lossy coding group.
struct Lossy : StreamEntry {
  float share = 0.0f;
  float budget_fraction = 0.0f;
  uint64_t slot = 0;
  // Too few bits for the group (or for each of its streams).
  bool low_rate = false;
  bool low_rate_per_stream = false;
  float setting = 30.0f;
  std::optional<uint32_t> halving;  // present and not 0: the group's weight is halved
};
// 14, 15: the sample-rate scalable sets of a bed and its object groups.
struct ScalableUnit {
  std::optional<uint64_t> setting;
  uint64_t rate_factor = 1;
  StreamList streams;

  friend bool operator==(const ScalableUnit&, const ScalableUnit&) = default;
};
struct ParametricSet {
  std::vector<StreamEntry> groups;
  uint64_t bed = 0;
  uint64_t variant = 0;
  std::vector<uint64_t> object_groups;
  uint64_t setting_a = 0;
  uint64_t setting_b = 0;

  std::vector<ScalableUnit> units;  // the bed's first
  uint8_t drop_lfe = 0;
  uint8_t all_lossy = 0;
  uint32_t rate_factor = 1;
  std::array<StreamList, 3> class_streams;            // full, half and quarter rate
  StreamList half_new;                                // new indices of the half-rate signals
  StreamList quarter_new_a;                           // of the first halving of quarter-rate layers
  StreamList quarter_new_b;                           // of their second halving
  std::vector<uint64_t> layer_entries;                // coding entry id per layer
  std::vector<std::optional<uint64_t>> half_rate;     // per stream; unset at full rate
  std::vector<std::optional<uint64_t>> quarter_rate;  // per stream
  StreamList list_a;                                  // streams outside the base layer (sorted, unique)
  StreamList list_b;                                  // streams outside the first enhancement layer
  uint64_t latency = 0;
};
struct ParametricSet14 : ParametricSet {};
struct ParametricSet15 : ParametricSet {};
// 16, 17: the input stage (audio scaling) in front of a coding group.
struct FloatInput : StreamEntry {};
struct IntInput : StreamEntry {};
// 18: a plain list of element ids.
struct ElementIds {
  std::vector<uint64_t> ids;
};

struct BedChoice {
  uint32_t bed = 0;
  std::optional<uint64_t> variant;

  friend bool operator==(const BedChoice&, const BedChoice&) = default;
};

// What a headphone render asks of the renderer: its presets and the
// overrides of the preset's room record (absent: the preset's value).
struct HeadphoneSettings {
  uint32_t hrtf_preset = 0;
  uint32_t user_preset = 0;
  uint32_t performance_preset = 0;
  std::optional<float> lfe_level;
  std::optional<float> head_size;
  std::optional<float> room_size;
  std::optional<float> speaker_distance;
  std::optional<float> er_level;
  std::optional<float> lr_level;
  std::optional<float> damping;

  friend bool operator==(const HeadphoneSettings&, const HeadphoneSettings&) = default;
};

// 19: one encode group of a carrier or headphone render: its beds and object
// groups, the audio streams they use and the group's settings.
struct EncodeGroupConfig {
  StreamList stream_indices;
  PairList pairs;
  uint32_t channel_mask = 0;
  uint64_t program_id = 0;
  std::vector<BedChoice> beds_a;
  std::vector<BedChoice> beds_b;
  std::vector<uint64_t> object_groups_a;
  std::vector<uint64_t> object_groups_b;
  // Read by the headphone render of the group.
  HeadphoneSettings headphones;
  bool enable_limiter = false;
  uint64_t flag = 0;
  // A downmix of one bed variant: its input streams (also in
  // `stream_indices`) with their channel ids; `pairs` holds the outputs.
  PairList inputs;
};

using Content = std::variant<Sources, Kind1, CodedSources, VimoCodecGroup, VimoCodecPassThrough, LosslessPrestage,
                             Kind6, Kind7, Lfe, Lossless, Transparent, ParametricChannels, ParametricObjects, Lossy,
                             ParametricSet14, ParametricSet15, FloatInput, IntInput, ElementIds, EncodeGroupConfig>;
static_assert(std::variant_size_v<Content> == 20);

// Alternative numbers the builders select by.
enum ContentKind : uint8_t {
  kSources = 0,
  kCodedSources = 2,
  kVimoCodecGroup = 3,
  kVimoCodecPassThrough = 4,
  kLosslessPrestage = 5,
  kLfe = 8,
  kLossless = 9,
  kTransparent = 10,
  kParametricChannels = 11,
  kParametricObjects = 12,
  kLossy = 13,
  kParametricSet14 = 14,
  kParametricSet15 = 15,
  kFloatInput = 16,
  kIntInput = 17,
  kElementIds = 18,
  kEncodeGroupConfig = 19,
};

// The shared fields of a content, null for a content without them (0, 14,
// 15, 18, 19).
const StreamEntry* stream_entry_of(const Content& content);
StreamEntry* stream_entry_of(Content& content);

}  // namespace vimo::v3denc::v1::algo::zu
