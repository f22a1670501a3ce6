// Group bit rates, profile levels, programme profiles, and the beds added for
// the fallback and the binaural renders.

#include "v3denc/encode/zu/bit_rates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "core/std/debug_check.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/encode_group.h"
#include "v3denc/encode/zu/entry_checks.h"
#include "v3denc/encode/zu/grouping.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

// Groups at this quality or at kCustom bring their own bit rate, so derive_quality_bit_rates
// neither resets nor estimates it.
constexpr int32_t kUltraLow = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW;
constexpr int32_t kCustom = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM;
// Bit mask indexed by channel id, the same form as a bed variant's layout. It serves both as the
// layout of an added variant and as the channel mask of the fallback downmix.
constexpr uint32_t kStereo = (1u << VIMO_CHANNEL_ID_LEFT) | (1u << VIMO_CHANNEL_ID_RIGHT);

// The transparent or lossy group of an entry: its streams, divisor and
// group index; null for other entries.
const StreamEntry* rated_group(const Plan::Entry& entry, uint64_t& group) {
  // An entry may have no content yet, and get_if needs the contained variant, so this test has to
  // come first.
  if (!entry.content) return nullptr;
  if (const auto* t = std::get_if<Transparent>(&*entry.content)) {
    group = t->slot;
    return t;
  }
  if (const auto* l = std::get_if<Lossy>(&*entry.content)) {
    group = l->slot;
    return l;
  }
  return nullptr;
}

}  // namespace

// Works in three passes: clear the rates to be estimated, add up what each entry contributes to
// its group, then round each sum to a standard rate. Ultra low and custom groups pass through
// unchanged. A group table without valid block size and sample rate is refused before anything is
// cleared.
vimo_ReturnCode_t derive_quality_bit_rates(ConcurrentConfig& config, Plan& plan) {
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  const auto estimated = [](const GroupSetting& g) { return g.quality != kUltraLow && g.quality != kCustom; };
  // The zero matters twice: the optional must hold a value before the += below dereferences it,
  // and a second run must not add to the sums of the first.
  for (auto& g : config.group_table)
    if (estimated(g)) g.bit_rate_kbps = 0;
  const uint32_t rate = config.zu->config.header.sample_rate;
  for (const Entry& entry : plan.entries) {
    if (!entry.content) continue;
    uint64_t group = 0;
    uint64_t kbps = 0;
    if (const StreamEntry* coded = rated_group(entry, group)) {
      // The bound is tested here as well as after the chain, because the setting is read from the
      // table before the chain ends.
      if (group >= config.group_table.size())
        return VIMO_FAIL(VIMO_RC_ERROR, "a rated entry's group beyond the group table");
      const GroupSetting& setting = config.group_table[group];
      // Leaves before the estimator is called, so it does not see the ultra low or custom quality
      // of a group.
      if (!estimated(setting)) continue;
      // A divisor of 0 counts as 1 and keeps the division below defined. With a rate of 96000 and
      // a divisor of 2 the streams are estimated at 48000.
      const uint64_t divisor = coded->rate_divisor == 0 ? 1 : coded->rate_divisor;
      const auto estimate = vimo::zu::estimate_bit_rate(
          static_cast<uint32_t>(coded->streams.size()), static_cast<uint32_t>(rate / divisor),
          static_cast<vimo::zu::WaveformCodingType>(setting.waveform_coding_type),
          static_cast<vimo_vpm_v1_ZuV1QualityLevel_t>(setting.quality));
      // The estimator's own error code is passed on, unlike the rounding failure further down,
      // which is reported as a general error.
      if (!estimate.has_value()) return estimate.code();
      kbps = estimate.value();
    } else if (const auto* pcc = std::get_if<ParametricChannels>(&*entry.content)) {
      group = pcc->slot;
      // Parametric channels cost a flat 5 kbps per carrier, whatever the quality: a carrier mask
      // with two bits set adds 10 kbps to the group.
      kbps = 5u * static_cast<uint64_t>(std::popcount(pcc->carrier_mask));
    } else if (const auto* poc = std::get_if<ParametricObjects>(&*entry.content)) {
      group = poc->slot;
      // The same flat 5 kbps, counted per stream, so three streams add 15 kbps.
      kbps = 5u * poc->streams.size();
    } else {
      continue;
    }
    if (group >= config.group_table.size()) return VIMO_FAIL(VIMO_RC_ERROR, "an entry's group beyond the group table");
    // The test matters for the parametric branches, which have not looked at the group's quality;
    // a custom group keeps its given rate even when parametric entries belong to it.
    if (estimated(config.group_table[group])) *config.group_table[group].bit_rate_kbps += kbps;
  }
  for (auto& g : config.group_table) {
    if (!estimated(g)) continue;
    // The sum is kept in 64 bits but the rounding takes 32, so a larger sum is refused rather than
    // cut by the cast.
    if (*g.bit_rate_kbps > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "an estimated bit rate above 32 bits");
    // Rounding happens once, on the group's full sum. Rounding each entry instead would let the
    // errors of several entries add up.
    const auto rounded = vimo::zu::standard_bit_rate(static_cast<uint32_t>(*g.bit_rate_kbps));
    if (!rounded.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no standard bit rate for an estimated one");
    g.bit_rate_kbps = rounded.value();
  }
  return VIMO_RC_OK;
}

// Rebuilds the slots from the group table, then walks the entries twice: the first pass gathers
// weights, the second turns them into shares of the total. It reads the group rates, so
// derive_quality_bit_rates has to run before it for groups whose rate is estimated.
vimo_ReturnCode_t distribute_bit_rates(ConcurrentConfig& config, Plan& plan) {
  // The slots the weighting pass reads mirror the group table (keeping the
  // parametric marks of the set-up).
  std::vector<bool> parametric;
  // The marks are saved by position before the slots are cleared. With two old slots and three
  // groups, the third group has no mark to take over and becomes non-parametric.
  for (const auto& slot : config.slots) parametric.push_back(slot.parametric);
  config.slots.clear();
  for (const auto& g : config.group_table) {
    BitRateSlot slot;
    slot.parametric = config.slots.size() < parametric.size() && parametric[config.slots.size()];
    slot.type = static_cast<WaveformCodingType>(g.waveform_coding_type);
    slot.quality_offset = g.quality;
    slot.estimated_total = g.bit_rate_kbps;
    config.slots.push_back(slot);
  }
  // Reset first so that a constant quality setting from an earlier run does not linger when the
  // encode has none now.
  config.overrides = {};
  if (const auto* encode = encode_of(config)) {
    const auto& cq = vpm::internal_parameters_of(*encode).use_constant_quality;
    if (cq.has_value()) {
      // The flag follows the outer optional alone: constant quality can be on without a value, and
      // the setting then keeps its default.
      config.overrides.flag = true;
      if (cq.value.value.has_value()) config.overrides.setting = cq.value.value.value;
    }
  }
  // Starting value for the two passes, which both receive config. It is copied to the plan's bit
  // rate mode after them, so the plan gets whatever config holds at that point.
  config.plan_setting = 3;
  SlotWeights weights;
  // All weights must be gathered before the first share is set, since a share is worked out from
  // the finished weights and the total. The two loops cannot be merged.
  for (Entry& entry : plan.entries) add_group_weight(config, entry, weights);
  // Groups without a bit rate add nothing, so the total covers the rated ones and stays 0 when
  // there are none.
  float total = 0.0F;
  for (const auto& g : config.group_table)
    if (g.bit_rate_kbps) total += static_cast<float>(*g.bit_rate_kbps);
  for (Entry& entry : plan.entries) set_group_share(config, entry, weights, total);
  plan.bit_rate_mode = config.plan_setting;
  return VIMO_RC_OK;
}

void estimate_group_rates(const Entry& entry, uint32_t sample_rate, std::vector<std::map<int32_t, uint64_t>>& table,
                          bool& failed) {
  uint64_t group = 0;
  const StreamEntry* coded = rated_group(entry, group);
  // A raised failure turns all later calls into no-ops, which lets the caller loop over the
  // entries and test the flag once at the end.
  if (coded == nullptr || failed) return;
  // The coding type comes from the entry's content, not from the group table, which this function
  // does not see.
  const auto type =
      std::holds_alternative<Transparent>(*entry.content) ? WaveformCodingType::Transparent : WaveformCodingType::Lossy;
  const uint64_t divisor = coded->rate_divisor == 0 ? 1 : coded->rate_divisor;
  // Grows the table on demand, so a group index past its end is no error here. Existing sums
  // survive the resize.
  if (table.size() <= group) table.resize(group + 1);
  // If a later quality is refused, the estimates already added for this entry stay in the table,
  // so its contents mean nothing once the failure flag is raised.
  for (int32_t q = -1; q <= 1; ++q) {
    const auto estimate = vimo::zu::estimate_bit_rate(static_cast<uint32_t>(coded->streams.size()),
                                                      static_cast<uint32_t>(sample_rate / divisor), type,
                                                      static_cast<vimo_vpm_v1_ZuV1QualityLevel_t>(q));
    if (!estimate.has_value()) {
      failed = true;
      return;
    }
    // Indexing the map creates a sum of 0 on first use, so several entries of one group add up:
    // two entries of 64 at quality 0 give 128.
    table[group][q] += estimate.value();
  }
}

// Gives each group a level from its coding type and, for transparent and lossy groups, from where
// its bit rate falls among the three quality estimates. It then checks that encode groups and
// programmes agree on which beds and object groups are coded. The rates must be final before the
// call.
vimo_ReturnCode_t assign_profile_levels(ConcurrentConfig& config, Plan& plan) {
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  // Starts from empty maps, because estimate_group_rates adds to what it finds.
  config.estimates.assign(config.group_table.size(), {});
  bool failed = false;
  for (const Entry& entry : plan.entries)
    estimate_group_rates(entry, config.zu->config.header.sample_rate, config.estimates, failed);
  if (failed) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "no bit rate estimate at the sample rate");
  for (uint64_t g = 0; g < config.group_table.size(); ++g) {
    GroupSetting& setting = config.group_table[g];
    switch (setting.waveform_coding_type) {
      case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS:
        // Lossless levels depend on the low profile switch alone; the bit rate plays no part.
        setting.profile_level = setting.force_low_profile ? 7 : 15;
        break;
      case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC:
        setting.profile_level = 11;
        break;
      case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT:
      case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY: {
        // The estimates come from the transparent and lossy entries of the plan. A group of these
        // types that no such entry belongs to has an empty map and is refused below.
        const auto& table = g < config.estimates.size() ? config.estimates[g] : std::map<int32_t, uint64_t>{};
        if (!table.contains(-1) || !table.contains(0) || !table.contains(1))
          return VIMO_FAIL(VIMO_RC_ERROR, "a lossy group without its three quality estimates");
        // The order of the tests guards the dereference of the rate: a missing one ends here with
        // level 1. Limits are inclusive. With estimates of 100, 200 and 300 kbps, a rate of 100
        // gives level 1, 200 gives 3, 201 and 300 give 7, and 301 gives 11.
        if (setting.force_low_profile || !setting.bit_rate_kbps || *setting.bit_rate_kbps <= table.at(-1))
          setting.profile_level = 1;
        else if (*setting.bit_rate_kbps <= table.at(0))
          setting.profile_level = 3;
        else if (*setting.bit_rate_kbps <= table.at(1))
          setting.profile_level = 7;
        else
          setting.profile_level = 11;
        break;
      }
      default:
        return VIMO_FAIL(VIMO_RC_ERROR, "a waveform coding type with no profile level");
    }
  }

  // Each bed and object group is coded by one group only.
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  // Two maps, because beds and object groups are numbered separately: bed 0 and object group 0
  // must not collide.
  std::map<uint64_t, uint64_t> bed_levels, object_group_levels;
  // Encode groups and the group table are matched by position, and the walk stops at the shorter
  // of the two.
  for (uint64_t g = 0; g < encode->encode_groups.count && g < config.group_table.size(); ++g) {
    for (const auto& ref : encode->encode_groups.data[g].references) {
      const bool is_bed = ref.type == VIMO_VPM_V1_GROUP_TYPE_BED;
      if (!is_bed && ref.type != VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP)
        return VIMO_FAIL(VIMO_RC_ERROR, "an encode group refers to other than a bed or object group");
      const auto index = (is_bed ? plan.bed_map : plan.object_group_map).find_unique(ref.value);
      if (!index) return VIMO_FAIL(VIMO_RC_ERROR, "an encode group refers to a bed or object group not in the plan");
      auto& levels = is_bed ? bed_levels : object_group_levels;
      // emplace refuses a key that is already there, so a second reference to the same element is
      // caught, even when both stand in one encode group.
      if (!levels.emplace(*index, config.group_table[g].profile_level).second)
        return VIMO_FAIL(VIMO_RC_ERROR, "a bed or object group coded by two encode groups");
    }
  }
  // Every element a programme plays must be coded by some group.
  for (const auto& program : config.metadata->programs) {
    for (const auto& ref : program.references) {
      // References are compared by type and id as written in the metadata, without the plan's
      // index maps. An id match with a different type does not count.
      bool named = false;
      for (const auto& group : encode->encode_groups)
        for (const auto& r : group.references) named = named || (r.type == ref.type && r.value == ref.value);
      // Switch groups are exempt because the loop above refuses encode groups that refer to them,
      // so they could not be named by any.
      if (!named && ref.type != VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP)
        return VIMO_FAIL(VIMO_RC_ERROR, "a programme's bed or object group is coded by no encode group");
    }
  }
  return VIMO_RC_OK;
}

// Finds a profile for each programme, hands the smallest to the stream as a whole and leaves an
// explicit profile on the programmes above it. For profiles 3, 1 and 1 the stream gets 1, the
// first programme keeps 3 and the other two are cleared.
vimo_ReturnCode_t assign_program_profiles(ConcurrentConfig& config, Plan& plan) {
  const auto* encode = encode_of(config);
  auto& programs = config.zu->config.data.programs;
  if (encode == nullptr || programs.count == 0) return VIMO_FAIL(VIMO_RC_ERROR, "no encode or no programme");
  const auto& decoder_profile = vpm::internal_parameters_of(*encode).decoder_profile;
  std::optional<uint32_t> smallest;
  for (uint64_t i = 0; i < programs.count; ++i) {
    // Fresh tables for each programme, so streams marked for one do not count towards the profile
    // of the next.
    StreamTables tables;
    for (const Entry& entry : plan.entries) mark_streams(entry, i, tables, config.zu->config);
    const auto profile = program_profile(i, config.zu->config, tables);
    if (!profile.has_value()) return profile.code();
    // A decoder profile set in the encode replaces the computed one for all programmes, but the
    // computation still runs and its failure still ends the call.
    const uint32_t value = decoder_profile.has_value() ? decoder_profile.value : profile.value();
    programs.data[i].profile = {1, value};
    smallest = smallest ? std::min(*smallest, value) : value;
  }
  // The minimum is present here because an empty programme list was refused at the start.
  VIMO_RETURN_IF_ERROR(config.zu->set_profile(*smallest));
  // Needs a second loop, since the minimum is not known until all programmes have been seen.
  for (uint64_t i = 0; i < programs.count; ++i)
    if (programs.data[i].profile.value == *smallest) programs.data[i].profile = {};
  return VIMO_RC_OK;
}

// Adds a stereo downmix of the default programme: a new variant, a new group that pays for it, an
// entry that mixes the beds and objects down, and entries that code the two streams. The sources
// are collected and checked before the first change to the configuration, so the refusals up to
// there leave it as it was.
vimo_ReturnCode_t add_fallback_bed(ConcurrentConfig& config, Plan& plan) {
  if (config.zu->config.header.codec.profile == 0 || config.sasc_disabled) return VIMO_RC_OK;
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  const uint32_t rate = config.zu->config.header.sample_rate;
  // Decides both the coding and the default budget: lossy at 128 kbps for a valid block size,
  // transparent at 300 kbps otherwise. An explicit fallback bit rate replaces the budget but not
  // the coding type.
  const bool ok = is_valid_block_size(rate, block_size_of(config), alternating_of(config));
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  const auto& fallback = vpm::internal_parameters_of(*encode).fallback_bed;
  const uint64_t budget = fallback.bit_rate_kbps.has_value() ? fallback.bit_rate_kbps.value : (ok ? 128 : 300);

  const uint64_t program_idx = config.zu->config.header.default_program_idx;
  auto* program = config.zu->program_at(program_idx);
  if (program == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no default programme");
  EncodeGroupConfig downmix;
  for (const auto& ref : program->beds) {
    const auto* bed = config.zu->bed(ref.ref_idx);
    if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a default programme's bed is missing");
    if (bed->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics)
      return VIMO_FAIL(VIMO_RC_NOT_IMPLEMENTED, "a fallback bed of an ambisonics bed");
    const auto* channels = config.zu->channel_bed(ref.ref_idx);
    if (channels == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a default programme's bed has no channels");
    // The downmix reads variant 0 of each bed, which is why the loop below takes just the channels
    // whose variant mask has bit 0.
    downmix.beds_a.push_back({ref.ref_idx, 0});
    for (const auto& c : channels->channels)
      if (has_variant_bit(c.variant_mask, 0)) downmix.stream_indices.push_back(c.audio_stream_idx);
  }
  // A programme without beds gets no fallback and no error, even if it has object groups.
  if (program->beds.count == 0) return VIMO_RC_OK;
  for (const auto& ref : program->object_groups) {
    const auto* group = config.zu->object_group(ref.ref_idx);
    if (group == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a default programme's object group is missing");
    downmix.object_groups_a.push_back(ref.ref_idx);
    for (const auto& o : group->objects) downmix.stream_indices.push_back(o.audio_stream_idx);
  }
  if (program->switch_group_idxs.count != 0)
    return VIMO_FAIL(VIMO_RC_NOT_IMPLEMENTED, "a fallback bed of a programme with switch groups");

  BedSlot target;
  PairList outputs;
  VIMO_RETURN_IF_ERROR(add_stereo_variant(config, program_idx, target, outputs));
  // Looked up again because add_stereo_variant may have made a new bed in the meantime; the
  // earlier pointer is not relied on across that call.
  program = config.zu->program_at(program_idx);
  program->profile = {1, 0};
  VIMO_RETURN_IF_ERROR(config.zu->set_profile(0));

  GroupSetting setting;
  setting.waveform_coding_type =
      ok ? VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY : VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT;
  setting.quality = kCustom;
  setting.bit_rate_kbps = budget;
  // Appended at the end, so the group indices that entries already hold stay valid.
  config.group_table.push_back(setting);
  const uint64_t group = config.group_table.size() - 1;

  // When every group has a fixed rate, the fallback's rate is taken from
  // them in proportion.
  if (std::all_of(config.group_table.begin(), config.group_table.end(),
                  [](const GroupSetting& g) { return is_rated(g.waveform_coding_type) && g.quality == kCustom; })) {
    // The new group is part of the sum and is reduced as well. With one group of 384 kbps and a
    // budget of 128 the sum is 512: the first gives up 96 and keeps 288, the fallback gives up 32
    // and keeps 96, and together they are back at 384.
    float sum = 0.0F;
    for (const auto& g : config.group_table) {
      // Checked for all groups in this loop so that the next one can dereference the rates freely.
      if (!g.bit_rate_kbps) return VIMO_FAIL(VIMO_RC_ERROR, "a group without a bit rate");
      sum += static_cast<float>(*g.bit_rate_kbps);
    }
    for (auto& g : config.group_table) {
      const float n = static_cast<float>(*g.bit_rate_kbps);
      // Rounding up leans towards taking too much rather than too little. A group of 1 kbps beside
      // a budget of 128 loses ceil(0.99) = 1 and ends at 0, which the test below refuses.
      const auto taken = static_cast<int64_t>(std::ceil(n / sum * static_cast<float>(budget)));
      const int64_t left = static_cast<int64_t>(*g.bit_rate_kbps) - taken;
      if (left <= 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW, "a group's bit rate spent before its share");
      g.bit_rate_kbps = static_cast<uint64_t>(left);
    }
  }

  const uint64_t family = sample_rate_family(rate);
  // Families 2 and 4 serve as the divisor themselves and everything else becomes 1. The downmix
  // entry and the coding entries must get the same value.
  const uint64_t rate_parameter = family == 2 || family == 4 ? family : 1;
  Entry& entry = plan.append_entry_with_id(plan.entries);
  downmix.pairs = outputs;
  downmix.channel_mask = kStereo;
  downmix.program_id = program_idx;
  downmix.flag = rate_parameter;
  entry.content.emplace().emplace<EncodeGroupConfig>(std::move(downmix));
  // The id is copied out, so the coding entries can be tied to the downmix without holding the
  // entry reference while more entries are added.
  std::optional<uint64_t> link = entry.id;
  plan.order.push_back(*entry.id);

  StreamSettings settings;
  settings.group = group;
  settings.coding_kind = *coding_kind(setting.waveform_coding_type);
  settings.references.push_back({program_idx, std::nullopt});
  StreamList streams;
  for (const auto& p : outputs) streams.push_back(p.first);
  return add_group_entries(config, plan, streams, settings, link, rate_parameter);
}

// Shared by the fallback and the binaural renders, which therefore end up as separate variants of
// one bed when they belong to the same programme.
vimo_ReturnCode_t add_stereo_variant(ConcurrentConfig& config, uint64_t program_idx, BedSlot& out, PairList& outputs) {
  auto* program = config.zu->program_at(program_idx);
  if (program == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no programme for the stereo variant");
  uint64_t bed_index = 0;
  if (program->fallback_bed_idx.has_value()) {
    bed_index = program->fallback_bed_idx.value;
  } else {
    const auto fresh = new_bed_index(config);
    if (!fresh) return VIMO_FAIL(VIMO_RC_ERROR, "no bed index left for the stereo variant");
    bed_index = *fresh;
    // Fetched again after the new bed index was obtained, before the programme is written to.
    program = config.zu->program_at(program_idx);
    program->fallback_bed_idx = {1, static_cast<uint32_t>(bed_index)};
  }
  if (config.zu->bed_of_kind(bed_index, VIMO_ZU_SCHEMA_BED_CONFIG_Channels) == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "the stereo variant's bed is no channel bed");
  auto* bed = config.zu->channel_bed(bed_index);
  // At most four variants, so the slot is 0 to 3 and the channel's variant bit is at most 8, well
  // within its 8 bits.
  if (bed == nullptr || bed->variants.count >= 4)
    return VIMO_FAIL(VIMO_RC_ERROR, "the stereo variant's bed has 4 variants already");
  // The old count is the index of the variant about to be added, so it has to be read before the
  // count is raised.
  const uint64_t slot = bed->variants.count;
  if (!vimo::zu::schema::set_variant_count(*bed, slot + 1))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stereo variant could not be added");
  bed->variants.data[slot] = kStereo;
  outputs.clear();
  // The order is part of the contract: callers take the first pair as left and the second as
  // right.
  for (const uint32_t id : {0u, 1u}) {
    // Each channel belongs to the new variant alone: slot 2 gives the mask 4.
    auto* channel = add_channel(config, bed_index, id, std::nullopt, static_cast<uint8_t>(1u << slot), false);
    if (channel == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a stereo channel could not be added");
    outputs.emplace_back(channel->audio_stream_idx, id);
  }
  out = {bed_index, slot};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_binaural_render_beds(ConcurrentConfig& config, Plan& plan) {
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  const uint32_t rate = config.zu->config.header.sample_rate;
  for (uint64_t k = 0; k < encode->binaural_renders.count; ++k) {
    const auto& render = encode->binaural_renders.data[k];
    const auto program_idx = plan.program_map.find_unique(render.program_id);
    // Renders and their groups are matched by position, so a render without a group is refused
    // together with one whose programme is unknown.
    if (!program_idx || k >= config.binaural_render_groups.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "a binaural render of an unknown programme");
    const bool pre_rendered = render.config.tag == VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_PRE_RENDERED;

    // The variant goes into the programme's fallback bed. A second render of the same programme
    // therefore meets the same bed and is refused by the test below.
    BedSlot target;
    PairList outputs;
    VIMO_RETURN_IF_ERROR(add_stereo_variant(config, *program_idx, target, outputs));
    auto* bed = config.zu->channel_bed(target.bed);
    if (bed->binauralized_variant.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "a bed with two binaural renders");
    // The mark also keeps plan_sample_rate_scaling from choosing this variant as the one to scale.
    bed->binauralized_variant = {1, static_cast<vimo_zu_schema_VariantId_t>(target.variant)};
    if (pre_rendered) {
      // The ear signals arrive as sources of their own.
      for (size_t c = 0; c < 2; ++c) {
        const uint32_t source_id = render.config.pre_rendered.channels[c].source_id;
        const vimo_vpm_v1_Source_t* source = nullptr;
        // The search runs to the end, so of several sources with the same id the last one counts.
        for (const auto& s : config.metadata->sources)
          if (s.id == source_id) source = &s;
        if (source == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a binaural render's source is missing");
        // Feeds the new stream straight from the source's input stream, which is why this form
        // needs no render entry.
        plan.stream_table[outputs[c].first] = source->audio_stream_idx;
      }
    }

    const auto kind = coding_kind(static_cast<int32_t>(render.waveform_coding_type));
    if (!kind) return VIMO_FAIL(VIMO_RC_ERROR, "a binaural render of an unknown waveform coding type");
    uint64_t rate_parameter = vpm::coding_rate_divisor(render.waveform_coding_type, rate);
    // A render made here at a family 4 rate runs with a divisor of at least 2. Pre-rendered
    // signals keep the divisor of their coding type.
    if (!pre_rendered && rate_parameter == 1 && sample_rate_family(rate) == 4) rate_parameter = 2;
    std::optional<uint64_t> link;
    if (!pre_rendered) {
      // Kept among the side entries, whereas the fallback downmix goes into the plan's main
      // entries.
      Entry& entry = plan.append_entry_with_id(plan.side_entries);
      // The render reads the programme's sources and writes the two ear
      // signals.
      EncodeGroupConfig hp;
      if (!build_encode_group(hp, *config.metadata, render.program_id, render.config.vimo_headphones_render,
                              rate_parameter))
        return VIMO_FAIL(VIMO_RC_ERROR, "a binaural render's encode group could not be built");
      hp.pairs = outputs;
      entry.content.emplace().emplace<EncodeGroupConfig>(std::move(hp));
      link = entry.id;
    }
    StreamSettings settings;
    // The group already exists in the configuration; no group is appended here as it is for the
    // fallback.
    settings.group = config.binaural_render_groups[k];
    settings.coding_kind = *kind;
    settings.references.push_back({*program_idx, std::nullopt});
    settings.rendered = !pre_rendered;
    StreamList streams;
    for (const auto& p : outputs) streams.push_back(p.first);
    // For pre-rendered signals the link is still empty, so the coding entries are not tied to a
    // render.
    VIMO_RETURN_IF_ERROR(add_group_entries(config, plan, streams, settings, link, rate_parameter));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_carrier_bed(ConcurrentConfig& config, BedSlot& out, PairList& pairs, Plan& plan,
                                  const std::vector<uint64_t>& programs, uint32_t layout) {
  (void)plan;
  // Takes a new index on each call, while add_stereo_variant reuses the programme's bed when it
  // has one.
  const auto index = new_bed_index(config);
  if (!index) return VIMO_FAIL(VIMO_RC_ERROR, "no bed index left for a render bed");
  if (config.zu->bed_of_kind(*index, VIMO_ZU_SCHEMA_BED_CONFIG_Channels) == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a render bed is no channel bed");
  auto* bed = config.zu->channel_bed(*index);
  if (bed == nullptr || bed->variants.count >= 4)
    return VIMO_FAIL(VIMO_RC_ERROR, "a render bed has 4 variants already");
  const uint64_t slot = bed->variants.count;
  if (!vimo::zu::schema::set_variant_count(*bed, slot + 1))
    return VIMO_FAIL(VIMO_RC_ERROR, "a render bed's variant could not be added");
  bed->variants.data[slot] = layout;
  out = {*index, slot};
  pairs.clear();
  // Visits ids 0 to 30 in rising order, which fixes the order of the pairs: a layout with bits 0
  // and 3 gives the pair of channel 0 first, then that of channel 3.
  for (uint32_t id = 0; id < 31; ++id) {
    if ((layout & (1u << id)) == 0) continue;
    auto* channel = add_channel(config, *index, id, std::nullopt, static_cast<uint8_t>(1u << slot), false);
    if (channel == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a render bed's channel could not be added");
    pairs.emplace_back(channel->audio_stream_idx, id);
  }
  // The bed is complete before any programme refers to it. A programme listed twice would get two
  // references.
  for (uint64_t p : programs) {
    auto* program = config.zu->program_at(p);
    if (program == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a render bed's programme is missing");
    // The count before the resize is the index of the new last element; existing references keep
    // their places.
    const uint64_t n = program->beds.count;
    if (!vimo::zu::schema::resize_elements16(program->beds, n + 1, config.zu->manager()))
      return VIMO_FAIL(VIMO_RC_ERROR, "a render bed could not be added to its programme");
    program->beds.data[n] = {0, {0, 0}, static_cast<uint32_t>(*index)};
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
