#pragma once
// What a unit offers the planner: its decoded audio streams (claimed by the
// controllers of the elements that produce them, each at a rate divisor),
// and the sorted table of the external tracks handed in beside the unit.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/bitstream/reader.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

namespace pdu {
struct Element;
}

// One audio stream of the unit as the planner sees it.
struct StreamEntry {
  uint32_t claimed = 0;
  uint32_t used = 0;  // marked by the planner: the chosen rendering needs it
  uint32_t rate_divisor = 0;
  uint32_t flag = 0;  // written by the claiming controller (lossless streams: 1)
  float rate = 0.0f;

  friend bool operator==(const StreamEntry&, const StreamEntry&) = default;
};

// An external track handed in beside a unit.
struct TrackAsset {
  static constexpr uint32_t kFloatPcm = 0;
  static constexpr uint32_t kIntPcm = 1;
  static constexpr uint32_t kEmbedded = 2;

  uint64_t id = 0;
  uint32_t kind = kFloatPcm;
  // PCM tracks: one pointer per channel to samples_per_channel 32-bit values.
  uint32_t samples_per_channel = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_depth = 0;
  uint32_t channel_count = 0;
  std::vector<const void*> channels;
  uint64_t auxiliary = 0;  // handed to the stream slots
  uint32_t lossless = 0;
  // Embedded Zu tracks: the embedded stream's elements (descriptions and
  // PDU positions) and the unit payload those positions point into.
  const std::vector<pdu::Element>* elements = nullptr;
  bitstream::Span payload;
};

// The unit's external tracks, sorted by id.
class AssetTable {
 public:
  // Replaces the table by the tracks, sorted ascending by id.
  vimo_ReturnCode_t load(std::span<const TrackAsset> tracks);
  // The entry with exactly that id, or null.
  const TrackAsset* find_asset(uint64_t id) const;
  uint64_t size() const { return entries_.size(); }

 private:
  std::vector<TrackAsset> entries_;
};

// A variant another one is derived from or depends on: kind 0 a bed
// variant, 1 an object-group variant, by row and variant index.
struct VariantRef {
  int32_t kind = 0;
  int32_t second = 0;
  uint64_t row = 0;
  uint64_t variant = 0;

  friend bool operator==(const VariantRef&, const VariantRef&) = default;
};

// One way of rendering a bed (a layout variant, or an ambisonic order) or an
// object group, from streams at a rate divisor.
struct Variant {
  uint32_t present = 0;
  uint32_t usable = 0;  // every stream claimed and flagged
  uint32_t layout_variant = 0;
  uint32_t channel_mask = 0;
  float rate = 0.0f;
  uint32_t rate_divisor = 0;
  uint64_t references = 0;  // transformation outputs that feed it
  std::vector<uint64_t> streams;

  // Written by the transformation PDUs; the planner reads them.
  uint32_t hdmi_code = 0;                // 1: for the HDMI device only; 2: may be passed through there
  uint32_t derivation = 0;               // 2: derived from the linked variant
  std::optional<uint32_t> derived_code;  // 3: derived too
  std::vector<uint64_t> object_groups;   // object groups already mixed in
  std::optional<VariantRef> link;        // the variant it is derived from
  std::vector<VariantRef> dependencies;  // further variants it needs
  // What a vcc element makes of the variant: 1 its carrier, 2 the variant
  // it restores from that carrier.
  uint32_t vcc_mark = 0;
  // A variant a sample-rate scalable element puts back together from a
  // lower-rate layer and its high bands, `resample_factor` times that
  // layer's rate; a variant without the flag plays the layer as it is.
  uint32_t resampled = 0;
  uint32_t resample_factor = 1;
  // A stream coding group's entries render their bed up to a layer (0 to
  // 3): each layer's entry is derived from the one below.
  uint32_t layered = 0;
  uint32_t layer = 0;
  // The entries this one makes available, in order: at most one bed entry
  // derived from it, then object-group entries. `forward_links` hands the
  // object links on to the bed entry, where they become dependencies.
  std::vector<VariantRef> links;

  // 0 not needed, 1 chosen by the planner, 2 needed by a chosen variant.
  uint32_t state = 0;

  friend bool operator==(const Variant&, const Variant&) = default;
};

// An optional table of variant records and an index into it.
struct OptionalTable {
  const std::vector<Variant>* table = nullptr;
  uint64_t index = 0;

  // The bed (152) or object-group (112) variant record at the index; null
  // when the table is absent or the index lies beyond it.
  const Variant* get_152() const { return at(); }
  const Variant* get_112() const { return at(); }

 private:
  const Variant* at() const { return table != nullptr && index < table->size() ? &(*table)[index] : nullptr; }
};

// What a copied variant comes from and where it goes.
struct VariantCopy {
  bool present = false;
  uint64_t row = 0;  // the row that receives the copy
  OptionalTable source;
};

struct VariantRow {
  uint64_t key = 0;
  std::vector<Variant> variants;

  friend bool operator==(const VariantRow&, const VariantRow&) = default;
};

class AssetStore {
 public:
  // Refuses a second initialisation; n zeroed stream entries at the
  // configuration's sample rate; with a configuration, one row per bed and
  // per object group.
  [[nodiscard]] bool initialize(uint32_t sample_rate, uint64_t stream_count);
  [[nodiscard]] bool initialize(const vimo_zu_schema_Config_t& config, uint64_t stream_count);
  // Null when i is beyond the streams, already claimed, or d is 0.
  StreamEntry* claim_stream(uint64_t i, uint32_t d);
  // Marks every claimed stream as needed (a plan that renders everything).
  void use_all_claimed();

  // The variant, or null when either index is out of range.
  Variant* bed_variant_at(uint64_t row, uint64_t variant);
  Variant* object_variant_at(uint64_t row, uint64_t variant);

  // Find-or-add: the last variant of the row with the same divisor (and
  // mask and layout variant for beds) that is reusable (the flag, or no
  // references) is taken, else a new one added. Null when the divisor is 0
  // or does not divide the base rate, the row does not exist, a member's
  // stream lies beyond the streams or is slower than the variant.
  Variant* add_channel_bed_variant(uint64_t row, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t d, uint32_t i,
                                   std::optional<uint32_t> mask, bool reuse);
  Variant* add_ambisonics_variant(uint64_t row, const vimo_zu_schema_BedConfigAmbisonics_t& bed, uint32_t d,
                                  std::optional<uint32_t> mask, bool reuse);
  // The ambisonics bed's entry for `mask` (the full order without one) at
  // divisor d that an element publishes (the last one of the row with that
  // divisor and mask, or a new one): its reference {kind 0, row, index}, or
  // none where add_ambisonics_variant gives none.
  std::optional<VariantRef> publish_channel(uint64_t row, const vimo_zu_schema_BedConfigAmbisonics_t& bed, uint32_t d,
                                            std::optional<uint32_t> mask);
  // Find-or-add: the channels of layout variant i whose stream is in
  // `streams` (a bitset over stream indexes); an entry of the row with the
  // same divisor, layout variant and streams is taken again unless it is
  // linked or derived.
  Variant* publish_bed_subset(uint64_t row, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t d, uint32_t i,
                              std::span<const uint64_t> streams);
  Variant* add_object_variant(uint64_t row, const vimo_zu_schema_ObjectGroup_t& group, uint32_t d, bool reuse);
  // The object group's variant at divisor d that an element publishes (the
  // last one of the row at d, or a new one): its reference {kind 1, row,
  // index}, or none where add_object_variant gives none.
  std::optional<VariantRef> publish_object(uint64_t row, const vimo_zu_schema_ObjectGroup_t& group, uint32_t d);
  // A new variant in the row, a deep copy of the source record; null when
  // the reference is not present, its record is absent or the row does not
  // exist.
  Variant* add_bed_variant_copy(const VariantCopy& ref);
  Variant* add_object_variant_copy(const VariantCopy& ref);
  // The bed asset record of a bed entry: a new entry of the entry's row that
  // starts as a copy of it, for a transformation element to derive from the
  // entry (its reference {kind 0, row, index}); none when the reference
  // names no bed entry.
  std::optional<VariantRef> bed_asset_range(const VariantRef& entry);

  // The entry a reference names (kind 0 bed, 1 object group), or null.
  Variant* entry(const VariantRef& ref);
  // When the entry's links hold exactly one bed link, the other links move
  // to that bed entry (its dependencies become them, in order) and the same
  // is done there; an entry with no bed link or several keeps its links, and
  // one with nothing to move leaves the bed entry's dependencies alone.
  // False for a link to an entry that does not exist or a chain that does
  // not end.
  [[nodiscard]] bool forward_links(const VariantRef& ref);

  // Every bed layout variant, ambisonic order and object group gets its
  // variant at the divisor of its fastest stream; a variant with an
  // unclaimed stream is not present. 1 on success, else 0.
  uint32_t finalize(const vimo_zu_schema_Config_t& config);

  std::span<StreamEntry> streams() { return streams_; }
  std::span<const StreamEntry> streams() const { return streams_; }
  std::span<const VariantRow> bed_rows() const { return bed_rows_; }
  std::span<const VariantRow> object_rows() const { return object_rows_; }
  std::span<VariantRow> bed_rows() { return bed_rows_; }
  std::span<VariantRow> object_rows() { return object_rows_; }
  uint32_t sample_rate() const { return sample_rate_; }

  // Every field the same (floats compared as values).
  friend bool operator==(const AssetStore&, const AssetStore&) = default;

 private:
  template <typename Members>
  Variant* fill_variant(Variant* v, uint32_t d, const Members& members);
  Variant* append(std::vector<VariantRow>& rows, uint64_t row);
  void clear_unclaimed(std::vector<VariantRow>& rows);

  bool initialized_ = false;
  uint32_t sample_rate_ = 0;
  std::vector<StreamEntry> streams_;
  std::vector<VariantRow> bed_rows_;
  std::vector<VariantRow> object_rows_;
};

// The layout kind (1, 2 or 3) of a channel bed's layout variant i; absent
// beyond the variants or for another kind.
std::optional<uint32_t> layout_kind(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t i);
// The downmix gain of the channel carrying stream s in variant v, against a
// reference layout kind e; absent when no such channel exists.
std::optional<vimo_IntegralGain_t> variant_gain(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t s, uint32_t e,
                                                uint32_t v);
// Q23 gain of variant b of stream s relative to variant a.
std::optional<int64_t> apply_element_gain(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t s, uint32_t a,
                                          uint32_t b);

}  // namespace vimo::zu::decoder
