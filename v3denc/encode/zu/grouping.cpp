// Streams grouped into the entries that code them: every stream a programme
// plays gets a record of how it is coded; runs of equal records become one
// set of group entries each.

#include "v3denc/encode/zu/grouping.h"

#include <algorithm>
#include <variant>

#include "comp/base/channel_mask.h"
#include "core/std/debug_check.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/entry_construction.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

// The carrier slot of a coded bed: the variant with fewer channels, the
// first on equal counts.
uint64_t carrier_slot(const vimo_zu_schema_BedConfigChannels_t& bed) {
  // Reads slots 0 and 1 without a check, so the caller must first make sure that the bed has two
  // variants. For 0x663F and 0x3F the counts are 10 and 6, which gives slot 1.
  const auto count = [&](uint64_t v) { return std::popcount(bed.variants.data[v]); };
  return count(1) < count(0) ? 1 : 0;
}

}  // namespace

std::optional<int32_t> coding_kind(int32_t waveform_coding_type) {
  if (waveform_coding_type >= 0 && waveform_coding_type <= 3) return waveform_coding_type;
  return std::nullopt;
}

// Works in three steps: number a record for each stream index, let the beds and object groups of
// each programme fill in the settings, then sort by settings and turn each run of equal ones into
// entries. A failure returns at once, and entries already added for earlier runs stay in the plan.
vimo_ReturnCode_t group_streams(ConcurrentConfig& config, Plan& plan) {
  if (encode_of(config) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  // One record per stream of the table, by stream index.
  std::vector<StreamRecord> records;
  // The size comes from the highest stream index, not from the number of streams: a table with the
  // keys 0 and 5 gives six records. The guard is needed because an empty table has no last element
  // to step back to.
  if (!plan.stream_table.empty()) records.resize(std::prev(plan.stream_table.end())->first + 1);
  // Indices that the table skips get a number too. No programme refers to them, so their
  // references stay empty and add_group_entries makes nothing of them.
  for (uint64_t k = 0; k < records.size(); ++k) records[k].stream = k;

  const auto group_kind = [&](uint64_t group) -> std::optional<int32_t> {
    if (group >= config.group_table.size()) return std::nullopt;
    return coding_kind(config.group_table[group].waveform_coding_type);
  };

  const auto& programs = config.zu->config.data.programs;
  for (uint64_t p = 0; p < programs.count; ++p) {
    const auto& program = programs.data[p];
    for (const auto& ref : program.beds) {
      const uint64_t b = ref.ref_idx;
      const auto* bed = config.zu->channel_bed(b);
      if (bed == nullptr || b >= config.bed_groups.size())
        return VIMO_FAIL(VIMO_RC_ERROR, "a programme's bed is missing or has no group");
      const uint64_t group = config.bed_groups[b];
      const auto kind = group_kind(group);
      if (!kind) return VIMO_FAIL(VIMO_RC_ERROR, "a bed's group has no kind");
      std::optional<uint64_t> only_slot;
      if (*kind == kKindVimoCodec) {
        // carrier_slot relies on this check, since it reads exactly two variants.
        if (bed->variants.count != 2) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed without its two variants");
        only_slot = carrier_slot(*bed);
      }
      // One bit per variant of the bed: two variants give 0b11.
      const uint8_t all = static_cast<uint8_t>((1u << bed->variants.count) - 1);
      const bool passthrough = std::find(config.passthrough_vc_beds.begin(), config.passthrough_vc_beds.end(), b) !=
                               config.passthrough_vc_beds.end();
      for (const auto& c : bed->channels) {
        // For a Vimo Codec bed only the carrier's channels are recorded. With the variants 0x663F
        // and 0x3F the four heights are skipped, and this bed gives their streams no reference.
        if (only_slot && !has_variant_bit(c.variant_mask, *only_slot)) continue;
        if (c.audio_stream_idx >= records.size())
          return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel's stream beyond the stream records");
        StreamRecord& record = records[c.audio_stream_idx];
        record.stream = c.audio_stream_idx;
        record.settings.group = group;
        record.settings.coding_kind = *kind;
        // An LFE channel leaves the transparent or lossy kind of its bed and is coded by an LFE
        // entry. In lossless and Vimo Codec beds it keeps the kind of the bed.
        if ((*kind == kKindTransparent || *kind == kKindLossy) && is_lfe_channel(c.id))
          record.settings.coding_kind = kKindLfe;
        StreamReference reference{p, std::nullopt};
        // The bed and mask are noted only when the channel is missing from some variant. With two
        // variants, a channel of mask 0b01 gets them, while one of mask 0b11 refers to the
        // programme alone.
        if ((c.variant_mask & all) != all) reference.bed_variants = std::make_pair(b, c.variant_mask);
        // References add up over all programmes that play the stream, whereas the other settings
        // are overwritten by the last bed or object group that names it.
        record.settings.references.push_back(reference);
        if (*kind == kKindVimoCodec) record.settings.vc_bed = b;
        record.settings.passthrough = passthrough;
      }
    }
    for (const auto& ref : program.object_groups) {
      const uint64_t o = ref.ref_idx;
      const auto* group = config.zu->object_group(o);
      if (group == nullptr || o >= config.object_group_groups.size())
        return VIMO_FAIL(VIMO_RC_ERROR, "a programme's object group is missing or has no group");
      const uint64_t g = config.object_group_groups[o];
      const auto kind = group_kind(g);
      if (!kind) return VIMO_FAIL(VIMO_RC_ERROR, "an object group's group has no kind");
      // Vimo Codec entries are built from a bed, so objects cannot join such a group. The error is
      // sent as an element error as well as returned.
      if (*kind == kKindVimoCodec) {
        send_element_error(config, VIMO_RC_ERROR, "An EncodeGroup of type VimoCodec can not refer to any object group");
        return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec encode group refers to an object group");
      }
      for (const auto& object : group->objects) {
        if (object.audio_stream_idx >= records.size())
          return VIMO_FAIL(VIMO_RC_ERROR, "an object's stream beyond the stream records");
        StreamRecord& record = records[object.audio_stream_idx];
        record.stream = object.audio_stream_idx;
        record.settings.group = g;
        record.settings.coding_kind = *kind;
        record.settings.references.push_back({p, std::nullopt});
      }
    }
  }

  // The sort brings equal settings side by side, which the run search below depends on. Being
  // stable, it keeps the streams of a run in ascending order, as the records were numbered that
  // way.
  std::stable_sort(records.begin(), records.end(),
                   [](const StreamRecord& a, const StreamRecord& b) { return a.settings < b.settings; });
  for (size_t i = 0; i < records.size();) {
    size_t j = i;
    StreamList streams;
    while (j < records.size() && records[j].settings == records[i].settings) streams.push_back(records[j++].stream);
    // A fresh link for each run. The Vimo Codec case writes its entry id here, and that id must
    // not become the input of the next run.
    std::optional<uint64_t> link;
    VIMO_RETURN_IF_ERROR(add_group_entries(config, plan, streams, records[i].settings, link, 1));
    i = j;
  }
  return VIMO_RC_OK;
}

// Appends the entries for one run of streams. The link is both input and output: it names the
// entry that feeds the new ones, and after the Vimo Codec case it holds the id of the new coded
// bed entry.
vimo_ReturnCode_t add_group_entries(ConcurrentConfig& config, Plan& plan, const StreamList& streams,
                                    const StreamSettings& settings, std::optional<uint64_t>& link,
                                    uint64_t rate_parameter) {
  // Streams that no programme plays are not an error; they simply get no entry.
  if (settings.references.empty()) return VIMO_RC_OK;
  const bool side_wanted = settings.coding_kind != kKindVimoCodec && !settings.passthrough && !settings.rendered;
  // Captures by reference, so it uses the value that link has when it is called, not when it is
  // defined.
  const auto add_lossless = [&](bool wanted) {
    uint64_t id = 0;
    VIMO_RETURN_IF_ERROR(
        add_lossless_group(config, plan.entries, {streams, link, rate_parameter, settings.group, 0}, id));
    // back() is the group just added, so no other entry may be appended between the two calls.
    require_kind9(plan.entries.back()).side_wanted = wanted;
    plan.output_entries.push_back(id);
    return VIMO_RC_OK;
  };
  switch (settings.coding_kind) {
    case kKindLossless:
      return add_lossless(side_wanted);
    case kKindTransparent:
    case kKindLossy: {
      uint64_t id = 0;
      const GroupRequest request{streams, streams, link, std::nullopt, rate_parameter, settings.group};
      VIMO_RETURN_IF_ERROR(settings.coding_kind == kKindTransparent
                               ? add_transparent_group(config, plan.entries, request, id)
                               : add_lossy_group(config, plan.entries, request, id));
      plan.output_entries.push_back(id);
      return VIMO_RC_OK;
    }
    case kKindVimoCodec: {
      // This kind makes two entries: the coded bed, as a pass-through or a group, and a lossless
      // group linked to it.
      Entry& entry = plan.append_entry_with_id(plan.entries);
      StreamEntry* coded = nullptr;
      if (settings.passthrough) {
        auto& pass = entry.content.emplace().emplace<VimoCodecPassThrough>();
        pass.bed = settings.vc_bed;
        coded = &pass;
      } else {
        auto& group = entry.content.emplace().emplace<VimoCodecGroup>();
        group.bed = settings.vc_bed;
        coded = &group;
      }
      coded->streams = streams;
      coded->input = link;
      coded->rate_divisor = rate_parameter;
      // The id is copied out, so nothing below uses the entry reference once add_lossless has
      // appended to the plan's entries.
      const uint64_t vc_id = *entry.id;
      plan.order.push_back(vc_id);
      // Must come before add_lossless, which passes link on as the input of the lossless group.
      link = vc_id;
      VIMO_RETURN_IF_ERROR(add_lossless(false));
      // The lossless group has already entered the output list, so its id stands before that of
      // the coded bed.
      plan.output_entries.push_back(vc_id);
      return VIMO_RC_OK;
    }
    case kKindLfe: {
      uint64_t id = 0;
      VIMO_RETURN_IF_ERROR(make_lfe_entry(config, plan.entries, streams, id));
      auto& lfe = require_kind8(plan.entries.back());
      lfe.input = link;
      lfe.rate_divisor = rate_parameter;
      plan.output_entries.push_back(id);
      return VIMO_RC_OK;
    }
    default:
      return VIMO_FAIL(VIMO_RC_ERROR, "an entry of an unknown group kind");
  }
}

// Removes entries whose stream list is empty, together with their ids in the output and order
// lists. The ids are gathered first, so the entry list does not change while it is walked and an
// entry without an id fails before anything is removed.
vimo_ReturnCode_t prune_empty_entries(Plan& plan) {
  std::vector<uint64_t> empty;
  for (const Entry& entry : plan.entries) {
    if (!entry.id) return VIMO_FAIL(VIMO_RC_ERROR, "a plan entry without an id");
    if (!entry.content) continue;
    const size_t kind = entry.content->index();
    // The two parametric set kinds stay even when their stream list is empty.
    if (kind == kParametricSet14 || kind == kParametricSet15) continue;
    const StreamEntry* coded = stream_entry_of(*entry.content);
    if (coded != nullptr && coded->streams.empty()) empty.push_back(*entry.id);
  }
  for (uint64_t id : empty) {
    const auto it = std::find_if(plan.entries.begin(), plan.entries.end(), [&](const Entry& e) { return e.id == id; });
    if (it == plan.entries.end()) return VIMO_FAIL(VIMO_RC_ERROR, "an empty entry is not in the plan");
    plan.entries.erase(it);
    // Both id lists have to follow the entry, or they would name one that is gone.
    std::erase(plan.output_entries, id);
    std::erase(plan.order, id);
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
