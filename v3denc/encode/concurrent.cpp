#include "v3denc/encode/concurrent.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>
#include <set>
#include <string>

#include "comp/api/registry.h"
#include "comp/zu/user/copy_block.h"
#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/group_builders.h"
#include "v3denc/encode/parametric_groups.h"
#include "v3denc/encode/task_chains.h"
#include "v3denc/encode/typed_adders.h"
#include "v3denc/encode/zu/group_bodies.h"
#include "v3denc/task/audio/input_tasks.h"
#include "v3denc/task/behaviours.h"
#include "v3denc/task/task.h"
#include "v3denc/task/time_range_task.h"

namespace vimo::v3denc::v1::encode::zu {

namespace sp = task::spec;
using algo::zu::Content;
using task::DataType;

// The groups whose coded data each access unit carries, in order: the
// configuration's list with every sample-rate scalable set that codes layers
// right after the last of its layers' entries, and the stream position of
// each such set. Its PDU tells the decoder how to undo the layer mix; a unit
// without it would not decode to the input.
struct CodedGroups {
  std::vector<uint64_t> order;
  std::map<uint64_t, uint64_t> set_positions;
};

namespace {

// Samples of the encode's rate by which the decoder of a set split into
// quarter-rate bands needs bands beyond the input's last sample.
constexpr uint64_t kQuarterBandLag = 91;
// The same for a set split into two half-rate bands.
constexpr uint64_t kHalfBandLag = 26;

// `streams` without those in `removed`, sorted.
std::vector<uint64_t> without_streams(std::vector<uint64_t> streams, const std::vector<uint64_t>& removed) {
  std::sort(streams.begin(), streams.end());
  streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
  std::erase_if(streams, [&](uint64_t s) { return std::find(removed.begin(), removed.end(), s) != removed.end(); });
  return streams;
}

std::vector<uint64_t> sorted_union(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

void reserve_rounded(std::vector<uint8_t>& bytes, size_t size) {
  if (size > bytes.capacity()) bytes.reserve(std::bit_ceil(size));
}

template <class C>
task::Task<C>* stage_task(task::Stage& stage, const std::optional<uint64_t>& id) {
  return id ? task::typed_task<C>(stage.task_at(*id)) : nullptr;
}

// The kinds of group this back-end cannot code yet, by name for the message.
const char* unsupported_kind_name(size_t kind) {
  switch (kind) {
    case algo::zu::kCodedSources:
      return "VimoCodec decoding";
    default:
      return "unknown";
  }
}

// The element ids of the configuration's beds, variants, programmes,
// object groups and objects, by index.
vimo_ReturnCode_t element_maps_of(const Plan& plan, const vimo_vpm_v1_Config_t& metadata, sp::zu::ElementMaps& maps) {
  maps.beds = plan.bed_map;
  maps.bed_variants = plan.bed_variant_maps;
  maps.programs = plan.program_map;
  maps.object_groups = plan.object_group_map;
  maps.objects.clear();
  for (uint64_t g = 0; g < plan.object_group_map.size(); ++g) {
    const auto& id = plan.object_group_map.entry(g);
    const vimo_vpm_v1_ObjectGroup_t* found = nullptr;
    for (const auto& group : metadata.object_groups)
      if (id && group.id == *id) found = &group;
    if (found == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no object group of the render's id");
    ::vimo::zu::IndexMap objects(::vimo::zu::IndexMap::kTable);
    for (const auto& object : found->objects) VIMO_RETURN_IF_ERROR(objects.push(object.id));
    maps.objects.push_back(std::move(objects));
  }
  return VIMO_RC_OK;
}

// The render of a programme's beds and object groups into the speakers of
// `render.channel_mask`, read from the streams the configuration's elements
// carry and written to the group's output streams.
vimo_ReturnCode_t render_config_of(const algo::zu::EncodeGroupConfig& render,
                                   const ::vimo::zu::schema::ManagedConfig& zu, const ElementMap& elements,
                                   sp::audio::MixAndRender& c) {
  c = {};
  c.layout = render.channel_mask;
  c.program = render.program_id;
  if (c.program >= zu.config.data.programs.count)
    return VIMO_FAIL(VIMO_RC_ERROR, "a render's programme beyond the configuration's programmes");
  for (const auto& bed : render.beds_a) c.beds.push_back({bed.bed, static_cast<uint32_t>(bed.variant.value_or(0))});
  c.object_groups = render.object_groups_a;
  std::sort(c.object_groups.begin(), c.object_groups.end());
  c.object_groups.erase(std::unique(c.object_groups.begin(), c.object_groups.end()), c.object_groups.end());
  for (uint64_t g : c.object_groups) {
    const auto* objects = zu.object_group(g);
    if (objects == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a render's object group beyond the configuration's");
    c.object_count += objects->objects.count;
  }
  // The configuration names streams by their coded index; the block
  // carries them under the encode's own.
  std::map<uint64_t, std::optional<uint64_t>> inputs;
  for (uint64_t s : render.stream_indices) {
    const auto element = elements.find(s);
    if (element == elements.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a render's stream has no element");
    inputs[s] = element->second;
  }
  c.input_streams = std::move(inputs);
  std::vector<sp::audio::MixAndRender::OutputChannel> outputs;
  for (const auto& [stream, channel] : render.pairs) outputs.push_back({stream, static_cast<uint32_t>(channel)});
  c.output_channels = std::move(outputs);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t coded_groups_of(const Plan& plan, const ::vimo::zu::schema::ManagedConfig& zu, CodedGroups& out) {
  out = {};
  out.order = plan.output_entries;
  for (const auto& entry : plan.entries) {
    if (!entry.content || !entry.id) continue;
    const algo::zu::ParametricSet* set = std::get_if<algo::zu::ParametricSet14>(&*entry.content);
    if (set == nullptr) set = std::get_if<algo::zu::ParametricSet15>(&*entry.content);
    if (set == nullptr || set->layer_entries.empty()) continue;
    // After the high bands too: the PDU names them as the streams just
    // before it.
    std::vector<uint64_t> coding;
    for (const auto& e : sasc_coding_entries(*set, plan)) coding.push_back(e.id);
    size_t after = 0;
    for (size_t k = 0; k < out.order.size(); ++k)
      if (std::find(coding.begin(), coding.end(), out.order[k]) != coding.end()) after = k + 1;
    if (after == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "the coded layers code none of the render's entries");  // its layers code nothing
    out.order.insert(out.order.begin() + static_cast<std::ptrdiff_t>(after), *entry.id);
  }
  uint64_t position = 0;
  for (uint64_t id : out.order) {
    const auto* entry = plan.find_entry(id);
    if (entry == nullptr || !entry->content)
      return VIMO_FAIL(VIMO_RC_ERROR, "a coded entry of the order has no content");
    const auto kind = entry->content->index();
    if (kind == algo::zu::kParametricSet14 || kind == algo::zu::kParametricSet15) {
      out.set_positions[id] = position;
      continue;
    }
    if (kind == algo::zu::kVimoCodecGroup || kind == algo::zu::kVimoCodecPassThrough) {
      // The VCC PDU's streams are the channels the carrier lacks.
      position += algo::zu::stream_entry_of(*entry->content)->second_streams.size();
      continue;
    }
    if (kind == algo::zu::kParametricChannels) {
      // The PDU's streams are the channels the carrier lacks.
      PccGroup described;
      VIMO_RETURN_IF_ERROR(
          pcc_group_of(std::get<algo::zu::ParametricChannels>(*entry->content), zu, plan.stream_order, described));
      position += described.last_coded - described.first_coded;
      continue;
    }
    const auto* coded = algo::zu::stream_entry_of(*entry->content);
    if (coded == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a coded entry is no stream entry");
    position += coded->streams.size();
  }
  return VIMO_RC_OK;
}

// The gain floors of the groups whose decoders rebuild a bed or objects
// from downmixes and gains (scalable-rate sets, parametric channel and
// object coding): a gain near silence there would ruin the rebuilt signal.
// 1 for a group whose bed or object groups no programme presents together
// (or only a switch group does), or whose elements the plan cannot name.
vimo_ReturnCode_t gain_clamps_of(const Plan& plan, const ::vimo::zu::schema::ManagedConfig& zu,
                                 ::vimo::vpm::v1::model::FloorLists& out) {
  using ::vimo::vpm::v1::model::BedVariant;
  out = {};
  const auto narrow = [](uint64_t v, uint32_t& to) {
    if (v > UINT32_MAX) return false;
    to = static_cast<uint32_t>(v);
    return true;
  };
  const auto add_unique = [](std::vector<uint32_t>& list, uint32_t v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  };
  const auto add_program = [&](uint32_t bed, const std::vector<uint32_t>& groups) {
    const auto found = find_encode_group(bed, groups, zu.config);
    if (!found.found || found.is_element) return false;
    if (out.programs.size() <= found.program) out.programs.resize(found.program + 1);
    auto& program = out.programs[found.program];
    add_unique(program.bed_ref_gains, bed);
    for (uint32_t g : groups) add_unique(program.object_group_ref_gains, g);
    return true;
  };
  for (const auto& entry : plan.entries) {
    if (!entry.content) continue;
    const size_t kind = entry.content->index();
    BedVariant pair;
    std::vector<uint32_t> groups;
    if (kind == algo::zu::kParametricSet14 || kind == algo::zu::kParametricSet15) {
      // A set names its bed and object groups by their metadata ids.
      const algo::zu::ParametricSet& set =
          kind == algo::zu::kParametricSet15
              ? static_cast<const algo::zu::ParametricSet&>(std::get<algo::zu::ParametricSet15>(*entry.content))
              : std::get<algo::zu::ParametricSet14>(*entry.content);
      const auto bed = plan.bed_map.find_unique(set.bed);
      if (!bed || !narrow(*bed, pair.bed) || !narrow(set.variant, pair.variant))
        return VIMO_FAIL(VIMO_RC_ERROR, "a parametric set's bed or variant is not in the plan");
      for (uint64_t id : set.object_groups) {
        const auto g = plan.object_group_map.find_unique(id);
        if (!g || !narrow(*g, groups.emplace_back()))
          return VIMO_FAIL(VIMO_RC_ERROR, "a parametric set's object group is not in the plan");
      }
      out.sasc_beds_dmx_gains.push_back(pair);
      out.channel_gains.push_back(pair);
      if (!groups.empty() && !add_program(pair.bed, groups))
        return VIMO_FAIL(VIMO_RC_ERROR, "a parametric set's programme could not be added");
    } else if (kind == algo::zu::kParametricChannels) {
      const auto& step = std::get<algo::zu::ParametricChannels>(*entry.content);
      if (!narrow(step.bed, pair.bed) || !narrow(step.variant, pair.variant))
        return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channel step's bed or variant is out of range");
      out.pcc_beds_dmx_gains.push_back(pair);
      out.channel_gains.push_back(pair);
    } else if (kind == algo::zu::kParametricObjects) {
      const auto& step = std::get<algo::zu::ParametricObjects>(*entry.content);
      if (!narrow(step.bed, pair.bed) || !narrow(step.variant, pair.variant))
        return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object step's bed or variant is out of range");
      for (uint64_t g : step.object_groups)
        if (!narrow(g, groups.emplace_back()))
          return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object step's object group is out of range");
      out.channel_gains.push_back(pair);
      if (!add_program(pair.bed, groups))
        return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object step's programme could not be added");
      out.object_groups.insert(out.object_groups.end(), groups.begin(), groups.end());
    }
  }
  return VIMO_RC_OK;
}

}  // namespace

Concurrent::Concurrent(std::weak_ptr<msg::Receiver::Connection> connection,
                       std::shared_ptr<::vimo::profile::SharedBlocks> profiler)
    : Base(connection), runner_(msg::Sender(connection), std::move(profiler)) {}

Concurrent::~Concurrent() {
  if (!monitor_ || !monitor_->profiler) return;
  try {
    std::lock_guard<std::mutex> lock(monitor_->store.mutex);
    for (const auto& [name, records] : monitor_->store.tables) {
      ::vimo::profile::Table& table = monitor_->profiler->tables[name];
      for (const auto& record : records) table.records.push_back({record, table.records.size()});
    }
  } catch (const std::bad_alloc&) {
    // The tables are lost, never the teardown.
  }
  monitor_->profiler.reset();
}

const ::vimo::zu::schema::ManagedConfig* Concurrent::zu_config() const {
  if (!plan) return nullptr;
  const auto* own = std::get_if<Plan::ZuConcurrent>(&plan->kind);
  return own != nullptr ? own->config.get() : nullptr;
}

time::Range Concurrent::next_input_range(time::Range& out) {
  out = runner_.next_block_range();
  return out;
}

void Concurrent::describe(naft::Scope& parent) const {
  auto node = parent.open_member("encode.zu.Concurrent", true);
  plan_.describe(node);
}

// ---- the stream description ----

vimo_ReturnCode_t Concurrent::write_encoder_identity() {
  if (!plan || plan->kind_index() != Plan::kZuConcurrent)
    return VIMO_FAIL(VIMO_RC_ERROR, "no Zu concurrent plan for the encoder identity");
  const auto* zu = zu_config();
  if (zu == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu configuration for the encoder identity");
  user_block_builder_ = std::make_unique<::vimo::zu::user::BlockBuilder>();
  VIMO_RETURN_IF_ERROR(user_block_builder_->reset(memory::Manager::heap()));
  VIMO_RETURN_IF_ERROR(user_block_builder_->build(zu->config));
  const auto& built = user_block_builder_->block();

  manager_ = memory::Manager::heap();
  metadata_ = {};
  if (!::vimo::zu::synchro::copy_block(metadata_.vzud_box.block, built, manager_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stream description's block could not be copied");

  auto& version = metadata_.encoder_version;
  version.library = "vimo_zu_encoder";
  version.interface = nullptr;
  version.major = 2;
  version.minor = 0;
  version.patch = 15;
  version.beta = ::vimo::zu::synchro::kReleaseBeta;
  version.build_hash = ::vimo::api::git_hash();
  auto& info = metadata_.vzud_box.current_stream_info;
  info.sample_rate = built.sample_rate;
  info.block_size = built.block_size;
  info.block_size_id = built.block_size_id;
  // The bit rate of every lossless stream counts in full.
  info.target_bitrate_bps = static_cast<uint32_t>(std::min<uint64_t>(plan->total_bit_rate, UINT32_MAX));
  info.average_bitrate_bps = 0;
  info.peak_bitrate_bps = 0;

  // The qualities the plan gives single elements.
  auto& block = metadata_.vzud_box.block;
  const auto publish = [](auto& elements, const std::map<uint64_t, vimo_zu_user_Quality_t>& qualities) {
    for (const auto& [index, quality] : qualities) {
      if (index >= elements.count || elements.data[index].idx != index) return false;
      elements.data[index].quality = quality;
    }
    return true;
  };
  if (!publish(block.beds, plan->qualities[Plan::kBedQualities]) ||
      !publish(block.object_groups, plan->qualities[Plan::kObjectGroupQualities]) ||
      !publish(block.programs, plan->qualities[Plan::kProgramQualities]))
    return VIMO_FAIL(VIMO_RC_ERROR, "the qualities could not be published");
  return VIMO_RC_OK;
}

// ---- plan assembly ----

// What the phases of the plan assembly hand on to each other.
struct Concurrent::Assembly {
  Assembly(task::Plan& plan, const ::vimo::zu::schema::ManagedConfig& config, const ElementMap& stream_order)
      : zu(config), elements(stream_order), resolver(plan) {}

  const ::vimo::zu::schema::ManagedConfig& zu;
  // Stream index -> the element index the configuration gives it.
  const ElementMap& elements;
  uint64_t rate = 0;
  uint64_t block_size = 0;
  uint32_t depth = 0;
  // Inputs.
  TimeRanges ranges;
  EntryPtr valid = nullptr;
  EntryPtr updates = nullptr;
  SourceResolver resolver;
  // The stream configuration, and the last entry that changes it (the gain
  // update when there is one): every coding group reads that.
  const vimo_vpm_v1_Config_t* metadata = nullptr;
  const vimo_vpm_v1_ZuV1Encode_t* encode = nullptr;
  EntryPtr config = nullptr;
  EntryPtr producer = nullptr;
  CodedGroups coded;
  EntryPtr rate_control = nullptr;
  // The groups' serialisers by entry id; coding entries of a scalable set ->
  // the set and the set's layer they code.
  std::map<uint64_t, EntryPtr> serializers_by_id;
  std::map<uint64_t, std::pair<uint64_t, uint32_t>> layered;
  EntryPtr lfe_input = nullptr;
  // The side entries the input preparation builds (a coded bed's decoder, a
  // headphone render): what they make arrives with the encode's input.
  std::set<uint64_t> prepared_ids;

  static bool prepared(const Plan::Entry& e) {
    return !e.content || e.content->index() == algo::zu::kCodedSources ||
           e.content->index() == algo::zu::kEncodeGroupConfig;
  }
  std::optional<uint64_t> producer_of(const algo::zu::StreamEntry& g) const {
    return g.input && prepared_ids.count(*g.input) != 0 ? std::nullopt : g.input;
  }
};

vimo_ReturnCode_t Concurrent::build_plan() {
  if (!plan) return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED, "build_plan before a plan was given");
  auto* own = std::get_if<Plan::ZuConcurrent>(&plan->kind);
  if (own == nullptr) return VIMO_FAIL(VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE, "a plan of another encode type");
  if (own->config == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR, "a plan without a Zu configuration");
  VIMO_RETURN_IF_ERROR(plan->grid.status());
  slots_ = {};
  plan_.clear();
  Assembly a(plan_, *own->config, plan->stream_order);
  VIMO_RETURN_IF_ERROR(add_inputs_(a));
  VIMO_RETURN_IF_ERROR(add_stream_configuration_(a, *own));
  VIMO_RETURN_IF_ERROR(add_gain_updates_(a));
  VIMO_RETURN_IF_ERROR(add_bit_rate_control_(a));
  VIMO_RETURN_IF_ERROR(add_groups_(a));
  VIMO_RETURN_IF_ERROR(check_side_entries_(a));
  VIMO_RETURN_IF_ERROR(add_access_unit_(a));
  (void)let_readers_take_unchanged(plan_);
  return set_input_packs_(a);
}

// Time ranges at the three rates and the valid-input range, the metadata
// updates, float and integer audio at each rate.
vimo_ReturnCode_t Concurrent::add_inputs_(Assembly& a) {
  VIMO_RETURN_IF_ERROR(plan->grid.block_size(a.block_size));
  if (a.block_size == 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "an empty block size");
  const auto rate_or = plan->grid.sample_rate();
  if (!rate_or || *rate_or == 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "no sample rate");
  a.rate = *rate_or;
  block_size_ = a.block_size;
  a.ranges.full = &add_time_range(plan_, a.rate);
  a.ranges.half = &add_time_range(plan_, a.rate >> 1);
  a.ranges.quarter = &add_time_range(plan_, a.rate >> 2);
  a.valid = &add_time_range(plan_, a.rate);
  slots_.valid = a.valid->id;
  const EntryPtr by_class[3] = {a.ranges.full, a.ranges.half, a.ranges.quarter};
  a.updates = &add_task<sp::input::VpmUpdates>(plan_);
  a.updates->add_input(*a.ranges.full, {0});
  slots_.updates = a.updates->id;
  a.depth = static_cast<uint32_t>(a.zu.config.header.bit_depth);
  for (size_t i = 0; i < 3; ++i) {
    a.resolver.float_input(i) = &add_audio_input<sp::input::AudioFloat>(plan_, a.depth);
    a.resolver.float_input(i)->add_input(*by_class[i], {0});
    slots_.floats[i] = a.resolver.float_input(i)->id;
  }
  for (size_t i = 0; i < 3; ++i) {
    a.resolver.int_input(i) = &add_audio_input<sp::input::AudioInt>(plan_, a.depth);
    a.resolver.int_input(i)->add_input(*by_class[i], {0});
    slots_.ints[i] = a.resolver.int_input(i)->id;
  }
  return VIMO_RC_OK;
}

// The stream configuration of every block.
vimo_ReturnCode_t Concurrent::add_stream_configuration_(Assembly& a, const Plan::ZuConcurrent& own) {
  a.metadata = own.view.config();
  a.encode = a.metadata != nullptr ? vpm::find_zu_v1_encode(*a.metadata, static_cast<uint32_t>(plan->id)) : nullptr;
  if (a.encode == nullptr) return VIMO_FAIL(VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND, "no Zu encode of the plan's id");
  ::vimo::vpm::v1::model::FloorLists clamps;
  const auto& clamp_gains = vpm::internal_parameters_of(*a.encode).clamp_gains;
  if (!clamp_gains.has_value() || clamp_gains.value != 0) VIMO_RETURN_IF_ERROR(gain_clamps_of(*plan, a.zu, clamps));
  // A block of the rate-control grid spans this many blocks of the encode:
  // the first of them is a main block, the others supplemental ones.
  std::optional<uint32_t> abr_period;
  if (plan->reference_grid) {
    uint64_t second_size = 0;
    VIMO_RETURN_IF_ERROR(plan->reference_grid->block_size(second_size));
    const auto second_rate = plan->reference_grid->sample_rate();
    if (!second_rate || *second_rate == 0)
      return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "no sample rate of the reference grid");
    abr_period =
        static_cast<uint32_t>(std::min<uint64_t>((second_size * a.rate) / (*second_rate * a.block_size), UINT32_MAX));
  }
  sp::zu::ElementMaps maps;
  VIMO_RETURN_IF_ERROR(element_maps_of(*plan, *a.metadata, maps));
  a.config = &add_task<sp::zu::Config>(plan_, [&](auto& c) {
    c.config = a.zu;
    c.metadata = a.metadata;
    c.maps = std::move(maps);
    c.encode_id = static_cast<uint32_t>(plan->id);
    c.block_size = static_cast<uint32_t>(a.block_size);
    c.alternating = plan->grid.alternating();
    c.sample_rate = static_cast<uint32_t>(a.rate);
    c.abr_period = abr_period;
    if (plan->stream_switch)
      c.stream_switch = {plan->stream_switch->a, plan->stream_switch->b, plan->stream_switch->n, true};
    c.gain_clamps = std::move(clamps);
    // A real-time encode has no loudness to carry.
    c.ignore_loudness = plan->real_time == 1;
    c.clock = plan->clock;
    c.build_hash = plan->build_hash;
  });
  a.config->add_input(*a.ranges.full, {0}).add_input(*a.valid, {0}).add_input(*a.updates, {0});
  a.producer = a.config;
  return VIMO_RC_OK;
}

// The gains of the streams that groups scale are reset to unity in the
// configuration the stream carries: the decoder must not apply them twice.
vimo_ReturnCode_t Concurrent::add_gain_updates_(Assembly& a) {
  EntryPtr update_config = nullptr;
  for (const auto& entry : plan->entries) {
    if (!entry.content) continue;
    const size_t kind = entry.content->index();
    if (kind != algo::zu::kIntInput && kind != algo::zu::kFloatInput) continue;
    const auto* group = algo::zu::stream_entry_of(*entry.content);
    if (update_config == nullptr) {
      update_config = &add_task<sp::zu::gains::UpdateConfig>(plan_);
      update_config->add_input(*a.config, {0});
    }
    auto& c = std::get<sp::zu::gains::UpdateConfig>(update_config->spec);
    for (uint64_t s : group->second_streams) {
      const auto element = a.elements.find(s);
      if (element == a.elements.end())
        return VIMO_FAIL(VIMO_RC_NOT_FOUND, "an object group's second stream has no element");
      c.stream_ixs.push_back(element->second);
    }
    std::sort(c.stream_ixs.begin(), c.stream_ixs.end());
    c.stream_ixs.erase(std::unique(c.stream_ixs.begin(), c.stream_ixs.end()), c.stream_ixs.end());
    for (uint64_t s : group->streams) {
      const auto element = a.elements.find(s);
      if (element == a.elements.end()) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "an object group's stream has no element");
      for (uint64_t b = 0; b < a.zu.config.data.beds.count; ++b) {
        const auto* bed = a.zu.channel_bed(b);
        if (bed == nullptr) continue;
        for (uint64_t j = 0; j < bed->channels.count; ++j)
          if (bed->channels.data[j].audio_stream_idx == element->second) c.bed_channels[b].push_back(j);
      }
      for (uint64_t g = 0; g < a.zu.config.data.object_groups.count; ++g) {
        const auto* objects = a.zu.object_group(g);
        if (objects == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR, "an object group index with no objects");
        for (uint64_t k = 0; k < objects->objects.count; ++k)
          if (objects->objects.data[k].audio_stream_idx == element->second)
            c.object_group_ix_object_ixs[g].push_back(k);
      }
    }
    for (auto* lists : {&c.bed_channels, &c.object_group_ix_object_ixs})
      for (auto& [index, list] : *lists) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
      }
  }
  if (update_config != nullptr) a.producer = update_config;
  return VIMO_RC_OK;
}

// The groups each access unit carries, and the bit-rate control.
vimo_ReturnCode_t Concurrent::add_bit_rate_control_(Assembly& a) {
  VIMO_RETURN_IF_ERROR(coded_groups_of(*plan, a.zu, a.coded));
  switch (plan->bit_rate_mode) {
    case 0: {
      const auto width = a.zu.audio_stream_ix_bw();
      uint64_t ratio = 0;
      if (!width) return VIMO_FAIL(VIMO_RC_UNEXPECTED_VALUE, "no audio stream index width");
      VIMO_RETURN_IF_ERROR(plan->block_size_ratio(ratio));
      if (ratio == 0)
        return VIMO_FAIL(VIMO_V3DENC_V1_RC_INCOMPATIBLE_ABR_BLOCK_SIZES,
                         "a block size ratio of 0 to the reference grid");
      a.rate_control = &add_task<sp::zu::bit_rate::CBR>(plan_, [&](auto& c) {
        c.bit_rate_total_kbps = static_cast<uint32_t>(std::min<uint64_t>(plan->total_kbps, UINT32_MAX));
        c.asg_count = static_cast<uint32_t>(a.coded.order.size());
        c.stream_ix_bw = *width;
        c.capacity_factor = ratio;
        c.receiver = connection();
      });
      break;
    }
    case 1:
      send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_NOT_IMPLEMENTED,
           "Constrained variable bit rate is not supported. Encode id: ", plan->id);
      return VIMO_RC_NOT_IMPLEMENTED;
    case 2:
      a.rate_control = &add_task<sp::zu::bit_rate::UVBR>(plan_);
      break;
    default:
      break;  // nothing is searched: no rate control
  }
  return VIMO_RC_OK;
}

// The groups, in the order the configuration added them.
vimo_ReturnCode_t Concurrent::add_groups_(Assembly& a) {
  for (const auto& e : plan->side_entries)
    if (e.content && e.id && Assembly::prepared(e)) a.prepared_ids.insert(*e.id);
  for (const auto& entry : plan->entries) {
    if (!entry.content) continue;
    if (!entry.id) return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT, "a plan entry without an id");
    VIMO_RETURN_IF_ERROR(add_group_(a, entry));
  }
  return VIMO_RC_OK;
}

// A sample-rate scalable set: its plan, the layers' downmix and
// resampling, and its PDU.
vimo_ReturnCode_t Concurrent::add_scalable_set_(Assembly& a, uint64_t id, size_t kind, const Content& content) {
  const bool integer = kind == algo::zu::kParametricSet15;
  const algo::zu::ParametricSet& set =
      integer ? static_cast<const algo::zu::ParametricSet&>(std::get<algo::zu::ParametricSet15>(content))
              : std::get<algo::zu::ParametricSet14>(content);
  SascSet described;
  const vimo_ReturnCode_t rc = sasc_set_of(set, *plan, described);
  if (rc == VIMO_RC_NOT_IMPLEMENTED) {
    send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, rc,
         "Sample-rate scalable groups whose layers are coded at different sample rates cannot be encoded as "
         "a task plan yet. Encode id: ",
         plan->id);
    return rc;
  }
  VIMO_RETURN_IF_ERROR(rc);
  const uint64_t base = described.group.base_divisor;
  const auto sources = integer ? a.resolver.collect_int_sources(described.group.items, base)
                               : a.resolver.collect_float_sources(described.group.items, base);
  if (!sources) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "no source for a described group's items");
  // A set that splits its streams into bands filters each stream at one
  // word length for the whole encode, the one the decoder's synthesis
  // rebuilds it at: zero low bits found block by block would change the
  // scale between blocks (a silent block has none to find; a block of even
  // samples has one). A word length the source declares holds for every
  // block: its bands are filtered and coded at it (16-bit material at 16
  // bits). Each item's own producer: a set of several items (a bed with its
  // layers) reads them through a merge of their streams.
  const bool split =
      !described.group.factor2_output0_stream_ixs.empty() || !described.group.factor4_output0_stream_ixs.empty();
  for (const StreamItem& item : described.group.items) {
    const auto at = item.producer ? a.resolver.entries_by_id.find(*item.producer) : a.resolver.entries_by_id.end();
    if (!split || at == a.resolver.entries_by_id.end() || at->second == nullptr) continue;
    if (auto* reduce = std::get_if<sp::bit_depth::Reduce>(&at->second->spec)) reduce->find_wasted_bits = false;
  }
  SascContext context;
  context.config = a.producer;
  context.group_id = id;
  context.layers_by_id = &a.resolver.layers_by_id;
  context.serializers_by_id = &a.serializers_by_id;
  context.time_range_for = [&](uint64_t divisor) { return a.ranges.for_divisor(divisor); };
  context.fill_plan = [&](sp::zu::sasc::Plan& c) {
    c.header = described.header;
    c.receiver = connection();
    return true;
  };
  context.fill_serialize = [&](sp::zu::sasc::Serialize& c) {
    // The PDU sits at the running stream position of the unit.
    auto header = described.header.get();
    const auto at = a.coded.set_positions.find(id);
    const uint64_t position = at != a.coded.set_positions.end() ? at->second : 0;
    header.audio_stream_idx_range = {position, position};
    c.header.assign(header);
    return true;
  };
  for (const auto& [stream, element] : a.elements) context.stream_ids[stream] = element;
  VIMO_RETURN_IF_ERROR(integer ? append_sasc_int_tasks(plan_, described.group, *sources, context)
                               : append_sasc_float_tasks(plan_, described.group, *sources, context));
  for (size_t k = 0; k < described.layer_entries.size(); ++k)
    a.layered[described.layer_entries[k]] = {id, described.layers[k]};
  // The decoder rebuilds the last 91 samples of a set split into quarter
  // rate bands (26 of a set split into two bands) from bands that the
  // analysis writes after them: the flush must reach a block further when
  // those samples end within 91 (26) of their block's end, or they would be
  // rebuilt from bands never coded.
  if (!described.group.factor2_output0_stream_ixs.empty())
    plan->latency_a = std::max<uint64_t>(plan->latency_a, kHalfBandLag);
  if (!described.group.factor4_output0_stream_ixs.empty())
    plan->latency_a = std::max<uint64_t>(plan->latency_a, kQuarterBandLag);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Concurrent::add_lossless_prestage_(Assembly& a, uint64_t id, const algo::zu::StreamEntry& group,
                                                     const StreamSource& selection) {
  // The word length each source asks for. A stream the encode makes
  // itself (a decoded carrier's channel, a carrier bed of objects) has
  // no source and asks for none: it passes unchanged.
  std::vector<std::optional<uint32_t>> depths;
  for (uint64_t s : group.streams) {
    const auto input = plan->stream_table.find(s);
    if (input == plan->stream_table.end())
      return VIMO_FAIL(VIMO_RC_NOT_FOUND, "a group's stream is not in the stream table");
    if (!input->second) {
      depths.emplace_back();
      continue;
    }
    const vimo_vpm_v1_Source_t* found = nullptr;
    for (const auto& source : a.metadata->sources)
      if (source.audio_stream_idx == *input->second) found = &source;
    if (found == nullptr) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "no metadata source of a group's stream");
    depths.push_back(found->quantization_bit_depth.has_value()
                         ? std::optional<uint32_t>(found->quantization_bit_depth.value)
                         : std::nullopt);
  }
  EntryPtr source = a.resolver.int_source(selection);
  if (source == nullptr) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "no integer source for a group's streams");
  // A source that declares no word length may still carry narrower
  // material (16-bit audio handed over as 24-bit values): its zero low
  // bits are found block by block, so they cost nothing.
  auto& reduce = add_task<sp::bit_depth::Reduce>(plan_, [&](auto& c) {
    c.stream_ixs = group.streams;
    c.bit_depths = depths;
    c.find_wasted_bits = true;
  });
  reduce.add_input(*source, {0});
  // Gains applied stream by stream in the group's order (bed channels, then
  // objects, each in stream order): each stream's word length follows its
  // gain on the same worker instead of waiting for every stream's.
  if (const auto* gains = std::get_if<sp::zu::gains::Apply<int>>(&source->spec)) {
    std::vector<uint64_t> order;
    for (const auto& [s, channel] : gains->stream_ix__bed_channel) order.push_back(s);
    for (const auto& [s, object] : gains->stream_ix__object_group_object) order.push_back(s);
    if (order == group.streams) reduce.row_source = source->id;
  }
  a.resolver.entries_by_id[id] = &reduce;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Concurrent::add_parametric_step_(Assembly& a, uint64_t id, size_t kind, const Content& content,
                                                   const algo::zu::StreamEntry& group, StreamSource selection) {
  // The step's audio (the carrier) feeds the coding group that reads
  // it; streams of that group outside the carrier pass unchanged.
  // When a group has both steps it reads the channel step only: the
  // object step then feeds the channel step, which passes the
  // objects' carrier on (otherwise the objects rendered into it would
  // be lost).
  const auto streams_read_from = [&](uint64_t step_id) {
    std::vector<uint64_t> streams;
    for (const auto& other : plan->entries) {
      if (!other.content || !other.id || *other.id == step_id) continue;
      const auto* reader = algo::zu::stream_entry_of(*other.content);
      if (reader != nullptr && reader->input == step_id)
        streams.insert(streams.end(), reader->streams.begin(), reader->streams.end());
    }
    return streams;
  };
  const auto sibling_step = [&](size_t sibling_kind) -> std::optional<uint64_t> {
    for (const auto& other : plan->entries) {
      if (!other.content || !other.id || *other.id == id || other.content->index() != sibling_kind) continue;
      const auto* step = algo::zu::stream_entry_of(*other.content);
      if (step != nullptr && step->input == group.input && step->rate_divisor == group.rate_divisor) return *other.id;
    }
    return std::nullopt;
  };
  std::vector<uint64_t> consumer_streams = streams_read_from(id);
  std::optional<uint64_t> feeding_step;
  if (kind == algo::zu::kParametricObjects && consumer_streams.empty()) {
    if (const auto channels = sibling_step(algo::zu::kParametricChannels)) {
      const auto* step = plan->find_entry(*channels);
      const auto* read = step != nullptr && step->content ? algo::zu::stream_entry_of(*step->content) : nullptr;
      if (read == nullptr) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "a parametric step's channels entry is no stream entry");
      consumer_streams = sorted_union(streams_read_from(*channels), read->streams);
    }
  } else if (kind == algo::zu::kParametricChannels) {
    const auto objects = sibling_step(algo::zu::kParametricObjects);
    if (objects && streams_read_from(*objects).empty()) {
      // Built before this step: it comes first in the entry list.
      if (a.resolver.entries_by_id.find(*objects) == a.resolver.entries_by_id.end())
        return VIMO_FAIL(VIMO_RC_UNEXPECTED_STATE, "a parametric step's objects entry is not built yet");
      feeding_step = objects;
    }
  }
  ParametricLinks links;
  links.time_range = a.ranges.for_divisor(group.rate_divisor);
  links.config = a.producer;
  ParametricOutputs outputs;
  if (kind == algo::zu::kParametricChannels) {
    PccGroup described;
    VIMO_RETURN_IF_ERROR(pcc_group_of(std::get<algo::zu::ParametricChannels>(content), a.zu, a.elements, described));
    std::vector<uint64_t> carrier;
    for (const auto& [stream, channel] : described.carrier) carrier.push_back(stream);
    links.pass_through = without_streams(consumer_streams, carrier);
    StreamSource source = selection;
    if (feeding_step) source.producer = feeding_step;
    source.stream_ixs = sorted_union(group.streams, links.pass_through);
    links.input = a.resolver.float_source(source);
    VIMO_RETURN_IF_ERROR(append_pcc_tasks(plan_, described, a.zu, a.rate, a.block_size, links, outputs));
  } else {
    PocGroup described;
    VIMO_RETURN_IF_ERROR(poc_group_of(std::get<algo::zu::ParametricObjects>(content), a.elements, described));
    links.pass_through = without_streams(consumer_streams, described.input_streams);
    StreamSource source = selection;
    source.stream_ixs = sorted_union(described.input_streams, links.pass_through);
    // The channels of a bed the encode made to carry the objects
    // come into being here: nothing before this step has them.
    std::erase_if(source.stream_ixs, [&](uint64_t s) {
      const auto made = plan->stream_table.find(s);
      return made != plan->stream_table.end() && !made->second;
    });
    links.input = a.resolver.float_source(source);
    VIMO_RETURN_IF_ERROR(append_poc_tasks(plan_, described, a.zu, a.elements, a.rate, a.block_size, links, outputs));
  }
  a.resolver.entries_by_id[id] = outputs.audio;
  a.serializers_by_id[id] = outputs.pdu;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Concurrent::add_group_(Assembly& a, const Plan::Entry& entry) {
  const uint64_t id = *entry.id;
  const size_t kind = entry.content->index();
  const auto* group = algo::zu::stream_entry_of(*entry.content);
  const auto selection = [&] {
    const auto set = a.layered.find(id);
    if (set != a.layered.end())
      return StreamSource{group->streams, group->rate_divisor, set->second.first, set->second.second, true};
    return StreamSource{group->streams, group->rate_divisor, a.producer_of(*group), 0, false};
  };
  switch (kind) {
    case algo::zu::kSources:
    case algo::zu::kElementIds:
      break;
    case algo::zu::kIntInput:
    case algo::zu::kFloatInput: {
      const GainGroup gains{group->streams, group->second_streams, group->rate_divisor, group->input};
      if (kind == algo::zu::kIntInput) {
        VIMO_RETURN_IF_ERROR(append_gains_int_task(plan_, gains, a.resolver.int_source(selection()), a.config, a.zu,
                                                   a.elements, id, a.resolver.entries_by_id));
      } else {
        VIMO_RETURN_IF_ERROR(append_gains_float_task(plan_, gains, a.resolver.float_source(selection()), a.config, a.zu,
                                                     a.elements, id, a.resolver.entries_by_id));
      }
      break;
    }
    case algo::zu::kParametricSet14:
    case algo::zu::kParametricSet15: {
      VIMO_RETURN_IF_ERROR(add_scalable_set_(a, id, kind, *entry.content));
      break;
    }
    case algo::zu::kEncodeGroupConfig: {
      // A render of a programme's beds and objects into the speakers of
      // a layout (the stereo fallback of a programme): new streams that
      // a coding group then reads.
      const auto& render = std::get<algo::zu::EncodeGroupConfig>(*entry.content);
      EntryPtr source =
          a.resolver.float_source({render.stream_indices, std::max<uint64_t>(render.flag, 1), std::nullopt, 0, false});
      if (source == nullptr) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "no float source for a render's streams");
      sp::audio::MixAndRender c;
      VIMO_RETURN_IF_ERROR(render_config_of(render, a.zu, a.elements, c));
      auto& mix = plan_.add(DataType::AudioBlockFloat, std::move(c));
      mix.add_input(*source, {0}).add_input(*a.config, {0});
      a.resolver.entries_by_id[id] = &mix;
      break;
    }
    case algo::zu::kLosslessPrestage: {
      VIMO_RETURN_IF_ERROR(add_lossless_prestage_(a, id, *group, selection()));
      break;
    }
    case algo::zu::kLfe: {
      uint64_t factor = 0;
      VIMO_RETURN_IF_ERROR(lfe::default_resample_factor(a.rate, factor));
      if (a.lfe_input == nullptr) {
        a.lfe_input = &add_task<sp::input::Samples>(plan_, [&](auto& c) { c.factor = factor; });
        a.lfe_input->add_input(*a.ranges.full, {0});
        slots_.lfe = a.lfe_input->id;
      }
      auto& streams = std::get<sp::input::Samples>(a.lfe_input->spec).stream_ixs;
      streams.insert(streams.end(), group->streams.begin(), group->streams.end());
      std::sort(streams.begin(), streams.end());
      streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
      auto& serialize = add_stream_task<sp::zu::lfe::Serialize>(plan_, group->streams);
      serialize.add_input(*a.lfe_input, {0}).add_input(*a.producer, {0});
      a.serializers_by_id[id] = &serialize;
      break;
    }
    case algo::zu::kLossless: {
      ChainLinks links;
      links.input = a.resolver.int_source(selection());
      links.time_range = a.ranges.for_divisor(group->rate_divisor);
      links.full_time_range = group->rate_divisor != 1 ? a.ranges.full : nullptr;
      links.config = a.producer;
      if (links.input == nullptr) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "a lossless group has no input");
      EntryPtr out = nullptr;
      VIMO_RETURN_IF_ERROR(
          append_lossless_tasks(plan_, std::get<algo::zu::Lossless>(*entry.content), a.rate, links, out));
      a.serializers_by_id[id] = out;
      break;
    }
    case algo::zu::kTransparent:
    case algo::zu::kLossy: {
      if (a.rate_control == nullptr) return VIMO_FAIL(VIMO_RC_UNEXPECTED_STATE, "a rated group without rate control");
      ChainLinks links;
      links.input = a.resolver.float_source(selection());
      links.time_range = a.ranges.for_divisor(group->rate_divisor);
      links.full_time_range = group->rate_divisor != 1 ? a.ranges.full : nullptr;
      links.config = a.producer;
      links.rate_control = a.rate_control;
      if (links.input == nullptr || links.time_range == nullptr)
        return VIMO_FAIL(VIMO_RC_NOT_FOUND, "a rated group has no input or time range");
      const SearchLinks search{trace_store(), connection().lock(), plan->id};
      EntryPtr out = nullptr;
      if (kind == algo::zu::kTransparent) {
        VIMO_RETURN_IF_ERROR(append_transparent_tasks(plan_, std::get<algo::zu::Transparent>(*entry.content), a.rate,
                                                      a.depth, links, search, out));
      } else {
        links.full_time_range = nullptr;
        const auto& lossy = std::get<algo::zu::Lossy>(*entry.content);
        LossyTools tools;
        VIMO_RETURN_IF_ERROR(lossy_tools_of(lossy, plan->total_kbps, vpm::internal_parameters_of(*a.encode), tools));
        VIMO_RETURN_IF_ERROR(append_lossy_tasks(plan_, lossy, a.rate, a.block_size, links, search, out, tools));
      }
      a.serializers_by_id[id] = out;
      break;
    }
    case algo::zu::kParametricChannels:
    case algo::zu::kParametricObjects: {
      VIMO_RETURN_IF_ERROR(add_parametric_step_(a, id, kind, *entry.content, *group, selection()));
      break;
    }
    case algo::zu::kVimoCodecGroup: {
      // The unit encoder takes 24-bit samples only.
      if (plan->bit_depth != 24) {
        send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID,
             "VimoCodec carrier groups need 24-bit input, but the input has ", plan->bit_depth,
             " bits. Encode id: ", plan->id);
        return VIMO_FAIL(VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID, "a Vimo Codec carrier group of other than 24-bit input");
      }
      // The carrier describes one programme: the encode's only one.
      if (a.zu.config.data.programs.count != 1 || a.zu.config.data.programs.data == nullptr)
        return VIMO_FAIL(VIMO_RC_UNEXPECTED_VALUE, "the carrier needs exactly one programme");
      const bool native = a.zu.config.data.programs.data[0].is_native_content != 0;
      VcOutputs outputs;
      VIMO_RETURN_IF_ERROR(append_vc_tasks(plan_, std::get<algo::zu::VimoCodecGroup>(*entry.content),
                                           a.resolver.int_source(selection()), a.producer, a.rate / group->rate_divisor,
                                           a.block_size / group->rate_divisor, native, a.elements, outputs));
      a.resolver.entries_by_id[id] = outputs.audio;
      a.serializers_by_id[id] = outputs.pdu;
      break;
    }
    case algo::zu::kVimoCodecPassThrough: {
      // The units' facts go to the stream configuration itself, not to
      // the gain update behind it.
      VcOutputs outputs;
      const auto& pass = std::get<algo::zu::VimoCodecPassThrough>(*entry.content);
      if (!vc_rate_supported(a.rate / group->rate_divisor))
        return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "a pass-through rate Vimo Codec does not support");
      VIMO_RETURN_IF_ERROR(append_vc_passthrough_tasks(plan_, pass, a.resolver.int_source(selection()), a.producer,
                                                       *a.config, connection(), a.elements, outputs));
      a.resolver.entries_by_id[id] = outputs.audio;
      a.serializers_by_id[id] = outputs.pdu;
      break;
    }
    default:
      send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_NOT_IMPLEMENTED, "Encode groups of ",
           unsupported_kind_name(kind), " cannot be encoded as a task plan yet. Encode id: ", plan->id);
      return VIMO_RC_NOT_IMPLEMENTED;
  }
  return VIMO_RC_OK;
}

// Nothing of a prepared side entry is built here. The configuration puts
// nothing else in the side list (a scalable set and its layers live in the
// main list, at whatever rate they are coded): anything else is a plan this
// back-end was never meant to see.
vimo_ReturnCode_t Concurrent::check_side_entries_(const Assembly&) {
  const auto unprepared = std::find_if_not(plan->side_entries.begin(), plan->side_entries.end(), Assembly::prepared);
  if (unprepared != plan->side_entries.end()) {
    send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_UNEXPECTED_VALUE, "Side entry ",
         unprepared->id.value_or(0), " holds an entry of kind ", unprepared->content->index(),
         ", which the input preparation does not build. Encode id: ", plan->id);
    return VIMO_FAIL(VIMO_RC_UNEXPECTED_VALUE, "an entry of a kind the input preparation does not build");
  }
  return VIMO_RC_OK;
}

// The configuration's bits, the rate control and the access unit.
vimo_ReturnCode_t Concurrent::add_access_unit_(Assembly& a) {
  auto& config_bits = add_task<sp::zu::zu_config::Serialize>(plan_);
  config_bits.add_input(*a.producer, {0});
  if (a.rate_control != nullptr) {
    a.rate_control->add_input(*a.ranges.full, {0}).add_input(config_bits, {0});
    for (uint64_t id : plan->payload_entries) {
      const auto it = a.serializers_by_id.find(id);
      if (it == a.serializers_by_id.end()) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "a payload entry has no serializer");
      a.rate_control->add_input(*it->second, {0});
    }
  }
  auto& block = add_task<sp::zu::Block>(plan_);
  block.add_input(*a.ranges.full, {0}).add_input(*a.valid, {0}).add_input(*a.producer, {0}).add_input(config_bits, {0});
  for (uint64_t id : a.coded.order) {
    const auto it = a.serializers_by_id.find(id);
    if (it == a.serializers_by_id.end()) return VIMO_FAIL(VIMO_RC_NOT_FOUND, "a coded entry has no serializer");
    block.add_input(*it->second, {0});
  }
  slots_.output = block.id;
  return VIMO_RC_OK;
}

// What the input preparation delivers for each input.
vimo_ReturnCode_t Concurrent::set_input_packs_(const Assembly& a) {
  for (size_t i = 0; i < 3; ++i) {
    const auto& floats = std::get<sp::input::AudioFloat>(a.resolver.float_input(i)->spec).stream_ixs;
    pack_.floats[i].wanted = !floats.empty();
    if (!pack_.floats[i].block.set_streams(floats))
      return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT, "a float input's streams could not be packed");
    const auto& ints = std::get<sp::input::AudioInt>(a.resolver.int_input(i)->spec).stream_ixs;
    pack_.ints[i].wanted = !ints.empty();
    if (!pack_.ints[i].block.set_streams(ints))
      return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT, "an integer input's streams could not be packed");
  }
  pack_.lfe.wanted = a.lfe_input != nullptr;
  if (a.lfe_input != nullptr &&
      !pack_.lfe.block.set_streams(std::get<sp::input::Samples>(a.lfe_input->spec).stream_ixs))
    return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT, "the LFE input's streams could not be packed");
  pack_.updates.wanted = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Concurrent::initialize(std::optional<uint64_t> latency) {
  if (!plan) return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED, "initialize before a plan was given");
  if (plan->kind_index() != Plan::kZuConcurrent)
    return VIMO_FAIL(VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE, "a plan of another encode type");
  VIMO_RETURN_IF_ERROR(plan->grid.status());
  profiling_dir_.reset();
  monitor_.reset();
  // The encoder also builds a throw-away copy of every back-end while it
  // works out the latency (no latency given): only the real one profiles,
  // so the warning is printed once and no empty tables are written.
  if (plan->profile_dir && latency) {
    // The folder was checked when the plan was made: a relative path
    // without ".." below the encoder's own profiling folder.
    std::cout << "Warning: profiling enabled. This will impact performance..." << std::endl;
    profiling_dir_ = plan->profile_dir;
    monitor_ = std::make_unique<Monitor>();
    monitor_->profiler = std::make_unique<::vimo::profile::Profiler>(true);
    monitor_->profiler->output_directory = plan->profile_dir;
    monitor_->store.enabled = true;
  }
  VIMO_RETURN_IF_ERROR(write_encoder_identity());
  VIMO_RETURN_IF_ERROR(build_plan());
  if (plan->dot_plan)
    send_string(vimo_v3denc_v1_parameter_MessageType_DotEncode, static_cast<uint32_t>(plan->id), std::nullopt,
                plan_.to_graphviz("encode.VimoZu"));
  task::Runner::Settings settings;
  settings.latency = latency;
  settings.name = "encode_" + std::to_string(plan->id);
  settings.report_entry = slots_.output;
  // A block's first tasks (the stream configuration builds the whole
  // configuration while it makes its jobs) are built by the workers, not in
  // the poll they all wait on.
  settings.build_on_workers = true;
  VIMO_RETURN_IF_ERROR(runner_.initialize(settings, plan_, plan->grid));
  time::Range first{};
  VIMO_RETURN_IF_ERROR(plan->grid.range_of_block(first, 0));
  outputs_.reset(first.start, first.sample_rate);
  return VIMO_RC_OK;
}

// ---- blocks in and out ----

vimo_ReturnCode_t Concurrent::take_input(const data::PackFiller& fill) {
  if (!slots_.output) return VIMO_RC_NOT_INITIALIZED;
  if (runner_.next_block_range().empty()) return VIMO_V3DENC_V1_RC_NO_FREE_STAGE;
  time::Range block{};
  task::Stage* stage = nullptr;
  VIMO_RETURN_IF_ERROR(runner_.start_block(block, &stage));
  if (stage == nullptr || !stage->active || stage->range != block)
    return VIMO_FAIL(VIMO_RC_ERROR, "no active stage for the block");

  pack_.range = block;
  VIMO_RETURN_IF_ERROR(fill(pack_));
  return hand_over_(*stage);
}

vimo_ReturnCode_t Concurrent::hand_over_(task::Stage& stage) {
  const time::Range& block = stage.range;
  // The valid input ends where the prepared content ends (the flush tail
  // is no content).
  auto* valid = stage_task<time::range::Task>(stage, slots_.valid);
  if (valid == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the stage has no time range task");
  std::optional<int64_t> content_end;
  if (pack_.floats[0].wanted)
    content_end = pack_.floats[0].block.content_end;
  else if (pack_.ints[0].wanted)
    content_end = pack_.ints[0].block.content_end;
  const int64_t ready = content_end.value_or(block.stop);
  VIMO_RETURN_IF_ERROR(
      valid->set_block_range({block.start, std::max(block.start, std::min(ready, block.stop)), block.sample_rate}));

  for (size_t i = 0; i < 3; ++i) {
    time::Range at_rate{};
    if (!block.to_lower_rate(at_rate, block.sample_rate >> i))
      return VIMO_FAIL(VIMO_RC_ERROR, "the block has no range at a lower rate");
    auto* floats = stage_task<task::input::AudioFloat>(stage, slots_.floats[i]);
    auto* ints = stage_task<task::input::AudioInt>(stage, slots_.ints[i]);
    if (floats == nullptr || ints == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "the stage has no float or integer input task");
    if (pack_.floats[i].wanted) {
      if (pack_.floats[i].block.range != at_rate)
        return VIMO_FAIL(VIMO_RC_ERROR, "packed float input of another range than the block's");
      floats->block().swap(pack_.floats[i].block);
    } else if (!floats->block().set_range(at_rate)) {
      return VIMO_FAIL(VIMO_RC_ERROR, "a float input's range could not be set");
    }
    if (pack_.ints[i].wanted) {
      if (pack_.ints[i].block.range != at_rate)
        return VIMO_FAIL(VIMO_RC_ERROR, "packed integer input of another range than the block's");
      ints->block().swap(pack_.ints[i].block);
    } else if (!ints->block().set_range(at_rate)) {
      return VIMO_FAIL(VIMO_RC_ERROR, "an integer input's range could not be set");
    }
  }
  if (slots_.lfe) {
    auto* samples = stage_task<task::input::Samples>(stage, slots_.lfe);
    if (samples == nullptr || !pack_.lfe.wanted) return VIMO_FAIL(VIMO_RC_ERROR, "no LFE task or no LFE input packed");
    std::swap(samples->samples(), pack_.lfe.block);
  }
  auto* updates = stage_task<task::input::VpmUpdates>(stage, slots_.updates);
  if (updates == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the stage has no update task");
  // The packed updates move to the stage and the stage's previous list comes
  // back to the pack: nothing reads the pack's list after this, and the
  // next fill starts it over in its own memory.
  auto& list = updates->updates();
  list.swap(pack_.updates.block);
  list.range = block;
  return pack_.updates.block.reset(pack_.updates.block.own_memory());
}

vimo_ReturnCode_t Concurrent::schedule(async::JobQueue& queue, uint64_t& progress) {
  if (!slots_.output) return VIMO_RC_OK;
  VIMO_RETURN_IF_ERROR(runner_.schedule(queue, progress, fast_mode != 0 ? task::Mode::Fast : task::Mode::Normal));
  for (;;) {
    const vimo_ReturnCode_t rc = complete_block_(progress);
    if (rc == VIMO_V3DENC_V1_RC_STAGE_NOT_READY) return VIMO_RC_OK;
    VIMO_RETURN_IF_ERROR(rc);
  }
}

vimo_ReturnCode_t Concurrent::complete_block_(uint64_t& progress) {
  time::Range completed{};
  task::Stage* stage = nullptr;
  VIMO_RETURN_IF_ERROR(runner_.complete_block(&completed, &stage));
  if (stage == nullptr || stage->range != completed || !slots_.output)
    return VIMO_FAIL(VIMO_RC_ERROR, "no stage for the completed block or no output slot");
  task::Interface* task = stage->task_at(*slots_.output);
  auto* blob = task != nullptr ? task::output_of<v1::zu::Blob>(*task, DataType::DataBlob) : nullptr;
  if (blob == nullptr || completed.length() <= 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "no blob or an empty completed block");
  auto& slot = outputs_.acquire(static_cast<uint64_t>(completed.length()));
  if (!(blob->range == slot.range)) return VIMO_FAIL(VIMO_RC_ERROR, "a blob of another range than its output slot");
  // The unit moves out of the stage, whose next block writes it anew, and
  // the stage keeps the slot's buffers: no copy in the poll, which every
  // worker waits on. Buffers circulate through the encoder and back, each
  // keeping its storage; room in whole powers of two spares a new block of
  // memory whenever a unit is a little larger than any its buffer held.
  reserve_rounded(slot.payload.raw_bytes, blob->raw_bytes.size());
  reserve_rounded(slot.payload.framed_bytes, blob->framed_bytes.size());
  slot.payload.swap(*blob);

  // A block above the published maximum is delivered all the same, with a
  // warning: a writer may have sized its buffers for the maximum. The unit
  // is the slot's now; the stage holds the slot's old buffers.
  const auto* bytes = slot.payload.bytes();
  const uint64_t count = bytes != nullptr ? bytes->size() : 0;
  if (const auto warning =
          bit_rate_warning(count, completed, metadata_.vzud_box.current_stream_info.target_bitrate_bps, plan->id))
    send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, VIMO_RC_ERROR, *warning);
  VIMO_RETURN_IF_ERROR(runner_.queue_blocks_until(completed.stop, nullptr));
  ++progress;
  return VIMO_RC_OK;
}

std::optional<std::string> bit_rate_warning(uint64_t bytes, const time::Range& range, uint32_t maximum,
                                            uint64_t encode_id) {
  const float seconds = static_cast<float>(range.length()) / static_cast<float>(range.sample_rate);
  const float bits = std::floor(static_cast<float>(bytes * 8) / seconds);
  const auto bit_rate = static_cast<uint32_t>(std::min(bits, 4294967040.0F));
  if (bit_rate <= maximum) return std::nullopt;
  std::string text;
  const auto add = [&text](const auto&... pieces) { (msg::append(text, pieces), ...); };
  add("The encoded blob's bit rate (", bit_rate, "bps) is larger than the reported maximum bit rate (", maximum,
      "bps) in the Metadata. Encode id: ", encode_id, " - blob sample range: [", std::to_string(range.start), ", ",
      std::to_string(range.stop), "[ - blob size: ", bytes, "bytes");
  return text;
}

vimo_ReturnCode_t Concurrent::deliver_output(data::OutputPack& out) {
  if (outputs_.in_use().empty()) return VIMO_RC_NO_DATA;
  out.has_blob = true;
  out.blob.swap(outputs_.front().payload);
  return outputs_.pop_front() ? VIMO_RC_OK : VIMO_RC_ERROR;
}

}  // namespace vimo::v3denc::v1::encode::zu
