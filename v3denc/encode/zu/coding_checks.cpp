// Which coding tools an encode may use: parametric coding references and
// their block-size condition, sample-rate scalable coding of the default
// programme, the quality levels and totals, and the low-rate flags.

#include "v3denc/encode/zu/coding_checks.h"

#include <algorithm>
#include <set>
#include <variant>

#include "core/std/debug_check.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/zu/bit_rates.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/entry_checks.h"
#include "v3denc/encode/zu/parametric.h"
#include "v3denc/encode/zu/sasc_group.h"
#include "v3denc/encode/zu/scalable_match.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

// An absent flag is not enabled, and it is not disabled either: the lambda in
// check_coding_references wants an explicit 0. Keep the three states apart when changing either
// test.
bool explicitly_enabled(const vimo::Optional<vimo_bool_t>& flag) { return flag.has_value() && flag.value != 0; }

}  // namespace

// Collects the beds and object groups that want parametric coding, refuses them if the block size
// does not suit the sample rate, and then sets up the coding for each lossless, transparent or
// lossy entry. References that cannot be resolved fail before any set-up starts.
vimo_ReturnCode_t check_coding_references(ConcurrentConfig& config, Plan& plan) {
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  const uint32_t rate = config.zu->config.header.sample_rate;
  const bool ok = is_valid_block_size(rate, block_size_of(config), alternating_of(config));
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  const auto& internal = vpm::internal_parameters_of(*encode);
  const bool pcc = explicitly_enabled(internal.pcc.is_enabled);
  const bool poc = explicitly_enabled(internal.poc.is_enabled);
  // Tested on the switches themselves, so enabling a tool with an unsuitable block size fails even
  // when the metadata has no bed or object group for it.
  if ((pcc || poc) && !ok)
    return VIMO_FAIL(VIMO_RC_ERROR, "parametric coding with a block size not valid at the sample rate");

  // Sets of plan indices, not ids. An element that is referenced twice, or listed and also covered
  // by the general switch, is kept once.
  std::set<uint64_t> beds, object_groups;
  for (const auto& group : encode->encode_groups) {
    for (const auto& ref : group.channel_coding_references) {
      if (ref.type != VIMO_VPM_V1_GROUP_TYPE_BED) {
        send_element_error(config, VIMO_RC_ERROR, "Channel coding only supported for Beds");
        return VIMO_FAIL(VIMO_RC_ERROR, "channel coding of other than a bed");
      }
      const auto index = plan.bed_map.find_unique(ref.value);
      if (!index) return VIMO_FAIL(VIMO_RC_ERROR, "channel coding of a bed not in the plan");
      beds.insert(*index);
    }
  }
  // The general switch adds every bed of the metadata to those listed in the encode groups.
  if (pcc)
    for (uint64_t i = 0; i < config.metadata->beds.count; ++i) beds.insert(i);
  // Covers beds that were listed by reference while the general switch is off, a case the earlier
  // test lets through.
  if (!beds.empty() && !ok) {
    send_element_error(config, VIMO_RC_ERROR, "Parametric channel coding not supported with a block size of ",
                       block_size_of(config), " and sample rate ", rate);
    return VIMO_FAIL(VIMO_RC_ERROR, "parametric channel coding with a block size not valid at the sample rate");
  }
  for (const auto& group : encode->encode_groups) {
    for (const auto& ref : group.object_coding_references) {
      if (ref.type != VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
        send_element_error(config, VIMO_RC_ERROR, "Channel coding only supported for ObjectGroups");
        return VIMO_FAIL(VIMO_RC_ERROR, "object coding of other than an object group");
      }
      const auto index = plan.object_group_map.find_unique(ref.value);
      if (!index) return VIMO_FAIL(VIMO_RC_ERROR, "object coding of an object group not in the plan");
      object_groups.insert(*index);
    }
  }
  if (poc)
    for (uint64_t i = 0; i < config.metadata->object_groups.count; ++i) object_groups.insert(i);
  if (!object_groups.empty() && !ok) {
    send_element_error(config, VIMO_RC_ERROR, "Parametric object coding not supported with a block size of ",
                       block_size_of(config), " and sample rate ", rate);
    return VIMO_FAIL(VIMO_RC_ERROR, "parametric object coding with a block size not valid at the sample rate");
  }
  // With an unsuitable block size both sets are empty by now, so there is nothing to set up. With
  // a suitable one the set-up runs even if they are empty.
  if (!ok && object_groups.empty()) return VIMO_RC_OK;

  ParametricVisit visit;
  visit.beds = std::move(beds);
  visit.object_groups = std::move(object_groups);
  // Separates an explicit 0 from an absent flag, and just the explicit 0 restricts the coding to
  // listed elements.
  const auto disabled = [](const vimo::Optional<vimo_bool_t>& flag) { return flag.has_value() && flag.value == 0; };
  visit.channel_for_all = pcc;
  visit.object_for_all = poc;
  visit.channel_listed_only = disabled(internal.pcc.is_enabled);
  visit.object_listed_only = disabled(internal.poc.is_enabled);
  if (internal.pcc.carrier_layout.has_value()) visit.fixed_carrier = internal.pcc.carrier_layout.value;
  if (internal.poc.empty_bed_layout.has_value()) visit.object_carrier_layout = internal.poc.empty_bed_layout.value;
  visit.internal = &internal;
  // The ids are collected first so that the set-up, which works on the configuration, does not run
  // while plan.entries is being walked.
  std::vector<uint64_t> groups;
  for (const Entry& e : plan.entries) {
    if (!e.content || !e.id) continue;
    const size_t kind = e.content->index();
    if (kind == kLossless || kind == kTransparent || kind == kLossy) groups.push_back(*e.id);
  }
  for (uint64_t id : groups) VIMO_RETURN_IF_ERROR(setup_parametric_coding(config, visit, id));
  return VIMO_RC_OK;
}

// Picks one variant of each bed of the default programme and adds the scalable entries for it. The
// block size limit is tested at the end, and just when at least one bed is not coded by the
// VimoCodec entries.
vimo_ReturnCode_t plan_sample_rate_scaling(ConcurrentConfig& config, Plan& plan) {
  if (config.sasc_disabled) return VIMO_RC_OK;
  const auto* program = config.zu->program_at(config.zu->config.header.default_program_idx);
  if (program == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no default programme");
  if (program->beds.count == 0) return VIMO_RC_OK;
  bool needs_check = false;
  std::vector<uint64_t> object_groups;
  for (uint64_t r = 0; r < program->beds.count; ++r) {
    const uint64_t b = program->beds.data[r].ref_idx;
    const auto* bed = config.zu->channel_bed(b);
    if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a default programme's bed has no channels");
    std::optional<uint64_t> chosen;
    for (uint64_t v = 0; v < bed->variants.count; ++v) {
      // The binaural variant is left out, so a bed that has no other variant is skipped.
      if (bed->binauralized_variant.has_value() && bed->binauralized_variant.value == v) continue;
      // Chooses the variant with the fewest channels, and the later one on a tie: for variants of
      // 6, 2 and 2 channels the choice is index 2.
      if (!chosen || std::popcount(bed->variants.data[v]) <= std::popcount(bed->variants.data[*chosen])) chosen = v;
    }
    if (!chosen) continue;
    // The programme's object groups go with its first bed, so they are not matched again for each
    // further bed. If that bed is skipped, no other takes them over.
    if (r == 0)
      for (const auto& g : program->object_groups) object_groups.push_back(g.ref_idx);
    bool vc_coded = false;
    for (const Entry& e : plan.entries) {
      if (!e.content) continue;
      if (const auto* g = std::get_if<VimoCodecGroup>(&*e.content)) vc_coded = vc_coded || g->bed == b;
      if (const auto* g = std::get_if<VimoCodecPassThrough>(&*e.content)) vc_coded = vc_coded || g->bed == b;
    }
    if (!vc_coded) needs_check = true;
    VIMO_RETURN_IF_ERROR(
        add_sasc_bed_entries(config, b, *chosen, r == 0 ? object_groups : std::vector<uint64_t>{}, vc_coded));
  }
  if (!needs_check) return VIMO_RC_OK;
  const auto factor = vimo::zu::sample_rate_factor(config.zu->config.header.sample_rate);
  // A missing factor counts as 1, for which no limit applies.
  const auto whole = factor ? static_cast<uint32_t>(*factor) : 1u;
  const uint32_t block = config.zu->config.header.block_size;
  // The limits are inclusive: at factor 4 a block size of 96 passes and 64 is refused, at factor 2
  // a size of 32 passes.
  if ((whole == 4 && block < 96) || (whole == 2 && block < 32)) {
    send_element_error(
        config, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE,
        "Block size too small for the given sample rate in order to support Scalable Sample Rate Coding");
    return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "a block size too small for scalable sample rate coding");
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_sasc_bed_entries(ConcurrentConfig& config, uint64_t bed, uint64_t variant,
                                       const std::vector<uint64_t>& object_groups, bool vc_coded) {
  const auto factor = vimo::zu::sample_rate_factor(config.zu->config.header.sample_rate);
  if (!factor) return VIMO_FAIL(VIMO_RC_ERROR, "no sample rate factor");
  SascRequest request;
  request.bed = bed;
  request.variant = variant;
  // A bed coded by the VimoCodec entries is not split by rate and gets factor 1; otherwise the
  // factor is converted to an integer and held at 1 or more.
  request.factor = vc_coded ? 1 : std::max<uint64_t>(1, static_cast<uint64_t>(*factor));
  if (config.zu->channel_bed(bed) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a coded bed has no channels");
  // Goes from index to id, the reverse of the find_unique lookups elsewhere.
  const auto bed_id = config.plan->bed_map.at(bed);
  if (!bed_id) return VIMO_FAIL(VIMO_RC_ERROR, "a coded bed is not in the plan");
  request.spec.bed_id = *bed_id;
  request.spec.variant = variant;
  request.spec.rate_factor = request.factor;

  // The first entry that matches ends the search, so the order of the plan's entries decides if
  // several would fit.
  for (Entry& entry : config.plan->entries) {
    match_bed_group(config, request, entry);
    if (request.matched) break;
  }
  if (!request.bed_kind) return VIMO_RC_OK;  // no coding group codes the variant
  // Runs after the bed match, and each object group likewise stops at its first matching entry.
  for (uint64_t g : object_groups) {
    if (config.zu->object_group(g) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a coded object group is missing");
    for (Entry& entry : config.plan->entries)
      if (match_object_group(config, request, g, entry)) break;
  }

  // One lossless or VimoCodec member, be it the bed or a single object group, is enough to choose
  // the lossless form for the whole group.
  const bool lossless_form =
      request.spec.bed_type == WaveformCodingType::Lossless || request.spec.bed_type == WaveformCodingType::VimoCodec ||
      std::any_of(request.spec.group_types.begin(), request.spec.group_types.end(), [](WaveformCodingType t) {
        return t == WaveformCodingType::Lossless || t == WaveformCodingType::VimoCodec;
      });
  // Taken before the group is added: the ids from here up to the new next_entry_id are then
  // exactly the range that call handed out.
  const uint64_t first_new = config.plan->next_entry_id;
  VIMO_RETURN_IF_ERROR(add_sasc_group(config, request.spec, lossless_form));
  // The layers read what the matched group read, carry its group's bit rate
  // and their coded streams join the output.
  for (uint64_t id = first_new; id < config.plan->next_entry_id; ++id) {
    Entry* entry = config.plan->find_entry(id);
    if (entry == nullptr) continue;
    if (!entry->content) return VIMO_FAIL(VIMO_RC_ERROR, "a tool entry without content");
    StreamEntry* coded = stream_entry_of(*entry->content);
    if (coded == nullptr) continue;
    // An input that is already set is kept; just the empty ones take over the bed's.
    if (!coded->input) coded->input = request.spec.bed_setting;
    if (auto* t = std::get_if<Transparent>(&*entry->content)) t->slot = request.spec.bed_layer_setting;
    if (auto* l = std::get_if<Lossy>(&*entry->content)) l->slot = request.spec.bed_layer_setting;
    if (auto* l = std::get_if<Lossless>(&*entry->content)) l->slot = request.spec.bed_layer_setting;
    config.plan->output_entries.push_back(id);
  }
  return VIMO_RC_OK;
}

// Refuses ultra low quality, settles rates, shares and levels, then works out the plan's totals.
// mark_low_rate_entries later repeats the summing of the group rates for itself.
vimo_ReturnCode_t check_qualities_and_totals(ConcurrentConfig& config, Plan& plan) {
  // Must come before the estimates, since derive_quality_bit_rates passes over ultra low groups
  // and would leave them without a derived rate.
  for (const auto& g : config.group_table) {
    if (is_rated(g.waveform_coding_type) && g.quality == VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW) {
      send_element_error(config, VIMO_RC_ERROR, "Ultra low quality not supported for this configuration");
      return VIMO_FAIL(VIMO_RC_ERROR, "ultra low quality in this configuration");
    }
  }
  // The order of the three calls is fixed: the shares need the derived rates for their total, and
  // the profile levels compare those rates with the quality estimates.
  VIMO_RETURN_IF_ERROR(derive_quality_bit_rates(config, plan));
  VIMO_RETURN_IF_ERROR(distribute_bit_rates(config, plan));
  VIMO_RETURN_IF_ERROR(assign_profile_levels(config, plan));
  uint64_t total = 0;
  for (const auto& g : config.group_table) {
    if (is_rated(g.waveform_coding_type) && !g.bit_rate_kbps)
      return VIMO_FAIL(VIMO_RC_ERROR, "a rated group without a bit rate");
    if (g.bit_rate_kbps) total += *g.bit_rate_kbps;
  }
  plan.total_kbps = total;
  // Emptied first, because the loop below collects into it and entries of an earlier run would
  // otherwise stay.
  config.tool_entries.clear();
  for (const Entry& e : plan.entries) collect_tool_entry(config, e);
  plan.payload_entries = config.tool_entries;
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  // In 64 bits: hundreds of streams at the highest rates pass 2^32 bit/s.
  const uint64_t rate = config.zu->config.header.sample_rate;
  const uint64_t depth = config.zu->config.header.bit_depth;
  uint64_t pcm = 0;
  for (const Entry& e : plan.entries) {
    if (!e.content) continue;
    const auto* lossless = std::get_if<Lossless>(&*e.content);
    if (lossless == nullptr) continue;
    const uint64_t divisor = lossless->rate_divisor == 0 ? 1 : lossless->rate_divisor;
    // Lossless streams are counted as PCM with 3 bits per sample on top of the bit depth. Two
    // streams at 48000 and 24 bits give 48000 * 2 * 27 = 2592000 bit/s.
    pcm += rate / divisor * lossless->streams.size() * (depth + 3);
  }
  // Rearranged so that the test itself cannot overflow: multiplying first would wrap before the
  // comparison.
  if (total > (UINT64_MAX - pcm) / 1000) return VIMO_FAIL(VIMO_RC_ERROR, "the total bit rate overflows");
  // Group rates are in kbps and the PCM part in bit/s, hence the factor: 384 kbps with the 2592000
  // above give 2976000.
  plan.total_bit_rate = total * 1000 + pcm;
  return VIMO_RC_OK;
}

// Compares each lossy entry's part of the total rate with a threshold that depends on its stream
// count. The shares must have been set beforehand.
vimo_ReturnCode_t mark_low_rate_entries(ConcurrentConfig& config, Plan& plan) {
  uint64_t total = 0;
  for (const auto& g : config.group_table) {
    if (is_rated(g.waveform_coding_type) && !g.bit_rate_kbps)
      return VIMO_FAIL(VIMO_RC_ERROR, "a rated group without a bit rate");
    if (g.bit_rate_kbps) total += *g.bit_rate_kbps;
  }
  for (Entry& e : plan.entries) {
    if (!e.content) continue;
    auto* lossy = std::get_if<Lossy>(&*e.content);
    if (lossy == nullptr) continue;
    // Written as a negated comparison so that a share that is not a number is refused along with
    // zero and negative ones.
    if (!(lossy->share > 0.0F)) return VIMO_FAIL(VIMO_RC_ERROR, "a lossy entry without a share of the bit rate");
    const double d = static_cast<double>(total) * static_cast<double>(lossy->share);
    const size_t n = lossy->streams.size();
    // One or two streams are judged by the rate of the whole entry, below 64 kbps for one and
    // below 96 for two. The comparison is strict, so exactly 64 kbps for one stream is not low.
    if (n <= 2) {
      lossy->low_rate = d < (n == 1 ? 64.0 : 96.0);
      lossy->low_rate_per_stream = false;
    } else {
      // From three streams on, the average per stream counts and both flags get the same value.
      // With a total of 512 and a share of 0.25 the entry has 128 kbps: three streams get about 43
      // each and are marked, while two streams with the same 128 are not.
      lossy->low_rate = lossy->low_rate_per_stream = d / static_cast<double>(n) < 64.0;
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
