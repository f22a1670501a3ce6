// Encodes of a document: the Zu encode with its encode groups and tool tuning.

#include "comp/vpm/reader/elements.h"
#include "comp/vpm/reader/value_names.h"

namespace vimo::vpm::v1::reader::xml {
namespace {

// Groups of these two types carry no bit rate. The test is applied per group for BitRate, and over
// all groups for BitRateType and BufferSize.
bool is_lossless_or_vimo_codec(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  return type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS ||
         type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
}

// A child that is refused outright, with the message on its own line.
bool refuse_child(ElementContext& ctx, const char* name, const char* message) {
  const tinyxml2::XMLElement* child = ctx.current()->FirstChildElement(name);
  // Absence is the passing case: true means there was nothing to refuse.
  if (child == nullptr) return true;
  // The refusal is reported through ctx.error(); the caller reads on.
  (void)ctx.within(child, [&] {
    ctx.error() << message;
    return false;
  });
  return false;
}

// optional_field calls its reader as read(context, value), so these wrappers give the member
// functions that shape.
bool read_bool(ElementContext& ctx, vimo_bool_t& out) { return ctx.read_bool_text(out); }
bool read_unsigned(ElementContext& ctx, uint32_t& out) { return ctx.read_unsigned_text(out); }

bool optional_bool(ElementContext& ctx, const char* name, vimo::Optional<vimo_bool_t>& out) {
  return ctx.optional_field(name, out, &read_bool);
}

bool optional_unsigned(ElementContext& ctx, const char* name, vimo::Optional<uint32_t>& out) {
  return ctx.optional_field(name, out, &read_unsigned);
}

bool optional_byte(ElementContext& ctx, const char* name, vimo::Optional<uint8_t>& out) {
  return ctx.optional_child(name, [&] {
    // The text reader delivers 32 bits, so the value goes through a local before it is stored as a
    // byte; optional_field, which reads straight into the field, does not fit here.
    uint32_t value = 0;
    out.valid = 1;
    if (!ctx.read_unsigned_text(value)) return false;
    out.value = static_cast<uint8_t>(value);
    return true;
  });
}

}  // namespace

bool read_encode(ElementContext& ctx, vimo_vpm_v1_Encode_t& encode) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", encode.id)) return false;
  // Every name accepted from encode_type_names leads to the same tag and the same reader. A second
  // kind of encode would need a branch on `type`.
  int32_t type = 0;
  if (ctx.required_attribute("type") == nullptr || !ctx.read_enum_attribute("type", encode_type_names, type))
    return false;
  encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
  return read_zu_v1_encode(ctx, encode.parameters.vzuv1);
}

// The encode groups are read before the bit rate settings, whatever their order in the document,
// because the groups' coding types decide whether BitRateType and BufferSize are required,
// optional or refused.
bool read_zu_v1_encode(ElementContext& ctx, vimo_vpm_v1_ZuV1Encode_t& encode) {
  if (!optional_unsigned(ctx, "BlockSize", encode.block_size)) return false;
  // Without a Performance element the value stays 0, the position of the table's first name. The
  // position is cast straight to the enum, so the table must list its names in the order of the
  // enum's values; the bit rate and coding types below depend on the same rule.
  int32_t performance = 0;
  if (!ctx.optional_child("Performance", [&] { return ctx.read_enum_text(performance_type_names, performance); }))
    return false;
  encode.performance_type = static_cast<vimo_vpm_v1_ZuV1PerformanceType_t>(performance);
  if (!optional_unsigned(ctx, "NrOfMetadataSubblocks", encode.nr_metadata_subblocks)) return false;
  const bool groups_ok = ctx.required_child("EncodeGroups", [&] {
    const uint64_t count = ctx.count_children("EncodeGroup");
    // allocate accepts a count of 0 and returns an empty list, so the empty case has to be caught
    // here.
    if (count == 0) {
      ctx.error() << "Groups must have at least " << uint32_t{1} << " elements, not " << count;
      return false;
    }
    if (!ctx.allocate(encode.encode_groups, count)) return false;
    return ctx.for_each_child("EncodeGroup",
                              [&](uint64_t i) { return read_zu_v1_encode_group(ctx, encode.encode_groups.data[i]); });
  });
  if (!groups_ok) return false;

  // One such group is enough: with two groups, one lossless and one with a bit rate of its own,
  // the whole encode still refuses BitRateType and BufferSize.
  bool any_lossless = false;
  for (const auto& group : encode.encode_groups)
    any_lossless = any_lossless || is_lossless_or_vimo_codec(group.waveform_coding_type);
  if (any_lossless) {
    // The || stops at the first refusal, so a document with both elements gets only the
    // BitRateType message.
    if (!refuse_child(ctx, "BitRateType", "BitRateType cannot be specified for Lossless or VimoCodec encoding") ||
        !refuse_child(ctx, "BufferSize", "BufferSize cannot be specified for Lossless or VimoCodec encoding"))
      return false;
  } else {
    int32_t bit_rate_type = 0;
    if (!ctx.required_child("BitRateType", [&] { return ctx.read_enum_text(bit_rate_type_names, bit_rate_type); }))
      return false;
    encode.bit_rate_type = static_cast<vimo_vpm_v1_ZuV1BitRateType_t>(bit_rate_type);
    if (encode.bit_rate_type == VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CVBR) {
      if (!optional_unsigned(ctx, "BufferSize", encode.buffer_size)) return false;
    } else if (!refuse_child(ctx, "BufferSize", "BufferSize can only be specified for CVBR encoding")) {
      return false;
    }
  }
  return ctx.optional_child("InternalParameters", [&] {
    encode.internal_parameters.valid = 1;
    return read_zu_v1_internal_parameters(ctx, encode.internal_parameters.value);
  });
}

bool read_zu_v1_encode_group(ElementContext& ctx, vimo_vpm_v1_ZuV1EncodeGroup_t& group) {
  if (!ctx.required_child("Refs", [&] { return read_references(ctx, group.references, 1); })) return false;
  int32_t coding = 0;
  if (!ctx.required_child("WaveformCoding", [&] { return ctx.read_enum_text(waveform_coding_type_names, coding); }))
    return false;
  group.waveform_coding_type = static_cast<vimo_vpm_v1_ZuV1WaveformCodingType_t>(coding);
  // The group record was cleared by allocate, so in the first branch bit_rate stays marked absent
  // and quality stays 0. Any other coding type must come with a BitRate, and its quality is marked
  // as custom.
  if (is_lossless_or_vimo_codec(group.waveform_coding_type)) {
    if (!refuse_child(ctx, "BitRate", "BitRate cannot be specified for Lossless or VimoCodec encoding")) return false;
  } else {
    const bool ok = ctx.required_child("BitRate", [&] {
      group.bit_rate.valid = 1;
      return ctx.read_unsigned_text(group.bit_rate.value);
    });
    if (!ok) return false;
    group.quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM;
  }
  // ChannelCoding and ObjectCoding each hold a Refs element of their own. This runs with one of
  // them as the current element, so "Refs" is looked up there and not among the group's children.
  auto coding_refs = [&](vimo::Vector<vimo_vpm_v1_GroupReference_t>& references) {
    return ctx.required_child("Refs", [&] { return read_references(ctx, references, 1); });
  };
  if (!ctx.optional_child("ChannelCoding", [&] { return coding_refs(group.channel_coding_references); })) return false;
  if (!ctx.optional_child("ObjectCoding", [&] { return coding_refs(group.object_coding_references); })) return false;
  return ctx.optional_child("ForceLosslessDecoding", [&] { return ctx.read_bool_text(group.force_lossless_decoding); });
}

bool read_zu_v1_internal_parameters(ElementContext& ctx, vimo_vpm_v1_ZuV1InternalParameters_t& out) {
  // Clearing marks the optional fields absent, so only those whose elements are found below become
  // valid.
  out = {};
  if (!ctx.optional_child("Profile", [&] { return ctx.read_bool_text(out.profile); })) return false;
  // The && chain reads the fields in a fixed order, whatever their order in the document, and
  // stops at the first that fails.
  const bool pcc_ok = ctx.optional_child("PCC", [&] {
    return optional_bool(ctx, "Enabled", out.pcc.is_enabled) &&
           optional_unsigned(ctx, "CarrierLayout", out.pcc.carrier_layout) &&
           optional_unsigned(ctx, "PartialBedLayout", out.pcc.partial_bed_layout) &&
           optional_bool(ctx, "HighFrequencyResolution", out.pcc.is_frequency_resolution_high) &&
           optional_bool(ctx, "HighTimeResolution", out.pcc.is_time_resolution_high);
  });
  if (!pcc_ok) return false;
  const bool poc_ok = ctx.optional_child("POC", [&] {
    return optional_bool(ctx, "Enabled", out.poc.is_enabled) &&
           optional_bool(ctx, "HighFrequencyResolution", out.poc.is_frequency_resolution_high) &&
           optional_bool(ctx, "HighTimeResolution", out.poc.is_time_resolution_high) &&
           optional_unsigned(ctx, "EmptyBedLayout", out.poc.empty_bed_layout) &&
           optional_bool(ctx, "ForceAllLayoutsSupported", out.poc.force_all_layouts_supported);
  });
  if (!poc_ok) return false;
  if (ctx.has_child("PWC") &&
      !optional_byte(ctx, "NrScaleFactorBandsPerCriticalBand", out.pwc.nr_scale_factor_bands_per_critical_band))
    return false;
  const bool bwe_ok = ctx.optional_child("BWE", [&] {
    return optional_bool(ctx, "Enabled", out.bwe.is_enabled) && optional_byte(ctx, "Resolution", out.bwe.resolution);
  });
  if (!bwe_ok) return false;
  const bool names_ok = ctx.optional_child("Names", [&] {
    out.names.valid = 1;
    uint32_t size_bw = 0;
    // Names itself is optional, but once present it needs both limits.
    if (!ctx.required_child("MaxNrNames", [&] { return ctx.read_unsigned_text(out.names.value.max_nr_names); }) ||
        !ctx.required_child("MaxTxtSizeBw", [&] { return ctx.read_unsigned_text(size_bw); }))
      return false;
    out.names.value.max_txt_size_bw = static_cast<uint8_t>(size_bw);
    return true;
  });
  if (!names_ok) return false;
  if (ctx.has_child("UseConstantQuality")) out.use_constant_quality.valid = 1;
  return true;
}

}  // namespace vimo::vpm::v1::reader::xml
