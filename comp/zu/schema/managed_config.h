#pragma once
// One stream configuration together with the memory of all its arrays, plus
// the facts of the block it belongs to. This is the value that travels on
// the encoder's configuration ports: each task copies it, and a copy shares
// no memory with its source.
//
// Arrays are never freed one by one: growing an array takes a larger block
// from the configuration's pooled manager and leaves the old block in place.
// Everything returns to the pool at once when the manager is released (on
// destruction, on assignment), which invalidates every pointer into `config`.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/editor.h"
#include "core/io/naft/writer.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::schema {

class ManagedConfig {
 public:
  // Defaults: codec version 1, profile 3, one subblock, audio stream index
  // width 5 in the header, everything else zero.
  ManagedConfig();
  ManagedConfig(const ManagedConfig& other);
  ManagedConfig& operator=(const ManagedConfig& other);
  // Leaves the source empty: no pool, no manager, an all-zero configuration.
  ManagedConfig(ManagedConfig&& other) noexcept;
  ManagedConfig& operator=(ManagedConfig&& other) noexcept;
  ~ManagedConfig() = default;

  // Null when the index is not below both the header count and the array
  // length (or, for channel_bed, the bed is not a channel bed). None
  // allocates.
  const vimo_zu_schema_Bed_t* bed(uint64_t i) const;
  vimo_zu_schema_BedConfigChannels_t* channel_bed(uint64_t i);
  const vimo_zu_schema_BedConfigChannels_t* channel_bed(uint64_t i) const;
  const vimo_zu_schema_ObjectGroup_t* object_group(uint64_t i) const;

  // The fixed width, present only when it equals the width derived from
  // the configuration's largest audio stream index.
  [[nodiscard]] std::optional<uint32_t> audio_stream_ix_bw() const;
  // The width as fixed (by complete() or by the producer), checked or not.
  const std::optional<uint64_t>& fixed_audio_stream_ix_bw() const { return audio_stream_ix_bw_; }
  void fix_audio_stream_ix_bw(std::optional<uint64_t> width) { audio_stream_ix_bw_ = width; }

  vimo_ReturnCode_t set_profile(uint32_t profile);
  vimo_ReturnCode_t set_sample_rate(uint32_t rate);
  vimo_ReturnCode_t set_bit_depth(uint8_t depth);
  // Stores the size and its id even when the size has none (id 32), and then
  // answers 144.
  vimo_ReturnCode_t set_block_size(uint32_t size, bool alternating);
  // The length of one block, which must be a size of the configured id; 1
  // and no change otherwise.
  vimo_ReturnCode_t set_current_block_size(uint32_t size);
  void set_time_range(const v3denc::v1::time::Range& range) { time_range = range; }

  // Get or create element i, growing the array to i + 1 elements (new ones
  // zero) and keeping the header count in step; null when the array cannot
  // grow. bed_of_kind gives bed i the configuration tag `kind` (0 channels,
  // 1 ambisonics) when it creates it, and answers null when it exists with
  // another tag.
  vimo_zu_schema_Program_t* program_at(uint64_t i);
  vimo_zu_schema_Bed_t* bed_of_kind(uint64_t i, uint32_t kind);
  vimo_zu_schema_ObjectGroup_t* object_group_at(uint64_t i);
  vimo_zu_user_Extension_t* extension_at(uint64_t i);

  // Fills an empty extension list with the automatic-upmix setting, then the
  // headphone setting (each when present); false, and no change, when the
  // list is not empty, cannot be allocated, or the headphone conversion
  // refuses the setting (an extension without its parameters would carry
  // made-up values into the stream). The header count is left alone.
  [[nodiscard]] bool set_extensions(const vimo::Optional<vimo_vpm_v1_VimoMatic_t>& matic,
                                    const vimo::Optional<vimo_vpm_v1_VimoHeadphones_t>& headphones);
  // Empty the names of every programme, bed, object group and switch group.
  void clear_names();
  void clear_extensions();

  // Fixes the audio stream index width and the variant masks of the channel
  // beds; 1 when the configuration cannot be completed.
  vimo_ReturnCode_t complete();
  // What serialisation requires; changes nothing. False after a copy into
  // this configuration failed part-way.
  [[nodiscard]] bool is_consistent() const;
  // The last copy into this configuration failed part-way: what it holds is
  // incomplete and must not be serialised.
  [[nodiscard]] bool copy_failed() const { return copy_failed_; }

  // Writes the configuration (after is_consistent) with stream identifiers
  // written as they are; VIMO_RC_ERROR on any failure, the writer then
  // holding a partial configuration.
  [[nodiscard]] vimo_ReturnCode_t serialize_schema(BitWriter& writer) const;
  // Writes the configuration through this thread's schema writer, then
  // clears `out` and appends the bits to it; VIMO_RC_ERROR, and `out`
  // untouched, when the configuration cannot be written.
  [[nodiscard]] vimo_ReturnCode_t serialize(binary::BitWriter& out) const;

  // Node "v1.zu.Config" of a plan description.
  void describe(naft::Scope& parent) const;

  const memory::Manager& manager() const { return manager_; }
  // An editor of this configuration; a new stream is the one after the
  // largest stream index of its channels and objects. Valid while the
  // configuration is.
  Editor editor();

  std::vector<uint64_t> stream_ixs;
  uint64_t subblock_count = 1;
  v3denc::v1::time::Range time_range{};
  vimo_zu_schema_Config_t config{};

 private:
  struct Empty {};
  explicit ManagedConfig(Empty) noexcept;
  void swap_(ManagedConfig& other) noexcept;
  void copy_from_(const ManagedConfig& other);

  memory::manager::pool::Pool pool_;
  memory::Manager manager_;  // after the pool: released first
  std::optional<uint64_t> audio_stream_ix_bw_;
  bool copy_failed_ = false;
};

// The width of the largest audio stream index of the channels of all beds
// and of all objects (at least 1); empty when there is no such element.
[[nodiscard]] std::optional<uint32_t> derived_audio_stream_ix_bw(const vimo_zu_schema_Config_t& config);

// Grow or shrink a {count, items} array through `manager`: a larger array
// gets a new block (old elements copied, new ones zero, the old block left
// to the manager's owner). False when that block cannot be had, or for a
// non-empty array without storage.
template <typename T>
[[nodiscard]] bool resize_array(vimo::Vector<T>& array, uint64_t count, const memory::Manager& manager,
                                uint64_t alignment = 8);
bool resize_elements(vimo::Vector<vimo_zu_schema_Bed_t>& beds, uint64_t count, const memory::Manager& manager);
[[nodiscard]] bool resize_elements(vimo::Vector<vimo_zu_schema_ObjectGroup_t>& groups, uint64_t count,
                                   const memory::Manager& manager);
[[nodiscard]] bool resize_elements32(vimo::Vector<vimo_zu_user_Extension_t>& extensions, uint64_t count,
                                     const memory::Manager& manager);
[[nodiscard]] bool resize_programs(vimo::Vector<vimo_zu_schema_Program_t>& programs, uint64_t count,
                                   const memory::Manager& manager);
// The element-size forms: 16-byte references and ambisonic channels (4-byte
// alignment), 224-byte channels and 296-byte objects.
template <typename T>
[[nodiscard]] bool resize_elements16(vimo::Vector<T>& array, uint64_t count, const memory::Manager& manager) {
  static_assert(sizeof(T) == 16);
  return resize_array(array, count, manager, 4);
}
[[nodiscard]] bool resize_elements224(vimo::Vector<vimo_zu_schema_Channel_t>& channels, uint64_t count,
                                      const memory::Manager& manager);
[[nodiscard]] bool resize_elements296(vimo::Vector<vimo_zu_schema_Object_t>& objects, uint64_t count,
                                      const memory::Manager& manager);
// Gives an empty array n zeroed 32-bit items; false for an array that
// already has a count, or when the memory cannot be had.
[[nodiscard]] bool allocate_u32_array(vimo::Vector<uint32_t>& array, uint64_t n, const memory::Manager& manager);
// Grows a channel bed's channel array by one element holding `channel`;
// null, and the array unchanged, when it cannot grow.
[[nodiscard]] vimo_zu_schema_Channel_t* append_channel(vimo_zu_schema_BedConfigChannels_t& bed,
                                                       const vimo_zu_schema_Channel_t& channel,
                                                       const memory::Manager& manager);

// At most 4 variants; entries between the old and a larger new count are
// zeroed.
[[nodiscard]] bool set_variant_count(vimo_zu_schema_BedConfigChannels_t& bed, uint64_t count);

// Element i, or null when i is out of range.
uint32_t* variant_at(vimo_zu_schema_BedConfigChannels_t& bed, uint64_t i);
const uint32_t* variant_at(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t i);
vimo_zu_schema_Channel_t* channel_at(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t i);
vimo_zu_schema_Object_t* object_at(const vimo_zu_schema_ObjectGroup_t& group, uint64_t i);
vimo_zu_schema_Program_t* program_element_at(const vimo::Vector<vimo_zu_schema_Program_t>& programs, uint64_t i);
// The one-element variant array of an ambisonics bed: only i = 0.
uint32_t* single_at(uint32_t (&items)[1], uint64_t i);
const vimo::Optional<vimo_IntegralGain_t>* zone_exclusion_at(const vimo_zu_schema_Object_t& object, uint64_t i);

}  // namespace vimo::zu::schema

namespace vimo::zu {

// Node "StreamIxs": "name" when given, "size", then one leaf per index keyed
// by its position.
void describe_stream_ixs(const std::vector<uint64_t>& stream_ixs, naft::Scope& parent,
                         std::optional<std::string_view> name = std::nullopt);

}  // namespace vimo::zu

// ---- template definitions ----

namespace vimo::zu::schema {

template <typename T>
[[nodiscard]] bool resize_array(vimo::Vector<T>& array, uint64_t count, const memory::Manager& manager,
                                uint64_t alignment) {
  if (array.count != 0 && array.data == nullptr) return false;
  if (count > array.count) {
    // Requests carry 32-bit sizes.
    if (count > UINT32_MAX / sizeof(T)) return false;
    void* memory = manager.allocate(count * sizeof(T), alignment);
    if (memory == nullptr) return false;
    T* items = static_cast<T*>(memory);
    if (array.count != 0)
      std::memcpy(static_cast<void*>(items), static_cast<const void*>(array.data), array.count * sizeof(T));
    std::memset(static_cast<void*>(items + array.count), 0, (count - array.count) * sizeof(T));
    array.data = items;
  }
  array.count = count;
  return count == 0 || array.data != nullptr;
}

}  // namespace vimo::zu::schema
