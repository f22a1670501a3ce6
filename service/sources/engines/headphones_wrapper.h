#pragma once
// The binaural adapter of the preview: renders a speaker layout to a
// headphone pair with the engine's headphone renderer 2.0.3, reached through
// the component registry. Without its tables configure fails and render
// leaves the outputs as they are.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "comp/headphones/api.h"

#include "service/tables/speaker_layouts.h"

class vimoHeadphonesWrapper {
 public:
  using ConfiguratorTable = vimo_headphones_v2_api_Configurator_t;
  using RendererTable = vimo_headphones_v2_api_Renderer_t;

  // The room and listener, in the ranges the REST layer offers.
  struct Room {
    float headSize = 1.0F;  // 0.5 .. 2.0
    float roomSize = 0.5F;  // 0 .. 1
    float speakerDistance = 0.5F;
    float lfeLevelDb = 0;
    float earlyLevelDb = -3.0F;
    float lateLevelDb = -6.0F;
    float damping = 0.5F;
  };
  // What the room model derives from a room.
  struct RoomModel {
    float distances[5] = {};    // front pair, ceiling, side pair (metres, at most 10)
    float reflectionDelay = 0;  // seconds
    float nearest = 10.0F;
    float distanceGain = 1.0F;
    float levelDb = 0;
    float cutOff = 500;  // Hz
  };

  vimoHeadphonesWrapper();
  vimoHeadphonesWrapper(const ConfiguratorTable* configurator, const RendererTable* renderer);
  ~vimoHeadphonesWrapper();
  vimoHeadphonesWrapper(const vimoHeadphonesWrapper&) = delete;
  vimoHeadphonesWrapper& operator=(const vimoHeadphonesWrapper&) = delete;

  // Builds a renderer for the layout; the engine's result, or
  // VIMO_RC_NULLPTR without tables, VIMO_RC_ERROR for a layout without
  // channels or a renderer that cannot be built.
  int configure(LayoutId layoutId, float sampleRate, int32_t blockSize);
  int setDefaultRoom();
  // The room part of the renderer's parameters from the adapter's room.
  RoomModel computeRoomModel(vimo_headphones_v2_parameter_Static_t& parameters);
  static RoomModel roomModelOf(const Room& room);
  // inputs by the layout's channel-table index; outputs {left, right}.
  int render(const float* const* inputs, std::size_t inputCount, float* const outputs[2], int32_t count);

  int32_t state = -1;
  Room room;
  bool configured() const { return instance_ != nullptr; }
  const vimo_headphones_v2_parameter_Static_t& parameters() const { return parameters_; }

 private:
  const ConfiguratorTable* configurator_ = nullptr;
  const RendererTable* renderer_ = nullptr;
  std::unique_ptr<std::max_align_t[]> configuratorMemory_;
  std::unique_ptr<std::max_align_t[]> rendererMemory_;
  std::size_t rendererBytes_ = 0;
  void* configuratorInstance_ = nullptr;
  void* instance_ = nullptr;
  std::mutex mutex_;

  LayoutId layoutId_ = layoutMono;
  float sampleRate_ = 48000.0F;
  int32_t blockSize_ = 1024;
  std::vector<vimo_headphones_v2_parameter_Source_t> sources_;
  std::vector<int32_t> speakerIndexes_;
  std::vector<int32_t> lfeIndexes_;
  vimo_headphones_v2_parameter_Static_t parameters_{};
};
