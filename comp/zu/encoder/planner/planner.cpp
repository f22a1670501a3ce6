/*
 * Turns one encode of a document into an EncodePlan: performance and bit-rate kinds, coding units
 * with their streams, shares of the rate, and the coding tools. Planner::initialize runs the steps
 * in a fixed order, as each relies on the state the previous one left: plan_kinds_ settles the
 * rates, assign_owners_ ties beds and object groups to encode groups, and compose_units_ forms the
 * units, then calls plan_shares_ and plan_tools_. Elements are addressed by their position in
 * config_, with ids_ translating document ids. The free functions look up an encode or name the
 * encode group that stands in the way of planning.
 */
#include "comp/zu/encoder/planner/planner.h"

#include <algorithm>
#include <set>

#include "comp/zu/encoder/model/pre_processing.h"
#include "comp/zu/encoder/model/timing.h"
#include "core/std/debug_check.h"

namespace vimo::zu::encoder {

// Null means either that no encode has the id or that the first one with it is of another kind.
// The pointer refers into `config` and lasts no longer than it does.
const vimo_vpm_v1_ZuV1Encode_t* find_zu_encode(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  for (const auto& encode : config.encodes)
    if (encode.id == id)
      return encode.parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1 ? &encode.parameters.vzuv1 : nullptr;
  return nullptr;
}

namespace planner {

namespace {

// Carrier-codec coding counts as lossless, in step with fill_unit_, which sets is_lossless for
// both types. Transparent coding does not count, so a transparent group makes the encode need bit
// rates unless constant quality is asked for.
bool lossless_type(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  return type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS ||
         type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
}

bool is_lfe_id(uint32_t id) { return id == 3 || id == 20; }

// A channel bed whose primary layout holds LFE channels and nothing else.
bool lfe_only(const vimo_zu_schema_Bed_t& bed) {
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  const auto& variants = bed.config.channels.variants;
  if (variants.count == 0) return false;
  const uint32_t layout = variants.data[0];
  // An empty layout must not pass: it has no bits outside the LFE mask either, yet holds no LFE
  // channel.
  return layout != 0 && (layout & ~kLfeChannels) == 0;
}

// The configuration indices of the beds and object groups a programme
// references.
struct ProgramRefs {
  std::set<uint64_t> beds;
  std::set<uint64_t> object_groups;
};

std::vector<ProgramRefs> program_refs(const vimo_zu_schema_Config_t& config) {
  std::vector<ProgramRefs> out;
  // The smaller of the declared and the stored count, so that a header announcing more programmes
  // than the list holds does not read past its end.
  const uint64_t n = std::min<uint64_t>(config.header.nr_programs, config.data.programs.count);
  for (uint64_t p = 0; p < n; ++p) {
    ProgramRefs refs;
    for (const auto& r : config.data.programs.data[p].beds) refs.beds.insert(r.ref_idx);
    for (const auto& r : config.data.programs.data[p].object_groups) refs.object_groups.insert(r.ref_idx);
    out.push_back(std::move(refs));
  }
  return out;
}

// Starting from `all`, keeps the elements of every programme that
// references `member` and drops those of every programme that does not.
std::set<uint64_t> companions(std::set<uint64_t> all, const std::vector<ProgramRefs>& programs, uint64_t member,
                              bool beds) {
  // What remains appears in exactly the programmes that `member` appears in. Say A lists object
  // groups 0 and 1, and B lists 1 and 2: for member 0, A keeps 1 and drops 2, then B drops 1,
  // leaving none. `member` is an object group in either case; `beds` selects just the list the
  // candidates are looked up in. With no programmes, `all` comes back whole.
  for (const ProgramRefs& refs : programs) {
    const std::set<uint64_t>& listed = beds ? refs.beds : refs.object_groups;
    const bool references = refs.object_groups.count(member) != 0;
    for (auto it = all.begin(); it != all.end();) {
      const bool in = listed.count(*it) != 0;
      // erase returns the following element; advancing an erased iterator would be undefined.
      it = (references ? !in : in) ? all.erase(it) : std::next(it);
    }
  }
  return all;
}

}  // namespace

// The elements coded together in one unit. compose_units_ makes one unit per group in the same
// order, and a group starts with either one bed or at least one object group, which is why later
// code may take element 0 of whichever list is filled. LFE-only beds are kept apart because they
// join a group but never found one.
struct Planner::ElementGroup {
  std::vector<uint64_t> beds;
  std::vector<uint64_t> lfe_beds;
  std::vector<uint64_t> object_groups;
  uint64_t encode_group = 0;
};

vimo_ReturnCode_t Planner::initialize(const MetadataUnitBlock& block, const vimo_Frames_const_int32_t& input,
                                      uint32_t encode_id) {
  const vimo_vpm_v1_ZuV1Encode_t* encode = find_zu_encode(block.config, encode_id);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu encode of the encode id");
  // Cleared first, so that a factor forced by an earlier initialisation does not carry over to an
  // encode without one.
  lfe_factor_.reset();
  if (encode->internal_parameters.has_value() &&
      encode->internal_parameters.value.lfe.force_downsample_factor.has_value())
    lfe_factor_ = encode->internal_parameters.value.lfe.force_downsample_factor.value;
  // Needed before prepare, which receives the latency as its delay. A forced LFE factor enters the
  // calculation, so it has to be read earlier still.
  const auto latency = decoder::latency_for(input.frame_size, input.sample_rate, lfe_factor_);
  if (!latency.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no latency for the frame size and sample rate");
  plan_.latency_samples = latency_samples = latency->samples;
  plan_.latency_blocks = latency_blocks = latency->blocks;

  VIMO_RETURN_IF_ERROR(prepare(block.config,
                               {input.frame_size, input.sample_rate, input.bit_depth, input.channel_count}, encode_id,
                               Delay{latency->samples, latency->blocks}));

  // Bed flags: carrier-codec input, and beds coded as carrier codec.
  const uint64_t beds = config_.data.beds.count;
  // Indexed by configuration position and sized before the tools run, which can add beds. Later
  // readers therefore check a position against the size of this list.
  bed_flags_.assign(beds, BedFlags{});
  for (const vimo_vpm_v1_Bed_t& bed : document_.beds) {
    const auto position = index_of(ids_.beds, bed.id);
    if (!position.has_value() || *position >= beds || bed.variants.count != 1)
      return VIMO_FAIL(VIMO_RC_ERROR, "a bed unknown or with other than one variant");
    const vimo_vpm_v1_BedVariant_t& variant = bed.variants.data[0];
    // Taken from the input's form, whereas coded_as_vimo_codec below comes from the encode group's
    // coding type; the two are independent. declared_original is filled for carrier input that
    // states its layout, and a value of 0 makes plan_tools_ pass over the bed.
    bed_flags_[*position].input_is_vimo_codec = variant.channels.tag == VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
    if (bed_flags_[*position].input_is_vimo_codec && variant.vc_bed_config.has_value())
      bed_flags_[*position].declared_original = variant.vc_bed_config.value.original_layout;
  }
  for (const auto& group : settings_->encode_groups)
    for (const auto& reference : group.references) {
      // Other kinds of reference are skipped here and checked in assign_owners_.
      if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) continue;
      const auto position = index_of(ids_.beds, reference.value);
      if (!position.has_value() || *position >= beds)
        return VIMO_FAIL(VIMO_RC_ERROR, "an encode group's bed is unknown");
      if (group.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC)
        bed_flags_[*position].coded_as_vimo_codec = true;
    }

  // The order matters: compose_units_ dereferences the owners that assign_owners_ has shown to be
  // present, and plan_shares_ within it divides by the total rate from plan_kinds_.
  if (!plan_kinds_() || !assign_owners_() || !compose_units_())
    return VIMO_FAIL(VIMO_RC_ERROR, "the units could not be planned");

  // An explicit count is taken as it stands. The cap of 64 applies to the computed one, so a
  // result of 100 becomes 64.
  if (settings_->nr_metadata_subblocks.has_value()) {
    plan_.metadata_subblocks = settings_->nr_metadata_subblocks.value;
  } else {
    const uint32_t n = subblock_count_for_duration(input.frame_size, 5, input.sample_rate);
    plan_.metadata_subblocks = std::min<uint64_t>(n, 64);
  }
  update_value = plan_.metadata_subblocks;
  // The presence of the setting turns constant quality on; its inner value is optional, and
  // without one no quality figure is stored in the plan.
  if (internal_ != nullptr && internal_->use_constant_quality.has_value()) {
    plan_.use_constant_quality = true;
    const auto& value = internal_->use_constant_quality.value.value;
    if (value.has_value()) plan_.constant_quality = value.value;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Planner::update(std::span<const vimo_vpm_v1_Update_t> updates, uint64_t value) {
  requested_subblocks_ = value;
  return plan_block(updates);
}

namespace {

// Rates come from the quality alone: every group lossless, or constant
// quality asked for.
bool rate_free(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  // Starts as true, so an encode without groups also counts as free of rates.
  bool all_lossless = true;
  for (const auto& group : encode.encode_groups)
    all_lossless = all_lossless && lossless_type(group.waveform_coding_type);
  return all_lossless ||
         (encode.internal_parameters.has_value() && encode.internal_parameters.value.use_constant_quality.has_value());
}

}  // namespace

// Gives the position of the first group lacking a rate, which plan_kinds_ would answer with a
// plain false. Both use rate_free, so they agree on when rates are needed at all.
std::optional<uint64_t> group_without_bit_rate(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  if (rate_free(encode)) return std::nullopt;
  for (uint64_t g = 0; g < encode.encode_groups.count; ++g)
    if (!encode.encode_groups.data[g].bit_rate.has_value()) return g;
  return std::nullopt;
}

// Gives the position of the first group that references a carrier-codec bed without coding it
// losslessly. Transparent groups are included, since lossless_type does not cover them. A bed id
// the document lacks counts as not carrying the codec.
std::optional<uint64_t> group_coding_carrier_input_with_loss(const vimo_vpm_v1_Config_t& document,
                                                             const vimo_vpm_v1_ZuV1Encode_t& encode) {
  const auto carries_codec = [&](uint32_t id) {
    for (const vimo_vpm_v1_Bed_t& bed : document.beds)
      if (bed.id == id)
        for (const vimo_vpm_v1_BedVariant_t& variant : bed.variants)
          if (variant.channels.tag == VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC) return true;
    return false;
  };
  for (uint64_t g = 0; g < encode.encode_groups.count; ++g) {
    const vimo_vpm_v1_ZuV1EncodeGroup_t& group = encode.encode_groups.data[g];
    if (lossless_type(group.waveform_coding_type)) continue;
    for (const auto& reference : group.references)
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED && carries_codec(reference.value)) return g;
  }
  return std::nullopt;
}

bool Planner::plan_kinds_() {
  // total_valid stays unset on this path. As a result plan_shares_ assigns no bit-rate shares and
  // the tool planners receive no total rate, even if groups state one.
  if (rate_free(*settings_)) {
    plan_.performance_kind = 3;
    plan_.bit_rate_kind = 2;
    return true;
  }
  switch (settings_->performance_type) {
    case VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_EFFICIENCY:
      plan_.performance_kind = 1;
      break;
    case VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_JUST_IN_TIME:
      plan_.performance_kind = 0;
      break;
    case VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_SPEED:
      plan_.performance_kind = 2;
      break;
    default:
      return false;
  }
  switch (settings_->bit_rate_type) {
    case VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR:
      plan_.bit_rate_kind = 0;
      break;
    case VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CVBR:
      plan_.bit_rate_kind = 1;
      break;
    default:
      return false;
  }
  // Summed in 64 bits: many groups at high rates do not wrap.
  uint64_t total = 0;
  for (const auto& group : settings_->encode_groups) {
    // One missing rate refuses the plan, because the shares are fractions of the complete sum.
    if (!group.bit_rate.has_value()) return false;
    total += group.bit_rate.value;
  }
  plan_.total_bit_rate = total;
  plan_.total_valid = true;
  // Constant rate leaves the buffer size at the plan's default, even if the settings give one.
  if (plan_.bit_rate_kind == 1)
    plan_.buffer_size = settings_->buffer_size.has_value() ? settings_->buffer_size.value : 6400;
  return true;
}

bool Planner::assign_owners_() {
  // Owners begin empty so that the check at the end can tell an element no encode group references
  // from one owned by group 0. If several groups reference the same element, the last one owns it.
  bed_group_.assign(config_.data.beds.count, std::nullopt);
  object_group_group_.assign(config_.data.object_groups.count, std::nullopt);
  for (uint64_t g = 0; g < settings_->encode_groups.count; ++g) {
    for (const auto& reference : settings_->encode_groups.data[g].references) {
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
        const auto position = index_of(ids_.beds, reference.value);
        if (!position.has_value() || *position >= bed_group_.size()) return false;
        bed_group_[*position] = g;
      } else if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
        const auto position = index_of(ids_.object_groups, reference.value);
        if (!position.has_value() || *position >= object_group_group_.size()) return false;
        object_group_group_[*position] = g;
      } else {
        // Encode groups may list beds and object groups; a reference of another kind, such as a
        // switch group, refuses the plan.
        return false;
      }
    }
  }
  return std::all_of(bed_group_.begin(), bed_group_.end(), [](const auto& g) { return g.has_value(); }) &&
         std::all_of(object_group_group_.begin(), object_group_group_.end(),
                     [](const auto& g) { return g.has_value(); });
}

bool Planner::compose_units_() {
  const auto& data = config_.data;
  const uint64_t bed_count = data.beds.count;
  const uint64_t group_count = data.object_groups.count;
  std::vector<ElementGroup> groups;
  std::vector<std::optional<uint64_t>> group_of_bed(bed_count);

  // Every bed that is not LFE-only forms a group of its own.
  for (uint64_t b = 0; b < bed_count; ++b) {
    // Left without an entry in group_of_bed; these beds are placed in the last pass, once the
    // groups they may join exist.
    if (lfe_only(data.beds.data[b])) continue;
    group_of_bed[b] = groups.size();
    groups.push_back({{b}, {}, {}, *bed_group_[b]});
  }

  // Object groups without interactivity that no switch group lists join
  // the bed that appears in exactly their programmes.
  std::set<uint64_t> switched;
  for (const auto& sg : data.switch_groups)
    for (const auto& element : sg.elements)
      for (const auto& r : element.object_groups) switched.insert(r.ref_idx);
  // The same fact in two forms: the vector for lookups by position, the set as the candidates that
  // companions() narrows down.
  std::vector<bool> qualifies(group_count);
  std::set<uint64_t> qualifying;
  for (uint64_t g = 0; g < group_count; ++g) {
    const auto& og = data.object_groups.data[g];
    qualifies[g] =
        !og.gain_interactivity.has_value() && !og.position_interactivity.has_value() && switched.count(g) == 0;
    if (qualifies[g]) qualifying.insert(g);
  }
  // A bed with gain interactivity cannot host object groups, so it is left out of the candidates.
  std::set<uint64_t> plain_beds;
  for (uint64_t b = 0; b < bed_count; ++b)
    if (!data.beds.data[b].gain_interactivity.has_value()) plain_beds.insert(b);
  const std::vector<ProgramRefs> programs = program_refs(config_);

  std::vector<bool> placed(group_count);
  for (uint64_t g = 0; g < group_count; ++g) {
    if (placed[g]) continue;
    placed[g] = true;
    std::vector<uint64_t> list{g};
    if (qualifies[g]) {
      // g already heads its list and is removed here. With groups 0, 1 and 2 in one encode group,
      // programme A listing 0 and 1 and programme B listing 2, group 0 collects 1 and the list is
      // {0, 1}; group 2 then starts a list of its own.
      std::set<uint64_t> others = qualifying;
      others.erase(g);
      for (uint64_t c : companions(others, programs, g, false))
        if (!placed[c] && object_group_group_[c] == object_group_group_[g]) {
          placed[c] = true;
          list.push_back(c);
        }
    }
    std::optional<uint64_t> host;
    if (qualifies[g]) {
      // The set is ordered, so among several matching beds the one with the lowest position is
      // chosen. LFE-only beds are passed over because they have no group to join.
      for (uint64_t b : companions(plain_beds, programs, g, true))
        if (bed_group_[b] == object_group_group_[g] && !lfe_only(data.beds.data[b])) {
          host = b;
          break;
        }
    }
    if (host.has_value()) {
      if (!group_of_bed[*host].has_value()) return false;
      auto& target = groups[*group_of_bed[*host]].object_groups;
      target.insert(target.end(), list.begin(), list.end());
    } else {
      // Without a host the list becomes a unit without a bed. This covers every object group with
      // interactivity or a place in a switch group, which arrives here alone.
      groups.push_back({{}, {}, list, *object_group_group_[g]});
    }
  }

  // An LFE-only bed joins the first group of its encode group that shares a
  // programme with it: coded in two units, its stream would be delayed or
  // gained twice and the access unit refused.
  for (uint64_t b = 0; b < bed_count; ++b) {
    if (!lfe_only(data.beds.data[b])) continue;
    bool accepted = false;
    for (ElementGroup& group : groups) {
      if (group.encode_group != *bed_group_[b]) continue;
      // Testing the first object group is enough for a group without a bed: the others were
      // collected because they appear in the same programmes.
      const bool shares = std::any_of(programs.begin(), programs.end(), [&](const ProgramRefs& refs) {
        if (refs.beds.count(b) == 0) return false;
        return group.beds.empty()
                   ? !group.object_groups.empty() && refs.object_groups.count(group.object_groups[0]) != 0
                   : refs.beds.count(group.beds[0]) != 0;
      });
      if (shares) {
        group.lfe_beds.push_back(b);
        accepted = true;
        break;
      }
    }
    // An LFE-only bed is not given a unit of its own, so a plan in which no group of its encode
    // group shares a programme with it is refused.
    if (!accepted) return false;
  }

  bed_unit_.assign(bed_count, 0);
  object_group_unit_.assign(group_count, 0);
  group_units_.clear();
  plan_.units.clear();
  for (const ElementGroup& group : groups) {
    UnitPlan unit;
    unit.performance_kind = plan_.performance_kind;
    unit.latency_samples = plan_.latency_samples;
    // Taken before the unit is appended, so it equals the unit's position in the list; the maps
    // below store this number and are used as indices into plan_.units.
    unit.index = plan_.units.size();
    group_units_[group.encode_group].push_back(unit.index);
    for (uint64_t b : group.beds) bed_unit_[b] = unit.index;
    for (uint64_t b : group.lfe_beds) bed_unit_[b] = unit.index;
    for (uint64_t g : group.object_groups) object_group_unit_[g] = unit.index;
    if (!fill_unit_(group, unit)) return false;
    plan_.units.push_back(std::move(unit));
  }
  // Bit-rate shares are settled on the streams gathered so far, before plan_tools_ passes the
  // units and the configuration on for changes.
  return plan_shares_() && plan_tools_(groups);
}

bool Planner::fill_unit_(const ElementGroup& group, UnitPlan& unit) {
  const auto& encode_group = settings_->encode_groups.data[group.encode_group];
  switch (encode_group.waveform_coding_type) {
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS:
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC:
      unit.is_lossless = true;
      unit.waveform_coding = {0, 0, 0, true};
      break;
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT:
      unit.waveform_coding = {1, 0, 0, true};
      break;
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY: {
      // The setting counts bands from 1 to 3 and the plan stores 0 to 2: a setting of 2 becomes
      // resolution 1, and no setting gives 0.
      int32_t resolution = 0;
      if (internal_ != nullptr && internal_->pwc.nr_scale_factor_bands_per_critical_band.has_value()) {
        const uint8_t bands = internal_->pwc.nr_scale_factor_bands_per_critical_band.value;
        if (bands < 1 || bands > 3) return false;
        resolution = bands - 1;
      }
      unit.waveform_coding = {2, config_.header.sample_rate, resolution, true};
      break;
    }
    default:
      return false;
  }
  // All waveform streams of a unit go into a single group, created with the first stream. A unit
  // that gathers nothing but LFE streams has no group, so its grouped stream count is 0.
  const auto add_stream = [&unit](uint64_t stream) {
    if (unit.stream_groups.empty()) unit.stream_groups.emplace_back();
    unit.streams.push_back(stream);
    unit.stream_groups.front().streams.push_back(stream);
  };
  const uint64_t lfe_factor = lfe_factor_.value_or(lfe_decimation_factor(config_.header.sample_rate));
  // LFE-only beds follow the unit's own bed, and object streams come after both; this fixes the
  // initial order of unit.streams.
  std::vector<uint64_t> beds = group.beds;
  beds.insert(beds.end(), group.lfe_beds.begin(), group.lfe_beds.end());
  for (uint64_t b : beds) {
    const auto& bed = config_.data.beds.data[b];
    if (bed.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
      for (const auto& channel : bed.config.channels.channels) {
        // At this stage a channel must belong to the primary variant alone. Further variants come
        // in later, through the edits of plan_tools_.
        if (channel.variant_mask != 1) return false;
        // In a lossless unit, LFE channels are coded together with the others. Elsewhere they go
        // to lfe_streams, whose entries match those of lfe_factors one to one, and do not count
        // towards the unit's bit-rate share.
        if (!unit.is_lossless && is_lfe_id(static_cast<uint32_t>(channel.id))) {
          unit.lfe_streams.push_back(channel.audio_stream_idx);
          unit.lfe_factors.push_back(lfe_factor);
        } else {
          add_stream(channel.audio_stream_idx);
        }
      }
    } else if (bed.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) {
      for (const auto& component : bed.config.ambisonics.channels) add_stream(component.audio_stream_idx);
    } else {
      return false;
    }
  }
  for (uint64_t g : group.object_groups)
    for (const auto& object : config_.data.object_groups.data[g].objects) add_stream(object.audio_stream_idx);
  return true;
}

bool Planner::plan_shares_() {
  for (const auto& [encode_group, units] : group_units_) {
    const auto& group = settings_->encode_groups.data[encode_group];
    if (group.references.count == 0) return false;
    // Without a total rate bit_rate_share stays empty, which differs from a share of 0.
    if (!plan_.total_valid) continue;
    if (!group.bit_rate.has_value() || plan_.total_bit_rate == 0) return false;
    uint64_t all = 0;
    for (uint64_t u : units) all += plan_.units[u].grouped_stream_count();
    if (all == 0) return false;
    const double rate_share = static_cast<double>(group.bit_rate.value) / static_cast<double>(plan_.total_bit_rate);
    for (uint64_t u : units) {
      UnitPlan& unit = plan_.units[u];
      const uint64_t n = unit.grouped_stream_count();
      if (n == 0) return false;
      // An encode group's part of the total is divided among its units by stream count. With 96 of
      // 128 kbit/s and units of 6 and 2 streams, the group's 0.75 becomes 0.5625 and 0.1875.
      unit.bit_rate_share = rate_share * static_cast<double>(n) / static_cast<double>(all);
    }
  }
  return true;
}

bool Planner::plan_tools_(const std::vector<ElementGroup>& groups) {
  // Holds pointers to the planner's own members and callbacks capturing `this`, so what the tool
  // planners change through it is changed in the planner itself. It serves this call alone.
  ToolPlanning planning;
  planning.config = &config_;
  planning.document = &document_;
  planning.settings = settings_;
  planning.units = &plan_.units;
  planning.bed_unit = &bed_unit_;
  planning.object_group_unit = &object_group_unit_;
  planning.bed_flags = &bed_flags_;
  // Left unset for encodes free of rates, so that the tool planners can tell "no rate" from a rate
  // of 0.
  if (plan_.total_valid) planning.total_kbps = plan_.total_bit_rate;
  planning.sample_rate = config_.header.sample_rate;
  planning.block_size = config_.header.block_size;
  // The secondary variant is slot 1; the callback's last argument is not used.
  planning.edits.set_secondary_variant = [this](uint64_t bed, uint32_t mask, bool) {
    return set_variant(config_, manager_, streams_, bed, 1, mask);
  };
  planning.edits.convert_primary_to_secondary = [this](uint64_t bed) {
    return convert_primary_to_secondary(config_, manager_, bed);
  };
  planning.edits.replace_variant = [this](uint64_t bed, uint32_t slot, uint32_t mask) {
    return replace_variant(config_, manager_, streams_, bed, slot, mask);
  };
  planning.edits.add_channel_bed = [this](uint32_t layout) {
    std::map<uint32_t, uint64_t> channels;
    return add_channel_bed(config_, manager_, streams_, layout, channels);
  };
  planning.edits.add_bed_reference = [this](uint64_t bed, uint64_t program) {
    return add_bed_reference(config_, manager_, bed, program);
  };
  // Kept in the same order as `groups`, and thus as the units. LFE-only beds are not passed on to
  // the tools.
  std::vector<ToolGroup> tool_groups;
  for (const ElementGroup& group : groups)
    tool_groups.push_back({group.beds, group.object_groups, &settings_->encode_groups.data[group.encode_group]});

  // Comes before the parametric tools because it can give a bed further channels, which the loop
  // below then enters in ids_.channels.
  if (!plan_vimo_codec_beds(planning, tool_groups)) return false;
  // A bed that listed only its carrier channels now has the channels of
  // the original it hides as well: the document's updates address them.
  for (const vimo_vpm_v1_Bed_t& bed : document_.beds) {
    const auto position = index_of(ids_.beds, bed.id);
    if (!position.has_value() || *position >= bed_flags_.size() || bed_flags_[*position].declared_original == 0)
      continue;
    const vimo_zu_schema_Bed_t& configured = config_.data.beds.data[*position];
    if (configured.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
    // Channels already in the map keep their entries, as try_emplace does not overwrite. If ids 0
    // and 1 are mapped and the bed now lists 0, 1 and 2, just id 2 is added, at position 2.
    const auto& channels = configured.config.channels.channels;
    for (uint64_t c = 0; c < channels.count; ++c)
      ids_.channels.try_emplace({bed.id, static_cast<uint32_t>(channels.data[c].id), std::nullopt}, c);
  }
  if (!plan_parametric_tools(planning, tool_groups)) return false;
  // Runs after both tool planners, so that the lists reflect the configuration they leave behind.
  for (UnitPlan& unit : plan_.units)
    if (!collect_parametric_lists(config_, unit)) return false;

  const bool sasc =
      internal_ != nullptr && internal_->sasc.is_enabled.has_value() && internal_->sasc.is_enabled.value != 0;
  for (uint64_t g = 0; sasc && g < groups.size(); ++g) {
    const ElementGroup& group = groups[g];
    // Either list gives the group's unit, since compose_units_ entered the same index for all its
    // elements.
    const uint64_t u = !group.beds.empty() ? bed_unit_[group.beds[0]] : object_group_unit_[group.object_groups[0]];
    // Objects that POC mixes into a bed are not coded as objects of the set.
    std::vector<uint32_t> object_groups;
    for (uint64_t og : group.object_groups)
      if (og < object_group_unit_.size() && !plan_.units[object_group_unit_[og]].poc.on)
        object_groups.push_back(static_cast<uint32_t>(og));
    if (!plan_sasc(config_, plan_.units[u], group.beds, object_groups)) return false;
  }

  // Channel pairs for every coder: the perceptual coder rotates them, the
  // lossless and transparent coders predict one channel from the other.
  const bool pca_off = internal_ != nullptr && internal_->pca.is_force_disabled.has_value() &&
                       internal_->pca.is_force_disabled.value != 0;
  for (UnitPlan& unit : plan_.units) {
    // Done even when pairs are disabled, and before plan_pca_pairs, because the pairs are
    // positions in this order.
    rebuild_stream_order(unit);
    if (pca_off) continue;
    std::vector<BedChannel> channels;
    for (uint64_t b = 0; b < bed_unit_.size(); ++b) {
      const auto& bed = config_.data.beds.data[b];
      // Gathers the channels of the unit's LFE-only beds as well, since bed_unit_ covers them.
      // Ambisonics beds contribute no channels here.
      if (bed_unit_[b] != unit.index || bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
      for (const auto& channel : bed.config.channels.channels)
        channels.push_back({static_cast<uint32_t>(channel.id), channel.audio_stream_idx});
    }
    plan_pca_pairs(unit, channels);
  }
  BweParameters bwe;
  // Settings that are absent leave the defaults of BweParameters in place.
  if (internal_ != nullptr) {
    if (internal_->bwe.is_enabled.has_value()) bwe.is_enabled = internal_->bwe.is_enabled.value != 0;
    if (internal_->bwe.resolution.has_value()) bwe.resolution = internal_->bwe.resolution.value;
  }
  // The lossy units of an encode group are planned in one call. Under constant quality they are
  // planned too, but without a total rate.
  for (const auto& [encode_group, units] : group_units_) {
    std::vector<UnitPlan*> lossy;
    for (uint64_t u : units)
      if (plan_.units[u].waveform_coding.kind == 2) lossy.push_back(&plan_.units[u]);
    if (!lossy.empty() && !plan_bwe(lossy, planning.total_kbps, bwe)) return false;
  }
  // Counted anew after the tools have run, over the whole plan and not per encode group, so it can
  // differ from bit_rate_share. Units of 6 and 2 streams get 0.75 and 0.25; with no grouped
  // streams at all the share is 0, which avoids dividing by zero.
  uint64_t all = 0;
  for (const UnitPlan& unit : plan_.units) all += unit.grouped_stream_count();
  for (UnitPlan& unit : plan_.units)
    unit.stream_share = all == 0 ? 0.0 : static_cast<double>(unit.grouped_stream_count()) / static_cast<double>(all);
  return true;
}

}  // namespace planner
}  // namespace vimo::zu::encoder
