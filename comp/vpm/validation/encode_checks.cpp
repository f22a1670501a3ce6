// Encode checks: what the Zu encoder can carry out with the configuration's
// beds and object groups.

#include <set>

#include "comp/vpm/detail/items.h"
#include "comp/vpm/enum_text.h"
#include "comp/vpm/lookup.h"
#include "comp/vpm/validation/message_parts.h"
#include "comp/vpm/validation/validator.h"

namespace vimo::vpm::v1::validation {
namespace {

using detail::items;

// Tests whether the encode settings can be carried out for the beds and object groups they name,
// stopping at the first error. Encodes are sorted by type, and the Zu ones go through block size
// and subblock rules, then the references of each encode group, then the rules for forced lossless
// decoding, object coding and stream switching. The lookups rely on ids_ being filled beforehand.
// The reference rules come before the forced lossless rules, which go on to inspect the beds
// themselves.
bool is_multiple(uint32_t value, uint32_t of) { return value % of == 0; }

}  // namespace

bool Validator::check_encodes_(const vimo_vpm_v1_Config_t& config) {
  for (const auto& encode : items(config.encodes)) {
    switch (encode.parameters.tag) {
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1:
        if (!check_zu_encode_(config, encode.parameters.vzuv1)) return false;
        break;
      // Accepted without any test in this function.
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2:
        break;
      // An encode type without rules here gives a warning and not an error, so it does not make
      // the configuration fail. The loop then goes on with the next encode.
      default: {
        const char* kind =
            encode.parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3 ? "VimoCodecV3" : "unknown";
        diagnostic::WarningStream(context_, 0)
            << "VPM validation: Unsupported encode type " << kind << ", encode will not be validated";
        break;
      }
    }
  }
  return true;
}

bool Validator::check_zu_encode_(const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_ZuV1Encode_t& encode) {
  const auto groups = items(encode.encode_groups);
  // The block size is optional, and the rules that depend on it are skipped when it is unset. Zero
  // gets its own test because it is a multiple of everything and would pass is_multiple.
  if (encode.block_size.valid != 0) {
    const uint32_t block_size = encode.block_size.value;
    if (block_size == 0) {
      error(context_) << "The blocksize should be larger than zero";
      return false;
    }
    // One lossy group is enough to bind the whole encode, as the block size is shared by its
    // groups. A block size of 1536 leaves 512 when divided by 1024, so it fails if any group is
    // lossy.
    bool lossy = false;
    for (const auto& group : groups)
      lossy = lossy || group.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
    if (lossy && !is_multiple(block_size, 1024)) {
      error(context_) << "When using lossy waveform coding in an encode group, the block size must be a "
                         "multiple of "
                      << 1024 << ", not " << block_size;
      return false;
    }
  }
  if (encode.nr_metadata_subblocks.valid != 0) {
    const uint32_t subblocks = encode.nr_metadata_subblocks.value;
    if (subblocks < 1 || subblocks > 64) {
      error(context_) << "Number of metadata subblocks should be between 1 and 64";
      return false;
    }
    // A power of two has a single bit set, and subtracting 1 clears it while setting the bits
    // below. For 8, 8 & 7 is 0 and passes; for 12, 12 & 11 is 8 and fails. The range test above
    // has already removed 0, which would pass here.
    if ((subblocks & (subblocks - 1)) != 0) {
      error(context_) << "Number of metadata subblocks should be a power of 2";
      return false;
    }
  }
  for (const auto& group : groups)
    if (!check_encode_group_references_(encode, group)) return false;
  // Evaluated from left to right and stopped at the first failure, so one call reports one
  // problem. The loop above has accepted the references of all groups by now.
  return check_force_lossless_decoding_(config, encode) && check_object_coding_(config, encode) &&
         check_stream_switch_(encode);
}

bool Validator::check_encode_group_references_(const vimo_vpm_v1_ZuV1Encode_t& encode,
                                               const vimo_vpm_v1_ZuV1EncodeGroup_t& group) {
  // The sets are local to one group, so a repeated id is found within a group; the same bed in two
  // encode groups is not rejected here. Beds and object groups have separate sets because their
  // ids may coincide.
  std::set<uint32_t> beds;
  std::set<uint32_t> object_groups;
  for (const auto& reference : items(group.references)) {
    switch (reference.type) {
      case VIMO_VPM_V1_GROUP_TYPE_BED:
        if (ids_.beds.count(reference.value) == 0) {
          error(context_) << "Invalid reference to Bed (id=" << reference.value << ") in encoder group";
          return false;
        }
        if (!beds.insert(reference.value).second) {
          error(context_) << "Multiple references to Bed (id=" << reference.value << ") in encoder group";
          return false;
        }
        break;
      case VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP:
        if (ids_.object_groups.count(reference.value) == 0) {
          error(context_) << "Invalid reference to Object Group (id=" << reference.value << ") in encode group";
          return false;
        }
        if (!object_groups.insert(reference.value).second) {
          error(context_) << "Multiple references to Object Group (id=" << reference.value << ") in encoder group";
          return false;
        }
        break;
      default:
        error(context_) << "Unsupported reference type";
        return false;
    }
  }

  const auto channel_coding = items(group.channel_coding_references);
  // The rules below concern parametric channel coding, so a group that does not use it is finished
  // here, whatever its waveform coding type.
  if (channel_coding.empty()) return true;
  if (group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS) {
    error(context_) << "Channel Coding element only allowed in Lossless encode groups";
    return false;
  }
  // The lossy rule in check_zu_encode_ does not cover this group, which is lossless at this point,
  // so the multiple of 1024 has to be asked for again. A block size of 512 is fine for a purely
  // lossless encode but fails as soon as channel coding is listed.
  if (encode.block_size.valid != 0 && !is_multiple(encode.block_size.value, 1024)) {
    error(context_) << "When using parametric channel coding, the block size must be a multiple of " << 1024 << ", not "
                    << encode.block_size.value;
    return false;
  }
  for (const auto& reference : channel_coding) {
    // Object groups are a known type in the wrong place, so they get a message of their own. The
    // test after it catches values that are neither type.
    if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
      error(context_) << "Only Bed references allowed for channel coding";
      return false;
    }
    if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) {
      error(context_) << "Unsupported reference type";
      return false;
    }
    if (ids_.beds.count(reference.value) == 0) {
      error(context_) << "Invalid reference to Bed (id=" << reference.value << ") in channel coding";
      return false;
    }
  }
  return true;
}

bool Validator::check_force_lossless_decoding_(const vimo_vpm_v1_Config_t& config,
                                               const vimo_vpm_v1_ZuV1Encode_t& encode) {
  for (const auto& group : items(encode.encode_groups)) {
    if (group.force_lossless_decoding == 0) continue;
    // Lossless and VimoCodec waveform coding are the two types that may be combined with forced
    // lossless decoding; any other type is rejected.
    if (group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS &&
        group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC) {
      const char* type = text_of(group.waveform_coding_type);
      error(context_) << "An EncodeGroup with WaveformCoding " << (type != nullptr ? type : "")
                      << " can not have force_lossless_decoding set.";
      return false;
    }
    if (!items(group.channel_coding_references).empty()) {
      error(context_) << "An EncodeGroup with force_lossless_decoding set, shouldn't have parametric "
                         "channel coding enabled.";
      return false;
    }
    // Each bed in the group has to meet all the conditions below: a single variant, loudspeaker
    // channels, no gain interactivity, and no company in the programs that play it.
    for (const auto& reference : items(group.references)) {
      if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) {
        error(context_) << "An EncodeGroup with force_lossless_decoding set, should only refer to Beds.";
        return false;
      }
      const vimo_vpm_v1_Bed_t* bed = find_bed(config, reference.value);
      if (bed == nullptr) {
        // The group rule has already rejected unknown beds; kept for safety.
        error(context_) << "Invalid reference to Bed (id=" << reference.value << ") in encoder group";
        return false;
      }
      const auto variants = items(bed->variants);
      // With exactly one variant required, reading variants[0] below stays within the list.
      if (variants.size() != 1) {
        error(context_) << "A Bed referenced by an EncodeGroup with force_lossless_decoding set, should "
                           "have exactly one variant. Bed with id: "
                        << bed->id;
        return false;
      }
      // Plain and VimoCodec are the two accepted channel types, so ambisonics and binaural beds
      // are turned away here.
      const uint32_t tag = variants[0].channels.tag;
      if (tag != VIMO_VPM_V1_BED_CHANNELS_PLAIN && tag != VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC) {
        const char* text = bed_channels_tag_text(tag);
        error(context_) << "A Bed referenced by an EncodeGroup with force_lossless_decoding set, can not "
                           "be of channel type "
                        << (text != nullptr ? text : "") << ".";
        return false;
      }
      if (bed->gain_interactivity.valid != 0) {
        error(context_) << "A Bed referenced by an EncodeGroup with force_lossless_decoding set, should "
                           "have no gain_interactivity. Bed with id: "
                        << bed->id;
        return false;
      }
      const auto programs = items(config.programs);
      // Looks through every program, since several may play the bed. Programs that do not play it
      // are free to hold any number of references. One that does must have that reference and no
      // other: bed 3 alone passes, bed 3 with object group 5 is reported as 2 entities. The
      // message gives the position in the list, counted from 0, and not the program id.
      for (std::size_t index = 0; index < programs.size(); ++index) {
        const auto references = items(programs[index].references);
        bool plays_bed = false;
        for (const auto& other : references)
          plays_bed = plays_bed || (other.type == VIMO_VPM_V1_GROUP_TYPE_BED && other.value == bed->id);
        if (plays_bed && references.size() != 1) {
          error(context_) << "The bed with id: " << bed->id
                          << ", refered to by an EncodeGroup with force_lossless_decoding set, should "
                             "only be in a Program which doesn't refer to anything else, i.e. program at "
                             "index: "
                          << static_cast<uint64_t>(index) << " refers to " << static_cast<uint64_t>(references.size())
                          << " entities";
          return false;
        }
      }
    }
  }
  return true;
}

bool Validator::check_object_coding_(const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_ZuV1Encode_t& encode) {
  for (const auto& group : items(encode.encode_groups)) {
    const auto object_coding = items(group.object_coding_references);
    // Groups without object coding are passed over, so the remaining rules bind only groups that
    // use it.
    if (object_coding.empty()) continue;
    if (group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS) {
      error(context_) << "Object Coding element only allowed in Lossless encode groups";
      return false;
    }
    // Object coding asks for a multiple of 512, half the step of channel coding. A block size of
    // 1536 is 3 times 512 and passes here, though it would fail the 1024 rules. An unset block
    // size is not tested.
    if (encode.block_size.valid != 0 && !is_multiple(encode.block_size.value, 512)) {
      error(context_) << "When using parametric object coding, the block size must be a multiple of " << 512 << ", not "
                      << encode.block_size.value;
      return false;
    }
    for (const auto& reference : object_coding) {
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
        error(context_) << "Only Object Group references allowed for object coding";
        return false;
      }
      if (reference.type != VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
        error(context_) << "Unsupported reference type";
        return false;
      }
      const vimo_vpm_v1_ObjectGroup_t* object_group = find_object_group(config, reference.value);
      // The null test must stay ahead of the interactivity test below, which reads through the
      // pointer.
      if (ids_.object_groups.count(reference.value) == 0 || object_group == nullptr) {
        error(context_) << "Invalid reference to Object Group (id=" << reference.value << ") in object coding";
        return false;
      }
      // Either kind of interactivity, gain or position, rules out object coding. It is the
      // presence of the setting that counts, not the width of its range.
      if (object_group->gain_interactivity.valid != 0 || object_group->position_interactivity.valid != 0) {
        error(context_) << "Object coding only allowed for Object Groups without interactivity";
        return false;
      }
    }
  }
  return true;
}

bool Validator::check_stream_switch_(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  const auto& data = encode.stream_switch.data;
  // The switch data is optional, but once set it needs both values. a=3 with b=7 passes, a=3 with
  // b=0 is rejected.
  if (data.valid == 0 || (data.value.a != 0 && data.value.b != 0)) return true;
  error(context_) << "Stream switch data should have non-zero values for a and b, not a=" << data.value.a
                  << ", b=" << data.value.b;
  return false;
}

}  // namespace vimo::vpm::v1::validation
