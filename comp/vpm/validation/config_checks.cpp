// Configuration checks: ids, beds and channels, programmes, object groups,
// switch groups, names and headphone settings.

#include <cmath>
#include <map>
#include <string>

#include "comp/vpm/detail/items.h"
#include "comp/vpm/enum_text.h"
#include "comp/vpm/lookup.h"
#include "comp/vpm/validation/channel_sets.h"
#include "comp/vpm/validation/message_parts.h"
#include "comp/vpm/validation/validator.h"

namespace vimo::vpm::v1::validation {
namespace {

using detail::items;

// Checks a configuration one area at a time; each check stops at the first broken rule, writes one
// error to the context and returns false. The id check fills ids_, the registry that nearly all
// later lookups use, so it has to run first. The bed check then builds beds_ and variants_ and
// clears the gain permissions of beds that must decode losslessly; the program reference check
// reads those permissions and so depends on it. Names, language codes and interactivity ranges go
// through shared helpers, which take a ready-made label so that their messages name the owner.
std::string label(const char* kind, uint32_t id) { return std::string(kind) + " (id=" + std::to_string(id) + ")"; }

// Compares against the ASCII range directly, so the result does not depend on the locale, and
// accented or upper case letters are refused.
bool is_lower_case_letter(char c) { return c >= 'a' && c <= 'z'; }

// Bytes up to the NUL: lead bytes announce 1 to 3 continuation bytes of the
// form 10xxxxxx. Overlong forms, surrogates and values past U+10FFFF pass.
bool is_utf8(const char* text) {
  // Plain char may be signed, in which case bytes from 0x80 up would be negative and pass the
  // ASCII test below. Reading them as unsigned char keeps the comparisons right.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char lead = *p++;
    int continuation;
    if (lead < 0x80) continue;
    // Each mask keeps the length prefix of the lead byte and the zero bit after it. For 0xC3, 0xC3
    // & 0xE0 is 0xC0, so one continuation byte follows; for 0xE2, 0xE2 & 0xF0 is 0xE0, so two
    // follow.
    if ((lead & 0xE0) == 0xC0)
      continuation = 1;
    else if ((lead & 0xF0) == 0xE0)
      continuation = 2;
    else if ((lead & 0xF8) == 0xF0)
      continuation = 3;
    else
      return false;  // a stray continuation byte or 11111xxx
    // A text cut off in the middle of a character ends here: the NUL fails the 10xxxxxx test and
    // the function returns before p can move past the end. For 0xC3 0xA9, 0xA9 & 0xC0 is 0x80, so
    // the pair is accepted.
    for (int i = 0; i < continuation; ++i, ++p)
      if ((*p & 0xC0) != 0x80) return false;  // includes the terminating NUL
  }
  return true;
}

// The channel list of a "Plain" or "VimoCodec" variant.
std::span<vimo_vpm_v1_Channel_t> loudspeaker_channels(const vimo_vpm_v1_BedChannels_t& channels) {
  // The tag must be one of these two: any tag other than Plain selects the vimo_codec member.
  // Callers therefore reach this from the matching switch cases.
  return items(channels.tag == VIMO_VPM_V1_BED_CHANNELS_PLAIN ? channels.plain.channels : channels.vimo_codec.channels);
}

}  // namespace

// ---- step 1 ----

bool Validator::check_ids_(const vimo_vpm_v1_Config_t& config) {
  // Starting from an empty registry keeps ids of an earlier configuration from showing up as
  // duplicates or as known ids. When this check fails the registry is only partly filled, so
  // checks that look ids up need it to have returned true.
  ids_ = IdRegistry{};
  // insert() reports through its second member whether the id was new, so one call both records
  // the id and detects a duplicate. The kind is the plural noun that opens the message.
  auto unique = [&](std::set<uint32_t>& set, uint32_t id, const char* kind) {
    if (set.insert(id).second) return true;
    error(context_) << kind << " must have unique ids. Invalid id: " << id;
    return false;
  };
  for (const auto& program : items(config.programs))
    if (!unique(ids_.programs, program.id, "Programs")) return false;
  for (const auto& bed : items(config.beds)) {
    ids_.beds.insert(bed.id);  // one bed id may span several records
    for (const auto& variant : items(bed.variants)) {
      // Uniqueness is asked of the pair of bed id and variant id. Bed 4 may appear in two records
      // with variants 0 and 1, but a second variant 0 under bed 4 is rejected, whichever record
      // holds it.
      if (!ids_.bed_variants.insert({bed.id, variant.id}).second) {
        error(context_) << "Beds must have unique ids. Invalid id: " << bed.id << " (Bed), " << variant.id
                        << " (Variant)";
        return false;
      }
    }
  }
  for (const auto& group : items(config.object_groups))
    if (!unique(ids_.object_groups, group.id, "ObjectGroups")) return false;
  for (const auto& group : items(config.switch_groups))
    if (!unique(ids_.switch_groups, group.id, "SwitchGroups")) return false;
  for (const auto& source : items(config.sources))
    if (!unique(ids_.sources, source.id, "Sources")) return false;
  for (const auto& group : items(config.object_groups)) {
    for (const auto& object : items(group.objects)) {
      // One set serves all groups, so an object id may not be repeated in another object group
      // either.
      if (!ids_.objects.insert(object.id).second) {
        error(context_) << "Objects must have unique ids. Invalid id: " << object.id;
        return false;
      }
      // The uid is optional. The short circuit keeps an unset uid out of the set, so many objects
      // may go without one and not collide.
      if (object.uid.valid != 0 && !ids_.object_uids.insert(object.uid.value).second) {
        error(context_) << "Objects must have unique UID's. Invalid UID: " << object.uid.value;
        return false;
      }
    }
  }
  for (const auto& encode : items(config.encodes))
    if (!unique(ids_.encodes, encode.id, "Encoders")) return false;
  return true;
}

// Both default ids are optional, and an unset one passes. A set one is looked up in ids_.programs,
// so check_ids_ must have filled the registry before. The binaural default is not examined when
// the ordinary default already failed.
bool Validator::check_default_program_ids_(const vimo_vpm_v1_Config_t& config) {
  auto check = [&](const vimo::Optional<uint32_t>& id, const char* field) {
    if (id.valid == 0 || ids_.programs.count(id.value) != 0) return true;
    error(context_) << field << ": " << id.value << ", is not an existing program id: " << IdList{ids_.programs}
                    << "\n";
    return false;
  };
  return check(config.default_program_id, "vimo_vpm_v1_Config_t.default_program_id") &&
         check(config.default_binaural_program_id, "vimo_vpm_v1_Config_t.default_binaural_program_id");
}

// ---- step 2 ----

bool Validator::check_channels_(const vimo_vpm_v1_Channel_t* channels, uint64_t count, uint32_t bed_id,
                                uint32_t variant_id, uint32_t tag, VariantState& state) {
  // Channel variants exist for Plain beds alone. Binaural and VimoCodec lists come through this
  // function too, and there a set variant id is an error.
  const bool variants_allowed = tag == VIMO_VPM_V1_BED_CHANNELS_PLAIN;
  for (uint64_t i = 0; i < count; ++i) {
    const vimo_vpm_v1_Channel_t& channel = channels[i];
    const ChannelLabel channel_label{channel.id};
    if (channel.variant_id.valid != 0 && !variants_allowed) {
      error(context_) << "Channel (id=" << channel_label << ") in Bed (id=" << bed_id
                      << ") has a variant and that is not allowed for " << or_empty(bed_channels_tag_text(tag))
                      << " Beds)";
      return false;
    }

    const auto& downmix = channel.downmix;
    const bool is_top = channel.id == VIMO_CHANNEL_ID_TOP;
    const bool is_side_top = channel.id == VIMO_CHANNEL_ID_TOP_LEFT || channel.id == VIMO_CHANNEL_ID_TOP_RIGHT;
    // Takes the temporary error stream and hands back a reference to it, so the caller can append
    // the rest of the message. The temporary lives until the end of the full expression, so the
    // reference must not be kept beyond that statement.
    auto prefix = [&](diagnostic::ErrorStream&& out) -> diagnostic::MessageStream& {
      return out << "Channel (Bed id = " << bed_id << "; Channel id = " << channel_label;
    };
    // Movements are tied to the three top channels. On any other channel it is the presence of the
    // field that counts, so even an explicit Default movement is rejected here.
    if (!is_top && !is_side_top) {
      if (downmix.top_to_height.valid != 0 || downmix.top_to_lower.valid != 0) {
        prefix(error(context_)) << "): Top downmix movement can only be specified for Top channels";
        return false;
      }
    } else {
      // Direction 0 is top to height and direction 1 is top to lower. Both go through the same
      // test, and the index is needed again for the one rule that holds for the lower direction
      // alone.
      for (int direction = 0; direction < 2; ++direction) {
        const auto& movement = direction == 0 ? downmix.top_to_height : downmix.top_to_lower;
        if (movement.valid == 0 || movement.value == VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT) continue;
        // A gain count of zero is taken to mean that this movement does not exist for this
        // channel. Default was skipped above, so it never gets to this test.
        if (required_downmix_gains(movement.value, channel.id) == 0) {
          prefix(error(context_)) << "): Top to " << or_empty(text_of(movement.value)) << " invalid movement";
          return false;
        }
        // Mid needs its own rule, because the gain count test above does not know the direction.
        // Top left and top right may not use Mid towards the lower layer, while the Top channel is
        // not covered by this test.
        if (direction == 1 && is_side_top && movement.value == VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID) {
          prefix(error(context_)) << "): Downmix movement Mid cannot be specified for TopToLower";
          return false;
        }
      }
    }

    // The key joins the channel id with an optional variant id. Channel 2 without a variant and
    // channel 2 with variant 1 are thus separate entries, while two entries of channel 2 with
    // variant 1 collide in emplace. The stored downmix stays available in the variant state.
    ChannelKey key{channel.id, std::nullopt};
    if (channel.variant_id.valid != 0) key.variant_id = channel.variant_id.value;
    if (!state.channels.emplace(key, downmix).second) {
      error(context_) << "Channel (id=" << channel_label << ") in Bed (id=" << bed_id << ", variant id=" << variant_id
                      << ") occurs multiple times";
      return false;
    }
  }
  // This needs a second pass over the complete map, since a channel's main entry may come later in
  // the list than its variants. A list with channel 2 variant 1 followed by plain channel 2
  // passes; channel 2 variant 1 alone does not.
  if (variants_allowed) {
    for (const auto& [key, downmix] : state.channels) {
      if (!key.variant_id) continue;
      if (state.channels.count(ChannelKey{key.id, std::nullopt}) == 0) {
        error(context_) << "Channel (id=" << ChannelLabel{key.id} << ") in Bed (id=" << bed_id
                        << ", variant id=" << variant_id << ") has no main variant defined";
        return false;
      }
    }
  }
  return true;
}

// Rebuilds beds_ and variants_ from nothing, so state from an earlier configuration cannot leak
// in. References are not looked at here; sources and id ranges are left to check_bed_contents_.
bool Validator::check_beds_(const vimo_vpm_v1_Config_t& config) {
  beds_.clear();
  variants_.clear();
  for (const auto& bed : items(config.beds)) {
    // Several records may share a bed id. try_emplace leaves an existing entry as it is, so the
    // records end up with one common BedState.
    beds_.try_emplace(bed.id);
    if (items(bed.variants).empty()) {
      error(context_) << "Bed (id=" << bed.id << ") has no variants, it should at least have 1 variant";
      return false;
    }
    for (const auto& variant : items(bed.variants)) {
      // check_ids_ has made the pair of bed id and variant id unique, so each variant gets a fresh
      // state here. Without that, channels of two variants would land in one map and be reported
      // as duplicates.
      VariantState& state = variants_.try_emplace({bed.id, variant.id}).first->second;
      state.channel_mask = bed_channel_mask(variant);
      const auto& channels = variant.channels;
      switch (channels.tag) {
        case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
        case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC: {
          const auto list = loudspeaker_channels(channels);
          if (!check_channels_(list.data(), list.size(), bed.id, variant.id, channels.tag, state)) return false;
          break;
        }
        case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
          for (const auto& channel : items(channels.ambisonics.channels)) {
            // Ambisonics channels have no downmix settings in this check, so an empty downmix is
            // stored just to fill the map. The insertion serves to find a repeated channel id.
            if (!state.channels.emplace(ChannelKey{channel.id, std::nullopt}, vimo_vpm_v1_ChannelDownmix_t{}).second) {
              error(context_) << "Channel (id=" << static_cast<int32_t>(channel.id) << ") in Bed (id=" << bed.id
                              << ", variant id=" << variant.id << ") occurs multiple times";
              return false;
            }
          }
          break;
        case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
          // A binaural bed holds a fixed array of two channels rather than a list, hence the
          // literal count.
          if (!check_channels_(channels.binaural.channels, 2, bed.id, variant.id, channels.tag, state)) return false;
          break;
        default:
          error(context_) << "Unsupported tag for bed" << bed.id;
          return false;
      }
    }
  }
  // Has to come after the loop, because it changes entries of beds_ and variants_ that the loop
  // creates. Run earlier, it would find no variants to mark.
  mark_force_lossless_beds_(config);
  return true;
}

// Follows each encode group that forces lossless decoding to the beds it refers to, then withdraws
// the permission for reference gain, gain updates and channel gain updates. The permissions are
// only ever cleared here, so a bed named by several such groups ends in the same state.
void Validator::mark_force_lossless_beds_(const vimo_vpm_v1_Config_t& config) {
  for (const auto& encode : items(config.encodes)) {
    if (encode.parameters.tag != VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1) continue;
    for (const auto& group : items(encode.parameters.vzuv1.encode_groups)) {
      if (group.force_lossless_decoding == 0) continue;
      for (const auto& reference : items(group.references)) {
        if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) continue;
        const vimo_vpm_v1_Bed_t* bed = find_bed(config, reference.value);
        if (bed == nullptr) continue;  // the encode check reports it
        BedState& state = beds_[bed->id];
        state.allow_reference_gain = false;
        state.allow_gain_updates = false;
        for (const auto& variant : items(bed->variants)) {
          auto found = variants_.find({bed->id, variant.id});
          if (found != variants_.end()) found->second.allow_channel_gain_updates = false;
        }
      }
    }
  }
}

// ---- step 3 ----

bool Validator::check_program_references_(const vimo_vpm_v1_Config_t& config) {
  // The gain rule is tested in a pass of its own, ahead of the search for unused items. Unknown
  // bed ids are skipped, since check_programs_ reports those, and beds that still allow a
  // reference gain need no test.
  for (const auto& program : items(config.programs)) {
    for (const auto& reference : items(program.references)) {
      if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) continue;
      auto bed = beds_.find(reference.value);
      if (bed == beds_.end() || bed->second.allow_reference_gain) continue;
      if (is_zero_db(reference.gain)) continue;
      // The stream is held in a variable because the message is put together over several
      // statements: a muted reference is described by a word, any other by its value in dB.
      auto out = error(context_);
      out << "Bed (id=" << reference.value << ") can only have a bed reference gain of 0 dB, not ";
      if (reference.gain.is_mute != 0)
        out << "mute";
      else
        out << reference.gain.value_in_dB << " dB";
      out << ", as used in program with id " << program.id;
      return false;
    }
  }

  // Works on copies of the registered ids and strikes out each one that is used; what is left over
  // is unused. ids_ itself must stay whole, as later checks look ids up in it.
  std::set<uint32_t> beds = ids_.beds;
  std::set<uint32_t> object_groups = ids_.object_groups;
  std::set<uint32_t> switch_groups = ids_.switch_groups;
  for (const auto& program : items(config.programs)) {
    for (const auto& reference : items(program.references)) {
      switch (reference.type) {
        case VIMO_VPM_V1_GROUP_TYPE_BED:
          beds.erase(reference.value);
          break;
        case VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP:
          object_groups.erase(reference.value);
          break;
        case VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP:
          switch_groups.erase(reference.value);
          break;
        default:
          error(context_) << "Unsupported reference in Program (id=" << program.id << ")";
          return false;
      }
    }
  }
  // Membership in a switch group counts as use of an object group. The switch group must in turn
  // be named by a program, or it stays in its own set and fails below. With programs naming only
  // switch group 1, which lists groups 5 and 6, both 5 and 6 are covered.
  for (const auto& group : items(config.switch_groups))
    for (uint32_t id : items(group.object_group_ids)) object_groups.erase(id);

  // The three leftovers are tested in turn, so a configuration with an unused bed and an unused
  // object group reports the bed first. Each message lists the whole remaining set and not just
  // one id.
  if (!beds.empty()) {
    error(context_) << "Each Bed id should be referred to by a Program BedIdRef, following Bed id(s) "
                       "are not referred to: "
                    << IdList{beds};
    return false;
  }
  if (!object_groups.empty()) {
    error(context_) << "Each ObjectGroup id should be referred to by a Program ObjectGroupIdRef, "
                       "following ObjectGroup id(s) are not referred to: "
                    << IdList{object_groups};
    return false;
  }
  if (!switch_groups.empty()) {
    error(context_) << "Each SwitchGroup id should be referred to by a Program SwitchGroupIdRef, "
                       "following SwitchGroup id(s) are not referred to: "
                    << IdList{switch_groups};
    return false;
  }
  return true;
}

// ---- step 4 ----

bool Validator::check_programs_(const vimo_vpm_v1_Config_t& config) {
  if (items(config.programs).empty()) {
    error(context_) << "At least one Program must be present";
    return false;
  }
  for (const auto& program : items(config.programs)) {
    if (!check_names_(program.names, label("Program", program.id))) return false;
    const auto references = items(program.references);
    if (references.empty()) {
      error(context_) << "A Program must have at least " << 1 << " references";
      return false;
    }
    // Counts references, not distinct beds: one bed referenced at two different gains counts
    // twice. Sixteen references pass and seventeen fail.
    uint32_t bed_references = 0;
    for (const auto& reference : references)
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED) ++bed_references;
    if (bed_references > 16) {
      error(context_) << "A Program can have maximum " << 16 << " references to beds";
      return false;
    }
    for (const auto& reference : references) {
      // The inner loop also meets the reference itself, so a unique reference counts 1. The same
      // bed at 0 dB and at -3 dB is allowed, since the gain is part of the comparison; twice at 0
      // dB gives 2 and is rejected. A NaN gain equals nothing, not even itself, gives 0 and is
      // rejected as well.
      uint32_t equal = 0;
      for (const auto& other : references) {
        const float difference = std::fabs(other.gain.value_in_dB - reference.gain.value_in_dB);
        // The exact comparison stands beside the tolerance because two equal infinite gains have a
        // NaN difference, which fails the less-than test. The tolerance treats gains that differ
        // by rounding alone as the same.
        if (other.type == reference.type && other.value == reference.value &&
            other.gain.is_mute == reference.gain.is_mute &&
            (other.gain.value_in_dB == reference.gain.value_in_dB || difference < 0.00001f))
          ++equal;
      }
      if (equal != 1) {
        error(context_) << "Program (id=" << program.id << ") references multiple times (" << equal << ") "
                        << or_empty(text_of(reference.type)) << " (id=" << reference.value << ")";
        return false;
      }
      // Points at the id set that fits the reference type. The default case returns, so the
      // pointer is set whenever the lookup below is reached.
      const std::set<uint32_t>* known = nullptr;
      switch (reference.type) {
        case VIMO_VPM_V1_GROUP_TYPE_BED:
          known = &ids_.beds;
          break;
        case VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP:
          known = &ids_.object_groups;
          break;
        case VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP:
          known = &ids_.switch_groups;
          break;
        default:
          error(context_) << "Unsupported reference in Program (id=" << program.id << ")";
          return false;
      }
      if (known->count(reference.value) == 0) {
        error(context_) << "Program (id=" << program.id << ") references unknown " << text_of(reference.type)
                        << " (id=" << reference.value << ")";
        return false;
      }
    }
  }
  return true;
}

// ---- step 5 ----

bool Validator::check_bed_contents_(const vimo_vpm_v1_Config_t& config) {
  for (const auto& bed : items(config.beds)) {
    if (!check_names_(bed.names, label("Bed", bed.id))) return false;
    // The label is a generic parameter because loudspeaker channels are printed through
    // ChannelLabel and ambisonics channels as plain numbers. The lambda returns false so that the
    // call sites can report and leave in one statement.
    auto unknown_source = [&](auto channel_label, uint32_t source_id) {
      error(context_) << "Channel (id=" << channel_label << ") in Bed (id=" << bed.id
                      << ") references unknown Source (id=" << source_id << ")";
      return false;
    };
    auto invalid_channel_id = [&](int32_t id, const char* kind) {
      error(context_) << "Channel (id=" << id << ") in Bed (id=" << bed.id << ") is not a valid " << kind << " id";
      return false;
    };
    for (const auto& variant : items(bed.variants)) {
      const auto& channels = variant.channels;
      switch (channels.tag) {
        case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
        case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC: {
          const auto list = loudspeaker_channels(channels);
          if (list.empty()) {
            error(context_) << "Bed (id=" << bed.id << ") has no channels";
            return false;
          }
          for (const auto& channel : list) {
            // The source is tested before the id range, so a channel that is wrong in both ways is
            // reported for its source. Loudspeaker ids run from 0 to 30, which matches the 31-bit
            // channel masks.
            if (ids_.sources.count(channel.source_id) == 0)
              return unknown_source(ChannelLabel{channel.id}, channel.source_id);
            if (channel.id < 0 || channel.id > 30) return invalid_channel_id(channel.id, "channel");
          }
          break;
        }
        case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS: {
          const auto list = items(channels.ambisonics.channels);
          if (list.empty()) {
            error(context_) << "Bed (id=" << bed.id << ") has no channels";
            return false;
          }
          // The flag gathers over the whole list, so W may stand at any position. Ids 0 to 15 are
          // accepted, sixteen channels at most, and an ambisonics bed may leave out any of them
          // except W.
          bool has_w = false;
          for (const auto& channel : list) {
            if (ids_.sources.count(channel.source_id) == 0)
              return unknown_source(static_cast<int32_t>(channel.id), channel.source_id);
            if (channel.id < 0 || channel.id > 15) return invalid_channel_id(channel.id, "ambisonics channel");
            has_w = has_w || channel.id == VIMO_AMBISONICS_CHANNEL_ID_W;
          }
          if (!has_w) {
            error(context_) << "Ambisonics Bed (id=" << bed.id << ") should contain a W channel";
            return false;
          }
          break;
        }
        case VIMO_VPM_V1_BED_CHANNELS_BINAURAL: {
          const auto& pair = channels.binaural.channels;
          for (int i = 0; i < 2; ++i) {
            if (ids_.sources.count(pair[i].source_id) == 0)
              return unknown_source(ChannelLabel{pair[i].id}, pair[i].source_id);
            if (pair[i].id < 0 || pair[i].id > 30) return invalid_channel_id(pair[i].id, "channel");
            // The comparison waits for the second channel, so both sources and both ids have been
            // examined by the time a repeated id is reported.
            if (i == 1 && pair[1].id == pair[0].id) {
              error(context_) << "Channel (id=" << ChannelLabel{pair[1].id} << ") in Bed (id=" << bed.id
                              << ") occurs multiple times";
              return false;
            }
          }
          // Mask 3 has bits 0 and 1 set and no others. With bit number equal to channel id, the
          // pair must be channels 0 and 1; a pair such as 0 and 2 would give 5 and fail.
          if (bed_channel_mask(variant) != 3u) {
            error(context_) << "Binaural Bed (id=" << bed.id << ") should have a stereo layout";
            return false;
          }
          break;
        }
        default:
          error(context_) << "Unsupported tag for bed" << bed.id;
          return false;
      }
    }
    // Interactivity belongs to the bed and not to a variant, so it is tested once, after the
    // variants. An unset range passes.
    if (bed.gain_interactivity.valid != 0 &&
        !check_relative_gain_range_(bed.gain_interactivity.value, label("Bed", bed.id)))
      return false;
  }
  return true;
}

// ---- step 6 ----

bool Validator::check_object_groups_(const vimo_vpm_v1_Config_t& config) {
  for (const auto& group : items(config.object_groups)) {
    // Built once and handed to each shared helper below, so all their messages name the group in
    // the same way.
    const std::string group_label = label("ObjectGroup", group.id);
    if (!check_names_(group.names, group_label)) return false;
    if (group.language_code.valid != 0 && !check_language_code_(group.language_code.value, group_label)) return false;
    if (group.gain_interactivity.valid != 0 && !check_relative_gain_range_(group.gain_interactivity.value, group_label))
      return false;
    if (group.position_interactivity.valid != 0 &&
        !check_relative_position_range_(group.position_interactivity.value, group_label))
      return false;
    if (items(group.objects).empty()) {
      error(context_) << "ObjectGroup (id= " << group.id << ") contains no Objects, this is not allowed";
      return false;
    }
    for (const auto& object : items(group.objects)) {
      // The cast to unsigned turns a negative enum value into a very large one, so a single
      // comparison covers both ends. Kinds 0 to 8 pass, while 9 and -1 are rejected.
      if (static_cast<uint32_t>(object.kind) > 8u) {
        error(context_) << "Object (id=" << object.id
                        << ") Kind invalid, invalid enum value: " << static_cast<int32_t>(object.kind);
        return false;
      }
      if (ids_.sources.count(object.source_id) == 0) {
        error(context_) << "Object (id= " << object.id << ") references unknown Source (id=" << object.source_id << ")";
        return false;
      }
    }
  }
  return true;
}

// ---- step 7 ----

bool Validator::check_switch_groups_(const vimo_vpm_v1_Config_t& config) {
  for (const auto& group : items(config.switch_groups)) {
    if (!check_names_(group.names, label("SwitchGroup", group.id))) return false;
    const auto listed = items(group.object_group_ids);
    // Duplicates are looked for before the size is tested, so a group that lists 7 and 7 is
    // reported for the repetition and not for having too few members. Past this loop the list and
    // the set have the same size.
    std::set<uint32_t> distinct;
    for (uint32_t id : listed) {
      if (!distinct.insert(id).second) {
        error(context_) << "SwitchGroup (id=" << group.id << ") references multiple times ObjectGroup (id=" << id
                        << ")";
        return false;
      }
    }
    // Walks the set in ascending order, so with several unknown ids the smallest is the one
    // reported, whatever the order of the list.
    for (uint32_t id : distinct) {
      if (ids_.object_groups.count(id) == 0) {
        error(context_) << "SwichGroup (id=" << group.id << ") references unknown ObjectGroup (id=" << id << ")";
        return false;
      }
    }
    if (listed.size() < 2) {
      error(context_) << "SwitchGroup (id=" << group.id << ") must contain at least " << 2 << " references, not "
                      << static_cast<uint64_t>(listed.size());
      return false;
    }
    // The default must be one of the listed groups; being a known object group is not enough.
    if (distinct.count(group.default_group_id) == 0) {
      error(context_) << "SwitchGroup (id=" << group.id
                      << ") declares the default ObjectGroup (id=" << group.default_group_id
                      << "), not available in its references";
      return false;
    }
    // A program that plays this switch group may not also play one of its members directly. With
    // switch group 1 holding 5 and 6, a program naming switch group 1 and object group 5 fails,
    // while a program naming object group 5 alone passes. The first loop settles whether the
    // program is concerned at all.
    for (const auto& program : items(config.programs)) {
      bool plays_switch_group = false;
      for (const auto& reference : items(program.references))
        plays_switch_group = plays_switch_group ||
                             (reference.type == VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP && reference.value == group.id);
      if (!plays_switch_group) continue;
      for (const auto& reference : items(program.references)) {
        if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP && distinct.count(reference.value) != 0) {
          error(context_) << "ObjectGroup (id=" << reference.value
                          << ") is both refered to by Program (id=" << program.id
                          << ") and SwitchGroup (id=" << group.id
                          << ") (and the Program also refers to the SwitchGroup)";
          return false;
        }
      }
    }
  }
  return true;
}

// ---- step 9 ----

bool Validator::check_vimo_headphones_(const vimo_vpm_v1_VimoHeadphones_t& headphones) {
  if (headphones.version != 0) {
    error(context_) << "VimoHeadphones: invalid version, only 0 is supported, not " << headphones.version;
    return false;
  }
  auto fraction = [&](float value, const char* name) {
    if (in_range(value, 0.0f, 1.0f)) return true;
    error(context_) << "VimoHeadphones: invalid " << name << ", must be between 0.0 and 1.0, not " << value;
    return false;
  };
  auto level = [&](float value, const char* name) {
    if (in_range(value, -51.0f, 12.0f)) return true;
    error(context_) << "VimoHeadphones: invalid " << name << ", must be between " << -51.0 << " and " << 12.0 << " not "
                    << value;
    return false;
  };
  // The && chain stops at the first value out of range, so one call yields at most one message, in
  // the order written here. Sizes, distance and damping are fractions; the three levels share the
  // range from -51 to 12.
  return fraction(headphones.room_size, "room size") && fraction(headphones.speaker_distance, "speaker distance") &&
         level(headphones.lfe_level, "LFE level") && level(headphones.er_level, "early reflection level") &&
         level(headphones.lr_level, "late reverberation level") && fraction(headphones.damping, "damping");
}

// ---- shared rules ----

bool Validator::check_language_code_(const char (&code)[3], const std::string& label) {
  // The code is three characters with no terminating NUL, so it must not be handled as a C string.
  // The test is on form alone: any three lower case letters pass, whether or not a language has
  // that code.
  if (is_lower_case_letter(code[0]) && is_lower_case_letter(code[1]) && is_lower_case_letter(code[2])) return true;
  error(context_) << "Language '" << LanguageCode{code} << "' in " << label << " is not a valid ISO 693-3 code";
  return false;
}

bool Validator::check_names_(const vimo::Vector<vimo_vpm_v1_Name_t>& names, const std::string& label) {
  const auto list = items(names);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const vimo_vpm_v1_Name_t& name = list[i];
    if (!check_language_code_(name.language_code, label)) return false;
    // Compares with later entries only, since earlier pairs were covered when the outer loop stood
    // on the earlier name. An empty list passes, so names are optional.
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (std::equal(name.language_code, name.language_code + 3, list[j].language_code)) {
        error(context_) << "Language '" << LanguageCode{name.language_code} << "' occurs more than once in " << label;
        return false;
      }
    }
    const char* problem = nullptr;
    // The order matters: the null test guards the read of the first byte, and the empty test comes
    // before is_utf8, which would accept an empty string.
    if (name.value == nullptr)
      problem = "null pointer";
    else if (name.value[0] == '\0')
      problem = "empty string";
    else if (!is_utf8(name.value))
      problem = "invalid UTF-8 string";
    if (problem != nullptr) {
      error(context_) << "The Name for Language '" << LanguageCode{name.language_code} << "' in " << label
                      << " is invalid (" << problem << ")";
      return false;
    }
  }
  return true;
}

bool Validator::check_relative_gain_range_(const vimo_vpm_v1_GainInteractivity_t& gain, const std::string& label) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, is
  // rejected too. Together with the test of the maximum, this means that a relative range has to
  // contain 0 dB, the unchanged gain.
  if (!(gain.relative_range.min <= 0.0f)) {
    error(context_) << "Relative Gain Range Min for " << label << " should be zero or negative";
    return false;
  }
  if (!(gain.relative_range.max >= 0.0f)) {
    error(context_) << "Relative Gain Range Max for " << label << " should be zero or positive";
    return false;
  }
  return true;
}

bool Validator::check_relative_position_range_(const vimo_vpm_v1_PositionInteractivity_t& position,
                                               const std::string& label) {
  // The axes are reached through pointers so that one loop applies the same limits to all three. A
  // minimum from -2 to 0 and a maximum from 0 to 2 ensure that the range contains zero, which is
  // no movement.
  const vimo_vpm_v1_Range_t* axes[3] = {&position.relative_x, &position.relative_y, &position.relative_z};
  const char* letters[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    if (!in_range(axes[axis]->min, -2.0f, 0.0f)) {
      error(context_) << "Relative Position Range " << letters[axis] << " Min for " << label
                      << " should be in range [-2, 0]";
      return false;
    }
    if (!in_range(axes[axis]->max, 0.0f, 2.0f)) {
      error(context_) << "Relative Position Range " << letters[axis] << " Max for " << label
                      << " should be in range [0, 2]";
      return false;
    }
  }
  return true;
}

}  // namespace vimo::vpm::v1::validation
