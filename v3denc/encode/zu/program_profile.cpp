/*
 * Prices a programme by summing the cost of its streams and turns the total into a profile.
 * stream_cost prices one stream from the tables, bed_cost and object_group_cost add those prices
 * up, and program_profile adds up the programme's references and passes the load to profile_level.
 * A failure travels upwards as the code in Cost and ends the sum at once. The tables must be
 * filled beforehand for the streams visited.
 */
#include "v3denc/encode/zu/program_profile.h"

#include "comp/base/channel_mask.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

// What one stream adds; 1 when the tables do not cover it.
Cost stream_cost(uint64_t stream, const StreamTables& tables, bool lfe_channel) {
  // A missing entry is an error, not the same as "not free". Free streams return before the rate
  // is looked up, so they need no coded_rate entry.
  const auto free = tables.free.find(stream);
  if (free == tables.free.end()) return {0.0F, VIMO_RC_ERROR};
  if (free->second) return {};
  if (lfe_channel) {
    const auto lfe = tables.lfe_coded.find(stream);
    if (lfe != tables.lfe_coded.end() && lfe->second) return {};
  }
  const auto rate = tables.coded_rate.find(stream);
  if (rate == tables.coded_rate.end()) return {0.0F, VIMO_RC_ERROR};
  const auto factor = vimo::zu::sample_rate_factor(rate->second);
  if (!factor) return {0.0F, VIMO_RC_ERROR};
  return {*factor};
}

}  // namespace

Cost bed_cost(uint64_t bed, const vimo_zu_schema_Config_t& config, const StreamTables& tables) {
  if (bed >= config.data.beds.count) return {0.0F, VIMO_RC_ERROR};
  const auto& b = config.data.beds.data[bed];
  if (b.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return {0.0F, VIMO_RC_NOT_IMPLEMENTED};
  const auto& channels = b.config.channels;
  const uint64_t variants = channels.variants.count;
  // A bed whose only variant is the binauralised one is still priced.
  const bool skip_binauralized = variants >= 2 && channels.binauralized_variant.has_value();
  std::optional<float> best;
  for (uint64_t v = 0; v < variants && v < 8; ++v) {
    if (skip_binauralized && channels.binauralized_variant.value == v) continue;
    float total = 0.0F;
    for (const auto& ch : channels.channels) {
      // Bit v of the mask tells whether variant v uses the channel: mask 3 counts in variants 0
      // and 1.
      if ((ch.variant_mask & (1u << v)) == 0) continue;
      const Cost c = stream_cost(ch.audio_stream_idx, tables, is_lfe_channel(ch.id));
      if (!c.ok()) return c;
      total += c.value;
    }
    if (!best || total < *best) best = total;
  }
  // Reached only with a variant count of 0, since skipping needs two variants and drops at most
  // one.
  if (!best) return {0.0F, VIMO_RC_ERROR};
  return {*best};
}

Cost object_group_cost(uint64_t group, const vimo_zu_schema_Config_t& config, const StreamTables& tables) {
  if (group >= config.data.object_groups.count) return {0.0F, VIMO_RC_ERROR};
  float total = 0.0F;
  for (const auto& object : config.data.object_groups.data[group].objects) {
    // Objects carry no channel id, so an lfe_coded entry does not make them free.
    const Cost c = stream_cost(object.audio_stream_idx, tables, false);
    if (!c.ok()) return c;
    total += c.value;
  }
  return {total};
}

vimo::zu::ValueOrCode program_profile(uint64_t program, const vimo_zu_schema_Config_t& config,
                                      const StreamTables& tables) {
  using vimo::zu::ValueOrCode;
  if (program >= config.data.programs.count) return ValueOrCode::of_code(VIMO_RC_ERROR);
  const auto& p = config.data.programs.data[program];
  float load = 0.0F;
  for (const auto& ref : p.beds) {
    const Cost c = bed_cost(ref.ref_idx, config, tables);
    // An ambisonic bed settles the profile here; references after it are not priced.
    if (c.code == VIMO_RC_NOT_IMPLEMENTED) return ValueOrCode::of_value(3);
    if (!c.ok()) return ValueOrCode::of_code(c.code);
    load += c.value;
  }
  for (const auto& ref : p.object_groups) {
    const Cost c = object_group_cost(ref.ref_idx, config, tables);
    if (!c.ok()) return ValueOrCode::of_code(c.code);
    load += c.value;
  }
  // Tested after the costs, so an uncovered stream in a directly referenced bed or group gives an
  // error, not 3.
  if (p.switch_group_idxs.count != 0) return ValueOrCode::of_value(3);
  // The load alone does not decide the profile: a stereo bed with one free object gets 0, with the
  // object coded it gets 1.
  bool objects_coded = false;
  for (const auto& ref : p.object_groups) {
    if (ref.ref_idx >= config.data.object_groups.count) return ValueOrCode::of_code(VIMO_RC_ERROR);
    for (const auto& object : config.data.object_groups.data[ref.ref_idx].objects) {
      const auto free = tables.free.find(object.audio_stream_idx);
      if (free == tables.free.end()) return ValueOrCode::of_code(VIMO_RC_ERROR);
      objects_coded = objects_coded || !free->second;
    }
  }
  return vimo::zu::profile_level(load, objects_coded);
}

}  // namespace vimo::v3denc::v1::encode::zu
