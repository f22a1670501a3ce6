#pragma once
// The coding tools a unit uses besides its waveform coder, decided once when
// the encode is planned: the carrier layout of parametric channel coding
// and when it pays by rate, when parametric object coding pays by rate,
// the channel pairs of the pair rotation, the bandwidth-extension set-up
// of lossy units, and the stream-group edits that move streams between the
// waveform coder and the tools.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/encode.h"
#include "comp/zu/encoder/planner/plan.h"

namespace vimo::zu::encoder::planner {

// LFE and LFE2.
inline constexpr uint32_t kLfeChannels = (1u << 3) | (1u << 20);

// The carrier of a primary layout: the explicit one when given, else the
// table's, else the layout's horizontal part (elevated layouts) or L R
// (wider horizontal layouts), provided every left/right pair is complete
// and L and R are present. The LFE bits of the layout are added back.
std::optional<uint32_t> pcc_carrier(uint32_t primary_layout, std::optional<uint32_t> explicit_carrier = std::nullopt);

// The highest rate (kbit/s) at which a layout (LFE bits removed) is coded
// parametrically by rate, by waveform coding kind (1 transparent, 2 lossy);
// none for other layouts and kinds.
std::optional<uint64_t> pcc_rate_ceiling(uint32_t layout, int32_t waveform_coding_kind);

// Layouts on which objects may be placed directly.
bool poc_direct_layout(uint32_t layout);

// The unit's rate and the encode's shape that the by-rate choices need.
struct RateShape {
  std::optional<uint64_t> total_kbps;
  std::optional<double> share;
  // A base sample rate with a block size that is a multiple of 1024.
  bool base_rate_blocks = false;
};

// Object coding pays when each waveform-coded channel and object gets less
// than 150 kbit/s (transparent) or 64 kbit/s (lossy); never for lossless.
bool poc_by_rate(const RateShape& shape, int32_t waveform_coding_kind, uint64_t channels, uint64_t objects);
// Channel coding pays when the bed's part of the unit's rate stays within
// the layout's ceiling.
bool pcc_by_rate(const RateShape& shape, uint32_t layout, int32_t waveform_coding_kind, uint64_t channels,
                 uint64_t coded_objects);

// Drops the streams from every stream group, then the empty groups; keeps
// one empty group when none is left and `keep_one` is set.
void remove_streams(UnitPlan& unit, std::span<const uint64_t> streams, bool keep_one = false);
// The stream order: the concatenation of the stream groups.
void rebuild_stream_order(UnitPlan& unit);

// A bed channel by id and stream.
struct BedChannel {
  uint32_t id = 0;
  uint64_t stream = 0;
};
// Adds the pairs of the pair-rotation table whose two channels the unit
// codes: positions in the stream order to the unit, positions inside each
// stream group to that group. The first channel of an id counts.
void plan_pca_pairs(UnitPlan& unit, std::span<const BedChannel> channels);

struct BweParameters {
  std::optional<bool> is_enabled;
  std::optional<uint8_t> resolution;
};
// The bandwidth-extension set-up of the units of one lossy encode group.
// False for a unit without a valid share under a valid total, or a
// resolution outside 0 to 2.
[[nodiscard]] bool plan_bwe(std::span<UnitPlan* const> units, std::optional<uint64_t> total_kbps,
                            const BweParameters& parameters);

// A carrier-codec bed, its original and carrier variants already set: the
// unit codes the carrier channels instead of the bed's own. Records the
// plan (mode 0: the input carries the codec's data; 1: the bed is coded
// with the codec).
void apply_vimo_codec_input(UnitPlan& unit, uint64_t bed_index, const vimo_zu_schema_BedConfigChannels_t& bed,
                            int32_t mode = 0, uint32_t original_variant = 0, uint32_t carrier_variant = 1);

// The stream edits of parametric coding, after the bed's Secondary variant
// holds the carrier: the removed channels leave the stream groups and the
// carrier channels outside the primary layout form a new group (and are
// listed as the carriers PCC adds); with object coding, the objects'
// streams leave the groups. The stream order follows.
void apply_pcc_and_poc(UnitPlan& unit, const vimo_zu_schema_BedConfigChannels_t* pcc_bed,
                       std::span<const uint64_t> poc_object_streams);

// The sample-rate scalable plans of a group's beds in its unit: for every
// channel bed, its last variant with the object groups that are not coded
// parametrically, kept when the stream-coding-group planner accepts it.
// False when the bed's LFE channels split between the LFE tool and the
// waveform coder, or a channel's stream lies in no stream group (or, in a
// lossy unit, in more than one).
[[nodiscard]] bool plan_sasc(const vimo_zu_schema_Config_t& config, UnitPlan& unit, std::span<const uint64_t> beds,
                             std::span<const uint32_t> object_groups);

// One element group of the encode as the planner composed it: its beds
// (LFE-only attachments not included), its object groups (configuration
// indices) and the encode group that codes them.
struct ToolGroup {
  std::vector<uint64_t> beds;
  std::vector<uint64_t> object_groups;
  const vimo_vpm_v1_ZuV1EncodeGroup_t* encode_group = nullptr;
};

// What the planner knows of a bed's carrier-codec role.
struct BedFlags {
  // The bed's input already carries carrier-codec data.
  bool input_is_vimo_codec = false;
  // An encode group with carrier-codec waveform coding references the bed.
  bool coded_as_vimo_codec = false;
  // The layout the input's carrier-codec data declares it hides (0: not
  // declared); the bed then lists the carrier channels its PCM arrives on.
  uint32_t declared_original = 0;
};

// The configuration edits the tools need, done by the planner's composer
// (it owns the stream-index counter and the memory the edits allocate).
struct ToolEdits {
  // Sets the Secondary variant of channel bed `bed` to the layout `mask`;
  // with `register_new`, carrier channels the bed lacks become new channels
  // with fresh stream indices and Primary channels inside the mask join the
  // Secondary variant.
  std::function<bool(uint64_t bed, uint32_t mask, bool register_new)> set_secondary_variant;
  // Moves every channel of a channel bed from the Primary to the Secondary
  // variant (false when one is not Primary-only).
  std::function<bool(uint64_t bed)> convert_primary_to_secondary;
  // Variant `slot` of channel bed `bed` becomes exactly the layout `mask`:
  // channels outside it leave the variant, channels inside join it, and
  // the ones the bed lacks are added with fresh stream indices.
  std::function<bool(uint64_t bed, uint32_t slot, uint32_t mask)> replace_variant;
  // Appends a channel bed of the layout with fresh stream indices; its index.
  std::function<std::optional<uint64_t>(uint32_t layout)> add_channel_bed;
  // Programme `program` references bed `bed`.
  std::function<bool(uint64_t bed, uint64_t program)> add_bed_reference;
};

// Everything the encode-wide tool decisions read and edit. Configuration
// indices follow the document's order (bed i of the configuration is bed
// i of the document), as the composition builds them.
struct ToolPlanning {
  vimo_zu_schema_Config_t* config = nullptr;
  const vimo_vpm_v1_Config_t* document = nullptr;
  const vimo_vpm_v1_ZuV1Encode_t* settings = nullptr;
  std::vector<UnitPlan>* units = nullptr;
  // Configuration bed and object-group index to the unit coding it; the
  // parametric object coding appends the beds it adds.
  std::vector<uint64_t>* bed_unit = nullptr;
  std::vector<uint64_t>* object_group_unit = nullptr;
  // By configuration bed index.
  std::vector<BedFlags>* bed_flags = nullptr;
  std::optional<uint64_t> total_kbps;
  uint32_t sample_rate = 0;
  uint64_t block_size = 0;
  ToolEdits edits;
};

// The carrier-codec beds of every group: a bed whose input carries the
// codec's data is coded through its carrier channels, a bed to be coded
// with the codec becomes its own Secondary variant. False for a group with
// two beds, a bed that is not a channel bed with one variant, an original
// layout without carrier, or a failed edit.
[[nodiscard]] bool plan_vimo_codec_beds(ToolPlanning& planning, std::span<ToolGroup> groups);

// Parametric channel and object coding of every group, each group's unit
// edited by `apply_pcc_and_poc`. False for a tool forced on (or asked for
// by reference) where the rate or block size does not allow it, a bed PCC
// must code that it cannot, an empty-bed layout with an LFE channel, or a
// failed edit.
[[nodiscard]] bool plan_parametric_tools(ToolPlanning& planning, std::span<ToolGroup> groups);

// The parametric channel and object lists of a unit; false for a PCC or
// POC bed that is not a channel bed or an object group out of range.
[[nodiscard]] bool collect_parametric_lists(const vimo_zu_schema_Config_t& config, UnitPlan& unit);

}  // namespace vimo::zu::encoder::planner
