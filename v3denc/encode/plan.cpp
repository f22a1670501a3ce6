/*
 * Builds and rewires the entry lists of an encode. Entries take their ids from one counter, and
 * links between entries are such ids, not pointers, so a stage can be put in front of a group by
 * changing two links. The fillers write an entry's content, and two of them also append its id to
 * the processing order, so the order of those calls matters. The remaining functions derive values
 * from the plan: block ratio, next stream index, entry lookup and the headphone render request.
 */
#include "v3denc/encode/plan.h"
#include "core/std/debug_check.h"

#include <iterator>

namespace vimo::v3denc::v1 {

namespace algo::zu {

// The result points into `content` and dangles once another alternative is emplaced. The test is
// made at compile time because `&value` converts to the base pointer only for types derived from
// it.
const StreamEntry* stream_entry_of(const Content& content) {
  return std::visit(
      [](const auto& value) -> const StreamEntry* {
        if constexpr (std::is_base_of_v<StreamEntry, std::decay_t<decltype(value)>>)
          return &value;
        else
          return nullptr;
      },
      content);
}

StreamEntry* stream_entry_of(Content& content) {
  // Without the cast to const this overload would call itself forever.
  return const_cast<StreamEntry*>(stream_entry_of(static_cast<const Content&>(content)));
}

}  // namespace algo::zu

namespace encode {

vimo_ReturnCode_t Plan::Entry::set_sources(const algo::zu::StreamList& streams) {
  auto& sources = content.emplace().emplace<algo::zu::Sources>();
  sources.unset.reset();
  sources.count = 1;
  sources.streams = streams;
  return VIMO_RC_OK;
}

// A list keeps its elements in place, so the returned reference survives later appends and
// insertions.
Plan::Entry& Plan::append_entry(EntryList& list) { return list.emplace_back(); }

Plan::Entry& Plan::append_entry_with_id(EntryList& list) {
  Entry& e = append_entry(list);
  e.id = take_entry_id();
  return e;
}

vimo_ReturnCode_t Plan::add_sources_entry(const vimo_vpm_v1_Config_t& config) {
  algo::zu::StreamList ids;
  for (const auto& source : config.sources) {
    // A source id that occurs twice is listed twice but makes one key in the stream table.
    ids.push_back(source.id);
    stream_table[source.id] = source.id;
  }
  return append_entry_with_id(entries).set_sources(ids);
}

vimo_ReturnCode_t Plan::insert_int_input(EntryList::iterator group, bool copy_ids) {
  return insert_input_(group, true, copy_ids);
}

vimo_ReturnCode_t Plan::insert_float_input(EntryList::iterator group) { return insert_input_(group, false, false); }

vimo_ReturnCode_t Plan::insert_input_(EntryList::iterator group, bool integer, bool copy_ids) {
  // Both checks come before the insertion, so a refused call leaves the list and the id counter as
  // they were.
  if (group == entries.end() || !group->content)
    return VIMO_FAIL(VIMO_RC_ERROR, "an input for an entry without content");
  algo::zu::StreamEntry* coded = algo::zu::stream_entry_of(*group->content);
  if (coded == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an input for an entry that is no stream entry");

  // The stage lands directly before the group, though its id is the higher one. `group` and
  // `coded` stay valid, as list insertion moves no element.
  auto stage = entries.emplace(group);
  stage->id = take_entry_id();
  algo::zu::StreamEntry& input =
      integer ? static_cast<algo::zu::StreamEntry&>(stage->content.emplace().emplace<algo::zu::IntInput>())
              : stage->content.emplace().emplace<algo::zu::FloatInput>();
  input.streams = coded->streams;
  input.second_streams.clear();
  if (copy_ids) input.second_streams = input.streams;
  input.rate_divisor = coded->rate_divisor;
  // The old link must be copied before the next line overwrites it; in the other order the stage
  // would name itself as its input.
  input.input = coded->input;
  coded->input = stage->id;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Plan::block_size_ratio(uint64_t& out) const {
  // The output grid first: without a reference grid that is the own grid,
  // whose error then stands for both.
  uint64_t reference = 0;
  uint64_t own = 0;
  VIMO_RETURN_IF_ERROR((reference_grid ? *reference_grid : grid).block_size(reference));
  VIMO_RETURN_IF_ERROR(grid.block_size(own));
  // The zero test must stand first, since the remainder by zero is undefined. Blocks of 1600 over
  // 400 give 4.
  if (own == 0 || reference % own != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a block size that does not divide the reference block size");
  out = reference / own;
  return VIMO_RC_OK;
}

// The map is sorted, so its last key is the largest. Nothing is reserved: a second call gives the
// same index until the caller enters it in the table.
uint64_t Plan::next_stream_index() const { return stream_table.empty() ? 0 : std::prev(stream_table.end())->first + 1; }

Plan::Entry* Plan::find_entry(uint64_t wanted) {
  return const_cast<Entry*>(static_cast<const Plan*>(this)->find_entry(wanted));
}

// An entry without an id matches no number, because an empty optional compares unequal to every
// value.
const Plan::Entry* Plan::find_entry(uint64_t wanted) const {
  for (const EntryList* list : {&entries, &side_entries})
    for (const Entry& e : *list)
      if (e.id == wanted) return &e;
  return nullptr;
}

namespace zu {

bool is_valid_block_size(uint64_t sample_rate, uint64_t block_size, bool alternating) {
  if (alternating) return false;
  const uint64_t family = sample_rate_family(sample_rate);
  if (family == 0) return false;
  // Zero needs its own test because it is a multiple of everything. At family 2 the unit is 2048,
  // so 1024 fails and 4096 passes.
  return block_size != 0 && block_size % (1024 * family) == 0;
}

}  // namespace zu

vimo_ReturnCode_t fill_stream_list(Plan& plan, algo::zu::Content& content, uint64_t id,
                                   const algo::zu::StreamList& streams) {
  if (auto* entry = algo::zu::stream_entry_of(content)) entry->streams = streams;
  plan.order.push_back(id);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t fill_lossless_group(Plan& plan, algo::zu::Content& content, uint64_t id, const LosslessFill& fill) {
  auto* lossless = std::get_if<algo::zu::Lossless>(&content);
  // Refusing before the first write keeps both the content and the order list unchanged.
  if (lossless == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a lossless fill of an entry of another kind");
  auto& group = *lossless;
  group.streams = fill.streams;
  group.second_streams = fill.streams;
  group.input = fill.input;
  group.rate_divisor = fill.rate_divisor;
  group.slot = fill.slot;
  group.flag = fill.flag;
  plan.order.push_back(id);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t fill_carrier_entry(algo::zu::Content& content, uint64_t /*id*/, bool& failed,
                                     const algo::zu::PairList& pairs,
                                     const std::function<bool(algo::zu::EncodeGroupConfig&)>& query) {
  auto* config = std::get_if<algo::zu::EncodeGroupConfig>(&content);
  if (config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an encode group query of an entry of another kind");
  auto& group = *config;
  // `failed` is shared by successive calls: the first refusal silences the later queries. The
  // function still returns OK then, so the caller has to look at the flag.
  if (!failed && query && !query(group)) failed = true;
  // Written after the query, so these pairs replace whatever the query put there.
  group.pairs = pairs;
  return VIMO_RC_OK;
}

// Only the first object group list is carried over, and `render_mode` keeps its default.
Plan::RenderRequest render_request_of(const algo::zu::EncodeGroupConfig& group, uint64_t factor) {
  Plan::RenderRequest request;
  request.factor = factor;
  request.layout = group.channel_mask;
  request.program_id = group.program_id;
  request.beds = group.beds_a;
  request.object_groups = group.object_groups_a;
  request.stereo_beds = group.beds_b;
  request.headphones = group.headphones;
  request.targets = {{0, 0}, {1, 1}};
  request.limiter = group.enable_limiter;
  return request;
}

}  // namespace encode
}  // namespace vimo::v3denc::v1
