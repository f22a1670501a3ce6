// Strict checks of timed updates against the configuration checked last.

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "comp/vpm/detail/items.h"
#include "comp/vpm/enum_text.h"
#include "comp/vpm/validation/channel_sets.h"
#include "comp/vpm/validation/message_parts.h"
#include "comp/vpm/validation/validator.h"
#include "core/std/debug_check.h"

namespace vimo::vpm::v1::validation {
namespace {

using detail::items;

// Whether `key` is one the configuration declares (in `known`) and the first
// of its kind in the update (not in `seen`, the sorted keys met before it),
// taking it into `seen`. The check of an update asked the same with copies of
// the configuration's whole sets, erasing what it met: several allocations per
// declared id, for every frame's update.
template <typename Key, typename Known>
bool first_known(const Known& known, std::vector<Key>& seen, const Key& key) {
  // An unknown key and a repeated one both give false, which is why the reference messages of the
  // callers name both causes.
  if (known.find(key) == known.end()) return false;
  // The search gives either the equal key or the place where the new one belongs. With `seen` =
  // {1, 4}, key 3 lands before 4 and is inserted there, while key 4 is found and refused.
  const auto at = std::lower_bound(seen.begin(), seen.end(), key);
  if (at != seen.end() && *at == key) return false;
  // Inserting at `at` keeps the vector sorted, which the next binary search relies on.
  seen.insert(at, key);
  return true;
}

}  // namespace

// The stricter entry point: on top of the checks of each update it demands at least one update and
// a first one at time 0.
vimo_ReturnCode_t Validator::validate_updates(const vimo_vpm_v1_Update_t* updates, uint64_t count) {
  if (count == 0 || updates == nullptr) {
    error(context_) << "At least one Update (time = 0) is required";
    return VIMO_FAIL(VIMO_RC_ERROR, "no update at time 0");
  }
  // This runs before the time test, so a bad reference is reported ahead of a first update that is
  // late.
  VIMO_RETURN_IF_ERROR(check_updates_(updates, count));
  if (updates[0].time != 0) {
    error(context_) << "A (complete) Update at time = 0 is required";
    return VIMO_FAIL(VIMO_RC_ERROR, "the first update is not at time 0");
  }
  return VIMO_RC_OK;
}

// An empty list passes here, even with a null pointer; only a count without data is an error. The
// loop stops at the first refused update, whose own message check_update_ has already written to
// the context.
vimo_ReturnCode_t Validator::check_updates_(const vimo_vpm_v1_Update_t* updates, uint64_t count) {
  if (count != 0 && updates == nullptr) {
    error(context_) << "Updates are missing: " << count << " update(s) announced without data";
    return VIMO_FAIL(VIMO_RC_ERROR, "updates announced without data");
  }
  for (uint64_t i = 0; i < count; ++i)
    if (!check_update_(updates[i])) return VIMO_FAIL(VIMO_RC_ERROR, "an update was refused");
  return VIMO_RC_OK;
}

// Needs the ids, beds and variants that the configuration check recorded. It leaves the update
// unchanged and returns at the first error. All references are checked before any value, so an
// unknown object is reported ahead of a forbidden bed gain.
bool Validator::check_update_(const vimo_vpm_v1_Update_t& update) {
  // 1 to 3: every reference resolves and occurs once in this update.
  {
    // The `seen_` vectors are members that are cleared for each update: clearing forgets the
    // previous update's keys but keeps the storage for the next one.
    seen_.bed_variants.clear();
    for (const auto& bed : items(update.beds)) {
      // The key is the pair, so one update may address two variants of the same bed, but not the
      // same variant twice.
      if (!first_known(ids_.bed_variants, seen_.bed_variants,
                       std::pair<uint32_t, uint32_t>{bed.reference, bed.variant_id})) {
        error(context_) << "Bed update (id = " << bed.reference << "," << bed.variant_id
                        << "): incorrect reference (Bed with Bed id = " << bed.reference
                        << " and Variant id = " << bed.variant_id
                        << " not part of Config or reference is present more than once in the update)";
        return false;
      }
    }
    seen_.objects.clear();
    for (const auto& object : items(update.objects)) {
      if (!first_known(ids_.objects, seen_.objects, object.reference)) {
        error(context_) << "Object update (id = " << object.reference
                        << "): incorrect reference (Object with id = " << object.reference
                        << " not part of Config or reference is present more than once in the update)";
        return false;
      }
    }
    seen_.programs.clear();
    for (const auto& program : items(update.programs)) {
      if (!first_known(ids_.programs, seen_.programs, program.reference)) {
        error(context_) << "Program update (id = " << program.reference
                        << "): incorrect reference (Program with id = " << program.reference
                        << " not part of Config or reference is present more than once in the update)";
        return false;
      }
    }
  }

  // 4: bed gains and channel updates.
  for (const auto& bed : items(update.beds)) {
    // A known id is not enough: when the configuration check stops early, ids can be registered
    // without bed or variant state. Both lookups must be tested before they are dereferenced
    // below.
    const auto bed_state = beds_.find(bed.reference);
    const auto variant_state = variants_.find({bed.reference, bed.variant_id});
    if (bed_state == beds_.end() || variant_state == variants_.end()) {
      error(context_) << "Bed update (id = " << bed.reference << "," << bed.variant_id
                      << "): Bed Variant was not validated as part of the Config";
      return false;
    }
    // A gain that changes nothing is accepted even where gain updates are forbidden. A mute is not
    // such a gain, since is_zero_db() is false for it whatever its dB value.
    if (bed.gain.valid != 0 && !is_zero_db(bed.gain.value) && !bed_state->second.allow_gain_updates) {
      error(context_) << "Bed (id=" << bed.reference << ") can not have gain updates";
      return false;
    }
    const VariantState& variant = variant_state->second;
    // Cleared for each bed update, since the same channel may occur in the updates of two beds.
    seen_.channels.clear();
    for (const auto& channel : items(bed.channels)) {
      const ChannelKey key = key_of(channel);
      // The text leaves its parenthesis open, so each caller continues with "): ". The returned
      // reference points at the caller's temporary stream, which lives until the end of the full
      // statement; it must not be stored.
      auto prefix = [&](diagnostic::ErrorStream&& out) -> diagnostic::MessageStream& {
        return out << "Channel update (Bed id = " << bed.reference << ", Bed Variant id = " << bed.variant_id
                   << "; Channel id = " << ChannelLabel{channel.id} << VariantSuffix{channel.variant_id};
      };
      const auto declared = variant.channels.find(key);
      if (declared == variant.channels.end()) {
        prefix(error(context_)) << "): Channel is not part of Bed Variant layout";
        return false;
      }
      // `at` serves both branches: it tells whether the key is a repeat and where a new key goes
      // to keep the vector sorted.
      if (const auto at = std::lower_bound(seen_.channels.begin(), seen_.channels.end(), key);
          at == seen_.channels.end() || *at != key) {
        seen_.channels.insert(at, key);
      } else {
        prefix(error(context_)) << "): Channel present more than once in the update";
        return false;
      }
      if (channel.gain.valid != 0 && !is_zero_db(channel.gain.value) && !variant.allow_channel_gain_updates) {
        error(context_) << "Channel update (id=" << ChannelLabel{channel.id} << ") in Bed (id=" << bed.reference
                        << ") can not have gain updates";
        return false;
      }
      // The declared downmix of this channel goes along because the number of gains an update must
      // carry follows from the movement declared there.
      if (channel.downmix.valid != 0 && !check_channel_downmix_update_(channel.downmix.value, channel, bed.reference,
                                                                       declared->second, variant.channel_mask))
        return false;
    }
  }

  // 5: object positions and spreads.
  for (const auto& object : items(update.objects)) {
    // Generic because positions and spreads are different types that share the members x, y and z.
    // The first axis out of range ends the check.
    auto check_axes = [&](const auto& value, const char* what, float min, float max) {
      const float axes[3] = {value.x, value.y, value.z};
      const char* letters[3] = {"X", "Y", "Z"};
      for (int axis = 0; axis < 3; ++axis) {
        // in_range() is false for a NaN, as both of its comparisons fail, so a NaN is refused like
        // any value outside the limits.
        if (in_range(axes[axis], min, max)) continue;
        error(context_) << "Object update (id=" << object.reference << "): " << what << "." << letters[axis]
                        << " should be between " << min << " and " << max << ", not " << axes[axis];
        return false;
      }
      return true;
    };
    if (object.position.valid != 0 && !check_axes(object.position.value, "Position", -1.0f, 1.0f)) return false;
    if (object.spread.valid != 0 && !check_axes(object.spread.value, "Spread", 0.0f, 1.0f)) return false;
  }

  // 6: programme loudness.
  for (const auto& program : items(update.programs)) {
    if (program.loudness.valid == 0) continue;
    const auto& loudness = program.loudness.value;
    // The casts to unsigned turn negative values into large ones, so one comparison covers both
    // ends: -1 becomes 4294967295, which is above 7.
    if (static_cast<uint32_t>(loudness.standard) > 7u || static_cast<uint32_t>(loudness.method) > 3u ||
        static_cast<uint32_t>(loudness.normalization) > 3u) {
      error(context_) << "Program (id=" << program.reference << ") invalid Loudness update: standard "
                      << static_cast<int32_t>(loudness.standard) << ", method " << static_cast<int32_t>(loudness.method)
                      << ", normalization " << static_cast<int32_t>(loudness.normalization);
      return false;
    }
  }
  return true;
}

// Applies the rules from the channel's kind to the number of gains, and returns false at the first
// one broken. Gains marked as default escape all but the first rule, which looks only at whether
// top gains are present.
bool Validator::check_channel_downmix_update_(const vimo_vpm_v1_ChannelDownmixUpdate_t& downmix,
                                              const vimo_vpm_v1_ChannelUpdate_t& channel, uint32_t bed_id,
                                              const vimo_vpm_v1_ChannelDownmix_t& declared, uint32_t channel_mask) {
  const int32_t id = channel.id;
  // Takes any stream type, because the same opening serves errors and the one warning below.
  auto prefix = [&](auto&& out) -> diagnostic::MessageStream& {
    return out << "Channel update (Bed id = " << bed_id << "; Channel id = " << ChannelLabel{id};
  };
  if (!in_set(kTopChannels, id) && (downmix.top_to_height.valid != 0 || downmix.top_to_lower.valid != 0)) {
    prefix(error(context_)) << "): Only Top channels can have Top downmix gains";
    return false;
  }
  // LFE channels may carry primary and secondary gains although the two channel sets are asked
  // first.
  const bool lfe = is_lfe_channel(id);
  if (downmix.primary_gain.valid != 0 && downmix.primary_gain.value.is_default == 0 &&
      !in_set(kPrimaryDownmixChannels, id) && !lfe) {
    prefix(error(context_)) << "): Channel cannot have primary downmix gains";
    return false;
  }
  if (downmix.secondary_gain.valid != 0 && downmix.secondary_gain.value.is_default == 0 &&
      !in_set(kSecondaryDownmixChannels, id) && !lfe) {
    prefix(error(context_)) << "): Channel cannot have secondary downmix gains";
    return false;
  }
  // Only a warning: the channel itself may have the gain, but its bed has no channel of the
  // three-dimensional mask. The checks go on and the update can still pass.
  if (downmix.secondary_gain.valid != 0 && downmix.secondary_gain.value.is_default == 0 &&
      (channel_mask & kThreeDimensionalChannels) == 0) {
    prefix(diagnostic::WarningStream(context_, 0))
        << "): only channels belonging to a 3D Bed can have secondary downmix gains, gain will be ignored";
  }
  if (downmix.intra_layer_gains.valid != 0 && downmix.intra_layer_gains.value.is_default == 0) {
    // The expected number can be 0. For L an empty list passes and a single gain is refused.
    const uint32_t expected = expected_intra_layer_gains(id);
    if (downmix.intra_layer_gains.value.values.count != expected) {
      prefix(error(context_)) << "): Expected " << expected << " intra-layer gains";
      return false;
    }
  }
  for (int direction = 0; direction < 2; ++direction) {
    const auto& gains = direction == 0 ? downmix.top_to_height : downmix.top_to_lower;
    const auto& movement = direction == 0 ? declared.top_to_height : declared.top_to_lower;
    const char* name = direction == 0 ? "height" : "lower";
    // Default gains are skipped before their count is looked at, so a wrong count does not matter
    // for them.
    if (gains.valid == 0 || gains.value.is_default != 0) continue;
    // Without a declared movement there is no number of gains to compare with, so this must come
    // before the count.
    if (movement.valid == 0) {
      prefix(error(context_)) << "): Top to " << name << " downmix gains invalid since top_to_" << name
                              << " was not set for this channel in the VPM Config";
      return false;
    }
    // Example: T declared with the Corners movement requires 4 gains, so an update with 3 is
    // refused.
    const uint32_t required = required_downmix_gains(movement.value, id);
    if (gains.value.gains.count != required) {
      prefix(error(context_)) << "): Top to " << or_empty(text_of(movement.value)) << " downmix requires " << required
                              << " downmix gain(s)";
      return false;
    }
  }
  return true;
}

}  // namespace vimo::vpm::v1::validation
