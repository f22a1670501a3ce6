/*
 * Carries a sasc element from its parsed header to decoded streams. record_of flattens the header,
 * and Layer::assign rebuilds it over its own storage wherever it is needed again.
 * Controller::claim_streams publishes the element's variants in the asset store: base entries,
 * layer chains and one resampled copy per stage. query_requirements reads from the variants with a
 * non-zero state how high a layer and factor are wanted, and Processor builds its contexts for
 * just that plan and runs them on the stream pool.
 */
#include "comp/zu/decoder/sasc/processor.h"

#include <algorithm>

#include "comp/zu/decoder/transformation/parametric.h"
#include "comp/zu/mix/order_masks.h"
#include "comp/zu/schema/element_streams.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::transformation::sasc {

namespace {
// Layers run from 0 to 3. This is both the last pass of the layer loop in claim_streams and the
// layer planned when no variant narrows it.
constexpr uint32_t kTopLayer = 3;
}  // namespace

// The order of element_words is a contract with Layer::assign: one index for an object group or
// ambisonics bed; index, variant and LFE flag for a channel bed, followed by its linked groups. An
// unknown kind leaves the words empty and is refused there.
SascRecord record_of(const vimo_zu_schema_pdu_sasc_Header_t& h) {
  SascRecord rec;
  rec.range = {h.audio_stream_idx_range.first, h.audio_stream_idx_range.last};
  rec.element_kind = h.element.tag;
  rec.values = {h.downsample_factor, static_cast<uint32_t>(h.process_scg)};
  switch (h.element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      rec.element_words = {h.element.object_group.schema_idx};
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      const auto& bed = h.element.channel_bed;
      rec.element_words = {bed.schema_idx, bed.variant, static_cast<uint32_t>(bed.skip_lfe)};
      if (bed.linked_object_group_idxs.data != nullptr)
        rec.element_words.insert(rec.element_words.end(), bed.linked_object_group_idxs.data,
                                 bed.linked_object_group_idxs.data + bed.linked_object_group_idxs.count);
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      rec.element_words = {h.element.ambisonics_bed.schema_idx};
      break;
    default:
      break;
  }
  // The count comes from the header and may exceed the fixed array, so it is held to the capacity.
  const uint64_t stages = std::min<uint64_t>(h.upsample_info.count, h.upsample_info.capacity());
  for (uint64_t s = 0; s < stages; ++s) {
    const auto& level = h.upsample_info.data[s];
    // Absent entries are kept as nullopt, because an entry's place in the list says which stream
    // it belongs to. A stage without a list still adds an empty one, which keeps programs and
    // program_words equally long.
    std::vector<std::optional<uint64_t>> list;
    if (level.streams.data != nullptr)
      for (uint64_t k = 0; k < level.streams.count; ++k)
        list.push_back(level.streams.data[k].has_value() ? std::optional<uint64_t>(level.streams.data[k].value)
                                                         : std::nullopt);
    rec.programs.push_back(std::move(list));
    rec.program_words.push_back(level.factor);
  }
  return rec;
}

// The rebuilt header points into groups_ and lists_, so it holds only until the next assign or the
// end of this Layer. After false it may be half filled and must not be used.
bool Layer::assign(const SascRecord& record) {
  header_ = {};
  groups_.clear();
  const std::vector<uint32_t>& w = record.element_words;
  header_.audio_stream_idx_range = {record.range.begin, record.range.end};
  header_.element.tag = record.element_kind;
  switch (record.element_kind) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      if (w.size() != 1) return false;
      header_.element.object_group.schema_idx = w[0];
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      if (w.size() < 3) return false;
      auto& bed = header_.element.channel_bed;
      bed.schema_idx = w[0];
      bed.variant = w[1];
      bed.skip_lfe = w[2] != 0 ? 1 : 0;
      // All words after the third are linked groups: {2, 0, 1, 5, 6} means bed 2, variant 0, LFE
      // skipped, groups 5 and 6.
      groups_.assign(w.begin() + 3, w.end());
      bed.linked_object_group_idxs = {groups_.size(), groups_.data()};
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      if (w.size() != 1) return false;
      header_.element.ambisonics_bed.schema_idx = w[0];
      break;
    default:
      return false;
  }
  header_.downsample_factor = record.values[0];
  header_.process_scg = record.values[1] != 0 ? 1 : 0;
  // Checked before the loop, which uses the stage number to index lists_ and the header's stage
  // array.
  if (record.programs.size() > 2 || record.program_words.size() != record.programs.size()) return false;
  for (uint64_t s = 0; s < record.programs.size(); ++s) {
    lists_[s].clear();
    for (const auto& entry : record.programs[s]) lists_[s].push_back({entry ? 1u : 0u, entry.value_or(0)});
    header_.upsample_info.data[s].factor = record.program_words[s];
    header_.upsample_info.data[s].streams = {lists_[s].size(), lists_[s].data()};
  }
  header_.upsample_info.count = record.programs.size();
  return true;
}

// The early returns for a row outside the store or an unsuitable kind leave valid unset. A result
// that is valid but not needed means that the element is well formed and no active variant asks
// for it.
Requirements query_requirements(const vimo_zu_schema_pdu_sasc_Header_t& h, const AssetStore& store) {
  Requirements r;
  const uint32_t kind = h.element.tag;
  const bool bed = kind == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  const std::span<const VariantRow> beds = store.bed_rows();
  if (h.process_scg != 0) {
    const uint64_t row = h.element.channel_bed.schema_idx;
    if (!bed || row >= beds.size()) return r;
    for (const Variant& v : beds[row].variants)
      if (v.state != 0 && v.layered != 0 && v.layout_variant == h.element.channel_bed.variant) {
        // The found flag tells a wanted layer 0 from no wanted layer. Active variants at layers 0
        // and 2 give 2.
        r.max_layer = r.layer_found ? std::max(r.max_layer, v.layer) : v.layer;
        r.layer_found = true;
      }
  }
  if (h.upsample_info.count != 0) {
    std::span<const Variant> entries;
    bool of_variant = false;
    if (kind == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup) {
      const uint64_t row = h.element.object_group.schema_idx;
      if (row >= store.object_rows().size()) return r;
      entries = store.object_rows()[row].variants;
    } else if (bed) {
      const uint64_t row = h.element.channel_bed.schema_idx;
      if (row >= beds.size()) return r;
      entries = beds[row].variants;
      of_variant = true;
    } else if (kind == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed) {
      const uint64_t row = h.element.ambisonics_bed.schema_idx;
      if (row >= beds.size()) return r;
      entries = beds[row].variants;
    } else {
      return r;
    }
    for (const Variant& v : entries) {
      // The variant filter applies to channel beds alone; for the other kinds all active entries
      // of the row count.
      if (v.state == 0 || (of_variant && v.layout_variant != h.element.channel_bed.variant)) continue;
      // An entry that was not resampled counts as factor 1, so an active base next to an active
      // copy at factor 2 gives 2.
      const uint32_t f = v.resampled != 0 ? v.resample_factor : 1u;
      r.max_factor = r.factor_found ? std::max(r.max_factor, f) : f;
      r.factor_found = true;
    }
  }
  r.needed = r.layer_found || r.factor_found ? 1 : 0;
  r.valid = true;
  return r;
}

// Starts from the full decode, layer 3 at the header's factor with 0 read as 1, and lowers or
// replaces only what the store has an answer for. Without a store, or with invalid requirements,
// the full plan stands.
Plan planned(const vimo_zu_schema_pdu_sasc_Header_t& h, const UnitContext& ctx) {
  Plan p{kTopLayer, std::max<uint32_t>(h.downsample_factor, 1)};
  if (ctx.store == nullptr) return p;
  const Requirements asked = query_requirements(h, *ctx.store);
  if (!asked.valid) return p;
  if (asked.layer_found) p.layer = asked.max_layer;
  if (asked.factor_found) p.factor = asked.max_factor;
  return p;
}

// Numbers the element's streams in walk order, which is also the order of the entries in each
// stage's list. Streams visited as 4, 2, 9 get positions 0, 1, 2 and are stored as (2,1), (4,0),
// (9,2). Only a pointer to the record is kept, so the record must outlive these lists.
bool StageLists::build(const SascRecord& r, const vimo_zu_schema_pdu_sasc_Header_t& h,
                       const vimo_zu_schema_Config_t& config) {
  record = &r;
  positions.clear();
  excluded.clear();
  uint64_t next = 0;
  if (!zu::for_each_element_stream(zu::StreamElement::of(h.element), config, std::nullopt, [&](uint64_t s, uint32_t) {
        positions.emplace_back(s, next++);
        return true;
      }))
    return false;
  // Must come before the channel bed part, where position() already does a binary search.
  std::sort(positions.begin(), positions.end());
  if (h.element.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) {
    // The variant's channels the groups leave out (ids outside the layer
    // masks, a dropped LFE) travel beside the layers at the layer's rate.
    const auto& e = h.element.channel_bed;
    const vimo_zu_schema_Bed_t* bed = decoder::transformation::channel_bed(config, e.schema_idx, e.variant);
    if (bed == nullptr) return false;
    // The bound on the variant keeps the shift below 64, beyond which it would be undefined.
    for (const vimo_zu_schema_Channel_t& c : bed->config.channels.channels)
      if (e.variant < 64 && ((c.variant_mask >> e.variant) & 1) != 0 && !position(c.audio_stream_idx))
        excluded.push_back(c.audio_stream_idx);
    std::sort(excluded.begin(), excluded.end());
  }
  return true;
}

std::optional<uint64_t> StageLists::position(uint64_t stream) const {
  // Position 0 is the smallest possible second value, so the search lands on the stream's pair
  // whatever its position is.
  auto it = std::lower_bound(positions.begin(), positions.end(), std::make_pair(stream, uint64_t{0}));
  if (it == positions.end() || it->first != stream) return std::nullopt;
  return it->second;
}

bool StageLists::is_excluded(uint64_t stream) const {
  return std::binary_search(excluded.begin(), excluded.end(), stream);
}

namespace {

// The chain of links of a stream coding group is four bed entries and
// their object groups deep; anything deeper is a loop.
constexpr uint32_t kMaxLinkDepth = 8;

// Appends to the row a copy of the entry at a rate divisor lowered by the stage's factor, then
// copies the linked entries in the same way and joins the copies to each other. On failure the
// copies already appended stay in the store; the callers then fail the whole claim.
std::optional<uint64_t> resample_entry(AssetStore& store, const StageLists& lists, const VariantRef& ref,
                                       uint32_t stage, uint32_t depth) {
  const SascRecord* rec = lists.record;
  if (rec == nullptr || depth > kMaxLinkDepth || stage >= rec->programs.size() || stage >= rec->program_words.size())
    return std::nullopt;
  const Variant* source = store.entry(ref);
  const uint32_t factor = rec->program_words[stage];
  // The factor must divide the divisor evenly: divisor 4 with factor 2 gives 2, while divisor 3
  // with factor 2 is refused.
  if (source == nullptr || factor == 0 || source->rate_divisor % factor != 0) return std::nullopt;
  Variant v = *source;
  v.rate_divisor = source->rate_divisor / factor;
  v.rate = static_cast<float>(store.sample_rate()) / static_cast<float>(v.rate_divisor);
  v.resampled = 1;
  v.resample_factor = factor;
  // The copy starts inactive whatever the source's state, so it does not count in
  // query_requirements until something activates it.
  v.state = 0;
  v.links.clear();
  v.dependencies.clear();  // handed on by forward_links
  const std::span<const StreamEntry> streams = store.streams();
  // Companions add up over the stages: the copy for stage 1 carries the source's streams and the
  // companions of stages 0 and 1.
  for (uint32_t p = 0; p <= stage; ++p) {
    const std::vector<std::optional<uint64_t>>& list = rec->programs[p];
    for (uint64_t s : source->streams) {
      // Excluded streams are outside the walk and have no place in the lists, so they are passed
      // over instead of failing the lookup below.
      if (lists.is_excluded(s)) continue;
      const std::optional<uint64_t> at = lists.position(s);
      if (!at || *at >= list.size()) return std::nullopt;
      const std::optional<uint64_t>& companion = list[*at];
      // An empty place means that the stream has no companion at this stage, which is allowed.
      if (!companion) continue;
      if (*companion >= streams.size()) return std::nullopt;
      v.streams.push_back(*companion);
      // One unclaimed companion is enough to make the whole copy not present. A companion that is
      // claimed but has no flag set only makes it unusable.
      if (streams[*companion].claimed == 0) v.present = 0;
      if (streams[*companion].claimed == 0 || streams[*companion].flag == 0) v.usable = 0;
    }
  }
  const std::span<VariantRow> rows = ref.kind == 0 ? store.bed_rows() : store.object_rows();
  if (ref.row >= rows.size()) return std::nullopt;
  // Taken before the push_back, which may move the row's variants and leave source dangling.
  std::vector<VariantRef> links = source->links;
  rows[ref.row].variants.push_back(std::move(v));
  const uint64_t index = rows[ref.row].variants.size() - 1;
  const VariantRef made{ref.kind, ref.second, ref.row, index};
  for (VariantRef& link : links) {
    const std::optional<uint64_t> linked = resample_entry(store, lists, link, stage, depth + 1);
    if (!linked) return std::nullopt;
    link.variant = *linked;
    Variant* target = store.entry(link);
    if (target == nullptr) return std::nullopt;
    // The linked copy still names the original entry as its source. It is turned to the new copy,
    // so that the resampled chain does not lead back into the base chain.
    if (target->link.has_value() && target->link->kind == ref.kind && target->link->row == ref.row &&
        target->link->variant == ref.variant)
      target->link = VariantRef{ref.kind, target->link->second, ref.row, index};
  }
  // Looked up again by index, because the recursion may have added to this same row and moved its
  // variants.
  Variant* entry = store.entry(made);
  if (entry == nullptr) return std::nullopt;
  entry->links = std::move(links);
  return index;
}

}  // namespace

// Takes bed entries, kind 0, where mark_resampled_object takes kind 1. The kind also selects the
// rows that receive the copy, so a mismatch is refused first.
std::optional<uint64_t> mark_resampled(AssetStore& store, const StageLists& lists, const VariantRef& entry,
                                       uint32_t stage) {
  if (entry.kind != 0) return std::nullopt;
  return resample_entry(store, lists, entry, stage, 0);
}

std::optional<uint64_t> mark_resampled_object(AssetStore& store, const StageLists& lists, const VariantRef& entry,
                                              uint32_t stage) {
  if (entry.kind != 1) return std::nullopt;
  return resample_entry(store, lists, entry, stage, 0);
}

// Rebuilds the header, settles the plan and then makes the contexts the plan calls for. With a
// store present, an element that no active variant asks for is an error here; Controller::needed
// answers that question without building anything.
vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  if (ctx.config == nullptr || !layer_.assign(record_))
    return VIMO_FAIL(VIMO_RC_ERROR, "sasc element without a configuration, or its layer record refused");
  const auto& h = layer_.header();
  if (ctx.store != nullptr) {
    const Requirements asked = query_requirements(h, *ctx.store);
    if (!asked.valid || asked.needed == 0) return VIMO_FAIL(VIMO_RC_ERROR, "sasc stream requirements invalid or empty");
  }
  plan_ = planned(h, ctx);
  const bool bed = h.element.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  // Both are dropped first, so a second initialize with a smaller plan does not keep a context
  // from the one before.
  scg_.reset();
  decoder_.reset();
  if (h.process_scg != 0 && bed) {
    decoder::context::ScgContexts own;
    decoder::context::ScgContexts& contexts = ctx.scgs != nullptr ? *ctx.scgs : own;
    scg_ = contexts.create_scg(h, *ctx.config, plan_.layer, plan_.factor, ctx.manager);
    if (!scg_) return VIMO_FAIL(VIMO_RC_ERROR, "sasc scg context not made");
  }
  // Stages alone are reason enough for a decoder, even at factor 1. With neither, decoder_ stays
  // null and execute and describe_streams skip it.
  if (plan_.factor > 1 || h.upsample_info.count > 0) {
    decoder_ = zu::sasc::sample_rate::decoder::make_decoder(plan_.factor, h, schema::Composer(ctx.config),
                                                            bed ? std::optional<uint32_t>(plan_.layer) : std::nullopt,
                                                            ctx.manager);
    if (!decoder_) return VIMO_FAIL(VIMO_RC_ERROR, "sasc sample rate decoder not made");
  }
  return VIMO_RC_OK;
}

// The scg context works on the pool before the sample rate decoder does, and given positions are
// rescaled before that decoder runs. The first failure ends the call, so later steps do not run on
// a half-processed pool.
vimo_ReturnCode_t Processor::execute(Payload&, const UnitContext& ctx) {
  if (ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "sasc element executed without a stream pool");
  if (scg_) VIMO_RETURN_IF_ERROR(scg_->process(*ctx.pool));
  if (decoder_) {
    if (!ctx.positions.empty()) VIMO_RETURN_IF_ERROR(decoder_->rescale_positions(ctx.positions));
    VIMO_RETURN_IF_ERROR(decoder_->execute(*ctx.pool));
  }
  return VIMO_RC_OK;
}

// Mirrors the order of execute, with drain and flush in place of the processing calls.
vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  if (ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "sasc streams described without a stream pool");
  if (scg_) VIMO_RETURN_IF_ERROR(scg_->drain(*ctx.pool));
  if (decoder_) {
    if (!ctx.positions.empty()) VIMO_RETURN_IF_ERROR(decoder_->rescale_positions(ctx.positions));
    VIMO_RETURN_IF_ERROR(decoder_->flush(*ctx.pool));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Controller::bind(const PduLocation& location, const bitstream::Span& payload,
                                   const UnitContext& ctx) {
  if (!processor_) return VIMO_RC_OK;
  bitstream::Reader reader;
  (void)open_pdu_reader(location, payload, reader);
  VIMO_RETURN_IF_ERROR(processor_->read(reader, ctx));
  return processor_->run(ctx);
}

// Publishes one entry for an object group, one per contained order mask for an ambisonics bed, and
// for a channel bed either a chain of four layers or a single entry. Each of these bases is then
// resampled once per stage. Without a configuration, or when the store has no such row, it
// publishes nothing and reports success.
vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  if (ctx.config == nullptr) return VIMO_RC_OK;
  Layer layer;
  if (!layer.assign(record_)) return VIMO_FAIL(VIMO_RC_ERROR, "sasc layer record refused");
  const vimo_zu_schema_pdu_sasc_Header_t& h = layer.header();
  const vimo_zu_schema_Config_t& config = *ctx.config;
  // Must read a factor of 0 as 1, just as planned() does, or the entries and the plan would
  // disagree on the base rate.
  const uint32_t d = std::max<uint32_t>(h.downsample_factor, 1);
  const uint32_t stages = static_cast<uint32_t>(record_.programs.size());
  StageLists lists;
  if (!lists.build(record_, h, config)) return VIMO_FAIL(VIMO_RC_ERROR, "sasc stage lists not built");
  // Per stage, the base entry again at the stage's rate; the resampled
  // chain gets its object links handed on like the base's.
  auto resample = [&](const VariantRef& base) {
    // Each stage starts from the base again and not from the copy before it, so its factor counts
    // from the base rate. A base at divisor 4 with stage factors 2 and 4 gets copies at divisors 2
    // and 1.
    for (uint32_t j = 0; j < stages; ++j) {
      const std::optional<uint64_t> r =
          base.kind == 1 ? mark_resampled_object(store, lists, base, j) : mark_resampled(store, lists, base, j);
      if (!r || !store.forward_links({base.kind, base.second, base.row, *r})) return false;
    }
    return true;
  };
  switch (h.element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup: {
      const uint64_t g = h.element.object_group.schema_idx;
      if (g >= config.data.object_groups.count)
        return VIMO_FAIL(VIMO_RC_ERROR, "sasc object group index beyond the configuration's");
      if (g >= store.object_rows().size()) return VIMO_RC_OK;  // a store planned without groups
      const std::optional<VariantRef> o = store.publish_object(g, config.data.object_groups.data[g], d);
      if (!o) return VIMO_FAIL(VIMO_RC_ERROR, "sasc object group not published");
      return resample({1, 6, g, o->variant}) ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "sasc object group not resampled");
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed: {
      const uint64_t row = h.element.ambisonics_bed.schema_idx;
      if (row >= config.data.beds.count)
        return VIMO_FAIL(VIMO_RC_ERROR, "sasc ambisonics bed index beyond the configuration's");
      const vimo_zu_schema_BedConfig_t& bed = config.data.beds.data[row].config;
      if (bed.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics)
        return VIMO_FAIL(VIMO_RC_ERROR, "sasc ambisonics element over a bed that is not ambisonics");
      if (row >= store.bed_rows().size()) return VIMO_RC_OK;
      for (uint32_t mask : contained_order_masks(bed.ambisonics.variants[0])) {
        const std::optional<VariantRef> e = store.publish_channel(row, bed.ambisonics, d, mask);
        if (!e || !resample({0, 6, row, e->variant}))
          return VIMO_FAIL(VIMO_RC_ERROR, "sasc ambisonics order not published or resampled");
      }
      return VIMO_RC_OK;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed:
      break;
    default:
      return VIMO_FAIL(VIMO_RC_ERROR, "sasc element kind unknown");
  }
  const auto& element = h.element.channel_bed;
  const uint64_t row = element.schema_idx;
  const vimo_zu_schema_Bed_t* bed = decoder::transformation::channel_bed(config, row, element.variant);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "sasc channel bed or its variant missing from the configuration");
  if (row >= store.bed_rows().size()) return VIMO_RC_OK;  // a store planned without beds
  const std::span<const StreamEntry> streams = store.streams();
  // One factor describes the whole set: a channel decoded at another rate
  // than the set's cannot be joined with it.
  if (stages > 0)
    for (const auto& [s, position] : lists.positions)
      if (s < streams.size() && streams[s].claimed != 0 && streams[s].rate_divisor != d)
        return VIMO_FAIL(VIMO_RC_ERROR, "sasc stream decoded at another rate than its set's");
  // Turns the pointer into an index, which stays good when the row grows; the pointer itself may
  // not.
  auto entry_of = [&](const Variant* v) { return static_cast<uint64_t>(v - store.bed_rows()[row].variants.data()); };
  uint64_t base = 0;
  if (h.process_scg != 0) {
    std::vector<uint64_t> groups;
    for (uint64_t k = 0; k < element.linked_object_group_idxs.count; ++k)
      groups.push_back(element.linked_object_group_idxs.data[k]);
    std::optional<uint64_t> below;
    // A walk limited to i visits layers 0 to i, so each layer's set of streams contains that of
    // the layer below.
    for (uint32_t i = 0; i <= kTopLayer; ++i) {
      std::vector<uint64_t> bits;
      auto add = [&](uint64_t s) {
        // One bit per stream, grown on demand: stream 70 needs a second word and sets bit 6 in it.
        if (s / 64 >= bits.size()) bits.resize(s / 64 + 1, 0);
        bits[s / 64] |= uint64_t{1} << (s % 64);
      };
      for (uint64_t s : lists.excluded) add(s);
      if (!zu::for_each_element_stream(zu::StreamElement::of(h.element), config, i, [&](uint64_t s, uint32_t) {
            add(s);
            return true;
          }))
        return VIMO_FAIL(VIMO_RC_ERROR, "sasc layer stream beyond the element's");
      Variant* e = store.publish_bed_subset(row, bed->config.channels, d, element.variant, bits);
      if (e == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "sasc layer bed subset not published");
      const uint64_t at = entry_of(e);
      if (i < kTopLayer) e->object_groups = groups;
      e->layered = 1;
      e->layer = i;
      if (below) {
        Variant& prior = store.bed_rows()[row].variants[*below];
        if (!prior.links.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "sasc lower layer already linked");
        // The chain is joined both ways: links leads from a layer up to the next, link leads from
        // it back to its source. resample_entry follows the first and redirects the second.
        prior.links.push_back({0, 6, row, at});
        e->derivation = 2;
        e->link = VariantRef{0, 6, row, *below};
      }
      if (i == kTopLayer) {
        // The top layer leaves the groups out: their own entries, derived
        // from layer 2 (whose streams carry what the groups need), come
        // with it.
        for (uint64_t g : groups) {
          if (g >= config.data.object_groups.count || g >= store.object_rows().size())
            return VIMO_FAIL(VIMO_RC_ERROR, "sasc object group index beyond the configuration's or the asset store's");
          const std::optional<VariantRef> published = store.publish_object(g, config.data.object_groups.data[g], d);
          Variant* o = published ? store.entry(*published) : nullptr;
          if (o == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "sasc layered object group not published");
          // A group entry that already has a source keeps it, but layer 2 still gets its link to
          // the group. below names layer 2 here, since it moves on only at the end of the pass.
          if (!o->link.has_value()) {
            o->derivation = 2;
            o->link = VariantRef{0, 6, row, *below};
          }
          store.bed_rows()[row].variants[*below].links.push_back({1, 6, g, published->variant});
        }
      }
      // The bottom layer is the base, because the links lead upward: resampling it reaches the
      // other layers and their object groups too.
      if (i == 0) base = at;
      below = at;
    }
  } else {
    const std::optional<uint64_t> e =
        decoder::transformation::publish_bed_channel(store, row, *bed, d, element.variant);
    if (!e) return VIMO_FAIL(VIMO_RC_ERROR, "sasc bed channel not published");
    base = *e;
  }
  // For a layered bed this one call copies the whole chain for each stage; for a plain bed it
  // copies the single entry.
  if (!resample({0, 6, row, base})) return VIMO_FAIL(VIMO_RC_ERROR, "sasc bed channel not resampled");
  return store.forward_links({0, 6, row, base})
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "sasc bed entry links not forwarded, or a link cycle");
}

vimo_ReturnCode_t Controller::needed(const UnitContext& ctx, bool& out) const {
  // Set before anything can return, so a caller that gets an error also finds false here.
  out = false;
  if (ctx.store == nullptr) return VIMO_RC_OK;
  Layer layer;
  if (!layer.assign(record_)) return VIMO_FAIL(VIMO_RC_ERROR, "sasc layer record refused");
  const Requirements asked = query_requirements(layer.header(), *ctx.store);
  if (!asked.valid) return VIMO_FAIL(VIMO_RC_ERROR, "sasc stream requirements invalid");
  out = asked.needed != 0;
  return VIMO_RC_OK;
}

// Tells whether the existing processor can be kept. Its contexts were built for one layer and
// factor, so the plan is worked out again from the store as it is now: a processor planned for
// layer 3 no longer fits once layer 1 is the highest wanted. Having no processor counts as a fit,
// a refused record does not.
bool Controller::fits(const UnitContext& ctx) const {
  const auto* p = static_cast<const Processor*>(processor());
  if (p == nullptr) return true;
  Layer layer;
  return layer.assign(record_) && planned(layer.header(), ctx) == p->plan();
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::transformation::sasc
