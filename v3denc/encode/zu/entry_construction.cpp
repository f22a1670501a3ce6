// Making the entries of a Zu encode plan and reading them back.

#include "v3denc/encode/zu/entry_construction.h"

#include <variant>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::encode::zu {

// A count of 0 returns an empty list and leaves the table alone.
StreamList new_streams(ConcurrentConfig& config, uint64_t n) {
  StreamList out;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t s = config.plan->next_stream_index();
    // The index is entered in the table without a value; its description is still to come.
    config.plan->stream_table[s] = std::nullopt;
    out.push_back(s);
  }
  return out;
}

namespace {

// A template because the two set kinds are separate types that share these fields.
template <typename Set>
void describe_set(Set& set, const SetDescription& d) {
  set.bed = d.bed;
  set.variant = d.variant;
  set.object_groups = d.object_groups;
  set.setting_a = d.setting_a;
  set.setting_b = d.setting_b;
}

// Fills what the request knows. Pairs, share and budget fraction are left for assign_stream_pairs
// and set_group_share.
template <typename Group>
void request_group(Group& group, const GroupRequest& r) {
  group.streams = r.streams;
  group.second_streams = r.second_streams;
  group.input = r.input;
  group.halving = r.halving;
  group.rate_divisor = r.rate_divisor;
  group.slot = r.slot;
}

// Null for an empty entry or another kind, so callers can probe without an exception.
template <typename Alternative>
Alternative* alternative_of(Plan::Entry& entry) {
  return entry.content ? std::get_if<Alternative>(&*entry.content) : nullptr;
}

}  // namespace

vimo_ReturnCode_t add_parametric_set15(ConcurrentConfig& config, const SetDescription& set, bool side_list,
                                       uint64_t& id) {
  // The id is not appended to the plan's order here, as the transparent and lossy functions do;
  // order_after_parametric_set fails if it has to move a set that is not there.
  describe_set(
      create_entry<algo::zu::ParametricSet15>(config, side_list ? config.plan->side_entries : config.plan->entries, id),
      set);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_parametric_set14(ConcurrentConfig& config, const SetDescription& set, bool side_list,
                                       uint64_t& id) {
  describe_set(
      create_entry<algo::zu::ParametricSet14>(config, side_list ? config.plan->side_entries : config.plan->entries, id),
      set);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_lossless_group(ConcurrentConfig& config, EntryList& list, const LosslessFill& fill,
                                     uint64_t& id) {
  create_entry<algo::zu::Lossless>(config, list, id);
  // The new entry is the last of the list, and id was written by create_entry just before. If
  // filling fails, the entry stays in the list.
  return fill_lossless_group(*config.plan, *list.back().content, id, fill);
}

vimo_ReturnCode_t add_transparent_group(ConcurrentConfig& config, EntryList& list, const GroupRequest& request,
                                        uint64_t& id) {
  request_group(create_entry<algo::zu::Transparent>(config, list, id), request);
  // Has to follow create_entry, which sets the id.
  config.plan->order.push_back(id);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_lossy_group(ConcurrentConfig& config, EntryList& list, const GroupRequest& request,
                                  uint64_t& id) {
  request_group(create_entry<algo::zu::Lossy>(config, list, id), request);
  config.plan->order.push_back(id);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t fill_source_entry(ConcurrentConfig& config, Entry& entry, const SourceEntryRequest& request) {
  // Replaces whatever the entry held before any source is looked up, so a failed request leaves it
  // partly filled.
  auto& sources = entry.content.emplace().emplace<algo::zu::CodedSources>();
  sources.settings = request.settings;
  for (uint64_t ref : request.source_ids) {
    // Stays null without metadata, so any requested id then fails, while an empty request still
    // succeeds.
    const vimo_vpm_v1_Source_t* found = nullptr;
    if (config.metadata != nullptr) {
      for (const auto& s : config.metadata->sources) {
        if (uint64_t{s.id} == ref) {
          found = &s;
          break;
        }
      }
    }
    if (found == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a source of the request is not in the metadata");
    // Source id 12 on audio stream 3 adds 3 to the streams and (3, 12) to the pairs.
    sources.streams.push_back(found->audio_stream_idx);
    sources.pairs.emplace_back(found->audio_stream_idx, ref);
  }
  sources.given_pairs = request.pairs;
  for (const auto& p : request.pairs) sources.firsts.push_back(p.first);
  sources.value_a = request.value_a;
  sources.value_b = request.value_b;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t insert_lossless_prestage(Entry& stage, Entry& group) {
  // Throws if the group is not lossless, before the stage is overwritten. Stage and group must be
  // different entries, because the emplace below would destroy the group's content.
  auto& lossless = require_kind9(group);
  auto& prestage = stage.content.emplace().emplace<algo::zu::LosslessPrestage>();
  prestage.streams = lossless.streams;
  prestage.input = lossless.input;
  prestage.rate_divisor = lossless.rate_divisor;
  // Must come after the copy above: the stage takes over the group's old input, and the group then
  // reads from the stage. The stage needs its id by now.
  lossless.input = stage.id;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t make_entry6(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id) {
  create_entry<algo::zu::Kind6>(config, list, id);
  // The filler's code becomes the result, and a failure does not remove the new entry. The other
  // makers that take a filler behave the same way.
  return filler(*list.back().content, id);
}

vimo_ReturnCode_t make_entry7(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id) {
  create_entry<algo::zu::Kind7>(config, list, id);
  return filler(*list.back().content, id);
}

vimo_ReturnCode_t make_lfe_entry(ConcurrentConfig& config, EntryList& list, const StreamList& streams, uint64_t& id) {
  create_entry<algo::zu::Lfe>(config, list, id);
  return fill_stream_list(*config.plan, *list.back().content, id, streams);
}

vimo_ReturnCode_t make_pcc_entry(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id) {
  create_entry<algo::zu::ParametricChannels>(config, list, id);
  return filler(*list.back().content, id);
}

vimo_ReturnCode_t make_poc_entry(ConcurrentConfig& config, EntryList& list, const Filler& filler, uint64_t& id) {
  create_entry<algo::zu::ParametricObjects>(config, list, id);
  return filler(*list.back().content, id);
}

// The require functions are for entries whose kind is already known: an empty entry or another
// kind throws a standard exception.
algo::zu::Kind7& require_kind7(Entry& entry) { return std::get<algo::zu::Kind7>(entry.content.value()); }
algo::zu::Lfe& require_kind8(Entry& entry) { return std::get<algo::zu::Lfe>(entry.content.value()); }
algo::zu::Lossless& require_kind9(Entry& entry) { return std::get<algo::zu::Lossless>(entry.content.value()); }
algo::zu::EncodeGroupConfig& require_kind19(Entry& entry) {
  return std::get<algo::zu::EncodeGroupConfig>(entry.content.value());
}

// Unlike the require functions, a mismatch gives null, which the caller has to test.
algo::zu::ParametricSet15* group_list15(Entry& entry) { return alternative_of<algo::zu::ParametricSet15>(entry); }
algo::zu::ParametricSet14* group_list14(Entry& entry) { return alternative_of<algo::zu::ParametricSet14>(entry); }

// A check of the plan's kind, not a conversion: the result is the same object or null.
Plan* as_zu_encode(Plan& plan) { return plan.kind_index() == Plan::kZuConcurrent ? &plan : nullptr; }

}  // namespace vimo::v3denc::v1::encode::zu
