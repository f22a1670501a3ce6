// The rules for beds coded with, or arriving coded by, the carrier codec.

#include "v3denc/encode/zu/vc_checks.h"

#include <algorithm>
#include <bit>
#include <string>
#include <variant>

#include "comp/codec/layouts.h"
#include "comp/vpm/carrier_capacity.h"
#include "comp/zu/config/carrier_search.h"
#include "core/std/debug_check.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/entry_construction.h"
#include "v3denc/layout/describe.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

std::string layout_text(uint32_t mask) { return vimo::zu::layout::describe(mask, " "); }

const char* quality_name(int32_t quality) {
  static constexpr const char* kNames[] = {"Default", "Best", "High", "Medium", "Low", "Minimal"};
  return quality >= 0 && quality < 6 ? kNames[quality] : "<na>";
}

vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t vc_quality(int32_t quality) {
  return static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(quality);
}

// Ids come out in ascending order, which fixes the channel order wherever a layout is walked
// below. Mask 0b1011 gives {0, 1, 3}; an empty mask gives an empty list.
std::vector<uint32_t> ids_of(uint32_t mask) {
  std::vector<uint32_t> ids;
  for (uint32_t id = 0; id < 31; ++id)
    if ((mask & (1u << id)) != 0) ids.push_back(id);
  return ids;
}

// The unsigned cast turns a negative id into a huge value, so the bound of 31 drops it together
// with ids that are too large and keeps the shift defined. Duplicate ids set the same bit once.
uint32_t mask_of(const vimo::Vector<vimo_vpm_v1_Channel_t>& channels) {
  uint32_t mask = 0;
  for (const auto& c : channels)
    if (static_cast<uint32_t>(c.id) < 31) mask |= 1u << c.id;
  return mask;
}

// The pointer leads into the bed's own channel array, so a caller can change the channel in place.
// The first channel with the id wins.
vimo_zu_schema_Channel_t* channel_with_id(vimo_zu_schema_BedConfigChannels_t& bed, uint32_t id) {
  for (auto& c : bed.channels)
    if (static_cast<uint32_t>(c.id) == id) return &c;
  return nullptr;
}

}  // namespace

// An encode without a VimoCodec group passes untouched. As soon as one group uses it, the whole
// encode must consist of that group alone, and the group must reference one bed and nothing else.
vimo_ReturnCode_t check_vc_encode_shape(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  bool any = false;
  for (const auto& g : encode.encode_groups)
    any = any || g.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
  if (!any) return VIMO_RC_OK;
  // At least one group exists here because one matched above, so a count other than 1 means
  // several, and data[0] below is the VimoCodec group itself.
  if (encode.encode_groups.count != 1)
    return VIMO_FAIL(VIMO_RC_ERROR, "Vimo Codec coding in an encode of more than one encode group");
  const auto& refs = encode.encode_groups.data[0].references;
  if (refs.count != 1 || refs.data[0].type != VIMO_VPM_V1_GROUP_TYPE_BED)
    return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec encode group not of exactly one bed");
  return VIMO_RC_OK;
}

// Works in two steps. The first gives the bed a variant with the layout that will be encoded, fed
// either straight from the sources or by a new downmix entry. The second adds the carrier layout
// as a further variant over channels that the first step already created, so the order cannot be
// swapped.
vimo_ReturnCode_t add_vc_plain_variant(ConcurrentConfig& config, const vimo_vpm_v1_Bed_t& bed,
                                       const vimo_vpm_v1_BedVariant_t& variant, uint64_t index,
                                       const std::vector<const vimo_vpm_v1_ZuV1EncodeGroup_t*>& groups) {
  const auto& channels = variant.channels.plain.channels;
  const uint32_t in = mask_of(channels);
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  const uint32_t rate = sample_rate_of(config);

  // The layout the carrier encoder receives: the last VimoCodec group decides.
  // A plain flag and layout rather than an optional: GCC 12 takes the
  // optional's value for uninitialised on the paths that reset it.
  bool downmix = false;
  uint32_t layout = in;
  for (const auto* g : groups) {
    if (g->waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC) continue;
    const auto& params = g->vimo_codec_v3_parameters;
    const int32_t q = static_cast<int32_t>(params.quality);
    switch (params.downmix_to_input_layout.type) {
      case VIMO_VPM_V1_DOWNMIX_TO_INPUT_LAYOUT_TYPE_BUILT_IN: {
        // The search may pick from all layouts, as every flag is set to 1. If the result names no
        // carried layout, or names the input layout itself, the content is encoded as it is.
        vimo::zu::CarrierSearch search;
        search.sample_rate = rate;
        search.use_layouts = true;
        search.layouts.flags.fill(1);
        search.carrier_kind = static_cast<uint32_t>(q);
        search.no_direct = true;
        const auto choice = vimo::zu::find_carrier_layout(in, search);
        if (!choice) return VIMO_FAIL(VIMO_RC_ERROR, "no carrier layout for the bed's channels");
        // An earlier group in the loop may have asked for a downmix, so both values are put back
        // before this group's choice is applied.
        downmix = false;
        layout = in;
        if (choice->carried_layout && *choice->carried_layout != in) {
          downmix = true;
          layout = *choice->carried_layout;
          // This is information for the caller, not an error: the encode goes on with the smaller
          // layout.
          config.sender.send_composed(
              vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "The encode with id '",
              config.encode_id,
              "' contains an encode group with waveform coding type VimoCodec. The input content "
              "has a layout (",
              layout_text(in), ") and sample rate ", rate,
              " which is not supported by the VimoCodec encoder when in quality '", quality_name(q),
              "'. The encoder will downmix the content to the following layout first: '", layout_text(layout), "'.");
        }
        break;
      }
      case VIMO_VPM_V1_DOWNMIX_TO_INPUT_LAYOUT_TYPE_FALLBACK: {
        uint32_t carrier = 0;
        const bool carried = codec::v3::carrier_layout_of(&carrier, in);
        // The caller's fallback layout is used in two cases: the input has no carrier layout at
        // all, or it is a supported original layout whose carrier exceeds the capacity at this
        // sample rate and quality. The carrier value is read only when carrier_layout_of
        // succeeded, which the short circuit ensures.
        downmix = !carried || (codec::v3::is_supported_original_layout(in) &&
                               codec::v3::exceeds_carrier_capacity(rate, carrier, vc_quality(q)));
        layout = downmix ? params.downmix_to_input_layout.layout : in;
        break;
      }
      case VIMO_VPM_V1_DOWNMIX_TO_INPUT_LAYOUT_TYPE_FORCED:
        // Forced means a downmix entry is made even when the requested layout equals the input
        // layout.
        downmix = true;
        layout = params.downmix_to_input_layout.layout;
        break;
      default:
        return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed of an unknown kind");
    }
  }

  if (downmix) {
    // The bed only receives the downmixed layout. The original channels do not become bed
    // channels; they live on as inputs of the downmix entry.
    const auto slot = add_variant_slot(config, index, variant.id, layout);
    if (!slot) return VIMO_FAIL(VIMO_RC_ERROR, "the downmix variant could not be added");
    EncodeGroupConfig entry;
    for (const auto& c : channels) {
      const vimo_vpm_v1_Source_t* source = nullptr;
      for (const auto& s : config.metadata->sources)
        if (s.id == c.source_id) source = &s;
      const uint64_t stream = config.plan->next_stream_index();
      // A source id that matches nothing is not an error here: the stream gets a table entry
      // without a source index.
      config.plan->stream_table[stream] =
          source != nullptr ? std::optional<uint64_t>(source->audio_stream_idx) : std::nullopt;
      entry.inputs.emplace_back(stream, static_cast<uint64_t>(c.id));
      entry.stream_indices.push_back(stream);
    }
    for (uint32_t id : ids_of(layout)) {
      // Downmixed channels have no source of their own, since their samples come from the entry
      // built here. The slot number becomes a bit, so slot 0 gives mask 1 and slot 1 gives mask 2.
      // The pair then ties the stream the channel was given to its channel id, which makes it an
      // output of the entry.
      auto* added = add_channel(config, index, id, std::nullopt, static_cast<uint8_t>(1u << *slot), false);
      if (added == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a downmix channel could not be added");
      entry.pairs.emplace_back(added->audio_stream_idx, id);
    }
    // The mask describes what goes into the downmix, while the pairs above describe what comes
    // out.
    entry.channel_mask = in;
    entry.beds_a.push_back({bed.id, variant.id});
    Entry& made = config.plan->append_entry_with_id(config.plan->entries);
    // The first emplace engages the optional and the second selects the alternative inside it. The
    // local entry is moved from and must not be used afterwards.
    made.content.emplace().emplace<EncodeGroupConfig>(std::move(entry));
    config.plan->order.push_back(*made.id);
  } else {
    const auto slot = add_variant_slot(config, index, variant.id, in);
    if (!slot) return VIMO_FAIL(VIMO_RC_ERROR, "the input variant could not be added");
    // Without a downmix the bed's channels take their streams directly from the document's
    // sources.
    VIMO_RETURN_IF_ERROR(add_source_channels(config, index, std::span(channels.data, channels.count), *slot));
  }

  // The carrier variant.
  if (groups.size() != 1) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed not coded by exactly one encode group");
  if (bed.variants.count != 1) {
    send_element_error(config, VIMO_RC_ERROR, "Bed (id = ", bed.id,
                       ") has multiple variants, an Vimo Codec encoded Bed should have 1 variant");
    return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed with more than one variant");
  }
  auto* zu_bed = config.zu->channel_bed(index);
  // The step above must have left exactly one variant, and it must be the layout to be encoded.
  // Anything else means the bed was already filled in some other way, and the carrier variant
  // would not belong to this layout.
  if (zu_bed == nullptr || zu_bed->variants.count != 1 || zu_bed->variants.data[0] != layout)
    return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed's variant is not its layout");
  uint32_t carrier = 0;
  if (!codec::v3::carrier_layout_of(&carrier, layout))
    return VIMO_FAIL(VIMO_RC_ERROR, "no carrier layout for the bed's layout");
  const auto slot = add_variant_slot(config, index, variant.id, carrier);
  if (!slot) return VIMO_FAIL(VIMO_RC_ERROR, "the carrier variant could not be added");
  // The carrier reuses channels that are already in the bed and adds no streams. A channel with
  // mask 1 whose carrier slot is 1 ends up with 1 | 2 = 3 and so belongs to both variants;
  // channels outside the carrier keep their mask.
  for (uint32_t id : ids_of(carrier)) {
    auto* c = channel_with_id(*config.zu->channel_bed(index), id);
    if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a carrier channel missing from the bed");
    c->variant_mask = static_cast<uint8_t>(c->variant_mask | (1u << *slot));
  }
  return VIMO_RC_OK;
}

// The encode group and the block sizes decide between three paths. A VimoCodec group with the same
// block size passes the coded carrier through, one with another block size decodes and codes
// again, and a group of any other coding type decodes to the original layout. The last two share
// the source entry built at the end, while pass-through returns before it.
vimo_ReturnCode_t add_vc_coded_variant(ConcurrentConfig& config, const vimo_vpm_v1_Bed_t& bed,
                                       const vimo_vpm_v1_BedVariant_t& variant, uint64_t index) {
  const auto groups = vpm::encode_groups_referring_to(*config.metadata, config.encode_id, bed.id);
  if (groups.size() != 1) return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through bed not coded by exactly one encode group");
  if (!variant.vc_bed_config.has_value()) {
    config.sender.send_composed(
        vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, std::nullopt,
        "When using VimoCodec, config.beds.data[].variants.data[].vc_bed_config should be set for "
        "VPM Bed.id = '",
        bed.id, "', and VPM BedVariant.id = '", variant.id, "'");
    return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through bed variant that is not a carrier layout");
  }
  const auto& vc = variant.vc_bed_config.value;
  const auto& channels = variant.channels.vimo_codec.channels;
  const uint32_t carrier = mask_of(channels);
  const uint32_t original = vc.original_layout;
  // The original layout must differ from the carrier, as the two become separate variants of the
  // bed.
  if (original == carrier) {
    send_element_error(config, VIMO_RC_ERROR, "The VimoCodec bed config original_layout '", layout_text(original),
                       "' should not be the same as the carrier_layout'. Use the VimoCodec FormatDetector to check the "
                       "content original_layout, block_size and channel role assignment");
    return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through original layout equal to its carrier layout");
  }
  if (bed.variants.count != 1) {
    send_element_error(config, VIMO_RC_ERROR, "Bed (id = ", bed.id,
                       ") has multiple variants, an Vimo Codec encoded Bed should have 1 variant");
    return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through bed with more than one variant");
  }
  const bool vc_group = groups[0]->waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
  // Pass-through needs equal block sizes because the coded blocks are not cut anew. With 2048 in
  // the input and 1024 in the header, the bed has to be transcoded instead.
  const bool passthrough = vc_group && vc.block_size == config.zu->config.header.block_size;
  // The permission matters only when a VimoCodec group would have to code the bed again. A group
  // of another type decodes whatever the flag says.
  if (vc_group && !passthrough && vc.is_transcoding_allowed == 0) {
    config.sender.send_composed(
        vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, std::nullopt, "Bed (VPM Bed id = ", bed.id,
        ") is VimoCodec encoded, Zu waveform coding is set to VimoCodec, while the VimoCodec block "
        "size of the input bed is not the same as the block size of the Zu encode. In this case "
        "is_transcoding_allowed should be set to true.");
    return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through block size other than the encode's without transcoding");
  }

  PairList outputs;
  // Adds one channel and, when output is set, records its stream as something the decoding entry
  // has to produce. Pass-through leaves output unset, so its channels never reach that list.
  const auto add = [&](uint32_t id, std::optional<uint64_t> source, uint32_t mask, bool output) {
    auto* added = add_channel(config, index, id, source, static_cast<uint8_t>(mask), false);
    if (added != nullptr && output) outputs.emplace_back(added->audio_stream_idx, id);
    return added != nullptr;
  };
  if (vc_group) {
    const auto c = add_variant_slot(config, index, variant.id, carrier);
    const auto o = c ? add_variant_slot(config, index, variant.id, original) : std::nullopt;
    // Every carrier channel must also be an original channel. Carrier 0b0101 with original 0b0011
    // leaves 0b0100 after the mask and is refused.
    if (!c || !o || (carrier & ~original) != 0)
      return VIMO_FAIL(VIMO_RC_ERROR,
                       "pass-through carrier and original variants that could not be added or do not nest");
    // Carrier channels belong to both variants: slots 0 and 1 give mask 3.
    const uint32_t both = (1u << *c) | (1u << *o);
    for (const auto& ch : channels) {
      std::optional<uint64_t> source;
      // Only pass-through channels read a source stream directly. When transcoding, source stays
      // empty because the samples come from the decoding entry.
      if (passthrough) {
        if (ch.variant_id.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through channel with a variant id");
        const vimo_vpm_v1_Source_t* found = nullptr;
        for (const auto& s : config.metadata->sources)
          if (s.id == ch.source_id) found = &s;
        if (found == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through channel's source is missing");
        source = found->audio_stream_idx;
      }
      if (!add(static_cast<uint32_t>(ch.id), source, both, !passthrough))
        return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through channel could not be added");
    }
    // Channels that exist only in the original layout get just that variant's bit. They have no
    // source stream of their own, even in pass-through, because the input carries only the carrier
    // channels.
    for (uint32_t id : ids_of(original & ~carrier))
      if (!add(id, std::nullopt, 1u << *o, !passthrough))
        return VIMO_FAIL(VIMO_RC_ERROR, "an original channel could not be added");
    if (passthrough) {
      // Nothing has to be decoded, so the bed is noted by its index and no source entry is made.
      config.passthrough_vc_beds.push_back(index);
      return VIMO_RC_OK;
    }
  } else {
    const auto slot = add_variant_slot(config, index, variant.id, original);
    if (!slot) return VIMO_FAIL(VIMO_RC_ERROR, "the original variant could not be added");
    // A group of another coding type has no use for the carrier, so the bed gets a single variant
    // with all original channels as decoder outputs.
    for (uint32_t id : ids_of(original))
      if (!add(id, std::nullopt, 1u << *slot, true))
        return VIMO_FAIL(VIMO_RC_ERROR, "an original channel could not be added");
  }

  // Decoded tops fold into the lower layer when the layout lacks a top layer.
  for (auto& ch : config.zu->channel_bed(index)->channels) {
    if (ch.id != VIMO_CHANNEL_ID_TOP) continue;
    // The downmix values are cleared first, so that nothing set earlier stays active next to the
    // top fold.
    ch.downmix = {};
    ch.downmix.valid = 1;
    ch.downmix.value.mono_top_to_lower.valid = 1;
    ch.downmix.value.mono_top_to_lower.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio;
  }
  SourceEntryRequest request;
  request.settings = {original, vc.block_size, carrier, variant.id};
  // The ids follow the order of the variant's carrier channels.
  for (const auto& ch : channels) request.source_ids.push_back(ch.source_id);
  request.pairs = outputs;
  request.value_a = bed.id;
  request.value_b = variant.id;
  // The decoding entry goes into side_entries rather than entries, so the loop in check_vc_layouts
  // does not visit it.
  Entry& entry = config.plan->append_entry_with_id(config.plan->side_entries);
  return fill_source_entry(config, entry, request);
}

// Checks each VimoCodec and pass-through entry of the plan against its bed and fills in the
// layouts, slots and stream lists derived from it. The beds must already hold both variants, as
// the functions above add them. Entries of other kinds are left alone, apart from serving as
// candidates for the downmix that feeds a group.
vimo_ReturnCode_t check_vc_layouts(ConcurrentConfig& config, Plan& plan) {
  const auto variant_count = [](const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t v) {
    return std::popcount(bed.variants.data[v]);
  };
  for (Entry& e : plan.entries) {
    if (!e.content) continue;
    if (auto* group = std::get_if<VimoCodecGroup>(&*e.content)) {
      if (!group->bed) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec group without its bed");
      const auto bed_id = plan.bed_map.at(*group->bed);
      if (!bed_id) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec group's bed is not in the plan");
      const auto groups =
          vpm::encode_groups_referring_to(*config.metadata, config.encode_id, static_cast<uint32_t>(*bed_id));
      if (groups.size() != 1) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed not coded by exactly one encode group");
      // The quality is copied from the encode group because the capacity check below depends on
      // it.
      group->quality = static_cast<int32_t>(groups[0]->vimo_codec_v3_parameters.quality);
      auto* bed = config.zu->channel_bed(*group->bed);
      if (bed == nullptr || bed->variants.count != 2)
        return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed without its two variants");
      // The variant with more channels is the input and the other one the carrier. With 12
      // channels in slot 0 and 6 in slot 1, the input slot is 0; equal counts make slot 1 the
      // input.
      const uint64_t input_slot = variant_count(*bed, 0) > variant_count(*bed, 1) ? 0 : 1;
      const uint64_t carrier_slot = 1 - input_slot;
      const uint32_t input = bed->variants.data[input_slot];
      uint32_t carrier = 0;
      if (!codec::v3::carrier_layout_of(&carrier, input)) {
        send_element_error(config, VIMO_RC_ERROR, layout_text(input),
                           "is not a supported VimoCodec input layout (Bed id=", *bed_id, ")");
        return VIMO_FAIL(VIMO_RC_ERROR, "an input layout Vimo Codec does not support");
      }
      // The carrier is derived from the input layout again and must match the bed's second
      // variant, so the two cannot drift apart.
      if (carrier != bed->variants.data[carrier_slot])
        return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec carrier other than the bed's carrier variant");
      // The capacity limit is applied only to supported original layouts; other layouts that have
      // a carrier pass without it.
      if (codec::v3::is_supported_original_layout(input)) {
        if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
        if (codec::v3::exceeds_carrier_capacity(sample_rate_of(config), carrier, vc_quality(group->quality))) {
          send_element_error(config, VIMO_RC_ERROR, "The VimoCodec quality: ", quality_name(group->quality),
                             " is not supported for the VimoCodec input layout: ", layout_text(input),
                             " and sample rate: ", sample_rate_of(config), "(Bed id=", *bed_id, ")");
          return VIMO_FAIL(VIMO_RC_ERROR, "a block size Vimo Codec does not support for the layout and sample rate");
        }
      }
      group->input_layout = input;
      group->carrier_layout = carrier;
      group->input_slot = input_slot;
      group->carrier_slot = carrier_slot;
      // The lists are rebuilt from scratch, so running the check again does not append the streams
      // twice.
      group->third_streams.clear();
      group->second_streams.clear();
      group->channels.clear();
      // Input channels are walked by ascending id. Those in the carrier go to third_streams and
      // the rest to second_streams, while channels keeps all of them in id order.
      for (uint32_t id : ids_of(input)) {
        const auto* c = channel_with_id(*bed, id);
        if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an input channel missing from the Vimo Codec bed");
        ((carrier & (1u << id)) != 0 ? group->third_streams : group->second_streams).push_back(c->audio_stream_idx);
        group->channels.emplace_back(c->audio_stream_idx, id);
      }
      group->streams.clear();
      for (const auto& p : group->channels) group->streams.push_back(p.first);
      // Sorting happens on a copy because group->streams has to keep the order of channels.
      std::vector<uint64_t> sorted = group->streams;
      std::sort(sorted.begin(), sorted.end());
      // Looks for the downmix entry whose outputs are exactly this group's streams. Both lists are
      // sorted first, so {5, 3, 4} matches {3, 4, 5}, while {3, 4} does not.
      for (const Entry& other : plan.entries) {
        if (!other.content) continue;
        const auto* downmix = std::get_if<EncodeGroupConfig>(&*other.content);
        // An entry without inputs does not produce its streams from others, so it cannot be the
        // downmix in front of this group.
        if (downmix == nullptr || downmix->inputs.empty()) continue;
        std::vector<uint64_t> theirs;
        for (const auto& p : downmix->pairs) theirs.push_back(p.first);
        std::sort(theirs.begin(), theirs.end());
        if (theirs != sorted) continue;
        if (!other.id) return VIMO_FAIL(VIMO_RC_ERROR, "a matching group without an id");
        // The first match is taken. Without one, input is left as it was.
        group->input = other.id;
        break;
      }
    } else if (auto* pass = std::get_if<VimoCodecPassThrough>(&*e.content)) {
      if (!pass->bed) return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through group without its bed");
      auto* bed = config.zu->channel_bed(*pass->bed);
      if (bed == nullptr || bed->variants.count != 2)
        return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through bed without its two variants");
      // As for coded groups, the variant with fewer channels is the carrier, and equal counts
      // choose slot 0.
      const uint64_t carrier_slot = variant_count(*bed, 1) < variant_count(*bed, 0) ? 1 : 0;
      const uint64_t original_slot = 1 - carrier_slot;
      const auto bed_id = plan.bed_map.at(*pass->bed);
      if (!bed_id) return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through bed is not in the plan");
      const uint32_t carrier = bed->variants.data[carrier_slot];
      const uint32_t original = bed->variants.data[original_slot];
      if (!codec::v3::is_supported_carrier_layout(carrier)) {
        send_element_error(config, VIMO_RC_ERROR, layout_text(carrier),
                           "is not a valid VimoCodec carrier layout (Bed id=", *bed_id, ")");
        return VIMO_FAIL(VIMO_RC_ERROR, "a carrier layout Vimo Codec does not support");
      }
      if ((carrier & ~original) != 0)
        return VIMO_FAIL(VIMO_RC_ERROR, "a carrier layout with channels beyond the original layout");
      // The input fields hold the original layout here, although only the carrier channels arrive
      // as audio.
      pass->input_layout = original;
      pass->carrier_layout = carrier;
      pass->input_slot = original_slot;
      pass->carrier_slot = carrier_slot;
      pass->third_streams.clear();
      pass->second_streams.clear();
      pass->channels.clear();
      for (uint32_t id : ids_of(original)) {
        const auto* c = channel_with_id(*bed, id);
        if (c == nullptr || !has_variant_bit(c->variant_mask, original_slot))
          return VIMO_FAIL(VIMO_RC_ERROR, "an original channel missing from the pass-through bed's original variant");
        const bool in_carrier = (carrier & (1u << id)) != 0;
        // The channel's bit must agree with the layout in both directions: a carrier channel
        // without the bit is refused, and so is a channel with the bit that the carrier lacks.
        if (has_variant_bit(c->variant_mask, carrier_slot) != in_carrier)
          return VIMO_FAIL(VIMO_RC_ERROR, "a channel's carrier variant bit differs from the carrier layout");
        (in_carrier ? pass->third_streams : pass->second_streams).push_back(c->audio_stream_idx);
        pass->channels.emplace_back(c->audio_stream_idx, id);
      }
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
