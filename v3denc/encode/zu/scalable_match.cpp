// Which coding group codes a bed variant or an object group of the default
// programme, for the sample-rate scalable sets built over them.

#include "v3denc/encode/zu/scalable_match.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/sasc_group.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;
using vimo::zu::WaveformCodingType;

bool holds_stream(const StreamList& list, uint64_t s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// second_streams is set again so that it does not keep streams the group no longer codes.
void remove_streams(StreamEntry& group, const StreamList& streams) {
  std::erase_if(group.streams, [&](uint64_t s) { return holds_stream(streams, s); });
  group.second_streams = group.streams;
}

// The coding group an entry holds, with its type; null for other entries.
StreamEntry* coding_group(Plan::Entry& entry, WaveformCodingType& type, uint64_t& group) {
  // `type` and `group` are written only when a group is returned.
  if (!entry.content) return nullptr;
  if (auto* g = std::get_if<Lossless>(&*entry.content)) {
    type = WaveformCodingType::Lossless;
    group = g->slot;
    return g;
  }
  if (auto* g = std::get_if<Transparent>(&*entry.content)) {
    type = WaveformCodingType::Transparent;
    group = g->slot;
    return g;
  }
  if (auto* g = std::get_if<Lossy>(&*entry.content)) {
    type = WaveformCodingType::Lossy;
    group = g->slot;
    return g;
  }
  return nullptr;
}

}  // namespace

// A factor of 4 with divisor 2 gives 1; a divisor at or above the factor gives 0.
uint64_t octave_steps(uint64_t factor, uint64_t divisor) {
  return layer_class_of(static_cast<double>(factor), static_cast<double>(divisor));
}

// All or nothing: the request and the entry change only after every counted channel of the variant
// was found in this entry. The first stream missing leaves both as they were.
void match_bed_group(const ConcurrentConfig& config, SascRequest& request, Entry& entry) {
  WaveformCodingType type{};
  uint64_t group = 0;
  StreamEntry* coded = coding_group(entry, type, group);
  const auto* bed = config.zu->channel_bed(request.bed);
  if (coded == nullptr || bed == nullptr) return;
  // Only a lossless group has to hold the LFE streams. A 5.1 bed matches a lossy group with its
  // other five streams, and drop_lfe records that the LFE was left out.
  const bool skip_lfe = type != WaveformCodingType::Lossless;
  StreamList taken;
  for (const auto& c : bed->channels) {
    if (!has_variant_bit(c.variant_mask, request.variant)) continue;
    if (skip_lfe && (c.id == VIMO_CHANNEL_ID_LFE || c.id == VIMO_CHANNEL_ID_LFE2)) continue;
    if (!holds_stream(coded->streams, c.audio_stream_idx)) return;
    taken.push_back(c.audio_stream_idx);
  }
  auto& spec = request.spec;
  spec.drop_lfe = skip_lfe;
  spec.bed_type = type;
  spec.bed_setting = coded->input;
  spec.bed_rate_factor = coded->rate_divisor;
  spec.bed_layer_class = octave_steps(request.factor, coded->rate_divisor);
  spec.bed_layer_setting = group;
  request.bed_kind = static_cast<int32_t>(type);
  request.matched = entry.id;
  // Keeps `matched` from testing as false after a match.
  if (!request.matched) request.matched = UINT64_MAX;
  // The set makes its own layer entries for these streams, so they leave this group. A lossy bed
  // gets no layer entries and stays coded here.
  if (type != WaveformCodingType::Lossy) remove_streams(*coded, taken);
}

// True means that this entry codes the whole object group, even where nothing is recorded. The bed
// must be matched first, since bed_kind and `matched` are read here.
bool match_object_group(const ConcurrentConfig& config, SascRequest& request, uint64_t object_group, Entry& entry) {
  WaveformCodingType type{};
  uint64_t group = 0;
  StreamEntry* coded = coding_group(entry, type, group);
  const auto* objects = config.zu->object_group(object_group);
  if (coded == nullptr || objects == nullptr) return false;
  StreamList streams;
  for (const auto& o : objects->objects) {
    if (!holds_stream(coded->streams, o.audio_stream_idx)) return false;
    streams.push_back(o.audio_stream_idx);
  }
  const auto record = [&] {
    // Goes back from the position in the configuration to the plan's id, or uses the position
    // itself when there is none.
    const auto id = config.plan->object_group_map.at(object_group);
    collect_element(request.spec, id.value_or(object_group), type, coded->input, coded->rate_divisor, group);
  };
  const bool bed_lossy = request.bed_kind == static_cast<int32_t>(WaveformCodingType::Lossy);
  // Beside a lossy bed, a lossy group joins the set only when the same entry codes both, and its
  // streams stay there.
  if (type == WaveformCodingType::Lossy && bed_lossy) {
    if (request.matched == entry.id) record();
    return true;
  }
  // Not recorded, because add_sasc_group refuses a lossy bed unless all its object groups are
  // lossy.
  if (type != WaveformCodingType::Lossy && bed_lossy) return true;
  record();
  remove_streams(*coded, streams);
  return true;
}

}  // namespace vimo::v3denc::v1::encode::zu
