#pragma once
// Construction of the plan's entries: coding groups, scalable sets, source
// and side entries, and typed access to an entry's content. Each builder
// returns 0 and hands back the new id in `id`.

#include <cstdint>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// A new entry with the next id at the end of `list`, holding a fresh
// `Alternative`.
template <typename Alternative>
Alternative& create_entry(ConcurrentConfig& config, EntryList& list, uint64_t& id) {
  Entry& entry = config.plan->append_entry_with_id(list);
  id = *entry.id;
  return entry.content.emplace().template emplace<Alternative>();
}

vimo_ReturnCode_t add_parametric_set15(ConcurrentConfig& config, const SetDescription& set, bool side_list,
                                       uint64_t& id);

vimo_ReturnCode_t add_parametric_set14(ConcurrentConfig& config, const SetDescription& set, bool side_list,
                                       uint64_t& id);

vimo_ReturnCode_t add_lossless_group(ConcurrentConfig& config, EntryList& list, const LosslessFill& fill, uint64_t& id);

vimo_ReturnCode_t add_transparent_group(ConcurrentConfig& config, EntryList& list, const GroupRequest& request,
                                        uint64_t& id);

vimo_ReturnCode_t add_lossy_group(ConcurrentConfig& config, EntryList& list, const GroupRequest& request, uint64_t& id);

// 1 for a source id that the metadata does not have.
vimo_ReturnCode_t fill_source_entry(ConcurrentConfig& config, Entry& entry, const SourceEntryRequest& request);

// `stage` becomes the pre-stage of the lossless group `group`.
vimo_ReturnCode_t insert_lossless_prestage(Entry& stage, Entry& group);

vimo_ReturnCode_t make_entry6(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id);

vimo_ReturnCode_t make_entry7(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id);

vimo_ReturnCode_t make_lfe_entry(ConcurrentConfig& config, EntryList& list, const StreamList& streams, uint64_t& id);

vimo_ReturnCode_t make_pcc_entry(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id);

vimo_ReturnCode_t make_poc_entry(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id);

// The alternative's value; std::bad_variant_access for any other.
algo::zu::Kind7& require_kind7(Entry& entry);

algo::zu::Lfe& require_kind8(Entry& entry);

algo::zu::Lossless& require_kind9(Entry& entry);

algo::zu::EncodeGroupConfig& require_kind19(Entry& entry);

// The set an entry holds; null for an empty entry or another alternative.
algo::zu::ParametricSet15* group_list15(Entry& entry);

algo::zu::ParametricSet14* group_list14(Entry& entry);

// The plan when it runs a Zu encode as a task plan, else null.
Plan* as_zu_encode(Plan& plan);

StreamList new_streams(ConcurrentConfig& config, uint64_t n);

}  // namespace vimo::v3denc::v1::encode::zu
