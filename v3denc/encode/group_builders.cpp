/*
 * Appends the tasks for groups of audio streams to a `task::Plan` and wires each task to the
 * entries it reads. `sasc_set_of` turns a parametric set into a group description and header;
 * `SascBuild` leads a SASC group's sources through optional splitting to downmixes and adds a
 * serializer. The gains and Vimo Codec functions build shorter chains and hand results back
 * through maps or `VcOutputs`. Entries are linked by raw pointers, so the plan has to keep them at
 * fixed addresses while it grows. `let_readers_take_unchanged` judges the finished wiring, so it
 * belongs after the last append.
 */
#include "v3denc/encode/group_builders.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/std/debug_check.h"
#include "v3denc/encode/typed_adders.h"

namespace vimo::v3denc::v1::encode::zu {

namespace sp = task::spec;

namespace {

// An empty list and a list of empty options both give false, which `run` takes as no splitting and
// `layer_tasks` as no extra scaling.
bool any_present(const std::vector<std::optional<uint64_t>>& options) {
  return std::any_of(options.begin(), options.end(), [](const auto& o) { return o.has_value(); });
}

// Builds one SASC chain for sample type S. Aggregate initialization sets the four references in
// declaration order, so their order matters. `merges` and `layers` carry state from step to step,
// so each group needs a fresh object.
template <class S>
struct SascBuild {
  task::Plan& plan;
  const SascGroup& group;
  // Index 0 feeds the scaled streams and is the fallback first layer, index 1 feeds the half-rate
  // split and index 2 the quarter-rate split.
  const LayerEntries& sources;
  const SascContext& context;
  // Either both are null or both are set. They exist when two or more kinds of streams have to
  // share layers 0 and 1.
  EntryPtr merges[2] = {nullptr, nullptr};
  LayerEntries layers{};

  // X joins merge M with `streams`; without M, X becomes the layer.
  void link(EntryPtr x, size_t m, const std::vector<uint64_t>& streams) {
    if (merges[m] == nullptr) {
      layers[m] = x;
      return;
    }
    if (streams.empty()) return;
    // The stream list grows in the order of the `link` calls: linking streams {1, 2} and then {5}
    // leaves {1, 2, 5} and two inputs.
    auto& list = std::get<sp::audio::MergeStreams<S>>(merges[m]->spec).stream_ixs;
    list.insert(list.end(), streams.begin(), streams.end());
    merges[m]->add_input(*x, {0});
  }

  // An output of a downsampler aligned in time: output task, optional
  // scale, then a shift that reads `shift` samples ahead.
  EntryPtr aligned_output(EntryPtr downsampler, uint32_t index, const std::vector<uint64_t>& streams, int64_t shift,
                          uint64_t divisor, bool scaled) {
    // The callers pair index 0 with the streams in `lp`, 1 with `hp1` and 2 with `hp2`. Nothing
    // here checks the pairing, so index and list have to be changed together.
    EntryPtr out = &add_task<sp::zu::sasc::DownsampleAudioBlockOutput<S>>(plan, [&](auto& c) { c.band = index; });
    out->add_input(*downsampler, {0});
    if (scaled) {
      EntryPtr scale = &add_scale<S>(plan, streams, 2.0F);
      scale->add_input(*out, {0});
      out = scale;
    }
    // A null range makes the caller fail, with the output task and any scale already in the plan.
    EntryPtr range = context.time_range_for(divisor);
    if (range == nullptr) return nullptr;
    EntryPtr shifted = &add_shift<S>(plan, streams, shift);
    shifted->add_input(*range, {0});
    // The same shift goes into the task and into its input's time mapping. The two have to agree,
    // or the task would read samples other than those its input is set up for.
    shifted->add_time_input(*out, {0, static_cast<uint64_t>(shift), divisor});
    return shifted;
  }

  // Fills `layers` from up to three kinds of streams: scaled, half-rate and quarter-rate. One kind
  // of split alone sets its layers directly; two or more kinds meet in the merges. Layer 2 needs
  // no merge, since the third quarter-rate output is its sole writer. Groups from `sasc_set_of`
  // fill at most one split's lists, so they take the direct path.
  vimo_ReturnCode_t layer_tasks() {
    const bool scaling = any_present(group.scaling_options);
    const size_t n = static_cast<size_t>(!group.factor4_output0_stream_ixs.empty()) +
                     static_cast<size_t>(!group.scaled_stream_ixs.empty()) +
                     static_cast<size_t>(!group.factor2_output0_stream_ixs.empty());
    if (n == 0) return VIMO_FAIL(VIMO_RC_ERROR, "a group with no scaled or downsampled streams");
    if (n >= 2) {
      merges[0] = &add_task<sp::audio::MergeStreams<S>>(plan);
      merges[1] = &add_task<sp::audio::MergeStreams<S>>(plan);
      layers[0] = merges[0];
      layers[1] = merges[1];
    } else {
      // When the single kind is a split, `link` replaces this value, so a null first source is no
      // error in that case.
      layers[0] = sources[0];
    }

    if (!group.scaled_stream_ixs.empty()) {
      if (sources[0] == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no source for the scaled streams");
      // With scaling options the gains are 4 here, 2 for half-rate outputs and 1 for quarter-rate
      // outputs. Without them they are 2, 1 and 1.
      EntryPtr scale = &add_scale<S>(plan, group.scaled_stream_ixs, scaling ? 4.0F : 2.0F);
      scale->add_input(*sources[0], {0});
      if (merges[0] != nullptr) link(scale, 0, group.scaled_stream_ixs);
    }

    if (!group.factor2_output0_stream_ixs.empty()) {
      if (sources[1] == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no source for the half-rate streams");
      EntryPtr down = &add_task<sp::zu::sasc::Downsample<S>>(plan, [&](auto& c) {
        c.skip_lfe = group.downsample_flag != 0;
        c.lp = group.factor2_output0_stream_ixs;
        c.hp1 = group.factor2_output1_stream_ixs;
      });
      down->add_input(*sources[1], {0});
      EntryPtr a = aligned_output(down, 0, group.factor2_output0_stream_ixs, 8, group.base_divisor, scaling);
      if (a == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the first half-rate output could not be aligned");
      link(a, 0, group.factor2_output0_stream_ixs);
      EntryPtr b = aligned_output(down, 1, group.factor2_output1_stream_ixs, 8, group.base_divisor, scaling);
      if (b == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the second half-rate output could not be aligned");
      link(b, 1, group.factor2_output1_stream_ixs);
    }

    if (!group.factor4_output0_stream_ixs.empty()) {
      if (sources[2] == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no source for the quarter-rate streams");
      EntryPtr down = &add_task<sp::zu::sasc::Downsample<S>>(plan, [&](auto& c) {
        c.skip_lfe = group.downsample_flag != 0;
        c.lp = group.factor4_output0_stream_ixs;
        c.hp1 = group.factor4_output1_stream_ixs;
        c.hp2 = group.factor4_output2_stream_ixs;
      });
      down->add_input(*sources[2], {0});
      EntryPtr a = aligned_output(down, 0, group.factor4_output0_stream_ixs, 12, group.base_divisor, false);
      if (a == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the first quarter-rate output could not be aligned");
      link(a, 0, group.factor4_output0_stream_ixs);
      EntryPtr b = aligned_output(down, 1, group.factor4_output1_stream_ixs, 12, group.base_divisor, false);
      if (b == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the second quarter-rate output could not be aligned");
      link(b, 1, group.factor4_output1_stream_ixs);
      // This output runs at twice the rate of the other two, hence half the divisor and double the
      // shift. With a base divisor of 4, 12 * 4 and 24 * 2 both come to 48 full-rate samples, so
      // the three outputs stay aligned. Changing one shift means changing the others.
      EntryPtr c = aligned_output(down, 2, group.factor4_output2_stream_ixs, 24, group.base_divisor >> 1, false);
      if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the third quarter-rate output could not be aligned");
      layers[2] = c;
    }
    return VIMO_RC_OK;
  }

  // Adds the layers, their downmixes and the serializer, in that order. With `serialize_only` set,
  // just the serializer is added and `layers_by_id` is not touched for this group. A failure part
  // way leaves the tasks added so far in the plan.
  vimo_ReturnCode_t run() {
    if (context.config == nullptr || context.layers_by_id == nullptr || context.serializers_by_id == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "a SASC chain without its configuration, layers or serializers");
    if (group.serialize_only == 0) {
      if (any_present(group.layering_options)) {
        VIMO_RETURN_IF_ERROR(layer_tasks());
      } else {
        layers = {sources[0], nullptr, nullptr};
      }
      EntryPtr layer_plan = &add_task<sp::zu::sasc::Plan>(plan);
      // A callback that is not set leaves the spec at its defaults; one that returns false stops
      // the build. The serializer's callback below works the same way.
      if (context.fill_plan && !context.fill_plan(std::get<sp::zu::sasc::Plan>(layer_plan->spec)))
        return VIMO_FAIL(VIMO_RC_ERROR, "the SASC plan could not be filled");
      layer_plan->add_input(*context.config, {0});
      LayerEntries downmixes{};
      for (size_t k = 0; k < 3; ++k) {
        if (k == 0 && layers[0] == nullptr) {
          (void)add_task<sp::zu::sasc::Downmix<S>>(plan, [&](auto& c) { c.stream_ids = context.stream_ids; });
          return VIMO_FAIL(VIMO_RC_ERROR, "no first SASC layer");
        }
        if (layers[k] == nullptr) continue;
        // Each downmix keeps the index of its layer and reads the one shared layer plan. An absent
        // layer 1 or 2 leaves a null at its index.
        downmixes[k] = &add_task<sp::zu::sasc::Downmix<S>>(plan, [&](auto& c) { c.stream_ids = context.stream_ids; });
        downmixes[k]->add_input(*layers[k], {0}).add_input(*layer_plan, {0});
      }
      (*context.layers_by_id)[context.group_id] = downmixes;
    }
    // The plan's size before the call becomes the new entry's id, which stays unique as long as
    // entries are appended and not removed. The configuration is the one input wired here; the
    // downmixes are not connected to the serializer in this function.
    auto& serializer = plan.add(plan.size(), task::DataType::ZuBitstream);
    auto& config = serializer.spec.emplace<sp::zu::sasc::Serialize>();
    if (context.fill_serialize && !context.fill_serialize(config))
      return VIMO_FAIL(VIMO_RC_ERROR, "the SASC serializer could not be filled");
    serializer.add_input(*context.config, {0});
    (*context.serializers_by_id)[context.group_id] = &serializer;
    return VIMO_RC_OK;
  }
};

// Resolves each stream, through its element index, to a bed channel or an object by scanning the
// configuration, then adds one task that holds both maps. The lookups all come before `add_task`,
// so a failure leaves the plan untouched. A stream that matches nothing stays in `stream_ixs`
// without an entry in either map.
template <class S>
vimo_ReturnCode_t append_gains(task::Plan& plan, const GainGroup& group, EntryPtr source, EntryPtr config,
                               const ::vimo::zu::schema::ManagedConfig& zu, const ElementMap& elements,
                               uint64_t group_id, std::map<uint64_t, EntryPtr>& entries_by_id) {
  if (source == nullptr || config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no source or configuration for the group");
  std::map<uint64_t, sp::zu::gains::BedChannel> beds;
  std::map<uint64_t, sp::zu::gains::ObjectGroupObject> objects;
  const auto& data = zu.config.data;
  for (uint64_t s : group.stream_ixs) {
    const auto element = elements.find(s);
    if (element == elements.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a group's stream has no element");
    for (uint64_t i = 0; i < data.beds.count; ++i) {
      const auto* bed = zu.channel_bed(i);
      if (bed == nullptr) continue;  // ambisonic beds carry no channels
      // A later match replaces an earlier one: if the element appears in beds 0 and 2, the stream
      // keeps the channel of bed 2.
      for (uint64_t j = 0; j < bed->channels.count; ++j)
        if (bed->channels.data[j].audio_stream_idx == element->second) beds[s] = {i, j};
    }
    for (uint64_t g = 0; g < data.object_groups.count; ++g) {
      const auto* objects_of = zu.object_group(g);
      if (objects_of == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an object group index with no objects");
      for (uint64_t k = 0; k < objects_of->objects.count; ++k)
        if (objects_of->objects.data[k].audio_stream_idx == element->second) objects[s] = {g, k};
    }
  }
  auto& entry = add_task<sp::zu::gains::Apply<S>>(plan, [&](auto& c) {
    c.stream_ixs = group.stream_ixs;
    c.attenuation_only_stream_ixs = group.attenuation_only_stream_ixs;
    c.stream_ix__bed_channel = std::move(beds);
    c.stream_ix__object_group_object = std::move(objects);
  });
  entry.add_input(*source, {0}).add_input(*config, {0});
  entries_by_id[group_id] = &entry;
  return VIMO_RC_OK;
}

}  // namespace

// Finds the index of the one class that has streams. Classes {}, {3, 4}, {} give 1, and streams in
// two classes give nullopt. A set with no streams at all gives 0, the same as full rate.
std::optional<uint64_t> sasc_rate_class(const algo::zu::ParametricSet& set) {
  std::optional<uint64_t> found;
  for (uint64_t c = 0; c < set.class_streams.size(); ++c) {
    if (set.class_streams[c].empty()) continue;
    if (found) return std::nullopt;
    found = c;
  }
  return found.value_or(0);
}

// Lists the set's coding entries with the layer each belongs to: the set's own entries first, as
// layer 0, then matching entries in plan order for layer 1 and for layer 2.
std::vector<SascCodingEntry> sasc_coding_entries(const algo::zu::ParametricSet& set, const Plan& plan) {
  std::vector<SascCodingEntry> out;
  for (uint64_t id : set.layer_entries) out.push_back({id, 0});
  // The high bands' entries code only new streams of the set.
  const auto inside = [](const algo::zu::StreamList& streams, const algo::zu::StreamList& list) {
    // The empty test is needed because `all_of` is true for an empty range, so an entry without
    // streams would match any list. A partial overlap does not count: streams {7, 9} against the
    // list {7, 8} give false.
    return !streams.empty() && std::all_of(streams.begin(), streams.end(), [&](uint64_t s) {
      return std::find(list.begin(), list.end(), s) != list.end();
    });
  };
  // The second output of either split lands in layer 1, so the new streams of both are searched as
  // one list.
  algo::zu::StreamList first = set.half_new;
  first.insert(first.end(), set.quarter_new_a.begin(), set.quarter_new_a.end());
  for (uint32_t layer : {1u, 2u}) {
    const algo::zu::StreamList& list = layer == 1 ? first : set.quarter_new_b;
    if (list.empty()) continue;
    for (const auto& entry : plan.entries) {
      if (!entry.id || !entry.content) continue;
      const auto* coded = algo::zu::stream_entry_of(*entry.content);
      if (coded != nullptr && inside(coded->streams, list)) out.push_back({*entry.id, layer});
    }
  }
  return out;
}

namespace {

// The coded positions of a list of optional streams; false when one has none.
bool coded_positions(const std::vector<std::optional<uint64_t>>& streams, const Plan& plan,
                     std::vector<vimo::Optional<uint64_t>>& out) {
  out.clear();
  for (const auto& s : streams) {
    // An empty stream becomes {0, 0} instead of being dropped, so index k of `out` still belongs
    // to stream k. With stream 5 coded at position 2, the list {none, 5} gives {0, 0}, {1, 2}.
    if (!s) {
      out.push_back({0, 0});
      continue;
    }
    const auto at = plan.stream_order.find(*s);
    if (at == plan.stream_order.end()) return false;
    out.push_back({1, at->second});
  }
  return true;
}

}  // namespace

// `out` is cleared first and filled as the checks pass, so after an error it can be partly filled.
// A set that mixes rate classes returns VIMO_RC_NOT_IMPLEMENTED, which lets callers tell it from a
// broken set.
vimo_ReturnCode_t sasc_set_of(const algo::zu::ParametricSet& set, const Plan& plan, SascSet& out) {
  out = {};
  // One factor describes the whole set to the decoder: layers at different
  // rates cannot be told apart.
  const auto rate_class = sasc_rate_class(set);
  if (!rate_class) return VIMO_RC_NOT_IMPLEMENTED;
  const uint64_t c = *rate_class;
  // Companions of a split the set's class does not make.
  const auto any = [](const std::vector<std::optional<uint64_t>>& rates) {
    return std::any_of(rates.begin(), rates.end(), [](const auto& s) { return s.has_value(); });
  };
  // Class 0 allows no companions, class 1 half-rate ones and class 2 both. Others would silently
  // drop out of the header, since the loop below writes just `c` levels.
  if ((c < 1 && any(set.half_rate)) || (c < 2 && any(set.quarter_rate)))
    return VIMO_FAIL(VIMO_RC_ERROR, "lower-rate layers beyond the set's layer count");
  // The header stores these values in 32 bits, so larger ones have to fail here or the casts below
  // would cut them.
  const auto bed = plan.bed_map.find_unique(set.bed);
  if (!bed || *bed > UINT32_MAX || set.variant > UINT32_MAX)
    return VIMO_FAIL(VIMO_RC_ERROR, "a set's bed or variant not in the plan or beyond 32 bits");
  // The header will point into this vector, so it has to be complete before its address is taken
  // and must not change until `header.assign` has run. The same holds for `levels`.
  std::vector<uint32_t> linked;
  for (uint64_t id : set.object_groups) {
    const auto g = plan.object_group_map.find_unique(id);
    if (!g || *g > UINT32_MAX)
      return VIMO_FAIL(VIMO_RC_ERROR, "a set's object group not in the plan or beyond 32 bits");
    linked.push_back(static_cast<uint32_t>(*g));
  }

  // The layers' low bands (or, at the full rate, the layers themselves) are
  // read from layer 0 of the set, the high bands from layers 1 and 2; the
  // full-rate streams are split by the set's own tasks.
  const uint64_t factor = uint64_t{1} << c;
  out.group.downsample_flag = set.drop_lfe;
  out.group.serialize_only = set.all_lossy;
  out.group.base_divisor = factor;
  for (const SascCodingEntry& e : sasc_coding_entries(set, plan)) {
    const auto* entry = plan.find_entry(e.id);
    const auto* coded = entry != nullptr && entry->content ? algo::zu::stream_entry_of(*entry->content) : nullptr;
    // In class 2 the factor is 4, so layers 0 and 1 have to be coded at divisor 4 and layer 2 at
    // divisor 2. These are the divisors `layer_tasks` aligns the outputs with.
    const uint64_t divisor = e.layer == 2 ? factor >> 1 : factor;
    if (coded == nullptr || coded->rate_divisor != divisor)
      return VIMO_FAIL(VIMO_RC_ERROR, "a layer entry not coded at its rate divisor");
    if (e.layer == 0) out.group.items.push_back({coded->input, 1, coded->streams});
    out.layer_entries.push_back(e.id);
    out.layers.push_back(e.layer);
  }
  if (c == 1) {
    out.group.factor2_output0_stream_ixs = set.class_streams[1];
    out.group.factor2_output1_stream_ixs = set.half_new;
  } else if (c == 2) {
    out.group.factor4_output0_stream_ixs = set.class_streams[2];
    out.group.factor4_output1_stream_ixs = set.quarter_new_a;
    out.group.factor4_output2_stream_ixs = set.quarter_new_b;
  }
  // A value in this list is what makes `run` call `layer_tasks`. At class 0 it stays empty and the
  // first source goes straight to the downmix.
  if (c > 0) out.group.layering_options.push_back(c);

  vimo_zu_schema_pdu_sasc_Header_t header{};
  header.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  auto& info = header.element.channel_bed;
  info.schema_idx = static_cast<uint32_t>(*bed);
  info.variant = static_cast<uint32_t>(set.variant);
  info.skip_lfe = set.drop_lfe != 0 ? 1 : 0;
  info.linked_object_group_idxs = {linked.size(), linked.empty() ? nullptr : linked.data()};
  header.downsample_factor = static_cast<uint32_t>(factor);
  header.process_scg = 1;
  // The companions of each split, by their coded position.
  std::vector<vimo::Optional<uint64_t>> levels[2];
  // Class 1 writes one level with factor 2, class 2 writes two with factors 2 and 4. `levels` has
  // two slots, so the loop depends on `c` being at most 2.
  for (uint64_t l = 0; l < c; ++l) {
    if (!coded_positions(l == 0 ? set.half_rate : set.quarter_rate, plan, levels[l]))
      return VIMO_FAIL(VIMO_RC_ERROR, "a layer's coded positions could not be found");
    header.upsample_info.data[l].factor = 2u << l;
    header.upsample_info.data[l].streams = {levels[l].size(), levels[l].empty() ? nullptr : levels[l].data()};
  }
  header.upsample_info.count = c;
  out.header.assign(header);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t append_sasc_int_tasks(task::Plan& plan, const SascGroup& group, const LayerEntries& sources,
                                        const SascContext& context) {
  return SascBuild<int>{plan, group, sources, context}.run();
}

vimo_ReturnCode_t append_sasc_float_tasks(task::Plan& plan, const SascGroup& group, const LayerEntries& sources,
                                          const SascContext& context) {
  return SascBuild<float>{plan, group, sources, context}.run();
}

vimo_ReturnCode_t append_gains_int_task(task::Plan& plan, const GainGroup& group, EntryPtr source, EntryPtr config,
                                        const ::vimo::zu::schema::ManagedConfig& zu, const ElementMap& elements,
                                        uint64_t group_id, std::map<uint64_t, EntryPtr>& entries_by_id) {
  return append_gains<int>(plan, group, source, config, zu, elements, group_id, entries_by_id);
}

vimo_ReturnCode_t append_gains_float_task(task::Plan& plan, const GainGroup& group, EntryPtr source, EntryPtr config,
                                          const ::vimo::zu::schema::ManagedConfig& zu, const ElementMap& elements,
                                          uint64_t group_id, std::map<uint64_t, EntryPtr>& entries_by_id) {
  return append_gains<float>(plan, group, source, config, zu, elements, group_id, entries_by_id);
}

namespace {

std::vector<sp::vc::StreamChannel> stream_channels_of(const algo::zu::PairList& pairs) {
  std::vector<sp::vc::StreamChannel> channels;
  for (const auto& [stream, id] : pairs) channels.push_back({stream, static_cast<vimo_channel_Id_t>(id)});
  return channels;
}

// The VCC PDU of a carrier group over the unit its `unit_source` hands on;
// its streams are named by their coded index. Null when a stream has none.
EntryPtr add_vcc_serializer(task::Plan& plan, const algo::zu::VimoCodecCarrier& carrier,
                            const algo::zu::StreamList& carrier_streams, const algo::zu::StreamList& original_streams,
                            const ElementMap& elements, EntryPtr config, EntryPtr unit_source) {
  const auto coded = [&](uint64_t stream) -> std::optional<uint64_t> {
    const auto it = elements.find(stream);
    return it == elements.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  };
  const auto coded_list = [&](const algo::zu::StreamList& streams, task::StreamIxs& out) {
    out.clear();
    for (uint64_t s : streams) {
      const auto c = coded(s);
      if (!c) return false;
      out.push_back(*c);
    }
    return true;
  };
  // The spec is filled before any task is added, so a stream with no element returns null without
  // leaving a half-filled serializer in the plan.
  sp::vc::Serialize fill;
  if (!coded_list(carrier_streams, fill.carrier_stream_ixs) || !coded_list(original_streams, fill.original_stream_ixs))
    return nullptr;
  for (const auto& [stream, id] : carrier.channels) {
    const auto c = coded(stream);
    if (!c) return nullptr;
    fill.original_channels.push_back({*c, static_cast<vimo_channel_Id_t>(id)});
  }
  fill.original_variant_ix = carrier.input_slot;
  fill.carrier_variant_ix = carrier.carrier_slot;
  // The bed is dereferenced without a test; both callers have already refused a group that has
  // none.
  fill.bed_ix = *carrier.bed;
  auto& pdu = add_task<sp::vc::Serialize>(plan, [&](auto& c) { c = std::move(fill); });
  pdu.add_input(*unit_source, {0}).add_input(*config, {0});
  return &pdu;
}

}  // namespace

bool vc_rate_supported(uint64_t sample_rate) {
  return sample_rate == 44100 || sample_rate == 48000 || sample_rate == 88200 || sample_rate == 96000;
}

// The encoder's unit has two readers: the mix output, handed back as `out.audio`, and the
// serializer, handed back as `out.pdu`. When a stream has no element, the error comes after the
// encoder and mix are in the plan and `out.audio` is set, so `out` is meaningful only on
// VIMO_RC_OK.
vimo_ReturnCode_t append_vc_tasks(task::Plan& plan, const algo::zu::VimoCodecGroup& group, EntryPtr source,
                                  EntryPtr config, uint64_t sample_rate, uint64_t block_size, bool native_content,
                                  const ElementMap& elements, VcOutputs& out) {
  out = {};
  if (!group.bed || source == nullptr || config == nullptr || !vc_rate_supported(sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "a Vimo Codec group without a bed, source or configuration, or at an unsupported sample rate");
  const std::vector<sp::vc::StreamChannel> channels = stream_channels_of(group.channels);
  auto& encode = add_task<sp::vc::Encode>(plan, [&](auto& c) {
    c.original_layout = group.input_layout;
    c.carrier_stream_ixs = group.third_streams;
    c.sample_rate = static_cast<uint32_t>(sample_rate);
    c.block_size = static_cast<uint32_t>(block_size);
    c.original_channels = channels;
    c.original_variant_ix = group.input_slot;
    c.carrier_variant_ix = group.carrier_slot;
    c.bed_ix = *group.bed;
    c.native_content = native_content ? 1 : 0;
    c.quality = group.quality;
  });
  encode.add_input(*source, {0}).add_input(*config, {0});
  auto& mix = add_task<sp::vc::EncodeMixOutput>(plan);
  mix.add_input(encode, {0});
  out.audio = &mix;
  // Carrier streams go first, then the original ones. Both parameters have the same type, so the
  // compiler would not notice a swap.
  out.pdu = add_vcc_serializer(plan, group, group.third_streams, group.second_streams, elements, config, &encode);
  return out.pdu != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// Follows the shape of `append_vc_tasks`, with `Decompose` in place of the encoder and a metadata
// output as a third reader. `metadata_reader` is the caller's existing entry; it gains an input
// here, and keeps it even if the serializer step then fails.
vimo_ReturnCode_t append_vc_passthrough_tasks(task::Plan& plan, const algo::zu::VimoCodecPassThrough& group,
                                              EntryPtr source, EntryPtr config, task::Plan::Entry& metadata_reader,
                                              std::weak_ptr<msg::Receiver::Connection> receiver,
                                              const ElementMap& elements, VcOutputs& out) {
  out = {};
  if (!group.bed || source == nullptr || config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a pass-through group without a bed, source or configuration");
  auto& decompose = add_task<sp::vc::Decompose>(plan, [&](auto& c) {
    c.original_layout = group.input_layout;
    c.carrier_layout = group.carrier_layout;
    c.original_stream_ixs = group.second_streams;
    c.carrier_stream_ixs = group.third_streams;
    c.original_channels = stream_channels_of(group.channels);
    c.original_variant_ix = group.input_slot;
    c.carrier_variant_ix = group.carrier_slot;
    // `lock` gives an empty pointer once the connection has gone; the task is added all the same.
    c.receiver = receiver.lock();
  });
  decompose.add_input(*source, {0});
  auto& metadata = add_task<sp::vc::UnitBlockMetadataOutput>(plan);
  metadata.add_input(decompose, {0});
  metadata_reader.add_input(metadata, {0});
  auto& mix = add_task<sp::vc::EncodeMixOutput>(plan);
  mix.add_input(decompose, {0});
  out.audio = &mix;
  out.metadata = &metadata;
  out.pdu = add_vcc_serializer(plan, group, group.third_streams, group.second_streams, elements, config, &decompose);
  return out.pdu != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

namespace {

// Whether the entry's jobs write every sample of every stream of its output
// anew each block (its builder only sizes the block to the range).
bool writes_whole_blocks(const task::Plan::Entry& e) {
  if (std::holds_alternative<sp::bit_depth::Reduce>(e.spec)) return true;
  // One stream without a bed channel, such as one mapped just to an object, makes this false. An
  // empty stream list gives true.
  auto every_bed_channel = [](const auto& gains) {
    return std::all_of(gains.stream_ixs.begin(), gains.stream_ixs.end(),
                       [&](uint64_t s) { return gains.stream_ix__bed_channel.count(s) != 0; });
  };
  if (const auto* gains = std::get_if<sp::zu::gains::Apply<int>>(&e.spec)) return every_bed_channel(*gains);
  if (const auto* gains = std::get_if<sp::zu::gains::Apply<float>>(&e.spec)) return every_bed_channel(*gains);
  return false;
}

// The flag of an entry that may take its input's unchanged streams; null for
// another type. A downmix makes one job, after all of its input's; a
// word-length reduction's jobs (one per stream, each touching only its
// stream of either block) may follow its input's row by row.
bool* take_flag(task::Plan::Entry& e) {
  // A downmix with a `row_source` is turned away, since the reasoning above rests on one job that
  // runs after all of its input's.
  if (auto* d = std::get_if<sp::zu::sasc::Downmix<int>>(&e.spec)) return e.row_source ? nullptr : &d->take_unchanged;
  if (auto* d = std::get_if<sp::zu::sasc::Downmix<float>>(&e.spec)) return e.row_source ? nullptr : &d->take_unchanged;
  if (auto* r = std::get_if<sp::bit_depth::Reduce>(&e.spec)) return &r->take_unchanged;
  return nullptr;
}

}  // namespace

// Sets `take_unchanged` on entries that are the sole reader of a block its producer rewrites in
// full, and returns how many it set. The first pass counts readers over the whole plan, since one
// reader is not enough to judge a block. A reader or hook added afterwards would not be counted,
// and the flag could then be wrong.
size_t let_readers_take_unchanged(task::Plan& plan) {
  std::map<uint64_t, task::Plan::Entry*> by_id;
  std::map<uint64_t, size_t> readers;
  std::set<uint64_t> hooked;
  for (auto& e : plan.entries()) {
    by_id[e.id] = &e;
    // Inputs are counted, not entries: one entry that reads producer 5 through two inputs makes
    // `readers[5]` 2 and so rules itself out.
    for (const auto& in : e.inputs) ++readers[in.producer];
    if (e.hook) {
      // Both ends of a hook are barred, as takers and as the block taken from.
      hooked.insert(e.id);
      hooked.insert(e.hook->target);
    }
  }
  size_t let = 0;
  for (auto& e : plan.entries()) {
    bool* flag = take_flag(e);
    if (flag == nullptr) continue;
    const task::Plan::Entry* audio = nullptr;
    size_t audio_inputs = 0;
    bool at_own_block = false;
    for (const auto& in : e.inputs) {
      const auto found = by_id.find(in.producer);
      if (found == by_id.end()) continue;
      const DataType type = found->second->data_type;
      // Inputs of other types are passed over, so they do not disqualify an entry that also reads
      // one audio block.
      if (type != DataType::AudioBlockInt32 && type != DataType::AudioBlockFloat) continue;
      ++audio_inputs;
      audio = found->second;
      // The reader has to use the producer's block of the same step: no sample range, and a stage
      // offset that is present and zero. A missing offset fails the test too.
      at_own_block = !in.sample_range && in.stage_offsets && *in.stage_offsets == task::Plan::StageOffsets{0};
    }
    // The count test has to come first: with no audio input, `audio` is null and the later terms
    // would dereference it. With a count of 1, `audio` and `at_own_block` both describe that
    // single input.
    if (audio_inputs != 1 || !at_own_block || readers[audio->id] != 1 || hooked.count(audio->id) != 0 ||
        hooked.count(e.id) != 0 || !writes_whole_blocks(*audio))
      continue;
    *flag = true;
    ++let;
  }
  return let;
}

}  // namespace vimo::v3denc::v1::encode::zu
