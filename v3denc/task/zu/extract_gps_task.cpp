/*
 * Builds, for each block of one programme, a stream configuration holding that block's dynamic
 * metadata values. make_config lays out a template with beds, object groups and programme,
 * together with tables that tie metadata ids to stream positions. configure copies such a pair and
 * sets up the codec metadata builder held in the shared state, and append_jobs then queues one job
 * per call. That job resets the output to the template, takes the block's updates from the queue
 * under its mutex and lets the builder write them in. A successful configure has to come before
 * append_jobs.
 */
#include "v3denc/task/zu/extract_gps_task.h"

#include <mutex>

#include "comp/vpm/detail/items.h"
#include "comp/vpm/lookup.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu {

namespace {

using ::vimo::zu::IndexMap;
using ::vimo::zu::schema::ManagedConfig;
using ::vimo::zu::schema::resize_array;

// An absent value and one above UINT32_MAX both come back empty, so callers see one kind of miss;
// UINT32_MAX itself still passes.
std::optional<uint32_t> narrow(const std::optional<uint64_t>& v) {
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// The key whose value is the given source stream index.
std::optional<uint64_t> stream_key(const std::map<uint64_t, std::optional<uint64_t>>& stream_map, uint64_t source) {
  // The map is walked in ascending key order, so the lowest key wins when several streams carry
  // the same source. With {0: 5, 1: empty, 2: 5}, source 5 gives key 0. An empty value equals no
  // source.
  for (const auto& [key, value] : stream_map)
    if (value == source) return key;
  return std::nullopt;
}

template <typename T>
T* append(vimo::Vector<T>& list, const memory::Manager& manager) {
  // The list grows by one element from the given manager, and the last element is handed out. The
  // pointer goes into the list's own array, so finish with it before appending again.
  if (!resize_array(list, list.count + 1, manager)) return nullptr;
  return &list.data[list.count - 1];
}

}  // namespace

// Goes from stream position to metadata id, the reverse of the lookups by id further down.
std::optional<uint32_t> MapTables::bed_id(uint32_t stream_bed) const { return narrow(maps_.beds.at(stream_bed)); }

std::optional<uint32_t> MapTables::variant_id(uint32_t stream_bed, uint32_t variant_bit) const {
  // The vector's index operator does not check its bound, so an unknown bed is turned away first.
  if (stream_bed >= maps_.bed_variants.size()) return std::nullopt;
  return narrow(maps_.bed_variants[stream_bed].at(variant_bit));
}

std::optional<uint32_t> MapTables::object_group_index(uint32_t object_group_id) const {
  // The result is the position at which make_config pushed the id, which is also the group's
  // position in the configuration.
  return narrow(maps_.object_groups.find_unique(object_group_id));
}

std::optional<uint32_t> MapTables::object_index(uint32_t stream_object_group, uint32_t object_id) const {
  if (stream_object_group >= maps_.objects.size()) return std::nullopt;
  return narrow(maps_.objects[stream_object_group].find_unique(object_id));
}

std::optional<uint32_t> MapTables::program_index(uint32_t program_id) const {
  return narrow(maps_.programs.find_unique(program_id));
}

// record_ is what handle() lends out, so it is published before a handle can be made.
ListMemory::ListMemory() noexcept { publish(record_, nullptr); }

void* ListMemory::allocate_aligned(uint32_t size, uint32_t alignment) noexcept {
  // The target is looked up on each request, so the one handle given to the builder can serve a
  // different configuration for every block.
  return target_ != nullptr ? target_->allocate(size, alignment) : own_.allocate(size, alignment);
}

uint32_t ListMemory::available() noexcept { return target_ != nullptr ? target_->available() : own_.available(); }

vimo_ReturnCode_t ExtractGPS::make_config(ManagedConfig& config, Maps& maps, uint32_t block_size, uint32_t sample_rate,
                                          const vimo_vpm_v1_Config_t& metadata, uint32_t program_id,
                                          const std::vector<std::pair<uint32_t, uint32_t>>& bed_variants,
                                          const std::vector<uint32_t>& object_group_ids,
                                          const std::map<uint64_t, std::optional<uint64_t>>& stream_map) {
  namespace v = ::vimo::vpm::v1;
  // Both outputs start empty, so nothing of an earlier call stays in them. A failed return can
  // leave them partly filled.
  config = ManagedConfig();
  maps = Maps{};
  VIMO_RETURN_IF_ERROR(config.set_block_size(block_size, false));
  VIMO_RETURN_IF_ERROR(config.set_sample_rate(sample_rate));
  const memory::Manager& manager = config.manager();

  // Beds and their variants.
  IndexMap distinct(IndexMap::kTable);
  // A first pass counts the distinct beds, so that the variant tables can be sized once. The pairs
  // (7,1), (9,1), (7,2) give two beds and so two tables.
  for (const auto& [bed_id, variant_id] : bed_variants)
    if (!distinct.find_unique(bed_id)) (void)distinct.push(bed_id);
  maps.bed_variants.assign(distinct.size(), IndexMap(IndexMap::kTable));
  for (const auto& [bed_id, variant_id] : bed_variants) {
    // Beds are numbered in order of first appearance, and pairs of one bed need not be adjacent.
    // In the example above bed 7 becomes 0 and bed 9 becomes 1; the third pair then finds bed 0
    // again and adds its second variant.
    auto b = maps.beds.find_unique(bed_id);
    if (!b) {
      b = maps.beds.size();
      VIMO_RETURN_IF_ERROR(maps.beds.push(bed_id));
    }
    IndexMap& variants = maps.bed_variants[*b];
    const uint64_t vi = variants.size();
    // vi counts from zero, so 0 to 3 pass and a fifth variant of the same bed is refused.
    if (vi > 3) return VIMO_FAIL(VIMO_RC_ERROR, "more than four variants of a bed");
    VIMO_RETURN_IF_ERROR(variants.push(variant_id));
    const vimo_vpm_v1_BedVariant_t* variant = v::find_bed_variant(metadata, bed_id, variant_id);
    if (variant == nullptr || variant->channels.tag != VIMO_VPM_V1_BED_CHANNELS_PLAIN)
      return VIMO_FAIL(VIMO_RC_ERROR, "bed variant not in the metadata, or its channels not plain");
    if (config.bed_of_kind(*b, VIMO_ZU_SCHEMA_BED_CONFIG_Channels) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "bed configuration not made");
    auto* bed = config.channel_bed(*b);
    // The count has to be raised to vi + 1 before the variant's mask is stored, or data[vi] would
    // lie past the end.
    if (bed == nullptr || !::vimo::zu::schema::set_variant_count(*bed, vi + 1))
      return VIMO_FAIL(VIMO_RC_ERROR, "not a channel bed, or variant count not set");
    bed->variants.data[vi] = v::bed_channel_mask(*variant);
    for (const auto& channel : v::detail::items(variant->channels.plain.channels)) {
      // Which variant a channel belongs to is taken from vi alone, so a channel with its own
      // variant id would contradict the mask set below.
      if (channel.variant_id.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel names a variant of its own");
      const auto source = v::source_stream_index(metadata, channel);
      // The stream map is searched by value: if it holds {3: 8} and the channel's source is stream
      // 8, the channel gets audio stream 3.
      const auto key = source ? stream_key(stream_map, *source) : std::nullopt;
      if (!key) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel's source has no stream");
      // All variants of a bed share one channel list, so a channel present in two variants gets
      // two records, told apart by variant_mask.
      auto* record = append(bed->channels, manager);
      if (record == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "bed channel not appended");
      record->id = channel.id;
      record->audio_stream_idx = *key;
      // One bit per variant: variant 0 gives 1, variant 2 gives 4, and the highest, variant 3,
      // gives 8, which fits the eight bits.
      record->variant_mask = static_cast<uint8_t>(1U << vi);
    }
  }

  // Object groups and their objects.
  for (uint32_t group_id : object_group_ids) {
    const vimo_vpm_v1_ObjectGroup_t* group = v::find_object_group(metadata, group_id);
    if (group == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object group not in the metadata");
    // Taken before the push, so g is the new group's position in the id table, in the
    // configuration and in maps.objects alike.
    const uint64_t g = maps.object_groups.size();
    VIMO_RETURN_IF_ERROR(maps.object_groups.push(group_id));
    auto* stream_group = config.object_group_at(g);
    if (stream_group == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object group configuration not made");
    maps.objects.emplace_back(IndexMap::kTable);
    IndexMap& objects = maps.objects.back();
    for (const auto& object : v::detail::items(group->objects)) {
      // An object's position in the table has to match its position in the stream group, because
      // object_index hands out the former for use as the latter. Checking before both grow stops
      // the two from drifting apart.
      if (objects.size() != stream_group->objects.count)
        return VIMO_FAIL(VIMO_RC_ERROR, "object map and configured objects differ in count");
      VIMO_RETURN_IF_ERROR(objects.push(object.id));
      const auto source = v::source_stream_index(metadata, object);
      const auto key = source ? stream_key(stream_map, *source) : std::nullopt;
      if (!key) return VIMO_FAIL(VIMO_RC_ERROR, "an object's source has no stream");
      auto* record = append(stream_group->objects, manager);
      if (record == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object not appended");
      record->audio_stream_idx = *key;
      record->is_snapped_to_nearest_speaker = object.is_snapped_to_nearest_speaker;
      record->is_on_screen = object.is_on_screen;
    }
  }

  // The programme and its references; reference gains are the builder's.
  VIMO_RETURN_IF_ERROR(maps.programs.push(program_id));
  auto* program = config.program_at(0);
  if (program == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no programme in the configuration");
  const vimo_vpm_v1_Program_t* source = v::find_program(metadata, program_id);
  if (source == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "programme not in the metadata");
  // References are resolved through the tables filled above, so this step comes last. A bed or
  // group that was not passed in has no position and fails the call.
  for (const auto& reference : v::detail::items(source->references)) {
    switch (reference.type) {
      case VIMO_VPM_V1_GROUP_TYPE_BED: {
        const auto b = maps.beds.find_unique(reference.value);
        auto* r = b ? append(program->beds, manager) : nullptr;
        if (r == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "programme names a bed not mapped once, or not appended");
        r->ref_idx = static_cast<uint32_t>(*b);
        break;
      }
      case VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP: {
        const auto g = maps.object_groups.find_unique(reference.value);
        auto* r = g ? append(program->object_groups, manager) : nullptr;
        if (r == nullptr)
          return VIMO_FAIL(VIMO_RC_ERROR, "programme names an object group not mapped once, or not appended");
        r->ref_idx = static_cast<uint32_t>(*g);
        break;
      }
      case VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP:
        // A code different from the general error, so a caller can tell an unsupported element
        // from a malformed one.
        return VIMO_RC_NOT_IMPLEMENTED;
      default:
        return VIMO_FAIL(VIMO_RC_ERROR, "programme element of an unknown kind");
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ExtractGPS::configure(const Config& config, const PortSet& ports) {
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  if (range_ == nullptr || config.metadata_config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound, or no metadata configuration");
  metadata_ = config.metadata_config;
  config_ = config.config;
  maps_ = config.maps;
  if (!state) return VIMO_FAIL(VIMO_RC_ERROR, "no state");
  // The tables refer to maps_ rather than copying it, so maps_ must be assigned first.
  const MapTables tables(maps_);
  if (!state->builder) {
    // The first stage copy configured sets the builder up; loudness is left
    // to the encode's own configuration task.
    state->builder.emplace();
    if (const auto rc =
            state->builder->build_block_metadata(config_.config, *metadata_, tables, true, {}, state->lists.handle());
        rc != VIMO_RC_OK) {
      // The text is fetched before the reset destroys the builder. The reset lets the next
      // configure start the setup afresh instead of finding a builder that failed halfway.
      failure_ = {rc, state->builder->failure()};
      state->builder.reset();
      return rc;
    }
  }
  // Runs for every stage copy, including those that find the builder already set up, because each
  // has a configuration of its own.
  if (const auto rc = state->builder->map_bed_updates(*metadata_, config_.config, tables); rc != VIMO_RC_OK) {
    failure_ = {rc, state->builder->failure()};
    return rc;
  }
  if (config.updates == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no updates given");
  // Set only after the steps above have succeeded; until a first configure gets this far,
  // append_jobs refuses to queue anything.
  updates_ = config.updates;
  output_ = config_;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ExtractGPS::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  // Nothing to run before a successful configure.
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  if (range_ == nullptr || updates_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no time range or updates");
  // The job carries a bare pointer to this task, so the task must stay alive and in place until
  // the job has run.
  jobs.push_back(async::make_job<Capture, &ExtractGPS::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool ExtractGPS::run_(const Capture& capture) { return capture.task->run_block_(); }

bool ExtractGPS::run_block_() {
  output_ = config_;  // the previous block's dynamic values are dropped
  if (updates_ == nullptr || range_ == nullptr) return false;
  vimo_ReturnCode_t rc;
  {
    // The lock covers only the shared queue. The records land in this task's own extracted_, so
    // the slower work below does not hold up other users of the queue.
    std::lock_guard<std::mutex> lock(updates_->mutex);
    rc = updates_->queue.extract_block(extracted_, *range_, heap_);
  }
  if (rc != VIMO_RC_OK || !state || !state->builder) return false;
  // The view needs a plain pointer range, so the records are copied side by side. It points into
  // flat_, which must not change until apply_block returns. A block without updates gives an empty
  // range.
  flat_.clear();
  for (uint64_t i = 0; i < extracted_.size(); ++i) flat_.push_back(extracted_[i]);
  const ::vimo::vpm::v1::model::UpdatesView view{flat_.data(), flat_.data() + flat_.size(), true};
  const MapTables tables(maps_);
  // The builder and this target are shared by all stage copies and no lock is taken here, so
  // blocks must reach this point one at a time and in order. The target is set after output_ was
  // replaced, so the lists go to the manager of the new contents.
  state->lists.set_target(&output_.manager());
  rc = state->builder->apply_block(output_.config, view, {range_->start, range_->stop}, 1, tables);
  // Cleared before the result is looked at, so that a failed block too leaves no pointer to this
  // copy's output in the shared state.
  state->lists.set_target(nullptr);
  if (rc != VIMO_RC_OK) {
    failure_ = {rc, state->builder->failure()};
    return false;
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::zu
