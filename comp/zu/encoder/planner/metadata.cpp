/*
 * Keeps the gains, positions, spreads and downmix values of a configuration in step with a
 * document's dynamic state. prepare() builds that state, checks where the elements sit and stores
 * the fixed gains; it has to succeed before apply_block() is used. apply_block() then feeds one
 * block's updates into the state and copies the resulting values into the configuration. The
 * overloads taking IdMaps run the object-only ones first and add beds, channels and references.
 * State carries over between blocks, so blocks must be applied in order.
 */
#include "comp/zu/encoder/planner/metadata.h"

#include "comp/vpm/model/integral_gain.h"
#include "comp/vpm/model/object_summary.h"
#include "comp/vpm/model/subblocks.h"
#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::planner {

namespace {

// Looks the place up afresh at each call instead of keeping a pointer. Null means that the group
// or the index lies outside the configuration.
vimo_zu_schema_Object_t* object_at(vimo_zu_schema_Config_t& config, const ObjectPlace& place) {
  const schema::Composer view(&config);
  if (view.object_group_at(place.group) == nullptr) return nullptr;
  auto& objects = config.data.object_groups.data[place.group].objects;
  return place.index < objects.count ? &objects.data[place.index] : nullptr;
}

std::span<const vimo_vpm_v1_Channel_t> channels_of(const vimo_vpm_v1_BedVariant_t& variant) {
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return {variant.channels.plain.channels.begin(), variant.channels.plain.channels.count};
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      return {variant.channels.vimo_codec.channels.begin(), variant.channels.vimo_codec.channels.count};
    case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
      return variant.channels.binaural.channels;
    default:
      // Other kinds of bed yield an empty span, so a loop over it does nothing.
      return {};
  }
}

// Absence is kept apart from the value 0, since the two form different channel keys.
std::optional<uint32_t> sub_id_of(const vimo::Optional<uint32_t>& id) {
  return id.has_value() ? std::optional<uint32_t>(id.value) : std::nullopt;
}

// A channel of the configuration bed the maps place, or null.
vimo_zu_schema_Channel_t* channel_at(vimo_zu_schema_Bed_t& bed, const IdMaps& ids, uint32_t bed_id, int32_t channel_id,
                                     std::optional<uint32_t> sub_id) {
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return nullptr;
  // The cast wraps a negative id, -1 becoming 4294967295, so it is found only if the maps hold
  // that key.
  const auto position = ids.channel(bed_id, static_cast<uint32_t>(channel_id), sub_id);
  auto& channels = bed.config.channels.channels;
  if (!position.has_value() || *position >= channels.count) return nullptr;
  return &channels.data[*position];
}

// The sum of two gains in dB, muted when either is.
vimo_Gain_t add_gains(const vimo_Gain_t& a, const vimo_Gain_t& b) {
  // Mute is a flag of its own and wins over any level; otherwise -3 dB and -2 dB make -5 dB.
  if (a.is_mute != 0 || b.is_mute != 0) return vimo_Gain_t{1, 0.0f};
  return vimo_Gain_t{0, a.value_in_dB + b.value_in_dB};
}

}  // namespace

uint32_t subblock_count_for(std::span<const vimo_vpm_v1_Update_t> updates, uint32_t requested) {
  for (const auto& u : updates) {
    // One update later than time 0 is enough to need the requested count, which is passed on
    // unchecked; apply_block() tests its range.
    if (u.time != 0) return requested;
  }
  return 1;
}

bool Metadata::prepare(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document,
                       std::span<const ObjectPlace> objects) {
  manager_ = vimo::memory::Manager::heap();
  if (!manager_ || !vpm::v1::model::State::build(document, manager_, state_)) return false;
  // Only the address is kept and bed_of_() reads through it later, so the document must outlive
  // this object's use.
  document_ = &document;
  places_.assign(objects.begin(), objects.end());
  for (const ObjectPlace& place : places_) {
    // Both sides must know the object: the configuration at its place and the state by its id.
    if (object_at(config, place) == nullptr || state_.find_object(place.object_id) == nullptr) return false;
  }
  // arrays_ and places_ share the index k, so they must keep the same length.
  arrays_.assign(places_.size(), ObjectArrays{});
  return true;
}

bool Metadata::apply_block(vimo_zu_schema_Config_t& config, std::span<const vimo_vpm_v1_Update_t> updates,
                           uint32_t requested_subblocks) {
  const uint32_t n = subblock_count_for(updates, requested_subblocks);
  // The header field has 8 bits, which limits the count to 1 to 255.
  if (n == 0 || n > UINT8_MAX) return false;
  config.header.nr_subblocks = static_cast<uint8_t>(n);
  const uint64_t block = config.header.block_size;

  for (uint64_t k = 0; k < places_.size(); ++k) {
    vimo_zu_schema_Object_t* object = object_at(config, places_[k]);
    if (object == nullptr) return false;
    ObjectArrays& a = arrays_[k];
    a.gains.assign(n, vimo_zu_schema_ExtGain_t{});
    a.positions.assign(n, vimo_zu_schema_ExtPosition_t{});
    a.spreads.assign(n, vimo_zu_schema_ExtSpread_t{});
    // The configuration borrows these buffers. The pointers are set again for each block because
    // assign() may move the storage when the count grows, say from 1 to 8.
    object->gains = {n, a.gains.data()};
    object->positions = {n, a.positions.data()};
    object->spreads = {n, a.spreads.data()};
  }

  // Runs on across the subblocks, so no update is applied twice.
  uint64_t next = 0;
  uint64_t previous_time = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t end = vpm::v1::model::subblock_end(i, block, n);
    // An update exactly at a subblock's end belongs to the next subblock.
    for (; next < updates.size() && updates[next].time < end; ++next) {
      // Equal times are allowed, but a step back is not: times 600 then 100 fail at the second
      // update. Updates applied before a failure stay in the state.
      if (updates[next].time < previous_time) return false;
      previous_time = updates[next].time;
      if (!state_.apply_update(updates[next])) return false;
    }
    for (uint64_t k = 0; k < places_.size(); ++k) {
      // Read after this subblock's updates. An object without a new update repeats the values it
      // already had, so all three must have been set by the document or an earlier update.
      const vimo_vpm_v1_ObjectUpdate_t* current = state_.find_object(places_[k].object_id);
      if (current == nullptr || !current->gain.has_value() || !current->position.has_value() ||
          !current->spread.has_value()) {
        return false;
      }
      ObjectArrays& a = arrays_[k];
      a.gains[i].value = vpm::v1::model::to_integral_gain(current->gain.value);
      const auto& p = current->position.value;
      a.positions[i].value = {p.x, p.y, p.z};
      const auto& s = current->spread.value;
      a.spreads[i].value = {s.x, s.y, s.z};
      if (current->lfe_gain.has_value()) {
        // There is one such gain per object, not one per subblock, so the value of the last
        // subblock stands for the block.
        object_at(config, places_[k])->lfe_gain = vpm::v1::model::to_integral_gain(current->lfe_gain.value);
      }
    }
  }
  // An update at or beyond the block's end belongs to no subblock.
  if (next != updates.size()) return false;
  // Values on a straight line from the previous block's last ones are
  // interpolated by the decoder instead of sent.
  vpm::v1::model::refresh_object_summaries(summaries_, config);
  return true;
}

bool Metadata::prepare(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document, const IdMaps& ids) {
  std::vector<ObjectPlace> places;
  for (const auto& group : document.object_groups) {
    for (const auto& object : group.objects) {
      // An object of the document that the maps lack fails the whole call.
      const auto it = ids.objects.find(object.id);
      if (it == ids.objects.end()) return false;
      places.push_back(it->second);
    }
  }
  if (!prepare(config, document, places)) return false;

  // Each programme's bed-reference gains of the document, by reference
  // position in the configuration programme; the block's bed gain adds to
  // them.
  static_gains_.assign(config.data.programs.count, {});
  for (const auto& program : document.programs) {
    const auto p = IdMaps::find(ids.programs, program.id);
    if (!p.has_value() || *p >= config.data.programs.count) return false;
    auto& target = config.data.programs.data[*p];
    // An empty entry marks a bed reference the document gives no gain for; apply_block() then adds
    // 0 dB.
    static_gains_[*p].assign(target.beds.count, std::nullopt);
    for (const auto& reference : program.references) {
      // No fixed gain is kept for these; apply_block() gives the bed references inside switch
      // groups the bed's gain alone.
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP) continue;
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
        const auto b = IdMaps::find(ids.beds, reference.value);
        // k is the position among the programme's references, not the bed's index. With references
        // to beds 3 and 5, bed 5 is found at k = 1; reaching the count means it is missing.
        uint64_t k = 0;
        while (b.has_value() && k < target.beds.count && target.beds.data[k].ref_idx != *b) ++k;
        if (!b.has_value() || k == target.beds.count) return false;
        // Kept in dB, because the block's bed gain is added before the conversion.
        static_gains_[*p][k] = reference.gain;
      } else if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
        const auto g = IdMaps::find(ids.object_groups, reference.value);
        uint64_t k = 0;
        while (g.has_value() && k < target.object_groups.count && target.object_groups.data[k].ref_idx != *g) ++k;
        if (!g.has_value() || k == target.object_groups.count) return false;
        // Converted and written at once, since apply_block() does not touch object-group gains.
        target.object_groups.data[k].gain = vpm::v1::model::to_integral_gain(reference.gain);
      } else {
        return false;
      }
    }
  }

  // The static channel settings (top downmix movements) of every bed.
  for (const auto& bed : document.beds) {
    if (bed.variants.count != 1) return false;
    const auto b = IdMaps::find(ids.beds, bed.id);
    if (!b.has_value() || *b >= config.data.beds.count) return false;
    const auto& variant = bed.variants.data[0];
    // Must come before the tag test below, which would refuse a bed that is not made of channels.
    if (variant.channels.tag == VIMO_VPM_V1_BED_CHANNELS_AMBISONICS) continue;
    auto& target = config.data.beds.data[*b];
    if (target.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
    for (const auto& channel : channels_of(variant)) {
      vimo_zu_schema_Channel_t* c = channel_at(target, ids, bed.id, channel.id, sub_id_of(channel.variant_id));
      // A value returned by declare_top_downmix() is treated as a failure.
      if (c == nullptr || vpm::v1::model::declare_top_downmix(*c, channel).has_value()) return false;
    }
  }
  return true;
}

bool Metadata::apply_block(vimo_zu_schema_Config_t& config, std::span<const vimo_vpm_v1_Update_t> updates,
                           uint32_t requested_subblocks, const IdMaps& ids) {
  // Goes first because it brings the state up to date for the loops below.
  if (!apply_block(config, updates, requested_subblocks)) return false;
  for (const auto& state : state_.beds) {
    const auto b = IdMaps::find(ids.beds, state.reference);
    if (!b.has_value() || *b >= config.data.beds.count) return false;
    // Every bed has a single variant; a state of another one is stray.
    const vimo_vpm_v1_Bed_t* bed = bed_of_(state.reference);
    if (bed == nullptr || bed->variants.count == 0 || bed->variants.data[0].id != state.variant_id) return false;
    // A bed state without a gain counts as 0 dB, not as muted.
    const vimo_Gain_t gain = state.gain.has_value() ? state.gain.value : vimo_Gain_t{0, 0.0f};

    for (uint64_t p = 0; p < config.data.programs.count; ++p) {
      auto& references = config.data.programs.data[p].beds;
      for (uint64_t k = 0; k < references.count; ++k) {
        if (references.data[k].ref_idx != *b) continue;
        // The bounds tests cover a configuration with more references than at prepare(), and
        // static_gains_ still being empty after the object-only prepare().
        const bool known = p < static_gains_.size() && k < static_gains_[p].size() && static_gains_[p][k].has_value();
        const vimo_Gain_t fixed = known ? *static_gains_[p][k] : vimo_Gain_t{0, 0.0f};
        // Computed anew from the fixed and the current gain, so nothing builds up over blocks: -3
        // dB fixed and -2 dB current give -5 dB however often it runs.
        references.data[k].gain = vpm::v1::model::to_integral_gain(add_gains(gain, fixed));
      }
    }
    for (auto& group : std::span(config.data.switch_groups.data, config.data.switch_groups.count)) {
      for (auto& element : std::span(group.elements.data, group.elements.count)) {
        for (auto& reference : std::span(element.beds.data, element.beds.count)) {
          if (reference.ref_idx == *b) reference.gain = vpm::v1::model::to_integral_gain(gain);
        }
      }
    }
    auto& target = config.data.beds.data[*b];
    for (const auto& channel : state.channels) {
      vimo_zu_schema_Channel_t* c = channel_at(target, ids, state.reference, channel.id, sub_id_of(channel.variant_id));
      if (c == nullptr) return false;
      // Without a gain in the state, the channel keeps the one already in the configuration.
      if (channel.gain.has_value()) c->gain = vpm::v1::model::to_integral_gain(channel.gain.value);
      // Reading config.channels is valid here because channel_at() returns null for any other kind
      // of bed.
      if (channel.downmix.has_value() &&
          vpm::v1::model::apply_channel_downmix(target.config.channels, *c, channel.id, channel.downmix.value)
              .has_value()) {
        return false;
      }
    }
  }
  return true;
}

// Searches the document in order and returns the first match; null before prepare() or for an
// unknown id.
const vimo_vpm_v1_Bed_t* Metadata::bed_of_(uint32_t id) const {
  if (document_ == nullptr) return nullptr;
  for (const auto& bed : document_->beds) {
    if (bed.id == id) return &bed;
  }
  return nullptr;
}

}  // namespace vimo::zu::encoder::planner
