/*
 * Builds, edits, checks and writes one stream configuration whose arrays live in memory from a
 * single pooled manager. Producers set header fields and grow arrays through get-or-create
 * accessors, then complete() derives the stream index width and the variant masks from the
 * channels and objects. is_consistent() derives both again and compares them with what is stored,
 * and serialisation refuses to start unless they agree. An edit to channels or stream indices
 * after complete() can therefore make the configuration unwritable. The free functions after the
 * class resize and index the same arrays for callers that hold only the raw structures.
 */
#include "comp/zu/schema/managed_config.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "comp/base/zu/block_size.h"
#include "comp/base/zu/block_size_id_name.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/config_copy.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/printers.h"
#include "comp/zu/schema/vpm_conversions.h"
#include "core/std/debug_check.h"

namespace vimo::zu::schema {

namespace {

// Tied to the 0x0F test in variant_masks, and must not exceed the capacity of a bed's variants
// array, which complete() fills up to this count.
constexpr uint32_t kVariantCapacity = 4;

// Masks of the channel ids of each of the four variants: bit `id` of mask i
// is set for every channel whose variant_mask has bit i. False for a channel
// that claims a variant above the fourth.
bool variant_masks(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t (&masks)[kVariantCapacity]) {
  for (uint32_t& m : masks) m = 0;
  for (uint64_t c = 0; c < bed.channels.count; ++c) {
    const auto& channel = bed.channels.data[c];
    if ((channel.variant_mask & ~0x0FU) != 0) return false;
    // A channel with id 3 and variant_mask 0b101 sets bit 3 (value 8) in masks 0 and 2. The `&
    // 31U` keeps the shift below the mask's 32 bits, where a larger one would be undefined.
    for (uint32_t i = 0; i < kVariantCapacity; ++i)
      if ((channel.variant_mask >> i) & 1U) masks[i] |= 1U << (static_cast<uint32_t>(channel.id) & 31U);
  }
  return true;
}

// Element i of a configuration array, growing it (and its header count) to
// i + 1 elements when needed; null when it cannot grow.
template <typename T>
T* element_at(vimo::Vector<T>& array, uint32_t& header_count, uint64_t i, const memory::Manager& manager) {
  if (i >= array.count) {
    // Growth may skip indices: asking for element 5 of a two-element array makes six, with
    // elements 2 to 5 zero. The bound on i makes sure that i + 1 fits the 32-bit header count.
    if (i >= UINT32_MAX || !resize_array(array, i + 1, manager)) return nullptr;
    header_count = static_cast<uint32_t>(array.count);
  }
  // Growth moves the array to a new block, so a pointer from an earlier call then refers to the
  // old copy and writes through it no longer reach the configuration. Fetch elements again after
  // growing.
  return &array.data[i];
}

void leaf(naft::Scope& scope, std::string_view key, const std::string& value) {
  scope.write_key_value(key, value, false, nullptr);
}

}  // namespace

ManagedConfig::ManagedConfig() : manager_(pool_.acquire()) {
  config.header.codec.version = 1;
  config.header.codec.profile = 3;
  config.header.nr_subblocks = 1;
  // This is only a default in the header. audio_stream_ix_bw_ stays empty, so complete() is free
  // to fix the derived width and overwrite this one.
  config.header.audio_stream_idx_bw = 5;
}

// Acquires nothing from the pool, which lets the move constructor build on it and stay noexcept.
ManagedConfig::ManagedConfig(Empty) noexcept {}

ManagedConfig::ManagedConfig(const ManagedConfig& other) : manager_(pool_.acquire()) { copy_from_(other); }

ManagedConfig& ManagedConfig::operator=(const ManagedConfig& other) {
  // The release below would give back the very arrays that a self-assignment has to read.
  if (this == &other) return *this;
  // The old manager goes back to the pool with every array of the old
  // configuration.
  pool_.assign_from(manager_);
  copy_from_(other);
  return *this;
}

ManagedConfig::ManagedConfig(ManagedConfig&& other) noexcept : ManagedConfig(Empty{}) { swap_(other); }

ManagedConfig& ManagedConfig::operator=(ManagedConfig&& other) noexcept {
  if (this != &other) {
    // The detour through `taken` leaves `other` empty and releases this object's old arrays at the
    // end of the block. A direct swap would park them in the source instead.
    ManagedConfig taken(std::move(other));
    swap_(taken);
  }
  return *this;
}

// Both moves rest on this list, so a new data member has to be added here or it stays behind in
// the source. `config` and `manager_` must change sides together, since one holds the memory of
// the other's arrays.
void ManagedConfig::swap_(ManagedConfig& other) noexcept {
  std::swap(stream_ixs, other.stream_ixs);
  std::swap(subblock_count, other.subblock_count);
  std::swap(time_range, other.time_range);
  std::swap(config, other.config);
  std::swap(pool_, other.pool_);
  std::swap(manager_, other.manager_);
  std::swap(audio_stream_ix_bw_, other.audio_stream_ix_bw_);
  std::swap(copy_failed_, other.copy_failed_);
}

// Expects manager_ to be newly acquired, as both callers arrange, because the copied arrays are
// allocated from it.
void ManagedConfig::copy_from_(const ManagedConfig& other) {
  stream_ixs = other.stream_ixs;
  subblock_count = other.subblock_count;
  time_range = other.time_range;
  audio_stream_ix_bw_ = other.audio_stream_ix_bw_;
  // A copy that fails part-way keeps what it copied and the rest zero; it is
  // marked so that it is never serialised as if it were whole.
  copy_failed_ = other.copy_failed_ || !copy_config(config, other.config, manager_);
}

const vimo_zu_schema_Bed_t* ManagedConfig::bed(uint64_t i) const { return Composer(&config).bed_at(i); }

vimo_zu_schema_BedConfigChannels_t* ManagedConfig::channel_bed(uint64_t i) {
  // The configuration is this object's own: the read accessor's answer may be
  // handed out for writing.
  return const_cast<vimo_zu_schema_BedConfigChannels_t*>(Composer(&config).channel_bed_at(i));
}

const vimo_zu_schema_BedConfigChannels_t* ManagedConfig::channel_bed(uint64_t i) const {
  return Composer(&config).channel_bed_at(i);
}

const vimo_zu_schema_ObjectGroup_t* ManagedConfig::object_group(uint64_t i) const {
  return Composer(&config).object_group_at(i);
}

std::optional<uint32_t> ManagedConfig::audio_stream_ix_bw() const {
  const auto derived = derived_audio_stream_ix_bw(config);
  // A fixed width that no longer fits reads as absent: with 5 fixed and a largest stream index of
  // 40, which needs 6 bits, the answer is empty.
  if (!audio_stream_ix_bw_ || !derived || *derived != *audio_stream_ix_bw_) return std::nullopt;
  return derived;
}

vimo_ReturnCode_t ManagedConfig::set_profile(uint32_t profile) {
  config.header.codec.profile = profile;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ManagedConfig::set_sample_rate(uint32_t rate) {
  config.header.sample_rate = rate;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ManagedConfig::set_bit_depth(uint8_t depth) {
  config.header.bit_depth = depth;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ManagedConfig::set_block_size(uint32_t size, bool alternating) {
  const uint32_t id = block_size_to_id(size, alternating);
  config.header.block_size = static_cast<uint16_t>(size);
  config.header.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(id);
  return id == kNoBlockSizeId ? VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE : VIMO_RC_OK;
}

vimo_ReturnCode_t ManagedConfig::set_current_block_size(uint32_t size) {
  // The size is tested against the id already in the header, so the id has to be in place before
  // this call.
  if (!block_size_matches_id(config.header.block_size_id, size))
    return VIMO_FAIL(VIMO_RC_ERROR, "a block size other than the block size id's");
  config.header.block_size = static_cast<uint16_t>(size);
  return VIMO_RC_OK;
}

vimo_zu_schema_Program_t* ManagedConfig::program_at(uint64_t i) {
  if (const auto* existing = Composer(&config).program_at(i)) return const_cast<vimo_zu_schema_Program_t*>(existing);
  return element_at(config.data.programs, config.header.nr_programs, i, manager_);
}

vimo_zu_schema_Bed_t* ManagedConfig::bed_of_kind(uint64_t i, uint32_t kind) {
  auto& beds = config.data.beds;
  if (i < beds.count) return beds.data[i].config.tag == kind ? &beds.data[i] : nullptr;
  auto* bed = element_at(beds, config.header.nr_beds, i, manager_);
  // A new bed is all zero and so already carries the channels tag; a kind that is neither of the
  // two leaves it that way. Beds skipped on the way to i are channel beds without channels, which
  // complete() rejects until they are filled.
  if (bed != nullptr && (kind == VIMO_ZU_SCHEMA_BED_CONFIG_Channels || kind == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics))
    bed->config.tag = kind;
  return bed;
}

vimo_zu_schema_ObjectGroup_t* ManagedConfig::object_group_at(uint64_t i) {
  return element_at(config.data.object_groups, config.header.nr_object_groups, i, manager_);
}

vimo_zu_user_Extension_t* ManagedConfig::extension_at(uint64_t i) { return schema::extension_at(config, i, manager_); }

vimo_zu_user_Extension_t* extension_at(vimo_zu_schema_Config_t& config, uint64_t i, const memory::Manager& manager) {
  return element_at(config.data.extensions, config.header.nr_extensions, i, manager);
}

Editor ManagedConfig::editor() {
  Editor editor;
  editor.config = &config;
  editor.manager = manager_;
  // The search runs anew on each call, so streams added since the last one are seen. The lambda
  // keeps the address of this object's `config`: after a move it still looks at the emptied
  // source, not at the new owner.
  editor.new_stream = [c = &config]() -> std::optional<uint64_t> {
    std::optional<uint64_t> largest;
    const auto see = [&](uint64_t s) { largest = largest.has_value() ? std::max(*largest, s) : s; };
    for (const auto& bed : c->data.beds)
      if (bed.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels)
        for (const auto& channel : bed.config.channels.channels) see(channel.audio_stream_idx);
    for (const auto& group : c->data.object_groups)
      for (const auto& object : group.objects) see(object.audio_stream_idx);
    if (!largest.has_value()) return uint64_t{0};
    // One past the largest 64-bit index would wrap to 0 and could hand out a stream already in
    // use.
    if (*largest == UINT64_MAX) return std::nullopt;
    // Gaps are not reused: channels on streams 0, 1 and 5 with an object on 3 give 6.
    return *largest + 1;
  };
  return editor;
}

bool ManagedConfig::set_extensions(const vimo::Optional<vimo_vpm_v1_VimoMatic_t>& matic,
                                   const vimo::Optional<vimo_vpm_v1_VimoHeadphones_t>& headphones) {
  auto& extensions = config.data.extensions;
  if (extensions.count != 0) return false;
  const uint64_t count = (matic.has_value() ? 1 : 0) + (headphones.has_value() ? 1 : 0);
  // The list is built aside and attached only at the end, so a refused headphone setting leaves
  // the configuration as it was. The abandoned block stays with the manager until that is
  // released.
  vimo::Vector<vimo_zu_user_Extension_t> list{0, nullptr};
  // With neither setting present the count is 0, which the resize accepts without allocating, and
  // the call succeeds with an empty list.
  if (!resize_elements32(list, count, manager_)) return false;
  uint64_t next = 0;
  if (matic.has_value()) {
    auto& e = list.data[next++];
    e.tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
    (void)copy_matic(matic.value, e.vimo_matic);
  }
  // The headphone setting takes index 1 after an upmix setting and index 0 without one.
  if (headphones.has_value()) {
    auto& e = list.data[next++];
    e.tag = VIMO_ZU_USER_EXTENSION_VimoHeadphones;
    if (!convert_headphones(headphones.value, e.vimo_headphones)) return false;
  }
  extensions = list;
  return true;
}

void ManagedConfig::clear_names() {
  auto& d = config.data;
  // Only the references are dropped here and below; the name arrays stay in the manager's memory
  // until it is released.
  for (auto& p : d.programs) p.names = {0, nullptr};
  for (auto& b : d.beds) b.names = {0, nullptr};
  for (auto& g : d.object_groups) g.names = {0, nullptr};
  for (auto& s : d.switch_groups) s.names = {0, nullptr};
}

// An empty list is what set_extensions() requires before it fills one. The header count keeps its
// value.
void ManagedConfig::clear_extensions() { config.data.extensions = {0, nullptr}; }

vimo_ReturnCode_t ManagedConfig::complete() {
  const auto& h = config.header;
  const auto derived = derived_audio_stream_ix_bw(config);
  // A configuration without a single channel or object has no derived width and stops here.
  if (h.block_size == 0 || h.sample_rate == 0 || !derived)
    return VIMO_FAIL(VIMO_RC_ERROR, "no block size, sample rate or stream index width");
  // A width that is already fixed is checked, not replaced, so a second run over an unchanged
  // configuration passes. If a stream added later needs a wider index, this fails until
  // fix_audio_stream_ix_bw() supplies the new width or clears the old one.
  if (audio_stream_ix_bw_) {
    if (*audio_stream_ix_bw_ != *derived)
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream index width other than the derived one");
  } else {
    audio_stream_ix_bw_ = *derived;
    config.header.audio_stream_idx_bw = *derived;
  }
  for (auto& b : config.data.beds) {
    // Variant masks are derived for channel beds only; an ambisonics bed keeps what it has.
    if (b.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) continue;
    if (b.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return VIMO_FAIL(VIMO_RC_ERROR, "a bed of an unknown kind");
    auto& bed = b.config.channels;
    uint32_t masks[kVariantCapacity];
    // A failure in this loop returns with the width and the masks of earlier beds already stored.
    if (!variant_masks(bed, masks)) return VIMO_FAIL(VIMO_RC_ERROR, "a bed's variant masks could not be found");
    bed.variants.count = kVariantCapacity;
    // All four slots are filled, then trailing zeros are trimmed: masks {0x3F, 0x3, 0, 0} leave a
    // count of 2. A zero in the middle stays, so {0x3F, 0, 0x3, 0} keeps a count of 3, and
    // is_consistent() then refuses it.
    for (uint32_t i = 0; i < kVariantCapacity; ++i) bed.variants.data[i] = masks[i];
    while (bed.variants.count > 0 && bed.variants.data[bed.variants.count - 1] == 0) --bed.variants.count;
    // Reached by a bed with no channels, or one whose channels all have variant_mask 0.
    if (bed.variants.count == 0) return VIMO_FAIL(VIMO_RC_ERROR, "a bed without variants");
  }
  return VIMO_RC_OK;
}

bool ManagedConfig::is_consistent() const {
  if (copy_failed_) return false;
  const auto& h = config.header;
  const auto derived = derived_audio_stream_ix_bw(config);
  if (h.block_size == 0 || h.sample_rate == 0 || !audio_stream_ix_bw_ || !derived || *derived != *audio_stream_ix_bw_)
    return false;
  for (const auto& b : config.data.beds) {
    if (b.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) continue;
    if (b.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
    const auto& bed = b.config.channels;
    uint32_t masks[kVariantCapacity];
    // Stricter than complete(): the first variant itself must have a channel, not just some
    // variant.
    if (!variant_masks(bed, masks) || masks[0] == 0) return false;
    for (uint32_t i = 0; i < kVariantCapacity; ++i) {
      // A nonzero mask must be stored at its own index and a zero mask must lie beyond the count,
      // so used variants run from 0 without gaps. Masks {0x3, 0x1, 0, 0} match only a stored count
      // of 2 with those two values.
      if (masks[i] != 0) {
        if (i >= bed.variants.count || bed.variants.data[i] != masks[i]) return false;
      } else if (i < bed.variants.count) {
        return false;
      }
    }
  }
  return true;
}

vimo_ReturnCode_t ManagedConfig::serialize_schema(BitWriter& writer) const {
  if (!is_consistent()) return VIMO_FAIL(VIMO_RC_ERROR, "an inconsistent configuration");
  SizeContext ctx = SizeContext::with_identity_map();
  return write_Config(writer, config, ctx) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t ManagedConfig::serialize(binary::BitWriter& out) const {
  // One writer per thread, kept for the thread's life: after the first
  // block a serialisation allocates nothing.
  thread_local BitWriter schema_writer;
  // The writer still holds the bits of whatever configuration this thread wrote last, possibly
  // another object's.
  schema_writer.clear();
  // The consistency check and the schema writing both come before `out` is cleared, so a failure
  // up to here leaves its contents alone.
  VIMO_RETURN_IF_ERROR(serialize_schema(schema_writer));
  out.clear();
  // The totals are compared to the bit, because a schema of 37 bits must arrive as 37 and not as
  // 40 padded ones.
  if (!out.write_bytes(schema_writer, "v1.zu.Config") || out.total_bits() != schema_writer.bit_size())
    return VIMO_FAIL(VIMO_RC_ERROR, "the configuration could not be written whole");
  return VIMO_RC_OK;
}

void ManagedConfig::describe(naft::Scope& parent) const {
  naft::Scope node = parent.open_member("v1.zu.Config", true);
  const auto& h = config.header;
  leaf(node, "profile", std::to_string(h.codec.profile));
  leaf(node, "sample_rate", std::to_string(h.sample_rate));
  leaf(node, "bit_depth", std::to_string(static_cast<uint32_t>(h.bit_depth)));
  leaf(node, "block_size", std::to_string(h.block_size));
  leaf(node, "block_size_id", user::block_size_id_name(h.block_size_id, "<unknown>"));
  leaf(node, "subblock_count", std::to_string(subblock_count));
  // The checked accessor is used, so a missing width and one that disagrees with the derived width
  // both print as "invalid".
  const auto width = audio_stream_ix_bw();
  leaf(node, "audio_stream_ix_bw", width ? std::to_string(*width) : std::string("invalid"));
  describe_stream_ixs(stream_ixs, node);
  // The range's own node, written here: this library sits below the
  // encoder library that implements the range's operations.
  naft::Scope range = node.open_member("time.Range", true);
  leaf(range, "start", std::to_string(time_range.start));
  leaf(range, "stop", std::to_string(time_range.stop));
  range.write_u64_value_for_literal_key("sample_rate", time_range.sample_rate, 0);
  // Closed by hand so that the range is finished before its sibling "POD" is opened on the same
  // parent.
  range.close();
  naft::Scope pod = node.open_member("POD", true);
  (void)print_Config(pod, &config, naft::PrintOptions{});
}

std::optional<uint32_t> derived_audio_stream_ix_bw(const vimo_zu_schema_Config_t& config) {
  std::optional<uint64_t> largest;
  const auto see = [&largest](uint64_t ix) { largest = largest ? std::max(*largest, ix) : ix; };
  for (const auto& b : config.data.beds) {
    // Beds with any other tag are passed over without an error; complete() and is_consistent() are
    // where they are rejected.
    if (b.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
      for (const auto& c : b.config.channels.channels) see(c.audio_stream_idx);
    } else if (b.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) {
      for (const auto& c : b.config.ambisonics.channels) see(c.audio_stream_idx);
    }
  }
  for (const auto& g : config.data.object_groups)
    for (const auto& o : g.objects) see(o.audio_stream_idx);
  if (!largest) return std::nullopt;
  // A largest index of 31 gives 5 bits and 32 gives 6. Index 0 alone has a bit width of 0 and is
  // raised to 1.
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::bit_width(*largest)));
}

// The resize functions from here to resize_elements296 bind resize_array to one element type at
// its default alignment. None of them touches a header count, which is left to the caller.
// Shrinking keeps the block, yet growing again takes a new one even if the old would have had
// room.
bool resize_elements(vimo::Vector<vimo_zu_schema_Bed_t>& beds, uint64_t count, const memory::Manager& manager) {
  return resize_array(beds, count, manager);
}

bool resize_elements(vimo::Vector<vimo_zu_schema_ObjectGroup_t>& groups, uint64_t count,
                     const memory::Manager& manager) {
  return resize_array(groups, count, manager);
}

bool resize_elements32(vimo::Vector<vimo_zu_user_Extension_t>& extensions, uint64_t count,
                       const memory::Manager& manager) {
  return resize_array(extensions, count, manager);
}

bool resize_programs(vimo::Vector<vimo_zu_schema_Program_t>& programs, uint64_t count, const memory::Manager& manager) {
  return resize_array(programs, count, manager);
}

bool resize_elements224(vimo::Vector<vimo_zu_schema_Channel_t>& channels, uint64_t count,
                        const memory::Manager& manager) {
  return resize_array(channels, count, manager);
}

bool resize_elements296(vimo::Vector<vimo_zu_schema_Object_t>& objects, uint64_t count,
                        const memory::Manager& manager) {
  return resize_array(objects, count, manager);
}

bool allocate_u32_array(vimo::Vector<uint32_t>& array, uint64_t n, const memory::Manager& manager) {
  // resize_array carries existing items over, so n zeroed items can be promised only when the
  // array starts out empty.
  if (array.count != 0) return false;
  return resize_array(array, n, manager, 4);
}

vimo_zu_schema_Channel_t* append_channel(vimo_zu_schema_BedConfigChannels_t& bed,
                                         const vimo_zu_schema_Channel_t& channel, const memory::Manager& manager) {
  const uint64_t n = bed.channels.count;
  // Without the first test n + 1 would wrap to 0 and the resize would succeed by emptying the
  // array. Each append takes a new block: six onto an empty bed request 1 + 2 + ... + 6 = 21
  // channels, or 4704 bytes at 224 each, against 1344 for one resize to six.
  if (n == UINT64_MAX || !resize_elements224(bed.channels, n + 1, manager)) return nullptr;
  // `channel` may be an element of this same bed, because growing leaves the old block in place
  // and the reference stays readable.
  bed.channels.data[n] = channel;
  return &bed.channels.data[n];
}

bool set_variant_count(vimo_zu_schema_BedConfigChannels_t& bed, uint64_t count) {
  if (count > bed.variants.capacity()) return false;
  // A shrink leaves old masks in their slots, so going from 3 to 1 and back to 3 would otherwise
  // bring masks 1 and 2 back.
  for (uint64_t i = bed.variants.count; i < count; ++i) bed.variants.data[i] = 0;
  bed.variants.count = count;
  return true;
}

uint32_t* variant_at(vimo_zu_schema_BedConfigChannels_t& bed, uint64_t i) {
  // The count is a plain field that can be set directly, so the capacity is tested too and an
  // oversized count cannot lead past the storage.
  return i < bed.variants.count && i < bed.variants.capacity() ? &bed.variants.data[i] : nullptr;
}

const uint32_t* variant_at(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t i) {
  // The cast only lets both overloads share one lookup; nothing is written, and the result is
  // const again.
  return variant_at(const_cast<vimo_zu_schema_BedConfigChannels_t&>(bed), i);
}

// A const bed still yields a writable channel, since const covers the array's count and pointer
// but not the elements behind it. object_at and program_element_at work the same way.
vimo_zu_schema_Channel_t* channel_at(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t i) {
  return i < bed.channels.count ? &bed.channels.data[i] : nullptr;
}

vimo_zu_schema_Object_t* object_at(const vimo_zu_schema_ObjectGroup_t& group, uint64_t i) {
  return i < group.objects.count ? &group.objects.data[i] : nullptr;
}

vimo_zu_schema_Program_t* program_element_at(const vimo::Vector<vimo_zu_schema_Program_t>& programs, uint64_t i) {
  return i < programs.count ? &programs.data[i] : nullptr;
}

uint32_t* single_at(uint32_t (&items)[1], uint64_t i) { return i == 0 ? &items[0] : nullptr; }

const vimo::Optional<vimo_IntegralGain_t>* zone_exclusion_at(const vimo_zu_schema_Object_t& object, uint64_t i) {
  // Only the index is tested, against the 16 entries; whether the object has a zone_exclusion at
  // all is for the caller to find out.
  return i < 16 ? &object.zone_exclusion.value[i] : nullptr;
}

}  // namespace vimo::zu::schema

namespace vimo::zu {

void describe_stream_ixs(const std::vector<uint64_t>& stream_ixs, naft::Scope& parent,
                         std::optional<std::string_view> name) {
  naft::Scope node = parent.open_member("StreamIxs", true);
  if (name) node.write_key_value("name", *name, false, nullptr);
  // For {7, 9} the leaves are size = 2, 0 = 7 and 1 = 9.
  node.write_key_value("size", std::to_string(stream_ixs.size()), false, nullptr);
  for (size_t i = 0; i < stream_ixs.size(); ++i)
    node.write_key_value(std::to_string(i), std::to_string(stream_ixs[i]), false, nullptr);
}

}  // namespace vimo::zu
