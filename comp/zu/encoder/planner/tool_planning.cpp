#include "comp/zu/encoder/planner/tool_planning.h"

#include <algorithm>
#include <bit>

#include "comp/base/layout_mask.h"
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

void apply_vimo_codec_input(UnitPlan& unit, uint64_t bed_index, const vimo_zu_schema_BedConfigChannels_t& bed) {
  unit.vimo_codec = VimoCodecPlan{0, bed_index, 0, 1, true};
  std::vector<uint64_t> coded;
  for (const auto& channel : bed.channels) {
    if ((channel.variant_mask & 3u) != 0) coded.push_back(channel.audio_stream_idx);
  }
  remove_streams(unit, coded, true);
  for (const auto& channel : bed.channels) {
    if ((channel.variant_mask & 2u) == 0) continue;
    unit.stream_groups.back().streams.push_back(channel.audio_stream_idx);
    if (channel.variant_mask == 2u) unit.streams.push_back(channel.audio_stream_idx);
  }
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
      unit.sasc.push_back(std::move(plan));
    }
  }
  return true;
}

}  // namespace vimo::zu::encoder::planner

namespace vimo::zu::encoder::planner {

bool plan_vimo_codec_beds(ToolPlanning&, std::span<ToolGroup>) { return false; }
bool plan_parametric_tools(ToolPlanning&, std::span<ToolGroup>) { return false; }
bool collect_parametric_lists(const vimo_zu_schema_Config_t&, UnitPlan&) { return false; }

}  // namespace vimo::zu::encoder::planner
