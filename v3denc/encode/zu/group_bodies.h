#pragma once
// The bodies that fill one entry per coding type, and the lookups and counts
// the parametric set-up and grouping share.

#include <cstdint>
#include <optional>
#include <span>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// Each body answers 0, or 1 when the content holds another alternative
// (or, for the object configuration, when a channel record cannot be had).
// `first_family` marks the object steps that carry the extra flag.
vimo_ReturnCode_t fill_stream_config(const GroupContext& context, const StreamConfigRequest& request,
                                     bool first_family);

vimo_ReturnCode_t fill_channel_coding_config(const GroupContext& context, const ChannelCodingRequest& request);

// Appends one channel record per input to `records` (id, stream, variant
// bit 0) from the Zu configuration's manager; on failure the records
// already appended stay.
vimo_ReturnCode_t fill_object_config(const GroupContext& context, const ObjectConfigRequest& request,
                                     vimo_zu_schema_BedConfigChannels_t& records);

// Also lists the entry among the configuration's new entries.
vimo_ReturnCode_t fill_lossless_entry(const GroupContext& context, const LosslessEntryRequest& request);

vimo_ReturnCode_t fill_list_entry(const GroupContext& context, const ListEntryRequest& request);

// The object group whose objects hold the stream.
std::optional<uint64_t> group_of_stream(const ConcurrentConfig& config, uint64_t stream);

// The entry at position i of the main list when its own streams hold
// every given stream, or, for a scalable set, the first of its groups
// that does (with that group's index).
std::optional<GroupMatch> encode_group_of_element(const ConcurrentConfig& config, uint64_t i,
                                                  std::span<const uint64_t> streams);

// The carrier of a variant layout: the group's fixed carrier when it has
// one (1 when its LFE channels differ from the variant's), else the
// parametric carrier rule (1 when the layout has none).
vimo_ReturnCode_t carrier_of_variant(uint32_t mask, std::optional<uint32_t> fixed, uint32_t& carrier);

// Where the Zu configuration presents a bed together with every listed
// object group: the first programme whose own references hold them all,
// else the first element of a switch group that a programme references
// (programmes in order; `is_element` set); not found when neither does.
vimo::zu::ProgramLocation find_encode_group(uint64_t bed, std::span<const uint32_t> object_groups,
                                            const vimo_zu_schema_Config_t& config);

// Among the bed's variants (but `excluded`), the one with the fewest
// channels that has a carrier; the first on a tie.
std::optional<uint64_t> smallest_carrying_variant(const vimo_zu_schema_BedConfigChannels_t& bed,
                                                  std::optional<uint64_t> excluded);

// Channels a coding job codes: its input streams (one channel each) and,
// per parametrically coded variant, the channels outside its carrier.
// Nothing when a variant has no carrier.
std::optional<uint64_t> coded_channel_count(std::span<const uint64_t> streams_a, std::span<const uint64_t> streams_b,
                                            std::span<const uint32_t> variants);

// A new stream for an element, appended to `list`: an object group's
// (kind 0) has no source, a bed's (kind 1) reads the metadata source
// `source_id`. Nothing for a source the metadata lacks or another kind.
std::optional<uint64_t> new_stream_of_element(ConcurrentConfig& config, uint32_t kind, uint64_t source_id,
                                              StreamList& list);

// A set whose object groups belong to this configuration (or that has
// none) marks its list A, another its list B. False when a set lists a
// stream the configuration does not have.
[[nodiscard]] bool mark_sasc_streams(const ConcurrentConfig& config, SascMarks& marks);

}  // namespace vimo::v3denc::v1::encode::zu
