/*
 * Keeps the full current value of the parameters that updates can change. State::build sizes the
 * tables from the configuration and fills in defaults; apply_update then finds the record for each
 * key and merges the fields the update carries into it. Which optionals are present after build
 * decides which fields an update may set, so the defaults also act as a schema. Loudness is the
 * exception: it starts absent and is created by the first update that carries it. Merging works in
 * place and stops at the first failure.
 */
#include "comp/vpm/model/state.h"
#include "comp/vpm/detail/present.h"

#include <cmath>
#include <cstring>
#include <span>

#include "comp/vpm/detail/items.h"
#include "comp/vpm/lookup.h"

namespace vimo::vpm::v1::model {
namespace {

using detail::items;

// Gives the list `count` zero-filled elements. A count of zero succeeds without asking the
// manager, and a refused request leaves the list empty rather than holding a count with no data
// behind it.
template <typename T>
bool allocate(vimo::Vector<T>& list, uint64_t count, const vimo::memory::Manager& manager) {
  list = {0, nullptr};
  if (count == 0) return true;
  auto* data = static_cast<T*>(manager.allocate(count * sizeof(T), 8));
  if (data == nullptr) return false;
  std::memset(static_cast<void*>(data), 0, count * sizeof(T));
  list = {count, data};
  return true;
}

using detail::present;

constexpr vimo_Gain_t kUnity{0, 0.0f};
constexpr vimo_Gain_t kMuted{1, 0.0f};

// The equality test comes first because two equal infinities differ by NaN, which would fail the
// tolerance test. NaN itself is never close, so it counts as a change.
bool close(float a, float b) { return a == b || std::fabs(a - b) < kStateTolerance; }

bool same(const vimo_vpm_v1_Position_t& a, const vimo_vpm_v1_Position_t& b) {
  return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z);
}
bool same(const vimo_vpm_v1_Spread_t& a, const vimo_vpm_v1_Spread_t& b) {
  return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z);
}
bool same(const vimo_Gain_t& a, const vimo_Gain_t& b) { return gains_equal(a, b); }
bool same(const vimo_vpm_v1_TopDownmix_t& a, const vimo_vpm_v1_TopDownmix_t& b) {
  if (a.is_default != b.is_default || a.gains.count != b.gains.count) return false;
  // The counts are equal by now; the capacity bound keeps the loop inside the fixed array when a
  // record claims more gains than it can hold.
  for (uint64_t i = 0; i < a.gains.count && i < a.gains.capacity(); ++i)
    if (!gains_equal(a.gains.data[i], b.gains.data[i])) return false;
  return true;
}
bool same(const vimo_vpm_v1_IntraLayerGains_t& a, const vimo_vpm_v1_IntraLayerGains_t& b) {
  if (a.is_default != b.is_default || a.values.count != b.values.count) return false;
  for (uint64_t i = 0; i < a.values.count && i < a.values.capacity(); ++i)
    if (!gains_equal(a.values.data[i], b.values.data[i])) return false;
  return true;
}
bool same(const vimo_vpm_v1_ChannelDownmixGain_t& a, const vimo_vpm_v1_ChannelDownmixGain_t& b) {
  return a.is_default == b.is_default && gains_equal(a.value, b.value);
}

// An optional the update carries replaces the state's when different; the
// state's must already be there.
template <typename T>
bool merge(vimo::Optional<T>& state, const vimo::Optional<T>& update) {
  if (!update.has_value()) return true;
  if (!state.has_value()) return false;
  // The comparison is with the stored value, which stays as it was when the update is close. Small
  // steps therefore cannot creep past unnoticed: once their sum reaches the tolerance, the new
  // value is stored.
  if (!same(state.value, update.value)) state.value = update.value;
  return true;
}

// No variant id is a key of its own, so an absent id matches only another absent one and never a
// numbered channel.
bool same_variant(const vimo::Optional<uint32_t>& a, const vimo::Optional<uint32_t>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || a.value == b.value;
}

vimo_vpm_v1_ChannelUpdate_t default_channel(int32_t id, const vimo::Optional<uint32_t>& variant_id) {
  vimo_vpm_v1_ChannelUpdate_t channel{};
  channel.id = static_cast<vimo_channel_Id_t>(id);
  channel.variant_id = variant_id;
  channel.gain = present(kUnity);
  channel.downmix = present(default_channel_downmix(id));
  return channel;
}

// Creates one default channel record for each channel of the variant. The list fixes which
// channels later updates can address, since merge_bed never adds one.
bool build_channels(const vimo_vpm_v1_BedVariant_t& variant, const vimo::memory::Manager& manager,
                    vimo::Vector<vimo_vpm_v1_ChannelUpdate_t>& out) {
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN: {
      const auto channels = items(variant.channels.plain.channels);
      if (!allocate(out, channels.size(), manager)) return false;
      for (std::size_t i = 0; i < channels.size(); ++i)
        out.data[i] = default_channel(channels[i].id, channels[i].variant_id);
      return true;
    }
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC: {
      // Without a bed configuration there is no layout to read, so the variant gets an empty
      // channel list and the build goes on.
      if (!variant.vc_bed_config.has_value()) return allocate(out, 0, manager);
      const uint32_t layout = variant.vc_bed_config.value.original_layout;
      // The popcount has to match the bits visited below, as k indexes the list without a check of
      // its own.
      if (!allocate(out, static_cast<uint64_t>(__builtin_popcount(layout)), manager)) return false;
      uint64_t k = 0;
      // The bit position is the channel id: layout 7 has bits 0, 1 and 2 set and gives channels 0,
      // 1 and 2, none with a variant id.
      for (int32_t bit = 0; bit < 32; ++bit)
        if ((layout >> bit) & 1u) out.data[k++] = default_channel(bit, {});
      return true;
    }
    case VIMO_VPM_V1_BED_CHANNELS_BINAURAL: {
      if (!allocate(out, 2, manager)) return false;
      for (int i = 0; i < 2; ++i) {
        const auto& channel = variant.channels.binaural.channels[i];
        out.data[i] = default_channel(channel.id, channel.variant_id);
      }
      return true;
    }
    // With no channel records here, the bed gain can still be updated, but an update that names a
    // channel fails.
    case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
      return allocate(out, 0, manager);
    default:
      return false;
  }
}

// A downmix field meant for the other channel class fails here, because the state's counterpart
// was never made present. A primary gain sent to a top-class channel is refused this way. Fields
// merged before the failing one keep their new values.
bool merge_channel(vimo_vpm_v1_ChannelUpdate_t& state, const vimo_vpm_v1_ChannelUpdate_t& update) {
  if (!merge(state.gain, update.gain)) return false;
  if (!update.downmix.has_value()) return true;
  if (!state.downmix.has_value()) return false;
  auto& to = state.downmix.value;
  const auto& from = update.downmix.value;
  return merge(to.top_to_height, from.top_to_height) && merge(to.top_to_lower, from.top_to_lower) &&
         merge(to.primary_gain, from.primary_gain) && merge(to.secondary_gain, from.secondary_gain) &&
         merge(to.intra_layer_gains, from.intra_layer_gains);
}

// The state can be const because the tables stay as they are; only the records they point to are
// written. The bed gain is merged before the channels are looked up, so it stays changed even if a
// channel is unknown.
bool merge_bed(const State& state, const vimo_vpm_v1_BedUpdate_t& update) {
  vimo_vpm_v1_BedUpdate_t* bed = state.find_bed(update.reference, update.variant_id);
  if (bed == nullptr || !merge(bed->gain, update.gain)) return false;
  for (const auto& channel : items(update.channels)) {
    vimo_vpm_v1_ChannelUpdate_t* target = nullptr;
    for (auto& candidate : items(bed->channels)) {
      if (candidate.id == channel.id && same_variant(candidate.variant_id, channel.variant_id)) {
        target = &candidate;
        break;
      }
    }
    if (target == nullptr || !merge_channel(*target, channel)) return false;
  }
  return true;
}

bool merge_object(const State& state, const vimo_vpm_v1_ObjectUpdate_t& update) {
  vimo_vpm_v1_ObjectUpdate_t* object = state.find_object(update.reference);
  return object != nullptr && merge(object->gain, update.gain) && merge(object->lfe_gain, update.lfe_gain) &&
         merge(object->position, update.position) && merge(object->spread, update.spread);
}

// Unlike merge, this creates a missing data set, so it cannot fail. Levels the update leaves out
// keep their values: after nine levels are stored, an update with only level 0 changes that one
// and leaves the other eight.
void merge_data_set(vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t>& state,
                    const vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t>& update) {
  if (!update.has_value()) return;
  if (!state.has_value()) state = present(vimo_vpm_v1_LoudnessDataSet_t{});
  for (uint32_t i = 0; i < VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT; ++i) {
    const auto& level = update.value.levels[i];
    auto& current = state.value.levels[i];
    if (level.has_value() && (!current.has_value() || !close(current.value, level.value))) current = level;
  }
}

bool merge_program(const State& state, const vimo_vpm_v1_ProgramUpdate_t& update) {
  vimo_vpm_v1_ProgramUpdate_t* program = state.find_program(update.reference);
  if (program == nullptr) return false;
  if (!update.loudness.has_value()) return true;
  // build leaves loudness absent, so the first update that carries it creates an empty record to
  // merge into.
  if (!program->loudness.has_value()) program->loudness = present(vimo_vpm_v1_Loudness_t{});
  auto& to = program->loudness.value;
  const auto& from = update.loudness.value;
  // These three carry no presence of their own and are overwritten each time, even when the update
  // brings only a single level.
  to.standard = from.standard;
  to.method = from.method;
  to.normalization = from.normalization;
  merge_data_set(to.programme_data_set, from.programme_data_set);
  merge_data_set(to.album_data_set, from.album_data_set);
  merge_data_set(to.primary_downmix_data_set, from.primary_downmix_data_set);
  merge_data_set(to.secondary_downmix_data_set, from.secondary_downmix_data_set);
  return true;
}

}  // namespace

bool is_top_class_channel(int32_t channel_id) {
  return channel_id == VIMO_CHANNEL_ID_TOP || channel_id == VIMO_CHANNEL_ID_TOP_LEFT ||
         channel_id == VIMO_CHANNEL_ID_TOP_RIGHT;
}

// Sets only the fields that suit the channel's class. The absent ones matter as much as the
// present ones, since merge_channel refuses an update to a field missing here.
vimo_vpm_v1_ChannelDownmixUpdate_t default_channel_downmix(int32_t channel_id) {
  vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
  if (is_top_class_channel(channel_id)) {
    vimo_vpm_v1_TopDownmix_t top{};
    // Marked as default with an empty gain list, so an explicit downmix differs in the flag and
    // replaces it.
    top.is_default = 1;
    downmix.top_to_height = present(top);
    downmix.top_to_lower = present(top);
  } else {
    downmix.primary_gain = present(vimo_vpm_v1_ChannelDownmixGain_t{1, kUnity});
    downmix.secondary_gain = present(vimo_vpm_v1_ChannelDownmixGain_t{1, kUnity});
    vimo_vpm_v1_IntraLayerGains_t intra{};
    intra.is_default = 1;
    downmix.intra_layer_gains = present(intra);
  }
  return downmix;
}

// The mute flags are compared as truth values, so 1 and 2 both mean muted. The level counts even
// when both gains are muted.
bool gains_equal(const vimo_Gain_t& a, const vimo_Gain_t& b) {
  return (a.is_mute != 0) == (b.is_mute != 0) && close(a.value_in_dB, b.value_in_dB);
}

bool State::build(const vimo_vpm_v1_Config_t& config, const vimo::memory::Manager& manager, State& out) {
  out = State{};
  // Variants of all beds share one flat table, so they are counted first and k then runs on across
  // beds.
  uint64_t variant_count = 0;
  for (const auto& bed : items(config.beds)) variant_count += bed.variants.count;
  if (!allocate(out.beds, variant_count, manager)) return false;
  uint64_t k = 0;
  for (const auto& bed : items(config.beds)) {
    for (const auto& variant : items(bed.variants)) {
      auto& element = out.beds.data[k++];
      element.reference = bed.id;
      element.variant_id = variant.id;
      element.gain = present(kUnity);
      if (!build_channels(variant, manager, element.channels)) return false;
    }
  }
  // The total has to equal the number of objects the nested loops visit, because k is not checked
  // against the table size.
  if (!allocate(out.objects, total_object_count(config), manager)) return false;
  k = 0;
  for (const auto& group : items(config.object_groups)) {
    for (const auto& object : items(group.objects)) {
      auto& element = out.objects.data[k++];
      element.reference = object.id;
      element.gain = present(kUnity);
      // The LFE gain starts muted while the ordinary gain starts at unity, so an object feeds no
      // LFE until an update says so.
      element.lfe_gain = present(kMuted);
      element.position = present(vimo_vpm_v1_Position_t{0.0f, 1.0f, 0.0f});
      element.spread = present(vimo_vpm_v1_Spread_t{0.0f, 0.0f, 0.0f});
    }
  }
  if (!allocate(out.programs, config.programs.count, manager)) return false;
  k = 0;
  // Only the reference is set; loudness stays absent until an update brings it.
  for (const auto& program : items(config.programs)) out.programs.data[k++].reference = program.id;
  return true;
}

// There is no rollback, so a caller that needs all or nothing has to keep its own copy of the
// records.
bool State::apply_update(const vimo_vpm_v1_Update_t& update) {
  for (const auto& bed : items(update.beds))
    if (!merge_bed(*this, bed)) return false;
  for (const auto& object : items(update.objects))
    if (!merge_object(*this, object)) return false;
  for (const auto& program : items(update.programs))
    if (!merge_program(*this, program)) return false;
  return true;
}

// A linear search that returns the first match, so a second record with the same key would never
// be reached. The pointer refers to the table itself, and writing through it changes the state.
vimo_vpm_v1_BedUpdate_t* State::find_bed(uint32_t bed_id, uint32_t variant_id) const {
  for (auto& bed : items(beds))
    if (bed.reference == bed_id && bed.variant_id == variant_id) return &bed;
  return nullptr;
}

vimo_vpm_v1_ObjectUpdate_t* State::find_object(uint32_t object_id) const {
  for (auto& object : items(objects))
    if (object.reference == object_id) return &object;
  return nullptr;
}

vimo_vpm_v1_ProgramUpdate_t* State::find_program(uint32_t program_id) const {
  for (auto& program : items(programs))
    if (program.reference == program_id) return &program;
  return nullptr;
}

// Later merges write to the same records and so show through an update taken earlier.
vimo_vpm_v1_Update_t State::as_update() const {
  vimo_vpm_v1_Update_t update{};
  update.beds = beds;
  update.objects = objects;
  update.programs = programs;
  return update;
}

}  // namespace vimo::vpm::v1::model
