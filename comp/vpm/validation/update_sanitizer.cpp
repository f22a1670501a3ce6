// The lenient pass over timed updates: repairs in place instead of rejecting,
// one warning per repair.

#include <cmath>

#include "comp/vpm/detail/items.h"
#include "comp/vpm/enum_text.h"
#include "comp/vpm/validation/channel_sets.h"
#include "comp/vpm/validation/message_parts.h"
#include "comp/vpm/validation/validator.h"

namespace vimo::vpm::v1::validation {
namespace {

diagnostic::WarningStream warning(const Context& context) { return diagnostic::WarningStream(context, 0); }

// Only 0 dB exactly counts here; a value that is not a number does not.
bool is_exactly_zero_db(const vimo_Gain_t& gain) { return gain.is_mute == 0 && gain.value_in_dB == 0.0f; }

// Removes list[index] by moving the later entries one place forward; the
// storage stays where it is.
template <typename T>
void remove_at(vimo::Vector<T>& list, uint64_t index) {
  // Going upwards reads each entry before it is overwritten. With 4 entries and index 1, entry 2
  // moves to 1 and entry 3 to 2, then count becomes 3. The index must be below count.
  for (uint64_t i = index + 1; i < list.count; ++i) list.data[i - 1] = list.data[i];
  --list.count;
}

// Walks a list with an index that advances only past the entries that stay.
// `keep` returns false to have the entry removed.
template <typename T, typename Keep>
bool filter(vimo::Vector<T>& list, Keep&& keep) {
  if (list.data == nullptr) return true;
  uint64_t i = 0;
  while (i < list.count) {
    bool stopped = false;
    const bool stays = keep(list.data[i], stopped);
    // Stopping wins over the returned value: the current entry stays in place, and removals made
    // before it are not undone.
    if (stopped) return false;
    // After a removal the index holds still, because the next entry has just moved into this slot.
    // Taking out entry 1 of 3 leaves the former entry 2 at index 1.
    if (stays)
      ++i;
    else
      remove_at(list, i);
  }
  return true;
}

}  // namespace

// Works on the half-open range and gives up at the first update that fails; repairs already made
// are not rolled back. A null first means nothing to do, without a look at last.
bool Validator::sanitize_updates(vimo_vpm_v1_Update_t* first, vimo_vpm_v1_Update_t* last) {
  if (first == nullptr) return true;
  for (vimo_vpm_v1_Update_t* update = first; update != last; ++update)
    if (!sanitize_update_(*update)) return false;
  return true;
}

// Beds go first because only their walk can stop. When it does, the objects and programs of this
// update are still untouched.
bool Validator::sanitize_update_(vimo_vpm_v1_Update_t& update) {
  const bool beds_done = filter(update.beds, [&](vimo_vpm_v1_BedUpdate_t& bed, bool& stop) {
    // The pair is looked up, so a known bed with an unknown variant is dropped as well.
    if (ids_.bed_variants.count({bed.reference, bed.variant_id}) == 0) {
      warning(context_) << "Bed update (id = " << bed.reference
                        << "): incorrect reference ( Bed with id = " << bed.reference
                        << " not part of Config); This Bed update will be ignored.";
      return false;
    }
    const auto bed_state = beds_.find(bed.reference);
    const auto variant_state = variants_.find({bed.reference, bed.variant_id});
    // Without both states there are no permissions or channels to judge the entry by, so the walk
    // ends and sanitize_updates returns false.
    if (bed_state == beds_.end() || variant_state == variants_.end()) {
      stop = true;
      return true;
    }
    // An update to exactly 0 dB passes even on a bed whose gain is locked. A mute, or a value that
    // is not a number, is not exactly 0 dB and is withdrawn.
    if (!bed_state->second.allow_gain_updates && bed.gain.valid != 0 && !is_exactly_zero_db(bed.gain.value)) {
      warning(context_) << "Bed (id=" << bed.reference << ") can not have gain updates; Gain will be set to 0dB";
      bed.gain.valid = 0;
    }
    const VariantState& variant = variant_state->second;
    // The result can be ignored: this callback never sets its stop flag.
    filter(bed.channels, [&](vimo_vpm_v1_ChannelUpdate_t& channel, bool&) {
      // The key includes the optional variant, so channel 0 with variant 1 does not match a
      // declared plain channel 0.
      const auto declared = variant.channels.find(key_of(channel));
      if (declared == variant.channels.end()) {
        warning(context_) << "Channel update (Bed id = " << bed.reference << ", Bed Variant id = " << bed.variant_id
                          << "; Channel id = " << ChannelLabel{channel.id} << VariantSuffix{channel.variant_id}
                          << "): Channel is not part of Bed Variant layout; Channel update will be ignored.";
        return false;
      }
      if (!variant.allow_channel_gain_updates && channel.gain.valid != 0 && !is_exactly_zero_db(channel.gain.value)) {
        warning(context_) << "Channel update (id=" << ChannelLabel{channel.id} << ") in Bed (id=" << bed.reference
                          << ") can not have gain updates; Gain will be set to 0dB";
        channel.gain.valid = 0;
      }
      if (channel.downmix.valid != 0)
        sanitize_channel_downmix_update_(channel.downmix.value, channel, bed.reference, declared->second,
                                         variant.channel_mask);
      return true;
    });
    return true;
  });
  if (!beds_done) return false;

  filter(update.objects, [&](vimo_vpm_v1_ObjectUpdate_t& object, bool&) {
    if (ids_.objects.count(object.reference) == 0) {
      warning(context_) << "Object update (id = " << object.reference
                        << "): incorrect reference ( Object with id = " << object.reference
                        << " not part of Config); This Object update will be ignored.";
      return false;
    }
    auto clamp_axes = [&](auto& value, const char* what, float min, float max) {
      float* axes[3] = {&value.x, &value.y, &value.z};
      const char* letters[3] = {"X", "Y", "Z"};
      for (int axis = 0; axis < 3; ++axis) {
        float& v = *axes[axis];
        // Both limits are allowed. The test asks for being inside, so a value that is not a number
        // fails it and is reported too.
        if (min <= v && v <= max) continue;
        // Must run before the clamp, since it prints the old value. Position (1.5, 0, -2) gives
        // two warnings, for X and Z, and ends as (1, 0, -1).
        warning(context_) << "Object update (id=" << object.reference << "): " << what << "." << letters[axis]
                          << " should be between " << min << " and " << max << ", not " << v << "; " << what
                          << " will be clamped";
        if (v < min)
          v = min;
        else if (v > max)
          v = max;  // a value that is not a number stays as it is
      }
    };
    if (object.position.valid != 0) clamp_axes(object.position.value, "Position", -1.0f, 1.0f);
    if (object.spread.valid != 0) clamp_axes(object.spread.value, "Spread", 0.0f, 1.0f);
    return true;
  });

  filter(update.programs, [&](vimo_vpm_v1_ProgramUpdate_t& program, bool&) {
    if (ids_.programs.count(program.reference) == 0) {
      warning(context_) << "Program update (id = " << program.reference
                        << "): incorrect reference ( Program with id = " << program.reference
                        << " not part of Config); This Program update will be ignored.";
      return false;
    }
    if (program.loudness.valid != 0) {
      const auto& loudness = program.loudness.value;
      // The casts turn a negative value into a very large one, so one comparison covers both ends:
      // -1 becomes 4294967295, which is above 7.
      if (static_cast<uint32_t>(loudness.standard) > 7u || static_cast<uint32_t>(loudness.method) > 3u ||
          static_cast<uint32_t>(loudness.normalization) > 3u) {
        warning(context_) << "Program (id=" << program.reference
                          << ") invalid Loudness update; Loudness update will be ignored.";
        program.loudness.valid = 0;
      }
    }
    return true;
  });
  return true;
}

// Runs its checks in a fixed order. Clearing a gain's valid flag hides it from the later checks,
// so no gain is reported twice.
void Validator::sanitize_channel_downmix_update_(vimo_vpm_v1_ChannelDownmixUpdate_t& downmix,
                                                 const vimo_vpm_v1_ChannelUpdate_t& channel, uint32_t bed_id,
                                                 const vimo_vpm_v1_ChannelDownmix_t& declared, uint32_t channel_mask) {
  const int32_t id = channel.id;
  // The stream is a temporary that lives until the end of the statement, so the rest of the
  // message has to be chained on in that same statement. The open bracket is closed by the
  // caller's text.
  auto prefix = [&](diagnostic::WarningStream&& out) -> diagnostic::MessageStream& {
    return out << "Channel update (Bed id = " << bed_id << "; Channel id = " << ChannelLabel{id};
  };
  // For channels outside the Top set even gains marked default are dropped, and one warning covers
  // both directions.
  if (!in_set(kTopChannels, id) && (downmix.top_to_height.valid != 0 || downmix.top_to_lower.valid != 0)) {
    prefix(warning(context_)) << "): Only Top channels can have Top downmix gains; Downmix gain will be ignored";
    downmix.top_to_height.valid = 0;
    downmix.top_to_lower.valid = 0;
  }
  // LFE channels are exempt from the two channel-set tests below, but not from the 3D test.
  const bool lfe = is_lfe_channel(id);
  if (downmix.primary_gain.valid != 0 && downmix.primary_gain.value.is_default == 0 &&
      !in_set(kPrimaryDownmixChannels, id) && !lfe) {
    prefix(warning(context_)) << "): Channel cannot have primary downmix gains; Downmix gain will be ignored";
    downmix.primary_gain.valid = 0;
  }
  if (downmix.secondary_gain.valid != 0 && downmix.secondary_gain.value.is_default == 0 &&
      !in_set(kSecondaryDownmixChannels, id) && !lfe) {
    prefix(warning(context_)) << "): Channel cannot have secondary downmix gains; Downmix gain will be ignored";
    downmix.secondary_gain.valid = 0;
  }
  // The mask describes the whole bed variant, not this channel.
  if (downmix.secondary_gain.valid != 0 && downmix.secondary_gain.value.is_default == 0 &&
      (channel_mask & kThreeDimensionalChannels) == 0) {
    prefix(warning(context_))
        << "): only channels belonging to a 3D Bed can have secondary downmix gains; Downmix gain "
           "will be ignored";
    downmix.secondary_gain.valid = 0;
  }
  if (downmix.intra_layer_gains.valid != 0 && downmix.intra_layer_gains.value.is_default == 0) {
    const uint32_t expected = expected_intra_layer_gains(id);
    const uint64_t size = downmix.intra_layer_gains.value.values.count;
    if (size != expected) {
      prefix(warning(context_)) << "): Expected " << expected << " intra-layer gains, not " << size
                                << "; Downmix gains will be ignored";
      downmix.intra_layer_gains.valid = 0;
    }
  }
  for (int direction = 0; direction < 2; ++direction) {
    auto& gains = direction == 0 ? downmix.top_to_height : downmix.top_to_lower;
    const auto& movement = direction == 0 ? declared.top_to_height : declared.top_to_lower;
    const char* name = direction == 0 ? "height" : "lower";
    if (gains.valid == 0 || gains.value.is_default != 0) continue;
    if (movement.valid == 0) {
      prefix(warning(context_)) << "): Top to " << name << " downmix gains invalid since top_to_" << name
                                << " was not set for this channel in the VPM Config; Downmix gains will be ignored";
      gains.valid = 0;
      continue;
    }
    // The movement comes from the configuration, not from the update. Corners on T asks for 4
    // gains and on TL for 2; a list of any other length is dropped whole.
    const uint32_t required = required_downmix_gains(movement.value, id);
    if (gains.value.gains.count != required) {
      prefix(warning(context_)) << "): Top to " << name << " " << or_empty(text_of(movement.value))
                                << " downmix requires " << required << " downmix gain(s), not "
                                << gains.value.gains.count << "; Downmix gains will be ignored";
      gains.valid = 0;
    }
  }
}

}  // namespace vimo::vpm::v1::validation
