#pragma once
// The room-centric panners 1.0.1 and 2.0.0 ("RoomCentricPanner" of
// "vimo_lyrpan"): one mono source placed in the room-centric cube, one gain
// per speaker of a layout, and ramped block mixing into the speaker feeds.
// Instances live in the caller's memory and must not be moved after
// construction.

#include <cstdint>
#include <map>

#include "comp/api/registry.h"
#include "comp/lyrpan/pan_axis.h"
#include "comp/lyrpan/speaker_layout.h"

extern "C" {

typedef struct vimo_lyrpan_v1_RoomCentricPanner_Parameters_ {
  const vimo_lyrpan_v1_SpeakerLayout_t* layout;
  // Samples at the start of every block that finish the previous ramp.
  uint32_t ramp_delay;
} vimo_lyrpan_v1_RoomCentricPanner_Parameters_t;

// The operations of every RoomCentricPanner edition published in the
// registry, in slot order (a slot may be null in an edition without it).
#define VIMO_LYRPAN_PANNER_SLOTS                                                                               \
  vimo_api_Descriptor_t header;                                                                                \
  uint32_t (*output_count)(void* instance);                                                                    \
  vimo_ReturnCode_t (*set_gain)(void* instance, float gain);                                                   \
  vimo_ReturnCode_t (*set_position)(void* instance, float x, float y, float z);                                \
  vimo_ReturnCode_t (*set_position_spherical)(void* instance, float azimuth, float elevation, float distance); \
  vimo_ReturnCode_t (*set_spread)(void* instance, float x, float y, float z);                                  \
  vimo_ReturnCode_t (*set_snap_to_speaker)(void* instance, int32_t flag);                                      \
  vimo_ReturnCode_t (*set_option_b)(void* instance, int32_t flag);                                             \
  vimo_ReturnCode_t (*set_group_trim)(void* instance, int32_t group, float trim);                              \
  vimo_ReturnCode_t (*set_neighbour_normalisation)(void* instance, int32_t flag);                              \
  vimo_ReturnCode_t (*get_gains)(void* instance, float* out);                                                  \
  vimo_ReturnCode_t (*process)(void* instance, uint64_t n, const float* input, float** outputs);

struct vimo_lyrpan_v1_api_RoomCentricPanner_t {
  VIMO_LYRPAN_PANNER_SLOTS
};
struct vimo_lyrpan_v2_api_RoomCentricPanner_t {
  VIMO_LYRPAN_PANNER_SLOTS
};

vimo_lyrpan_v1_api_RoomCentricPanner_t* vimo_lyrpan_v1_api_RoomCentricPanner_get(void);
vimo_lyrpan_v2_api_RoomCentricPanner_t* vimo_lyrpan_v2_api_RoomCentricPanner_get(void);

}  // extern "C"

namespace vimo::lyrpan {

// x = -d sin(a) cos(e), y = d cos(a) cos(e), z = d sin(e), degrees.
void spherical_to_room(float azimuth, float elevation, float distance, float* x, float* y, float* z) noexcept;

// Ramped mixing of one source into per-speaker outputs with N-entry state.
template <uint32_t N>
struct Ramp {
  float current[N] = {};
  float target[N] = {};
  float step[N] = {};
};

// Settings and ramp shared by both editions.
struct PannerSettings {
  float master_gain = 1.0F;
  bool snap = false;
  bool partial = false;
  bool neighbour_normalisation = true;
  float x = 0, y = 0, z = 0;
  float focus_x = 1, focus_y = 1, focus_z = 1;
  float trims[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  bool dirty = true;

  // The gain law's inputs for a speaker table under these settings.
  GainInputs inputs(const vimo_lyrpan_v1_Speaker_t* speakers, uint32_t count) const noexcept;
  vimo_ReturnCode_t set_gain(float g) noexcept;
  vimo_ReturnCode_t set_position(float px, float py, float pz) noexcept;
  vimo_ReturnCode_t set_spread(float sx, float sy, float sz) noexcept;
  vimo_ReturnCode_t set_flag(bool& field, int32_t flag) noexcept;
  vimo_ReturnCode_t set_group_trim(int32_t group, float trim) noexcept;
};

namespace v1 {

inline constexpr uint32_t kMaxSpeakers = 33;

class Panner {
 public:
  explicit Panner(const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t& p) noexcept;
  static bool accepts(const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t* p) noexcept;

  uint32_t output_count() const noexcept { return count_; }
  PannerSettings& settings() noexcept { return settings_; }
  void get_gains(float* out) noexcept;
  vimo_ReturnCode_t process(uint64_t n, const float* input, float** outputs) noexcept;
  void clear() noexcept { count_ = 0; }

 private:
  void refresh_() noexcept;

  vimo_lyrpan_v1_Speaker_t speakers_[kMaxSpeakers];
  uint32_t count_ = 0;
  uint32_t ramp_delay_ = 0;
  PannerSettings settings_;
  Ramp<kMaxSpeakers> ramp_;
  float gains_[kMaxSpeakers] = {};
};

}  // namespace v1

namespace v2 {

inline constexpr uint32_t kTableSize = 45;
inline constexpr int32_t kVirtualId = 66;

struct VirtualSpeaker {
  int32_t a;
  int32_t b;
  int32_t l;  // source ceiling speaker, -1 for a row-gap speaker
};

class Panner {
 public:
  explicit Panner(const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t& p) noexcept;
  // False when the virtual speakers do not fit the table: the instance is
  // then unusable and construct refuses the layout.
  bool ok() const noexcept { return ok_; }

  uint32_t output_count() const noexcept { return count_ - static_cast<uint32_t>(virtual_count_); }
  uint32_t table_count() const noexcept { return count_; }
  const vimo_lyrpan_v1_Speaker_t& table(uint32_t i) const noexcept { return table_[i]; }
  const std::map<int32_t, VirtualSpeaker>& virtual_map() const noexcept { return map_; }
  PannerSettings& settings() noexcept { return settings_; }
  void get_gains(float* out) noexcept;
  // All table gains (virtual entries included) of the last computation.
  const float* table_gains() noexcept;
  vimo_ReturnCode_t process(uint64_t n, const float* input, float** outputs) noexcept;
  void clear() noexcept;

  // Appends V with its neighbours; false when the table is full.
  bool add_virtual_between_rows(const vimo_lyrpan_v1_Speaker_t& v) noexcept;
  bool add_virtual_front(const vimo_lyrpan_v1_Speaker_t& v, int32_t l) noexcept;
  bool add_virtual_back(const vimo_lyrpan_v1_Speaker_t& v, int32_t l) noexcept;

 private:
  bool append_(const vimo_lyrpan_v1_Speaker_t& v, int32_t a, int32_t b) noexcept;
  bool add_virtual_bracket_(const vimo_lyrpan_v1_Speaker_t& v, int32_t l, bool front) noexcept;
  void refresh_() noexcept;
  void redistribute_(float px, float py) noexcept;

  float weights_[kTableSize] = {};
  uint32_t ramp_delay_ = 0;
  vimo_lyrpan_v1_Speaker_t table_[kTableSize];
  uint32_t count_ = 0;
  uint32_t real_count_ = 0;
  int32_t virtual_count_ = 0;
  std::map<int32_t, VirtualSpeaker> map_;
  PannerSettings settings_;
  Ramp<kTableSize> ramp_;
  float gains_[kTableSize] = {};
  bool ok_ = true;
};

}  // namespace v2

// Block ramping shared by every edition that processes audio. The first
// `delay` samples finish the previous ramp (gain current + (j + 1) x step);
// then current becomes the old target, the caller sets the new targets, and
// the remaining samples ramp to them over exactly n samples. Outputs are
// accumulated.
void ramp_finish(const float* current, const float* step, uint32_t outputs_count, uint64_t delay, const float* input,
                 float** outputs) noexcept;
void ramp_start(float* current, const float* target, float* step, uint32_t outputs_count, uint64_t delay, uint64_t n,
                const float* input, float** outputs) noexcept;

template <uint32_t N>
void run_ramp(Ramp<N>& ramp, uint32_t outputs_count, uint32_t delay, uint64_t n, const float* input, float** outputs,
              const float* new_targets) noexcept {
  ramp_finish(ramp.current, ramp.step, outputs_count, delay, input, outputs);
  for (uint32_t i = 0; i < N; ++i) ramp.current[i] = ramp.target[i];
  for (uint32_t i = 0; i < outputs_count; ++i) ramp.target[i] = new_targets[i];
  ramp_start(ramp.current, ramp.target, ramp.step, outputs_count, delay, n, input, outputs);
}

}  // namespace vimo::lyrpan
