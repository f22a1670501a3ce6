/*
 * Edits beds, object groups and programmes of a configuration in place. Positions are resolved by
 * element(), which yields null when out of range, so an edit tests one pointer before it touches
 * anything. Edits that add channels go through append_channels, which draws a stream index per
 * channel from the shared StreamCounter and updates the header's index width as it goes. The
 * variant edits meet in set_variant_impl: replace_variant first frees the slot, and the
 * registering form adds a record of chosen channels. Pointers to elements must be fetched again
 * after an array has grown.
 */
#include "comp/zu/encoder/planner/composer_edits.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "comp/zu/schema/managed_config.h"

namespace vimo::zu::encoder::planner {

namespace {

template <typename T>
T* element(const vimo::Vector<T>& array, uint32_t header_count, uint64_t i) {
  // The header count and the array length can differ, and the smaller one is the limit: with a
  // header count of 3 and 2 entries, position 2 gives null.
  return i < header_count && i < array.count ? &array.data[i] : nullptr;
}

}  // namespace

bool add_bed_reference(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed,
                       uint64_t program) {
  const vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  vimo_zu_schema_Program_t* p = element(config.data.programs, config.header.nr_programs, program);
  if (b == nullptr || p == nullptr) return false;
  // A bed is referenced at most once per programme, so a second request for the same bed ends
  // here, before any memory is taken.
  for (const auto& reference : p->beds)
    if (reference.ref_idx == bed) return false;
  const uint64_t count = p->beds.count + 1;
  auto* grown = static_cast<vimo_zu_schema_BedReference_t*>(
      manager.allocate(count * sizeof(vimo_zu_schema_BedReference_t), alignof(vimo_zu_schema_BedReference_t)));
  if (grown == nullptr) return false;
  // With no references yet, the old pointer may be null, which memcpy must not be given even for
  // zero bytes.
  if (p->beds.count != 0) std::memcpy(grown, p->beds.data, p->beds.count * sizeof(vimo_zu_schema_BedReference_t));
  vimo_zu_schema_BedReference_t& added = grown[count - 1];
  std::memset(&added, 0, sizeof added);
  // The cast loses nothing: bed has been checked against the 32-bit header count.
  added.ref_idx = static_cast<uint32_t>(bed);
  added.allow_interactivity = b->gain_interactivity.has_value() ? 1 : 0;
  // Installed last, so the programme keeps its old list until the new one is complete.
  p->beds = {count, grown};
  return true;
}

bool clear_channel_gain(vimo_zu_schema_Config_t& config, uint64_t bed, uint64_t channel) {
  vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  // The tag must be checked before config.channels is read, as other kinds of bed do not use that
  // member.
  if (b == nullptr || b->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  auto& channels = b->config.channels.channels;
  if (channel >= channels.count) return false;
  std::memset(&channels.data[channel].gain, 0, sizeof channels.data[channel].gain);
  return true;
}

bool reset_object_gains(vimo_zu_schema_Config_t& config, uint64_t group, uint64_t object) {
  vimo_zu_schema_ObjectGroup_t* g = element(config.data.object_groups, config.header.nr_object_groups, group);
  if (g == nullptr || object >= g->objects.count) return false;
  return mute_object(g->objects.data[object]);
}

bool mute_object(vimo_zu_schema_Object_t& object) {
  auto& gains = object.gains;
  if (gains.count == 0 || gains.data == nullptr) return false;
  for (auto& gain : gains) {
    std::memset(&gain.value, 0, sizeof gain.value);
    gain.is_interpolated = 1;
  }
  // The loop sets the flag on every gain and this takes it back from the last: three gains end
  // with flags 1, 1, 0, and a single gain with 0.
  gains.data[gains.count - 1].is_interpolated = 0;
  return true;
}

bool update_bed(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed, BedEdit edit) {
  vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  const BedEdit f = std::move(edit);
  // The order of the tests matters: the bed must exist before it is dereferenced, and calling an
  // empty std::function would throw.
  return b != nullptr && f && f(*b, manager);
}

bool update_program(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t program,
                    ProgramEdit edit) {
  vimo_zu_schema_Program_t* p = element(config.data.programs, config.header.nr_programs, program);
  const ProgramEdit f = std::move(edit);
  return p != nullptr && f && f(*p, manager);
}

bool add_dynamic_range_control(vimo_zu_schema_Config_t& config, const memory::Manager& manager) {
  const uint64_t programs = std::min<uint64_t>(config.header.nr_programs, config.data.programs.count);
  static constexpr uint8_t kPayload[8] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
  for (uint64_t i = 0; i < programs; ++i) {
    // A programme that carries the payload keeps it: block after block,
    // nothing more is taken from the manager.
    const auto& present = config.data.programs.data[i].dynamic_range_control;
    if (present.valid != 0 && present.value.payload.count == 8 && present.value.payload.data != nullptr &&
        std::memcmp(present.value.payload.data, kPayload, 8) == 0)
      continue;
    // Each programme gets its own 8 bytes, so no two programmes share a payload allocated here.
    auto* payload = static_cast<uint8_t*>(manager.allocate(8, 1));
    if (payload == nullptr) return false;
    std::memcpy(payload, kPayload, 8);
    auto& drc = config.data.programs.data[i].dynamic_range_control;
    drc.valid = 1;
    drc.value.payload = {8, payload};
  }
  return true;
}

// Counts up until 2^bits reaches the number of streams: 5 streams need 3 bits, because 4 < 5 <= 8.
// The bound of 64 keeps the shift defined for the largest counts.
uint32_t stream_index_width(uint64_t stream_count) {
  uint32_t bits = 0;
  while (stream_count > 1 && bits < 64 && (uint64_t{1} << bits) < stream_count) ++bits;
  return bits;
}

uint64_t hand_out_stream(vimo_zu_schema_Config_t& config, StreamCounter& counter) {
  const uint64_t c = counter.next++;
  // The counter only moves up here, so the width of the newest index also fits those handed out
  // before it from this counter. Index 4 gives 3 bits, index 0 gives 0; an explicit width is used
  // as it stands, without a comparison to the index.
  config.header.audio_stream_idx_bw =
      counter.explicit_width.has_value() ? *counter.explicit_width : static_cast<uint32_t>(std::bit_width(c));
  return c;
}

namespace {

vimo_zu_schema_BedConfigChannels_t* channel_bed(vimo_zu_schema_Config_t& config, uint64_t bed) {
  vimo_zu_schema_Bed_t* b = element(config.data.beds, config.header.nr_beds, bed);
  return b != nullptr && b->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? &b->config.channels : nullptr;
}

// Appends one zeroed channel per id of `ids` (increasing), each in variant
// `slot` alone with a new stream; false when the array cannot grow.
bool append_channels(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter,
                     vimo_zu_schema_BedConfigChannels_t& bed, uint32_t slot, uint32_t ids,
                     std::vector<std::pair<uint32_t, uint64_t>>& added) {
  const uint64_t old = bed.channels.count;
  // Grows by exactly the number of set bits, so k below stays inside the array. With ids 0b1010
  // and the counter at 7, two channels are added: id 1 with stream 7 and id 3 with stream 8.
  if (!schema::resize_elements224(bed.channels, old + static_cast<uint64_t>(std::popcount(ids)), manager)) return false;
  uint64_t k = old;
  for (uint32_t id = 0; id < 32; ++id) {
    if ((ids >> id & 1u) == 0) continue;
    vimo_zu_schema_Channel_t& channel = bed.channels.data[k++];
    channel.id = static_cast<vimo_channel_Id_t>(id);
    channel.variant_mask = static_cast<uint8_t>(1u << slot);
    channel.audio_stream_idx = hand_out_stream(config, counter);
    added.emplace_back(id, channel.audio_stream_idx);
  }
  return true;
}

}  // namespace

std::optional<uint64_t> add_channel_bed(vimo_zu_schema_Config_t& config, const memory::Manager& manager,
                                        StreamCounter& counter, uint32_t layout,
                                        std::map<uint32_t, uint64_t>& channels) {
  // The new bed goes right after the last one that both counts agree on.
  const uint64_t index = std::min<uint64_t>(config.header.nr_beds, config.data.beds.count);
  if (!schema::resize_elements(config.data.beds, index + 1, manager)) return std::nullopt;
  config.header.nr_beds = static_cast<uint32_t>(index + 1);
  vimo_zu_schema_Bed_t& bed = config.data.beds.data[index];
  // The index may fall on an element the array already held, so old contents are wiped before the
  // fields are set. The reference is taken after the resize, which may have moved the array.
  std::memset(static_cast<void*>(&bed), 0, sizeof bed);
  bed.allow_binaural_rendering = 1;
  bed.compensate_head_movement = 1;
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  std::vector<std::pair<uint32_t, uint64_t>> added;
  // Slot 0 is the Primary variant, so each new channel gets variant mask 1.
  if (!append_channels(config, manager, counter, bed.config.channels, 0, layout, added)) return std::nullopt;
  for (const auto& [id, stream] : added) channels[id] = stream;
  bed.config.channels.variants.count = 1;
  bed.config.channels.variants.data[0] = layout;
  return index;
}

namespace {

bool set_variant_impl(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter,
                      uint64_t bed, uint32_t slot, uint32_t layout, const StreamRegistration* registration) {
  vimo_zu_schema_BedConfigChannels_t* b = channel_bed(config, bed);
  if (b == nullptr || slot >= 4) return false;
  auto& variants = b->variants;
  // A layout of 0 marks a slot as free even when it lies below the count; replace_variant relies
  // on this when it clears a slot and then sets it again.
  if (slot < variants.count && variants.data[slot] != 0) return false;
  const uint64_t count = std::max<uint64_t>(variants.count, slot + 1);
  // Slots skipped over become empty variants: with a count of 1 and slot 3, slots 1 to 3 are
  // zeroed and slot 3 then takes the layout.
  for (uint64_t v = variants.count; v < count; ++v) variants.data[v] = 0;
  const uint64_t old_count = variants.count;
  variants.count = count;
  variants.data[slot] = layout;
  // Starts as the whole layout and loses each channel the bed already has. For layout 0b111 and a
  // bed with ids 0 and 1, 0b100 remains and one channel is added.
  uint32_t remaining = layout;
  const auto record = [&](uint32_t id, uint64_t stream) {
    // The shift needs an id below 32; the loop below skips larger ids, and append_channels makes
    // none.
    if (registration == nullptr || (registration->mask >> id & 1u) == 0) return;
    if (registration->carriers != nullptr) registration->carriers->emplace_back(stream, id);
    if (registration->unit_streams != nullptr) registration->unit_streams->push_back(stream);
    if (registration->group != nullptr) registration->group->streams.push_back(stream);
  };
  for (auto& channel : b->channels) {
    const uint32_t id = static_cast<uint32_t>(channel.id);
    // The range test comes first because shifting a 32-bit mask by 32 or more is undefined.
    if (id >= 32 || (layout >> id & 1u) == 0) continue;
    channel.variant_mask = static_cast<uint8_t>(channel.variant_mask | (1u << slot));
    remaining &= ~(1u << id);
    record(id, channel.audio_stream_idx);
  }
  std::vector<std::pair<uint32_t, uint64_t>> added;
  if (!append_channels(config, manager, counter, *b, slot, remaining, added)) {
    variants.count = old_count;
    return false;
  }
  // Added channels are recorded after the existing ones, in increasing id order, so the lists
  // follow the bed's channel order.
  for (const auto& [id, stream] : added) record(id, stream);
  return true;
}

}  // namespace

bool set_variant(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter, uint64_t bed,
                 uint32_t slot, uint32_t layout) {
  return set_variant_impl(config, manager, counter, bed, slot, layout, nullptr);
}

bool replace_variant(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter,
                     uint64_t bed, uint32_t slot, uint32_t layout) {
  vimo_zu_schema_BedConfigChannels_t* b = channel_bed(config, bed);
  if (b == nullptr || slot >= 4) return false;
  if (slot < b->variants.count) {
    b->variants.data[slot] = 0;
    // Only this slot's bit is cleared, so the channels keep their streams and their other
    // variants. One that the new layout leaves out stays in the bed, possibly in no variant at
    // all.
    for (auto& channel : b->channels) channel.variant_mask = static_cast<uint8_t>(channel.variant_mask & ~(1u << slot));
  }
  return set_variant(config, manager, counter, bed, slot, layout);
}

bool set_variant_registering(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter,
                             uint64_t bed, uint32_t slot, uint32_t layout, const StreamRegistration& registration) {
  return set_variant_impl(config, manager, counter, bed, slot, layout, &registration);
}

bool convert_primary_to_secondary(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed) {
  return update_bed(config, manager, bed, [](vimo_zu_schema_Bed_t& b, const memory::Manager&) {
    if (b.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
    auto& channels = b.config.channels;
    for (auto& channel : channels.channels) {
      // The mask must be exactly 1: a channel that is also in Secondary has mask 3 and stops the
      // conversion.
      if (channel.variant_mask != 1) return false;
      channel.variant_mask = 2;
    }
    auto& variants = channels.variants;
    // Missing slots are zeroed before the exchange, so a bed with a single layout L ends with slot
    // 0 empty and L in slot 1. Variants beyond slot 1 are left alone.
    for (uint64_t v = variants.count; v < 2; ++v) variants.data[v] = 0;
    variants.count = std::max<uint64_t>(variants.count, 2);
    std::swap(variants.data[0], variants.data[1]);
    return true;
  });
}

bool assign_index_array(vimo::Vector<uint32_t>& array, std::span<const uint64_t> indices,
                        const memory::Manager& manager) {
  if (!schema::resize_array(array, indices.size(), manager, alignof(uint32_t))) return false;
  // Writes every position of the list, so values that the resize carried over do not survive
  // there.
  for (size_t i = 0; i < indices.size(); ++i) array.data[i] = static_cast<uint32_t>(indices[i]);
  return true;
}

}  // namespace vimo::zu::encoder::planner
