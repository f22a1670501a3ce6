#pragma once
// The configuration step of a Zu encode run as a task plan: builds the Zu
// configuration and fills the plan's entries. `configure` runs the steps in
// order; the steps that build the Zu configuration itself, the group table
// and the final numbering are declared here too.

#include <cstdint>
#include <optional>
#include <span>

#include "comp/vpm/config.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/encode/plan.h"
#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

vimo_ReturnCode_t configure_concurrent(Plan& plan, const vimo_vpm_v1_Config_t& config, uint32_t encode_id,
                                       const msg::Sender& sender);

// What the input preparation must deliver to a configured plan: each stream
// from the written channel of its source, and the LFE streams on their grid.
// configure_concurrent calls it on success.
void fill_input_requests(Plan& plan);
// The VimoCodec-coded beds the input preparation decodes for the encode:
// one request per decode entry, its carrier on the written channels that
// `config` names. 1 for an entry whose bed, variant or channels do not match.
vimo_ReturnCode_t fill_coded_bed_requests(Plan& plan, const vimo_vpm_v1_Config_t& config);
// The headphone renders the input preparation runs for the encode: one
// request per binaural render entry, its ear signals on the entry's two
// streams. 1 for an entry that does not name each ear once.
vimo_ReturnCode_t fill_render_requests(Plan& plan);

// Builds the Zu configuration, the group table and the plan's entries
// from the metadata; `plan` must be the one this configuration belongs
// to. 0, or the code of the first step that refused (it has sent its
// messages); the caller then discards the plan.
vimo_ReturnCode_t configure(ConcurrentConfig& config, Plan& plan);

// The group setting of every encode group and binaural render, and per bed
// and object group the index of the group that codes it.
vimo_ReturnCode_t build_group_table(ConcurrentConfig& config, Plan& plan);

// The stream pairs of every variant of every bed, each stream paired once.
[[nodiscard]] bool find_channel_pairs(const ConcurrentConfig& config, algo::zu::PairList& pairs);

// The final stream numbers: the coded streams of the output entries in
// order, applied to every channel and object of the Zu configuration.
vimo_ReturnCode_t renumber_streams(ConcurrentConfig& config, Plan& plan);

// The Zu configuration from the metadata: header, beds and their variants,
// object groups, programmes, the default programmes and the extensions.
vimo_ReturnCode_t create_zu_config(ConcurrentConfig& config, Plan& plan);

// A plain variant of a bed: its channels on new streams of their sources;
// one that a VimoCodec group codes goes to add_vc_plain_variant.
vimo_ReturnCode_t add_plain_variant(ConcurrentConfig& config, const vimo_vpm_v1_Bed_t& bed,
                                    const vimo_vpm_v1_BedVariant_t& variant, uint64_t index);

// A new Zu channel of bed `index` on a new stream (with the source's input
// stream when `source` is set); null when the channel cannot be added.
vimo_zu_schema_Channel_t* add_channel(ConcurrentConfig& config, uint64_t index, uint32_t id,
                                      std::optional<uint64_t> source, uint8_t mask, bool on_screen);

// One Zu channel per metadata channel in variant `slot`, each on a new
// stream of its source; 1 for a channel with a variant id or an unknown
// source.
vimo_ReturnCode_t add_source_channels(ConcurrentConfig& config, uint64_t index,
                                      std::span<const vimo_vpm_v1_Channel_t> channels, uint64_t slot);

// The next variant slot of bed `index` with layout `mask`, the metadata
// variant id joining the bed's variant map; none past the fourth.
std::optional<uint64_t> add_variant_slot(ConcurrentConfig& config, uint64_t index, uint32_t variant_id, uint32_t mask);

// An input stage in front of every coding group fed by the encode's input,
// unless the internal parameters switch audio scaling off.
vimo_ReturnCode_t insert_audio_scaling(ConcurrentConfig& config, Plan& plan);

// The pre-stage in front of every lossless group that asks for one.
vimo_ReturnCode_t add_lossless_side_entries(Plan& plan);

// The Zu encode of the configuration in the metadata; null without one.
const vimo_vpm_v1_ZuV1Encode_t* encode_of(const ConcurrentConfig& config);
// The encode has a block size and a sample rate, neither 0; the three below
// give 0 (false) otherwise.
bool sizes_valid(const ConcurrentConfig& config);
uint32_t block_size_of(const ConcurrentConfig& config);
bool alternating_of(const ConcurrentConfig& config);
uint32_t sample_rate_of(const ConcurrentConfig& config);

// A new bed index: a new unset slot of the bed map.
std::optional<uint64_t> new_bed_index(ConcurrentConfig& config);

}  // namespace vimo::v3denc::v1::encode::zu
