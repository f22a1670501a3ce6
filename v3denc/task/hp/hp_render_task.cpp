/*
 * Feeds the channels of a bed to a headphone renderer and collects two ear signals. The owner sets
 * the shared state first; configure then creates the renderer if the state has none and prepares
 * the channel lists and output streams. For each block, append_jobs checks the range and queues
 * one job that runs render_, while append_jobs_fast finishes the output at once. The renderer
 * carries its signal history from block to block, so jobs that share a state must run one at a
 * time and in block order.
 */
#include "v3denc/task/hp/hp_render_task.h"

#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::hp {

namespace {

using ConfiguratorTable = vimo_headphones_v2_api_Configurator_t;

// Layout bits 0 to 30 are looked at; each bit number is also the index of the input stream that
// carries the channel.
constexpr uint32_t kChannelBits = 31;
constexpr bool is_lfe(uint32_t id) { return id == 3 || id == 20; }

}  // namespace

vimo_ReturnCode_t Render::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  if (input_ == nullptr || state == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or state bound");
  // An existing renderer is kept, so the settings count at the moment of its creation. config_
  // must be stored before this call, because create_renderer_ reads it.
  if (!state->renderer.has_instance()) VIMO_RETURN_IF_ERROR(create_renderer_());

  size_t mains = 0;
  size_t lfes = 0;
  for (uint32_t id = 0; id < kChannelBits; ++id)
    if ((config.layout >> id & 1u) != 0) ++(is_lfe(id) ? lfes : mains);
  // The sizes set here become the channel counts passed to the renderer. Layout 0b1011 gives two
  // mains (0 and 1) and one LFE (3); render_ then fills the slots by position without allocating.
  main_.assign(mains, nullptr);
  lfe_.assign(lfes, nullptr);

  std::vector<uint64_t> streams;
  for (const auto& [stream, channel] : config.output_map) streams.push_back(stream);
  return output_.set_streams(streams) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// Builds the parameters in local structs and hands them to a new renderer. The configurator is a
// local too and must live until the last call, because the dynamic parameters refer to tables it
// owns.
vimo_ReturnCode_t Render::create_renderer_() {
  vimo::api::Instance<ConfiguratorTable> configurator;
  const uint32_t loading = 0;
  VIMO_RETURN_IF_ERROR(configurator.create(vimo_headphones_v2_api_Configurator_get(), &loading));
  const ConfiguratorTable& c = *configurator.table();
  if (c.set_format == nullptr || c.select_hrtf_preset == nullptr || c.set_performance_preset == nullptr ||
      c.get_user_preset == nullptr || c.configure == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "headphone configuration table incomplete");

  vimo_headphones_v2_parameter_Static_t statics{};
  VIMO_RETURN_IF_ERROR(
      c.set_format(&statics, static_cast<uint32_t>(config_.sample_rate), static_cast<uint32_t>(config_.block_size)));
  const auto& s = config_.settings;
  VIMO_RETURN_IF_ERROR(
      c.select_hrtf_preset(&statics, static_cast<vimo_headphones_v2_parameter_HRTFPreset_t>(s.hrtf_preset)));
  VIMO_RETURN_IF_ERROR(c.set_performance_preset(
      &statics, static_cast<vimo_headphones_v2_parameter_PerformancePreset_t>(s.performance_preset)));

  vimo_headphones_v2_parameter_Configuration_t room{};
  // The preset fills the whole struct first and the settings that are present then replace single
  // fields; in the other order the preset could overwrite them.
  VIMO_RETURN_IF_ERROR(c.get_user_preset(&room, static_cast<vimo_headphones_v2_parameter_UserPreset_t>(s.user_preset)));
  if (s.room_size) room.room_size = *s.room_size;
  if (s.speaker_distance) room.speaker_distance = *s.speaker_distance;
  if (s.lfe_level) room.lfe_level_dB = *s.lfe_level;
  if (s.er_level) room.er_level_dB = *s.er_level;
  if (s.lr_level) room.lr_level_dB = *s.lr_level;
  if (s.damping) room.damping = *s.damping;
  if (s.head_size) room.head_size = *s.head_size;

  vimo_headphones_v2_parameter_Dynamic_t dynamic{};
  VIMO_RETURN_IF_ERROR(c.configure(configurator.instance(), &statics, &dynamic, &room, config_.layout));

  const Table* table = vimo_headphones_v2_api_Renderer_get();
  if (table == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no headphone renderer table in this build");
  auto& renderer = state->renderer;
  VIMO_RETURN_IF_ERROR(renderer.create(
      table, &statics, [&](const Table& t) { return t.validate != nullptr ? t.validate(&statics) : VIMO_RC_OK; }));
  if (table->set_dynamic_parameters == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "renderer table without set_dynamic_parameters");
  // The configurator's room tables are read here, before it goes.
  return table->set_dynamic_parameters(renderer.instance(), &dynamic);
}

vimo_ReturnCode_t Render::take_range_() {
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
  range_ = input_->range;
  // The renderer is told block_size frames, so the block must have exactly that length; with a
  // block size of 128, a block of 96 is refused before a job is queued.
  return range_.length() == static_cast<int64_t>(config_.block_size) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Render::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  VIMO_RETURN_IF_ERROR(take_range_());
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

// Does not call the renderer, so its filters and reverberation do not advance over this block.
vimo_ReturnCode_t Render::append_jobs_fast(std::vector<async::Job>&, const PortSet&) {
  VIMO_RETURN_IF_ERROR(take_range_());
  if (!output_.set_range(range_)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the output");
  output_.bit_depth = input_->bit_depth;
  output_.clear_samples();
  return VIMO_RC_OK;
}

bool Render::run_(const Capture& c) { return c.task->render_(); }

bool Render::render_() {
  if (state == nullptr || !state->renderer.has_instance() || input_ == nullptr) return false;
  const auto n = static_cast<size_t>(config_.block_size);
  auto* in = const_cast<v1::audio::BlockFloat*>(input_);  // the renderer reads through non-const pointers
  size_t m = 0;
  size_t l = 0;
  for (uint32_t id = 0; id < kChannelBits; ++id) {
    if ((config_.layout >> id & 1u) == 0) continue;
    // The size check comes before the pointer is taken, since the renderer is given n frames for
    // every channel. Ids are visited in ascending order, which fixes the channel order within both
    // lists.
    if (id >= in->table.size() || !in->table[id].active || in->table[id].samples.size() < n) return false;
    (is_lfe(id) ? lfe_[l++] : main_[m++]) = in->table[id].samples.data();
  }
  if (!output_.set_range(range_)) return false;
  output_.bit_depth = input_->bit_depth;
  for (uint64_t ear = 0; ear < 2; ++ear) {
    // Cleared for each block so that a pointer left from the previous one cannot hide a missing
    // mapping.
    ears_[ear] = nullptr;
    for (const auto& [stream, channel] : config_.output_map) {
      if (channel != ear) continue;
      if (stream < output_.table.size() && output_.table[stream].active)
        ears_[ear] = output_.table[stream].samples.data();
      // The first entry for an ear decides. If its stream is not active, the search still ends
      // here and the block fails.
      break;
    }
    if (ears_[ear] == nullptr) return false;
  }

  const auto frames = static_cast<uint32_t>(n);
  const auto rate = static_cast<uint32_t>(config_.sample_rate);
  const vimo_headphones_v2_Frames_t mains{
      frames, rate, 32, static_cast<uint32_t>(main_.size()), VIMO_AUDIO_SAMPLE_TYPE_FLOAT, main_.data()};
  const vimo_headphones_v2_Frames_t lfes{
      frames, rate, 32, static_cast<uint32_t>(lfe_.size()), VIMO_AUDIO_SAMPLE_TYPE_FLOAT, lfe_.data()};
  vimo_Frames_void_t out{frames, rate, 32, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, {}};
  out.channels[0] = ears_[0];
  out.channels[1] = ears_[1];
  const Table* table = state->renderer.table();
  if (table->process == nullptr) return false;
  // A layout without LFE channels passes null instead of a frame set with zero channels.
  return table->process(state->renderer.instance(), &mains, lfe_.empty() ? nullptr : &lfes, &out) == VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task::hp
