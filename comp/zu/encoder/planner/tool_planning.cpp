#include "comp/zu/encoder/planner/tool_planning.h"

#include <algorithm>
#include <bit>

#include "comp/base/layout_mask.h"
#include "comp/codec/layouts.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::planner {

namespace {

constexpr uint32_t bit(uint32_t id) { return 1u << id; }

// HL HR HC T HLs HRs HCs HLb HRb BL BR BC BLs BRs TL TR.
constexpr uint32_t kElevated = bit(9) | bit(10) | bit(11) | bit(12) | bit(13) | bit(14) | bit(15) | bit(16) | bit(17) |
                               bit(21) | bit(22) | bit(23) | bit(24) | bit(25) | bit(28) | bit(29);
// L R C LFE Ls Rs Cs Lb Rb LC RC LFE2 Lw Rw M.
constexpr uint32_t kHorizontal = bit(0) | bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(6) | bit(7) | bit(8) |
                                 bit(18) | bit(19) | bit(20) | bit(26) | bit(27) | bit(30);
// C Ls Rs Cs Lb Rb LC RC Lw Rw: a horizontal layout wider than stereo.
constexpr uint32_t kWide = bit(2) | bit(4) | bit(5) | bit(6) | bit(7) | bit(8) | bit(18) | bit(19) | bit(26) | bit(27);
constexpr uint32_t kStereo = bit(0) | bit(1);

struct Ceiling {
  uint32_t layout;
  uint64_t transparent;
  uint64_t lossy;
};
constexpr Ceiling kCeilings[] = {
    {3, 150, 48},       {55, 320, 96},      {439, 480, 128},    {26167, 768, 256},     {30263, 1000, 288},
    {32311, 1000, 288}, {26551, 1000, 288}, {32695, 1000, 288}, {15728631, 1500, 512},
};

// The pair-rotation table by channel id.
constexpr std::pair<uint32_t, uint32_t> kPcaPairs[] = {{0, 1},   {4, 5},   {7, 8},   {9, 10},  {13, 14}, {16, 17},
                                                       {18, 19}, {21, 22}, {24, 25}, {26, 27}, {28, 29}};

std::optional<uint32_t> table_carrier(uint32_t layout) {
  switch (layout) {
    case 3:
      return 4;
    case 55:
    case 439:
      return 3;
    case 26167:
    case 30263:
    case 32311:
      return 55;
    case 26551:
    case 32695:
      return 439;
    case 15728631:
      return 26551;
    default:
      return std::nullopt;
  }
}

std::optional<uint64_t> position_of(std::span<const uint64_t> streams, uint64_t stream) {
  const auto it = std::find(streams.begin(), streams.end(), stream);
  if (it == streams.end()) return std::nullopt;
  return static_cast<uint64_t>(it - streams.begin());
}

}  // namespace

std::optional<uint32_t> pcc_carrier(uint32_t primary_layout, std::optional<uint32_t> explicit_carrier) {
  const uint32_t lfe = primary_layout & kLfeChannels;
  const uint32_t layout = primary_layout & ~kLfeChannels;
  std::optional<uint32_t> carrier;
  if (explicit_carrier.has_value()) {
    carrier = *explicit_carrier & ~kLfeChannels;
  } else if (const auto from_table = table_carrier(layout)) {
    carrier = from_table;
  } else if (layout::is_pair_complete(layout) && (layout & kStereo) == kStereo) {
    if ((layout & kElevated) != 0) {
      carrier = layout & kHorizontal;
    } else if ((layout & kWide) != 0 && layout != bit(2)) {
      carrier = kStereo;
    }
  }
  if (!carrier.has_value()) return std::nullopt;
  return *carrier | lfe;
}

std::optional<uint64_t> pcc_rate_ceiling(uint32_t layout, int32_t waveform_coding_kind) {
  if (waveform_coding_kind != 1 && waveform_coding_kind != 2) return std::nullopt;
  for (const Ceiling& c : kCeilings) {
    if (c.layout == layout) return waveform_coding_kind == 1 ? c.transparent : c.lossy;
  }
  return std::nullopt;
}

bool poc_direct_layout(uint32_t layout) {
  switch (layout) {
    case 3:
    case 55:
    case 439:
    case 26167:
    case 32311:
    case 26551:
    case 32695:
      return true;
    default:
      return false;
  }
}

bool poc_by_rate(const RateShape& shape, int32_t waveform_coding_kind, uint64_t channels, uint64_t objects) {
  if (!shape.total_kbps.has_value() || !shape.share.has_value() || !shape.base_rate_blocks) return false;
  if (channels + objects == 0) return false;
  const double per_source =
      static_cast<double>(*shape.total_kbps) * *shape.share / static_cast<double>(channels + objects);
  if (waveform_coding_kind == 1) return per_source < 150.0;
  if (waveform_coding_kind == 2) return per_source < 64.0;
  return false;
}

bool pcc_by_rate(const RateShape& shape, uint32_t layout, int32_t waveform_coding_kind, uint64_t channels,
                 uint64_t coded_objects) {
  if (!shape.total_kbps.has_value() || !shape.share.has_value() || !shape.base_rate_blocks) return false;
  const std::optional<uint64_t> ceiling = pcc_rate_ceiling(layout, waveform_coding_kind);
  if (!ceiling.has_value() || channels == 0) return false;
  const double rate = static_cast<double>(*shape.total_kbps) * *shape.share * static_cast<double>(channels) /
                      static_cast<double>(channels + coded_objects);
  return rate <= static_cast<double>(*ceiling);
}

void remove_streams(UnitPlan& unit, std::span<const uint64_t> streams, bool keep_one) {
  for (StreamGroup& group : unit.stream_groups) {
    std::erase_if(group.streams,
                  [&](uint64_t s) { return std::find(streams.begin(), streams.end(), s) != streams.end(); });
  }
  std::erase_if(unit.stream_groups, [](const StreamGroup& g) { return g.streams.empty(); });
  if (keep_one && unit.stream_groups.empty()) unit.stream_groups.emplace_back();
}

void rebuild_stream_order(UnitPlan& unit) {
  unit.stream_order.clear();
  for (const StreamGroup& group : unit.stream_groups) {
    unit.stream_order.insert(unit.stream_order.end(), group.streams.begin(), group.streams.end());
  }
}

void plan_pca_pairs(UnitPlan& unit, std::span<const BedChannel> channels) {
  // The first channel of each id.
  std::optional<uint64_t> stream_of[32];
  for (const BedChannel& c : channels) {
    if (c.id < 32 && !stream_of[c.id].has_value()) stream_of[c.id] = c.stream;
  }
  const auto add_pairs = [&](std::span<const uint64_t> streams, std::vector<std::pair<uint64_t, uint64_t>>& out) {
    for (const auto& [first, second] : kPcaPairs) {
      if (!stream_of[first].has_value() || !stream_of[second].has_value()) continue;
      const auto a = position_of(streams, *stream_of[first]);
      const auto b = position_of(streams, *stream_of[second]);
      if (a.has_value() && b.has_value()) out.emplace_back(*a, *b);
    }
  };
  add_pairs(unit.stream_order, unit.pca_pairs);
  for (StreamGroup& group : unit.stream_groups) add_pairs(group.streams, group.pca_pairs);
}

bool plan_bwe(std::span<UnitPlan* const> units, std::optional<uint64_t> total_kbps, const BweParameters& parameters) {
  int32_t resolution = 0;
  if (parameters.resolution.has_value()) {
    switch (*parameters.resolution) {
      case 0:
        resolution = 1;
        break;
      case 1:
        resolution = 0;
        break;
      case 2:
        resolution = 2;
        break;
      default:
        return false;
    }
  }
  for (UnitPlan* unit : units) {
    unit->bwe = BweSettings{};
    if (total_kbps.has_value()) {
      if (!unit->bit_rate_share.has_value()) return false;
      const double rate = static_cast<double>(*total_kbps) * *unit->bit_rate_share;
      const uint64_t n = unit->grouped_stream_count();
      // One or two streams share one extension decision at the listed
      // thresholds; wider units decide per stream.
      if (n <= 1) {
        unit->bwe.enabled_long = unit->bwe.enabled_short = rate < 64.0;
      } else if (n == 2) {
        unit->bwe.enabled_long = unit->bwe.enabled_short = rate < 96.0;
      } else {
        unit->bwe.enabled_long = unit->bwe.enabled_short = rate / static_cast<double>(n) < 64.0;
      }
    }
    if (parameters.is_enabled.has_value()) unit->bwe.enabled_long = unit->bwe.enabled_short = *parameters.is_enabled;
    unit->bwe.resolution = resolution;
  }
  return true;
}

void apply_vimo_codec_input(UnitPlan& unit, uint64_t bed_index, const vimo_zu_schema_BedConfigChannels_t& bed,
                            int32_t mode, uint32_t original_variant, uint32_t carrier_variant) {
  unit.vimo_codec = VimoCodecPlan{mode, bed_index, static_cast<int32_t>(original_variant),
                                  static_cast<int32_t>(carrier_variant), true};
  const uint32_t original = 1u << original_variant;
  const uint32_t carrier = 1u << carrier_variant;
  std::vector<uint64_t> coded;
  for (const auto& channel : bed.channels) {
    if ((channel.variant_mask & (original | carrier)) != 0) coded.push_back(channel.audio_stream_idx);
  }
  remove_streams(unit, coded, true);
  for (const auto& channel : bed.channels) {
    if ((channel.variant_mask & carrier) == 0) continue;
    const uint64_t stream = channel.audio_stream_idx;
    unit.stream_groups.back().streams.push_back(stream);
    // A carrier channel the original lacks is coded too; a bed that lists
    // its carrier channels already has their streams.
    if ((channel.variant_mask & original) == 0 &&
        std::find(unit.streams.begin(), unit.streams.end(), stream) == unit.streams.end())
      unit.streams.push_back(stream);
  }
  rebuild_stream_order(unit);
}

void apply_pcc_and_poc(UnitPlan& unit, const vimo_zu_schema_BedConfigChannels_t* pcc_bed,
                       std::span<const uint64_t> poc_object_streams) {
  if (unit.pcc.on && pcc_bed != nullptr) {
    std::vector<uint64_t> removed;
    StreamGroup added;
    for (const auto& channel : pcc_bed->channels) {
      const uint32_t id_bit = 1u << channel.id;
      if ((channel.variant_mask & 1u) != 0 && (unit.pcc.removed & id_bit) != 0)
        removed.push_back(channel.audio_stream_idx);
      // A carrier channel the primary layout lacks is new: PCC adds it.
      if ((channel.variant_mask & 1u) == 0 && (channel.variant_mask & 2u) != 0 && (unit.pcc.carrier & id_bit) != 0) {
        added.streams.push_back(channel.audio_stream_idx);
        unit.streams.push_back(channel.audio_stream_idx);
        unit.pcc.carriers.emplace_back(channel.audio_stream_idx, static_cast<uint32_t>(channel.id));
      }
    }
    remove_streams(unit, removed);
    unit.stream_groups.push_back(std::move(added));
  }
  if (unit.poc.on) remove_streams(unit, poc_object_streams);
  std::erase_if(unit.stream_groups, [](const StreamGroup& g) { return g.streams.empty(); });
  rebuild_stream_order(unit);
}

bool plan_sasc(const vimo_zu_schema_Config_t& config, UnitPlan& unit, std::span<const uint64_t> beds,
               std::span<const uint32_t> object_groups) {
  const schema::Composer view(&config);
  const auto contains = [](const std::vector<uint64_t>& list, uint64_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  for (const uint64_t b : beds) {
    const auto* bed = view.channel_bed_at(b);
    if (bed == nullptr || bed->variants.count == 0) continue;
    const auto variant = static_cast<uint32_t>(bed->variants.count - 1);
    uint64_t lfe_total = 0;
    uint64_t lfe_in_tool = 0;
    std::optional<uint64_t> group_of_first;
    for (const auto& channel : bed->channels) {
      if ((channel.variant_mask & (1u << variant)) == 0) continue;
      if ((kLfeChannels & (1u << channel.id)) != 0) {
        ++lfe_total;
        if (contains(unit.lfe_streams, channel.audio_stream_idx)) {
          ++lfe_in_tool;
          continue;
        }
      }
      std::optional<uint64_t> group;
      for (uint64_t g = 0; g < unit.stream_groups.size() && !group.has_value(); ++g) {
        if (contains(unit.stream_groups[g].streams, channel.audio_stream_idx)) group = g;
      }
      if (!group.has_value()) return false;
      if (!group_of_first.has_value()) group_of_first = group;
      // The lossy coder codes a layer stack within one stream group.
      if (unit.waveform_coding.kind == 2 && group != group_of_first) return false;
    }
    if (lfe_in_tool != 0 && lfe_in_tool != lfe_total) return false;

    SascPlan plan{b, variant, lfe_in_tool != 0, {object_groups.begin(), object_groups.end()}};
    vimo_zu_schema_pdu_sasc_Header_t record{};
    record.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    record.element.channel_bed.schema_idx = static_cast<uint32_t>(b);
    record.element.channel_bed.variant = variant;
    record.element.channel_bed.skip_lfe = plan.skip_lfe ? 1 : 0;
    record.element.channel_bed.linked_object_group_idxs = {plan.object_groups.size(), plan.object_groups.data()};
    // A group the stream-coding-group planner refuses has no plan; that is
    // not a failure.
    sasc::scg::Planner check;
    if (check.initialize(record, config, memory::Manager::heap(), false, false) == VIMO_RC_OK) {
      unit.sasc_plans.push_back(std::move(plan));
    }
  }
  return true;
}

namespace {

bool switch_on(const vimo::Optional<vimo_bool_t>& flag) { return flag.has_value() && flag.value != 0; }
bool switch_off(const vimo::Optional<vimo_bool_t>& flag) { return flag.has_value() && flag.value == 0; }

bool listed(const vimo::Vector<vimo_vpm_v1_GroupReference_t>& references, vimo_vpm_v1_GroupType_t type, uint32_t id) {
  for (const auto& r : references) {
    if (r.type == type && r.value == id) return true;
  }
  return false;
}

// A base sample rate with blocks of a multiple of 1024 samples: where the
// parametric tools can run.
bool parametric_shape(uint32_t rate, uint64_t block_size) {
  return (rate == 32000 || rate == 44100 || rate == 48000) && block_size != 0 && block_size % 1024 == 0;
}

vimo_zu_schema_BedConfigChannels_t* planned_channel_bed(vimo_zu_schema_Config_t& config, uint64_t bed) {
  if (bed >= config.data.beds.count) return nullptr;
  auto& b = config.data.beds.data[bed];
  return b.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? &b.config.channels : nullptr;
}

bool has_duplicate_channels(const vimo_zu_schema_BedConfigChannels_t& bed) {
  uint32_t seen = 0;
  for (const auto& channel : bed.channels) {
    if ((channel.variant_mask & 1u) == 0 || channel.id < 0 || channel.id >= 32) continue;
    const uint32_t id_bit = 1u << channel.id;
    if ((seen & id_bit) != 0) return true;
    seen |= id_bit;
  }
  return false;
}

}  // namespace

bool plan_vimo_codec_beds(ToolPlanning& planning, std::span<ToolGroup> groups) {
  if (planning.config == nullptr || planning.units == nullptr || planning.bed_unit == nullptr ||
      planning.bed_flags == nullptr) {
    return false;
  }
  for (const ToolGroup& group : groups) {
    if (group.beds.size() > 1) return false;
    if (group.beds.empty()) continue;
    const uint64_t b = group.beds[0];
    if (b >= planning.bed_flags->size() || b >= planning.bed_unit->size()) return false;
    const BedFlags flags = (*planning.bed_flags)[b];
    if (!flags.input_is_vimo_codec && !flags.coded_as_vimo_codec) continue;
    const int32_t mode = flags.input_is_vimo_codec ? 0 : 1;
    const vimo_zu_schema_BedConfigChannels_t* bed = planned_channel_bed(*planning.config, b);
    if (bed == nullptr || bed->variants.count != 1) return false;
    const uint64_t u = (*planning.bed_unit)[b];
    if (u >= planning.units->size()) return false;
    UnitPlan& unit = (*planning.units)[u];
    if (mode == 1) {
      // The original layout becomes the Secondary variant, and the Primary
      // slot the carrier the codec hides it in: the unit codes the carrier
      // the codec's encoder writes.
      uint32_t carrier = 0;
      if (!codec::v3::carrier_layout_of(&carrier, bed->variants.data[0])) return false;
      if (!planning.edits.convert_primary_to_secondary || !planning.edits.convert_primary_to_secondary(b) ||
          !planning.edits.replace_variant || !planning.edits.replace_variant(b, 0, carrier))
        return false;
      bed = planned_channel_bed(*planning.config, b);
      if (bed == nullptr) return false;
      apply_vimo_codec_input(unit, b, *bed, 1, 1, 0);
      continue;
    }
    // The codec's restoration rebuilds the original layout from the carrier
    // sample for sample, continuing from the samples before: only a carrier
    // that arrives exactly (coded losslessly) restores it.
    if (!unit.is_lossless) return false;
    // The bed lists either its original layout or, with a declared
    // original, the carrier channels its PCM arrives on.
    const uint32_t layout = bed->variants.data[0];
    const uint32_t original = flags.declared_original != 0 ? flags.declared_original : layout;
    uint32_t carrier = 0;
    if (!codec::v3::carrier_layout_of(&carrier, original) || (original != layout && carrier != layout)) return false;
    if (!planning.edits.set_secondary_variant || !planning.edits.set_secondary_variant(b, carrier, false)) return false;
    if (original != layout && (!planning.edits.replace_variant || !planning.edits.replace_variant(b, 0, original)))
      return false;
    bed = planned_channel_bed(*planning.config, b);
    if (bed == nullptr) return false;
    apply_vimo_codec_input(unit, b, *bed);
  }
  return true;
}

namespace {

// The internal parameters that steer both parametric tools, read once.
struct ParametricSettings {
  vimo_vpm_v1_ZuV1InternalPCCParameters_t pcc{};
  vimo_vpm_v1_ZuV1InternalPOCParameters_t poc{};
  bool pcc_forced_on = false;
  bool pcc_forced_off = false;
  bool poc_forced_on = false;
  bool poc_forced_off = false;
  // The sample rate and block size let the parametric tools run.
  bool shape_ok = false;
  // The layout of a bed added for the objects, without LFE.
  uint32_t empty_layout = 3;
  bool force_all_layouts = false;
};

// False when a tool is forced on where it cannot run, or the empty bed's
// layout holds an LFE.
bool read_parametric_settings(const ToolPlanning& planning, ParametricSettings& s) {
  const vimo_vpm_v1_ZuV1InternalParameters_t* internal =
      planning.settings->internal_parameters.has_value() ? &planning.settings->internal_parameters.value : nullptr;
  if (internal != nullptr) {
    s.pcc = internal->pcc;
    s.poc = internal->poc;
  }
  s.pcc_forced_on = switch_on(s.pcc.is_enabled);
  s.pcc_forced_off = switch_off(s.pcc.is_enabled);
  s.poc_forced_on = switch_on(s.poc.is_enabled);
  s.poc_forced_off = switch_off(s.poc.is_enabled);
  s.shape_ok = parametric_shape(planning.sample_rate, planning.block_size);
  if ((s.pcc_forced_on || s.poc_forced_on) && !s.shape_ok) return false;
  s.empty_layout = s.poc.empty_bed_layout.has_value() ? s.poc.empty_bed_layout.value : 3u;
  if ((s.empty_layout & kLfeChannels) != 0) return false;
  s.force_all_layouts = switch_on(s.poc.force_all_layouts_supported);
  return true;
}

// The object groups a group would code as objects, and their objects.
struct GroupObjects {
  std::vector<uint64_t> groups;
  // The encode group names them for object coding (else: all of the group's).
  bool named = false;
  uint64_t objects = 0;
};

// The object groups the encode group names for object coding, else all;
// false for an index outside the document or the configuration.
bool select_object_groups(const ToolPlanning& planning, const ToolGroup& group, GroupObjects& out) {
  const vimo_vpm_v1_ZuV1EncodeGroup_t* encode_group = group.encode_group;
  if (encode_group != nullptr) {
    for (const uint64_t g : group.object_groups) {
      if (g >= planning.document->object_groups.count) return false;
      if (listed(encode_group->object_coding_references, VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP,
                 planning.document->object_groups.data[g].id)) {
        out.groups.push_back(g);
      }
    }
  }
  out.named = !out.groups.empty();
  if (!out.named) out.groups = group.object_groups;
  const vimo_zu_schema_Config_t& config = *planning.config;
  for (const uint64_t g : out.groups) {
    if (g >= config.data.object_groups.count) return false;
    out.objects += config.data.object_groups.data[g].objects.count;
  }
  return true;
}

// The group's first bed, when it is a plain channel bed (not one of the
// VimoCodec's) and so may code parametrically.
struct GroupBed {
  std::optional<uint64_t> index;
  vimo_zu_schema_BedConfigChannels_t* bed = nullptr;
  uint32_t primary = 0;  // its one variant's layout
  uint32_t layout = 0;   // the same without LFE
  uint64_t channels = 0;
  bool duplicates = false;
};

// False for a bed outside the flags or a channel bed of several variants.
bool select_parametric_bed(const ToolPlanning& planning, const ToolGroup& group, GroupBed& out) {
  if (!group.beds.empty()) {
    const uint64_t b = group.beds[0];
    if (b >= planning.bed_flags->size()) return false;
    const BedFlags flags = (*planning.bed_flags)[b];
    out.bed =
        flags.input_is_vimo_codec || flags.coded_as_vimo_codec ? nullptr : planned_channel_bed(*planning.config, b);
    if (out.bed != nullptr) {
      if (out.bed->variants.count != 1) return false;
      out.index = b;
    }
  }
  out.primary = out.bed != nullptr ? out.bed->variants.data[0] : 0;
  out.layout = out.primary & ~kLfeChannels;
  out.channels = static_cast<uint64_t>(std::popcount(out.primary));
  out.duplicates = out.bed != nullptr && has_duplicate_channels(*out.bed);
  return true;
}

// The unit of the group's first bed, or of its first object group when it
// has no bed; none when the maps do not place it.
std::optional<uint64_t> unit_of_group(const ToolPlanning& planning, const ToolGroup& group) {
  if (!group.beds.empty() && group.beds[0] < planning.bed_unit->size()) return (*planning.bed_unit)[group.beds[0]];
  if (group.beds.empty() && !group.object_groups.empty() &&
      group.object_groups[0] < planning.object_group_unit->size()) {
    return (*planning.object_group_unit)[group.object_groups[0]];
  }
  return std::nullopt;
}

// The carrier the bed's channels would mix into and that mix, recorded in
// the unit's channel plan (not yet switched on); `removed` the channels the
// carrier drops. False when the mix cannot be made.
bool plan_carrier_mix(const GroupBed& bed, const ParametricSettings& s, UnitPlan& unit,
                      std::optional<uint32_t>& carrier, uint32_t& removed) {
  if (bed.bed != nullptr) {
    const std::optional<uint32_t> explicit_carrier =
        s.pcc.carrier_layout.has_value() ? std::optional<uint32_t>(s.pcc.carrier_layout.value) : std::nullopt;
    carrier = pcc_carrier(bed.primary, explicit_carrier);
  }
  removed = 0;
  if (!carrier.has_value()) return true;
  const uint32_t part =
      (s.pcc.partial_bed_layout.has_value() ? s.pcc.partial_bed_layout.value : bed.layout) & bed.layout;
  const uint32_t target = *carrier & ~kLfeChannels;
  const std::optional<ChannelMix> mix =
      ChannelMix::create(bed.bed, 0, target, part & ~target & ~kLfeChannels, memory::Manager::heap());
  if (!mix.has_value()) return false;
  unit.pcc.mix_targets = mix->target_channels;
  unit.pcc.mix_sources = mix->source_channels | (mix->target_channels & bed.primary);
  unit.pcc.sources_copy = unit.pcc.mix_sources;
  removed = bed.primary & ~*carrier;
  unit.pcc.removed = removed;
  return true;
}

// Switches the tools on: channel coding by reference (or force), object
// coding by list, force or rate, then channel coding by rate. False when
// channel coding is asked for a bed it cannot code.
bool choose_tools(const ToolPlanning& planning, const ToolGroup& group, const ParametricSettings& s,
                  const GroupBed& bed, const GroupObjects& objects, const std::optional<uint32_t>& carrier,
                  uint32_t removed, UnitPlan& unit) {
  const int32_t kind = unit.waveform_coding.kind;
  const auto removed_count = static_cast<uint64_t>(std::popcount(removed));
  const RateShape shape{planning.total_kbps, unit.bit_rate_share, s.shape_ok};

  // By reference (or forced).
  uint64_t coded_channels = bed.channels;
  const vimo_vpm_v1_ZuV1EncodeGroup_t* encode_group = group.encode_group;
  const bool named = bed.index.has_value() && encode_group != nullptr && *bed.index < planning.document->beds.count &&
                     listed(encode_group->channel_coding_references, VIMO_VPM_V1_GROUP_TYPE_BED,
                            planning.document->beds.data[*bed.index].id);
  if (bed.bed != nullptr && (named || s.pcc_forced_on) && !s.pcc_forced_off) {
    if (bed.duplicates || !carrier.has_value()) return false;
    unit.pcc.on = true;
    coded_channels = bed.channels - removed_count;
  }

  // Objects by list, force or rate.
  uint64_t coded_objects = objects.objects;
  if (!objects.groups.empty()) {
    const bool on = objects.named || s.poc_forced_on || poc_by_rate(shape, kind, coded_channels, objects.objects);
    if (on && !s.poc_forced_off) {
      unit.poc.on = true;
      unit.poc.object_groups = objects.groups;
      coded_objects = 0;
    }
  }

  // Channels by rate.
  const auto empty_channels = static_cast<uint64_t>(std::popcount(s.empty_layout));
  if (!unit.pcc.on && bed.bed != nullptr && carrier.has_value() && (!unit.poc.on || removed_count > empty_channels) &&
      !s.pcc_forced_off && !bed.duplicates && pcc_by_rate(shape, bed.layout, kind, bed.channels, coded_objects)) {
    unit.pcc.on = true;
  }
  return true;
}

// Adds an empty channel bed of the settings' layout for the objects to the
// configuration and to every programme that holds the object groups (each
// such programme must hold them all), and gives its streams to unit `u`.
bool add_empty_bed(ToolPlanning& planning, ToolGroup& group, const ParametricSettings& s, const GroupObjects& objects,
                   uint64_t u, GroupBed& bed, UnitPlan& unit) {
  vimo_zu_schema_Config_t& config = *planning.config;
  if (!planning.edits.add_channel_bed || !planning.edits.add_bed_reference) return false;
  std::vector<uint64_t> programs;
  for (uint64_t p = 0; p < config.data.programs.count; ++p) {
    const auto& references = config.data.programs.data[p].object_groups;
    const auto holds = [&](uint64_t g) {
      for (const auto& r : references) {
        if (r.ref_idx == g) return true;
      }
      return false;
    };
    if (!holds(objects.groups[0])) continue;
    for (const uint64_t g : objects.groups) {
      if (!holds(g)) return false;
    }
    programs.push_back(p);
  }
  const uint64_t expected = planning.bed_unit->size();
  const std::optional<uint64_t> added = planning.edits.add_channel_bed(s.empty_layout);
  if (!added.has_value() || *added != expected) return false;
  for (const uint64_t p : programs) {
    if (!planning.edits.add_bed_reference(*added, p)) return false;
  }
  planning.bed_unit->push_back(u);
  planning.bed_flags->push_back(BedFlags{});
  group.beds.push_back(*added);
  unit.poc.empty_bed = *added;
  const vimo_zu_schema_BedConfigChannels_t* empty = planned_channel_bed(config, *added);
  if (empty == nullptr) return false;
  StreamGroup streams;
  for (const auto& channel : empty->channels) {
    streams.streams.push_back(channel.audio_stream_idx);
    unit.streams.push_back(channel.audio_stream_idx);
  }
  unit.stream_groups.push_back(std::move(streams));
  // The edit may have moved the first bed's storage.
  if (bed.index.has_value()) bed.bed = planned_channel_bed(config, *bed.index);
  return true;
}

// Where the coded objects go: into the group's own bed when it is not
// channel coded and its layout takes them, else into a bed added for them
// when they outnumber its channels (or object coding is forced); otherwise
// object coding is dropped.
bool place_objects(ToolPlanning& planning, ToolGroup& group, const ParametricSettings& s, const GroupObjects& objects,
                   uint64_t u, GroupBed& bed, UnitPlan& unit) {
  const auto empty_channels = static_cast<uint64_t>(std::popcount(s.empty_layout));
  if (bed.bed != nullptr && !unit.pcc.on && (poc_direct_layout(bed.layout) || s.force_all_layouts)) {
    unit.poc.empty_bed = *bed.index;
    return true;
  }
  if (empty_channels < objects.objects || s.poc_forced_on)
    return add_empty_bed(planning, group, s, objects, u, bed, unit);
  unit.poc = PocPlan{};
  return true;
}

// The resolutions the settings ask of the tools switched on.
void apply_resolutions(const ParametricSettings& s, UnitPlan& unit) {
  if (s.pcc.is_frequency_resolution_high.has_value())
    unit.pcc.frequency_resolution = s.pcc.is_frequency_resolution_high.value != 0;
  if (s.pcc.is_time_resolution_high.has_value()) unit.pcc.time_resolution = s.pcc.is_time_resolution_high.value != 0;
  if (s.poc.is_frequency_resolution_high.has_value())
    unit.poc.frequency_resolution = s.poc.is_frequency_resolution_high.value != 0;
  if (s.poc.is_time_resolution_high.has_value()) unit.poc.time_resolution = s.poc.is_time_resolution_high.value != 0;
}

// Gives a channel-coded bed its carrier as the secondary variant, then the
// unit's streams to the tools switched on.
bool commit_tools(ToolPlanning& planning, const GroupBed& bed, const std::optional<uint32_t>& carrier, UnitPlan& unit) {
  vimo_zu_schema_Config_t& config = *planning.config;
  const vimo_zu_schema_BedConfigChannels_t* pcc_bed = nullptr;
  if (unit.pcc.on) {
    unit.pcc.bed = *bed.index;
    unit.pcc.variant = 0;
    unit.pcc.carrier = *carrier;
    if (!planning.edits.set_secondary_variant || !planning.edits.set_secondary_variant(*bed.index, *carrier, true))
      return false;
    pcc_bed = planned_channel_bed(config, *bed.index);
    if (pcc_bed == nullptr || pcc_bed->variants.count == 0) return false;
  }
  std::vector<uint64_t> object_streams;
  if (unit.poc.on) {
    for (const uint64_t g : unit.poc.object_groups) {
      for (const auto& object : config.data.object_groups.data[g].objects)
        object_streams.push_back(object.audio_stream_idx);
    }
  }
  apply_pcc_and_poc(unit, pcc_bed, object_streams);
  return true;
}

// The parametric tools of one coding group, phase by phase.
bool plan_group_tools(ToolPlanning& planning, const ParametricSettings& s, ToolGroup& group) {
  GroupObjects objects;
  if (!select_object_groups(planning, group, objects)) return false;
  GroupBed bed;
  if (!select_parametric_bed(planning, group, bed)) return false;
  const std::optional<uint64_t> u = unit_of_group(planning, group);
  if (!u.has_value()) return true;
  if (*u >= planning.units->size()) return false;
  UnitPlan& unit = (*planning.units)[*u];
  unit.pcc = PccPlan{};
  unit.poc = PocPlan{};

  std::optional<uint32_t> carrier;
  uint32_t removed = 0;
  if (!plan_carrier_mix(bed, s, unit, carrier, removed)) return false;
  if (!choose_tools(planning, group, s, bed, objects, carrier, removed, unit)) return false;
  if (unit.poc.on && !place_objects(planning, group, s, objects, *u, bed, unit)) return false;
  if (unit.pcc.on || unit.poc.on) {
    if (!s.shape_ok) return false;
    apply_resolutions(s, unit);
  }
  return commit_tools(planning, bed, carrier, unit);
}

}  // namespace

bool plan_parametric_tools(ToolPlanning& planning, std::span<ToolGroup> groups) {
  if (planning.config == nullptr || planning.document == nullptr || planning.settings == nullptr ||
      planning.units == nullptr || planning.bed_unit == nullptr || planning.object_group_unit == nullptr ||
      planning.bed_flags == nullptr) {
    return false;
  }
  ParametricSettings settings;
  if (!read_parametric_settings(planning, settings)) return false;
  for (ToolGroup& group : groups) {
    if (!plan_group_tools(planning, settings, group)) return false;
  }
  return true;
}

bool collect_parametric_lists(const vimo_zu_schema_Config_t& config, UnitPlan& unit) {
  const schema::Composer view(&config);
  const auto add_bed = [&](uint64_t b) {
    const vimo_zu_schema_BedConfigChannels_t* bed = view.channel_bed_at(b);
    if (bed == nullptr) return false;
    for (uint64_t c = 0; c < bed->channels.count; ++c)
      unit.parametric_channels.push_back({b, c, bed->channels.data[c].audio_stream_idx});
    return true;
  };
  if (unit.pcc.on && !add_bed(unit.pcc.bed)) return false;
  if (unit.poc.on) {
    if (!add_bed(unit.poc.empty_bed)) return false;
    for (const uint64_t g : unit.poc.object_groups) {
      const vimo_zu_schema_ObjectGroup_t* group = view.object_group_at(g);
      if (group == nullptr) return false;
      for (uint64_t o = 0; o < group->objects.count; ++o)
        unit.parametric_objects.push_back({g, o, group->objects.data[o].audio_stream_idx});
    }
  }
  return true;
}

}  // namespace vimo::zu::encoder::planner
