// Making the entries of a Zu encode plan and reading them back.

#include <variant>

#include "v3denc/backend/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// Reserves n fresh stream indices from the plan and returns them in the order taken. Each index
// gets an empty stream_table entry at once, so the table knows the stream before anything
// describes it. With n at 0 the list is empty and the plan is untouched.
ConcurrentConfig::StreamList ConcurrentConfig::new_streams_(uint64_t n) {
  StreamList out;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t s = plan_->next_stream_index();
    plan_->stream_table[s] = std::nullopt;
    out.push_back(s);
  }
  return out;
}

namespace {

// Works for both parametric set types because they share these field names; a field added to one
// type alone cannot be filled here.
template <typename Set>
void describe_set(Set& set, const ConcurrentConfig::SetDescription& d) {
  set.bed = d.bed;
  set.variant = d.variant;
  set.object_groups = d.object_groups;
  set.setting_a = d.setting_a;
  set.setting_b = d.setting_b;
}

// Serves the Transparent and Lossy groups alike. Their share is not part of the request and is
// left as created.
template <typename Group>
void request_group(Group& group, const ConcurrentConfig::GroupRequest& r) {
  group.streams = r.streams;
  group.second_streams = r.second_streams;
  group.input = r.input;
  group.halving = r.halving;
  group.rate_divisor = r.rate_divisor;
  group.slot = r.slot;
}

// Null covers two cases: an entry without content yet, and one that holds another alternative.
template <typename Alternative>
Alternative* alternative_of(Plan::Entry& entry) {
  return entry.content ? std::get_if<Alternative>(&*entry.content) : nullptr;
}

}  // namespace

// The set lands in the side entries or the main entries. Unlike the transparent and lossy groups,
// it is not appended to the plan's order here.
vimo_ReturnCode_t ConcurrentConfig::add_parametric_set15(const SetDescription& set, bool side_list, uint64_t& id) {
  describe_set(create_<algo::zu::ParametricSet15>(side_list ? plan_->side_entries : plan_->entries, id), set);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ConcurrentConfig::add_parametric_set14(const SetDescription& set, bool side_list, uint64_t& id) {
  describe_set(create_<algo::zu::ParametricSet14>(side_list ? plan_->side_entries : plan_->entries, id), set);
  return VIMO_RC_OK;
}

// Relies on create_ appending, since list.back() must be the new entry. A failing fill passes its
// code on, and nothing here takes the entry out again.
vimo_ReturnCode_t ConcurrentConfig::add_lossless_group(EntryList& list, const LosslessFill& fill, uint64_t& id) {
  create_<algo::zu::Lossless>(list, id);
  return fill_lossless_group(*plan_, *list.back().content, id, fill);
}

// The id also joins the plan's order, where setup_parametric_coding later looks the group up and
// fails if it is absent.
vimo_ReturnCode_t ConcurrentConfig::add_transparent_group(EntryList& list, const GroupRequest& request, uint64_t& id) {
  request_group(create_<algo::zu::Transparent>(list, id), request);
  plan_->order.push_back(id);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ConcurrentConfig::add_lossy_group(EntryList& list, const GroupRequest& request, uint64_t& id) {
  request_group(create_<algo::zu::Lossy>(list, id), request);
  plan_->order.push_back(id);
  return VIMO_RC_OK;
}

// Replaces whatever content the entry had. Ids resolve through the metadata, so without metadata
// one id is enough to fail, while an empty id list still succeeds. After a failure the entry keeps
// the sources resolved so far.
vimo_ReturnCode_t ConcurrentConfig::fill_source_entry(Entry& entry, const SourceEntryRequest& request) {
  auto& sources = entry.content.emplace().emplace<algo::zu::CodedSources>();
  sources.settings = request.settings;
  for (uint64_t ref : request.source_ids) {
    const vimo_vpm_v1_Source_t* found = nullptr;
    if (metadata_ != nullptr) {
      for (const auto& s : metadata_->sources) {
        // The id is widened rather than ref narrowed, so a large ref cannot wrap onto a small id.
        // The first match wins.
        if (uint64_t{s.id} == ref) {
          found = &s;
          break;
        }
      }
    }
    if (found == nullptr) return VIMO_RC_ERROR;
    sources.streams.push_back(found->audio_stream_idx);
    // Pairs run parallel to streams, as stream index first and source id second.
    sources.pairs.emplace_back(found->audio_stream_idx, ref);
  }
  sources.given_pairs = request.pairs;
  for (const auto& p : request.pairs) sources.firsts.push_back(p.first);
  sources.value_a = request.value_a;
  sources.value_b = request.value_b;
  return VIMO_RC_OK;
}

// Splices the stage between the group and its former input: with group input 3 and stage id 9, the
// stage reads 3 and the group reads 9. The stage needs its id beforehand and must be a different
// entry from the group, whose content would otherwise be replaced.
vimo_ReturnCode_t ConcurrentConfig::insert_lossless_prestage(Entry& stage, Entry& group) {
  auto& lossless = require_kind9(group);
  auto& prestage = stage.content.emplace().emplace<algo::zu::LosslessPrestage>();
  prestage.streams = lossless.streams;
  prestage.input = lossless.input;
  prestage.rate_divisor = lossless.rate_divisor;
  lossless.input = stage.id;
  return VIMO_RC_OK;
}

// The alternative is created before the filler runs, so the filler finds content of the right type
// and a valid id.
vimo_ReturnCode_t ConcurrentConfig::make_entry6(EntryList& list, const Filler& filler, uint64_t& id) {
  create_<algo::zu::Kind6>(list, id);
  return filler(*list.back().content, id);
}

vimo_ReturnCode_t ConcurrentConfig::make_entry7(EntryList& list, const Filler& filler, uint64_t& id) {
  create_<algo::zu::Kind7>(list, id);
  return filler(*list.back().content, id);
}

vimo_ReturnCode_t ConcurrentConfig::make_lfe_entry(EntryList& list, const StreamList& streams, uint64_t& id) {
  create_<algo::zu::Lfe>(list, id);
  return fill_stream_list(*plan_, *list.back().content, id, streams);
}

vimo_ReturnCode_t ConcurrentConfig::make_pcc_entry(EntryList& list, const Filler& filler, uint64_t& id) {
  create_<algo::zu::ParametricChannels>(list, id);
  return filler(*list.back().content, id);
}

vimo_ReturnCode_t ConcurrentConfig::make_poc_entry(EntryList& list, const Filler& filler, uint64_t& id) {
  create_<algo::zu::ParametricObjects>(list, id);
  return filler(*list.back().content, id);
}

// For callers that already know the kind: an empty entry or another alternative throws instead of
// returning a code. The three accessors below behave the same.
algo::zu::Kind7& ConcurrentConfig::require_kind7(Entry& entry) {
  return std::get<algo::zu::Kind7>(entry.content.value());
}
algo::zu::Lfe& ConcurrentConfig::require_kind8(Entry& entry) { return std::get<algo::zu::Lfe>(entry.content.value()); }
algo::zu::Lossless& ConcurrentConfig::require_kind9(Entry& entry) {
  return std::get<algo::zu::Lossless>(entry.content.value());
}
algo::zu::EncodeGroupConfig& ConcurrentConfig::require_kind19(Entry& entry) {
  return std::get<algo::zu::EncodeGroupConfig>(entry.content.value());
}

// The probing counterpart of the require accessors: a mismatch gives null, not an exception.
algo::zu::ParametricSet15* ConcurrentConfig::group_list15(Entry& entry) {
  return alternative_of<algo::zu::ParametricSet15>(entry);
}
algo::zu::ParametricSet14* ConcurrentConfig::group_list14(Entry& entry) {
  return alternative_of<algo::zu::ParametricSet14>(entry);
}

Plan* ConcurrentConfig::as_zu_encode(Plan& plan) { return plan.kind_index() == Plan::kZuConcurrent ? &plan : nullptr; }

}  // namespace vimo::v3denc::v1::encode::zu
