/*
 * Turns a speaker layout and a simple room description into the parameters of the engine's
 * binaural renderer, then feeds it audio in short chunks. The constructor builds a configurator
 * instance; configure needs it, fills a parameter block from the layout's channel table and the
 * room, and builds the renderer that render drives. Room values reach the renderer through
 * configure, so a changed room takes effect at the next call of it. The speaker order found by
 * configure is the order in which render hands over the inputs. One mutex covers the renderer's
 * rebuild, its use and the destruction.
 */
#include "service/sources/engines/headphones_wrapper.h"

#include <algorithm>
#include <cmath>

#include "service/sources/engines/engine_table.h"
#include "service/tables/layout_channels.h"

namespace {

[[maybe_unused]] constexpr const char* kHeadphonesAdapter = "headphones adapter";

// Samples per process call at most. It also caps the block size given to set_format and sizes the
// silence buffer in render, so these change together.
constexpr int32_t kChunk = 32;
constexpr float kDegrees = 0.017453292519943295F;

}  // namespace

vimoHeadphonesWrapper::vimoHeadphonesWrapper()
    : vimoHeadphonesWrapper(lookUpEngineTable<ConfiguratorTable>("vimo_headphones", "Configurator", 2, 0, 3),
                            lookUpEngineTable<RendererTable>("vimo_headphones", "Renderer", 2, 0, 3)) {}

vimoHeadphonesWrapper::vimoHeadphonesWrapper(const ConfiguratorTable* configurator, const RendererTable* renderer)
    : configurator_(configurator), renderer_(renderer) {
  // Without a usable configurator table the instance stays null, and configure later answers
  // VIMO_RC_NULLPTR.
  if (configurator_ == nullptr || configurator_->header.instance_size == nullptr ||
      configurator_->header.construct == nullptr) {
    return;
  }
  const uint32_t loading = 0;
  const uint32_t bytes = configurator_->header.instance_size(&loading);
  if (bytes == 0) return;
  configuratorMemory_ = engineInstanceMemory(bytes);
  configuratorInstance_ = configurator_->header.construct(configuratorMemory_.get(), &loading);
}

// The instances are destructed here, before the members that own their memory are released. A
// non-null instance_ implies a non-null renderer_, because configure builds nothing without that
// table.
vimoHeadphonesWrapper::~vimoHeadphonesWrapper() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (instance_ != nullptr && renderer_->header.destruct != nullptr) renderer_->header.destruct(instance_);
  if (configuratorInstance_ != nullptr && configurator_->header.destruct != nullptr) {
    configurator_->header.destruct(configuratorInstance_);
  }
}

// Derives wall distances, delay, gain and cut-off from the room alone. Room size 0.631 gives a =
// 8.4945 m, so the distances are 5.763, 5.110, 6.995, 5.887 and 7.195 m.
vimoHeadphonesWrapper::RoomModel vimoHeadphonesWrapper::roomModelOf(const Room& r) {
  RoomModel m;
  const double a = r.roomSize * 9.5 + 2.5;
  const double b = a * 1.28 * 0.5;
  const double c = a * 1.28 * 0.03;
  const double e = a * 1.54 * 0.5;
  const double g = a * 1.54 * 0.05;
  const double d[5] = {std::min(10.0, b + c), std::min(10.0, b - c), std::min(10.0, a - 1.5), std::min(10.0, e - g),
                       std::min(10.0, e + g)};
  for (int i = 0; i < 5; ++i) m.distances[i] = static_cast<float>(d[i]);
  // The way to the farthest wall and back at 340 m/s: 7.195 m gives 14.39 / 340 = 0.0423 s.
  m.reflectionDelay = static_cast<float>(*std::max_element(d, d + 5) * 2 / 340);
  m.nearest = static_cast<float>(*std::min_element(d, d + 5));
  // Speaker distance 0 gives 1 m and 1 gives the nearest wall. With the nearest wall at 5.110 m,
  // 0.978 gives 4.110 x 0.978 + 1 = 5.020.
  m.distanceGain = static_cast<float>((m.nearest - 1.0) * r.speakerDistance + 1.0);
  // The largest room with speaker distance 1 has gain 7.2192, which is 17.17 dB; the factor maps
  // that to 16 dB before the cap at 12.
  m.levelDb = std::min(12.0F, static_cast<float>(20.0 * std::log10(m.distanceGain) * 16 / 17.17));
  // Damping 0 gives 20000 Hz and 1 gives 500 Hz; the floor holds for damping above 1.
  m.cutOff = std::max(500.0F, (1.0F - r.damping) * 19500.0F + 500.0F);
  return m;
}

vimoHeadphonesWrapper::RoomModel vimoHeadphonesWrapper::computeRoomModel(vimo_headphones_v2_parameter_Static_t& p) {
  const RoomModel m = roomModelOf(room);
  p.personalization_info.interaural_time_delay_scale = room.headSize;
  // Walls: left, right, floor, ceiling, front, back; the floor sits 1.5 m
  // below the listener's ears.
  p.wall_distances[0] = m.distances[3];
  p.wall_distances[1] = m.distances[4];
  p.wall_distances[2] = 1.5F;
  p.wall_distances[3] = m.distances[2];
  p.wall_distances[4] = m.distances[0];
  p.wall_distances[5] = m.distances[1];
  p.late_reverb_pre_delay = m.reflectionDelay;
  // Overwrites the distance of the sources already stored, so sources_ must be filled before this
  // runs.
  for (auto& s : sources_) s.distance = m.distanceGain;
  p.late_reverb_damping_frequency = m.cutOff;
  p.room_wall_material_low_pass_frequency = m.cutOff;
  return m;
}

int vimoHeadphonesWrapper::configure(LayoutId layoutId, float sampleRate, int32_t blockSize) {
  if (configurator_ == nullptr || renderer_ == nullptr || configuratorInstance_ == nullptr ||
      configurator_->set_format == nullptr || renderer_->header.instance_size == nullptr ||
      renderer_->header.construct == nullptr || renderer_->set_dynamic_parameters == nullptr) {
    return VIMO_RC_NULLPTR;
  }
  const int32_t block = std::min(kChunk, blockSize);
  std::vector<vimo_headphones_v2_parameter_Source_t> sources;
  std::vector<int32_t> speakers;
  std::vector<int32_t> lfes;
  const RoomModel previous = roomModelOf(room);
  for (const ChannelInfo& c : getLayoutChannelTable(layoutId)) {
    if (isLfeChannelId(c.channelId)) {
      if (lfes.size() < 2) lfes.push_back(c.index);
      continue;
    }
    // Angles go in twice: in radians, and as whole degrees cut towards zero.
    sources.push_back({c.azimuth * kDegrees, c.elevation * kDegrees, previous.distanceGain,
                       static_cast<int32_t>(c.azimuth), static_cast<int32_t>(c.elevation)});
    speakers.push_back(c.index);
  }
  if (sources.empty()) return VIMO_RC_ERROR;

  std::lock_guard<std::mutex> lock(mutex_);
  // The parameter block holds a raw pointer into this vector, so the sources live in a member and
  // not in a local.
  sources_ = std::move(sources);
  vimo_headphones_v2_parameter_Static_t p{};
  vimo_ReturnCode_t rc =
      VIMO_ENGINE_CALL(kHeadphonesAdapter,
                       configurator_->set_format(&p, static_cast<uint32_t>(sampleRate), static_cast<uint32_t>(block)));
  if (rc != VIMO_RC_OK) return rc;
  p.source_count = sources_.size();
  p.lfe_source_count = static_cast<uint8_t>(lfes.size());
  if (configurator_->select_hrtf_preset != nullptr) {
    rc = VIMO_ENGINE_CALL(kHeadphonesAdapter,
                          configurator_->select_hrtf_preset(&p, VIMO_HEADPHONES_V2_HRTF_PRESET_GENERIC2));
    if (rc != VIMO_RC_OK) return rc;
  }
  if (configurator_->set_performance_preset != nullptr) {
    rc = VIMO_ENGINE_CALL(kHeadphonesAdapter,
                          configurator_->set_performance_preset(&p, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_MEDIUM));
    if (rc != VIMO_RC_OK) return rc;
  }
  const RoomModel m = computeRoomModel(p);
  p.sources = sources_.data();
  // Validation comes last, when format, presets, room and sources are all in the block.
  if (renderer_->validate != nullptr &&
      (rc = VIMO_ENGINE_CALL(kHeadphonesAdapter, renderer_->validate(&p))) != VIMO_RC_OK)
    return rc;
  const uint32_t bytes = renderer_->header.instance_size(&p);
  if (bytes == 0) return VIMO_RC_ERROR;

  // The returns above leave instance_ as it was. From here the old renderer goes first, because
  // the new one may be built in the same memory.
  if (instance_ != nullptr && renderer_->header.destruct != nullptr) renderer_->header.destruct(instance_);
  instance_ = nullptr;
  if (bytes > rendererBytes_) {
    rendererMemory_ = engineInstanceMemory(bytes);
    rendererBytes_ = bytes;
  }
  // Reused memory still holds the old renderer's bytes; the whole block is cleared so that
  // construct gets zeroed memory, as it does from a new allocation.
  std::fill_n(reinterpret_cast<unsigned char*>(rendererMemory_.get()), rendererBytes_, 0);
  instance_ = renderer_->header.construct(rendererMemory_.get(), &p);
  // With instance_ null, configured() is false and render leaves the outputs alone.
  if (instance_ == nullptr) return VIMO_RC_ERROR;
  // Kept for setDefaultRoom, which configures again with them. The stored block is already capped,
  // so capping it again changes nothing.
  layoutId_ = layoutId;
  sampleRate_ = sampleRate;
  blockSize_ = block;
  speakerIndexes_ = std::move(speakers);
  lfeIndexes_ = std::move(lfes);
  parameters_ = p;

  vimo_headphones_v2_parameter_Dynamic_t dynamic{};
  dynamic.gains.main_dB = m.levelDb;
  dynamic.gains.early_reflections_dB = room.earlyLevelDb;
  dynamic.gains.late_reverb_dB = room.lateLevelDb;
  dynamic.gains.lfe_sources_dB = room.lfeLevelDb;
  // The default damping 0.725 gives 0.79 here, and room size 0.631 gives a reverberation time of
  // 0.801.
  dynamic.late_reverb_damping = room.damping * 0.4F + 0.5F;
  dynamic.late_reverb_rt60 = room.roomSize * 1.08F + 0.12F;
  return VIMO_ENGINE_CALL(kHeadphonesAdapter, renderer_->set_dynamic_parameters(instance_, &dynamic));
}

// Leaves headSize as set. Before a first configure it builds for the member defaults: mono, 48000
// Hz.
int vimoHeadphonesWrapper::setDefaultRoom() {
  room.roomSize = 0.631F;
  room.speakerDistance = 0.978F;
  room.lfeLevelDb = 0;
  room.earlyLevelDb = -10.0F;
  room.lateLevelDb = -16.0F;
  room.damping = 0.725F;
  const int rc = configure(layoutId_, sampleRate_, blockSize_);
  state = 3;
  return rc;
}

int vimoHeadphonesWrapper::render(const float* const* inputs, std::size_t inputCount, float* const outputs[2],
                                  int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (instance_ == nullptr || renderer_->process == nullptr || outputs == nullptr || outputs[0] == nullptr ||
      outputs[1] == nullptr || inputs == nullptr) {
    return 0;
  }
  // Speaker and LFE pointers for one chunk; a missing input renders silence
  // rather than reading through a null pointer.
  float* speakers[VIMO_CHANNEL_ID_COUNT] = {};
  float* lfe[1] = {};
  static float silence[kChunk] = {};
  const std::size_t speakerCount = std::min<std::size_t>(speakerIndexes_.size(), VIMO_CHANNEL_ID_COUNT);
  // A count of 100 runs as 32, 32, 32 and 4 samples.
  for (int32_t offset = 0; offset < count; offset += kChunk) {
    const int32_t k = std::min(kChunk, count - offset);
    auto at = [&](int32_t index) -> float* {
      // Silence is handed over without the offset: it is one chunk long, and k never exceeds that.
      if (index < 0 || static_cast<std::size_t>(index) >= inputCount || inputs[index] == nullptr) return silence;
      return const_cast<float*>(inputs[index]) + offset;
    };
    for (std::size_t i = 0; i < speakerCount; ++i) speakers[i] = at(speakerIndexes_[i]);
    vimo_headphones_v2_Frames_t speakerFrames{
        static_cast<uint32_t>(k),     48000,   32, static_cast<uint32_t>(speakerCount),
        VIMO_AUDIO_SAMPLE_TYPE_FLOAT, speakers};
    vimo_headphones_v2_Frames_t lfeFrames{static_cast<uint32_t>(k), 48000, 32, 1, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, lfe};
    // The LFE frames go along when the layout has exactly one LFE channel; otherwise process gets
    // a null pointer.
    const bool oneLfe = lfeIndexes_.size() == 1;
    if (oneLfe) lfe[0] = at(lfeIndexes_[0]);
    vimo_Frames_void_t out{static_cast<uint32_t>(k), 48000, 32, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, {}};
    out.channels[VIMO_CHANNEL_ID_LEFT] = outputs[0] + offset;
    out.channels[VIMO_CHANNEL_ID_RIGHT] = outputs[1] + offset;
    (void)VIMO_ENGINE_CALL(kHeadphonesAdapter,
                           renderer_->process(instance_, &speakerFrames, oneLfe ? &lfeFrames : nullptr, &out));
  }
  return 0;
}
