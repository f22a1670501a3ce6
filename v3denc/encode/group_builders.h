#pragma once
// Builders of two kinds of Zu encode group: sample-rate scalable coding
// (downsampling into layers, time alignment, per-layer downmix and the
// group's serialiser) and gains (the metadata gains of the bed channels and
// objects a group's streams carry). Each registers what it made under the
// group's id.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/sasc/managed_header.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/return_code.h"
#include "v3denc/encode/plan.h"
#include "v3denc/encode/stream_sources.h"
#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::encode::zu {

// Stream index -> the metadata element id it carries; a stream without an
// entry carries none.
using ElementMap = std::map<uint64_t, uint64_t>;

struct GainGroup {
  std::vector<uint64_t> stream_ixs;
  std::vector<uint64_t> attenuation_only_stream_ixs;  // may only be attenuated
  uint64_t divisor = 1;
  std::optional<uint64_t> producer;
};

struct SascGroup {
  std::vector<StreamItem> items;
  uint8_t downsample_flag = 0;
  uint8_t serialize_only = 0;
  uint64_t base_divisor = 1;
  std::vector<uint64_t> scaled_stream_ixs;  // base-rate streams scaled before merging
  std::vector<uint64_t> factor2_output0_stream_ixs;
  std::vector<uint64_t> factor2_output1_stream_ixs;
  std::vector<uint64_t> factor4_output0_stream_ixs;
  std::vector<uint64_t> factor4_output1_stream_ixs;
  std::vector<uint64_t> factor4_output2_stream_ixs;
  std::vector<std::optional<uint64_t>> layering_options;  // layers only when one is present
  std::vector<std::optional<uint64_t>> scaling_options;   // scaling when one is present
};

// Where a SASC group's builder registers its results, and what it reads.
struct SascContext {
  EntryPtr config = nullptr;  // the "zu.Config" entry
  uint64_t group_id = 0;
  std::map<uint64_t, LayerEntries>* layers_by_id = nullptr;
  std::map<uint64_t, EntryPtr>* serializers_by_id = nullptr;
  std::function<EntryPtr(uint64_t)> time_range_for;
  // Fills the layer plan and the serialiser of the group; false fails the
  // build. The stream ids every layer downmix names.
  std::function<bool(task::spec::zu::sasc::Plan&)> fill_plan;
  std::function<bool(task::spec::zu::sasc::Serialize&)> fill_serialize;
  std::map<uint64_t, std::optional<uint64_t>> stream_ids;
};

// A sample-rate scalable set as the encode's configuration built it, in the
// form the builders take: the group record, the SASC header its plan and
// PDU describe, and the coding entries that read its base layer.
struct SascSet {
  SascGroup group;
  ::vimo::zu::sasc::ManagedHeader header;
  std::vector<uint64_t> layer_entries;  // every coding entry of the set
  std::vector<uint32_t> layers;         // the set's layer each reads: 0 low band, 1 and 2 high bands
};

// The rate class all layers of a set share (0 full, 1 half, 2 quarter
// rate); none when they differ.
std::optional<uint64_t> sasc_rate_class(const algo::zu::ParametricSet& set);

// The coding entries of a set with the layer of the set each reads: the
// layers' own entries (0), then those of the new streams that carry the
// high bands (1: beside the low band, 2: the first split's of a
// quarter-rate set).
struct SascCodingEntry {
  uint64_t id = 0;
  uint32_t layer = 0;
};
std::vector<SascCodingEntry> sasc_coding_entries(const algo::zu::ParametricSet& set, const Plan& plan);

// Describes `set` (the content of an encode-plan entry) over the plan's bed
// and object-group maps. A set at the full rate reads every layer's input
// at the base rate; a set below it splits the full-rate streams into a low
// band at the layers' rate and the high bands above, and its PDU names the
// high bands' coded positions; an all-lossy set only describes itself. 5 for
// a set whose layers have different rates (one factor cannot describe it);
// 1 when the bed, an object group or a coding entry is missing or at
// another rate.
vimo_ReturnCode_t sasc_set_of(const algo::zu::ParametricSet& set, const Plan& plan, SascSet& out);

// The tasks of a SASC group over its sources by rate class (0, 1, 2; each
// may be null). 1 when a needed source is missing, no layer 0 results, or a
// fill fails; entries added before stay in the plan.
vimo_ReturnCode_t append_sasc_int_tasks(task::Plan& plan, const SascGroup& group, const LayerEntries& sources,
                                        const SascContext& context);
vimo_ReturnCode_t append_sasc_float_tasks(task::Plan& plan, const SascGroup& group, const LayerEntries& sources,
                                          const SascContext& context);

// The gain task of a group over its resolved source. 1 (nothing added) when
// a stream carries no element, or an object group cannot be read.
vimo_ReturnCode_t append_gains_int_task(task::Plan& plan, const GainGroup& group, EntryPtr source, EntryPtr config,
                                        const ::vimo::zu::schema::ManagedConfig& zu, const ElementMap& elements,
                                        uint64_t group_id, std::map<uint64_t, EntryPtr>& entries_by_id);
vimo_ReturnCode_t append_gains_float_task(task::Plan& plan, const GainGroup& group, EntryPtr source, EntryPtr config,
                                          const ::vimo::zu::schema::ManagedConfig& zu, const ElementMap& elements,
                                          uint64_t group_id, std::map<uint64_t, EntryPtr>& entries_by_id);

// What a VimoCodec carrier group adds: the carrier audio that the group's
// waveform coder reads, and the VCC PDU of the units' side information.
struct VcOutputs {
  EntryPtr audio = nullptr;
  EntryPtr pdu = nullptr;
  // A carrier that arrives coded: the facts of its units, which the
  // stream configuration takes over block by block.
  EntryPtr metadata = nullptr;
};

// Whether the unit encoder and extractor work at `sample_rate`.
// Lets every SASC downmix and word-length reduction of the finished plan
// move its input's unchanged streams instead of copying them where that is
// safe: it reads its one audio input at its own block, nothing else reads
// that input (no other entry, no hook), and the input's jobs write every
// sample of it anew each block (a word-length reduction, or gains on bed
// channels only). Returns how many entries it let.
size_t let_readers_take_unchanged(task::Plan& plan);

bool vc_rate_supported(uint64_t sample_rate);

// The unit encoder over the group's original channels (`source`, 24-bit
// integer samples), the carrier as a block of the carrier streams and the
// PDU serialiser, which names the streams by their coded index (`elements`;
// a stream without one refuses the group). The unit encoder marks the content native when
// `native_content` is set (the flag of the encode's one programme). 1
// (entries added before stay) for a group without its bed.
vimo_ReturnCode_t append_vc_tasks(task::Plan& plan, const algo::zu::VimoCodecGroup& group, EntryPtr source,
                                  EntryPtr config, uint64_t sample_rate, uint64_t block_size, bool native_content,
                                  const ElementMap& elements, VcOutputs& out);

// A bed that arrives as a VimoCodec carrier with the encode's block size:
// the units are read out of the carrier channels (`source`, integer
// samples), the carrier without the codec's data bits is what the group's
// waveform coder reads, the units' side information goes into the VCC PDU
// and their facts to `metadata_reader` (the stream configuration task). 1
// (entries added before stay) for a group without its bed or a missing
// entry.
vimo_ReturnCode_t append_vc_passthrough_tasks(task::Plan& plan, const algo::zu::VimoCodecPassThrough& group,
                                              EntryPtr source, EntryPtr config, task::Plan::Entry& metadata_reader,
                                              std::weak_ptr<msg::Receiver::Connection> receiver,
                                              const ElementMap& elements, VcOutputs& out);

}  // namespace vimo::v3denc::v1::encode::zu
