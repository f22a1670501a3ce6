/*
 * Publishes three function tables: the 9.1 speaker layout, the default personalization and the
 * room presets. Only the layout has instances: a caller asks for the size with a channel mask,
 * constructs in its own memory, reads the speaker and LFE records, then destructs. Presets need no
 * instance and are copied into a record the caller owns. Each getter builds its table on the first
 * call and returns the same pointer afterwards.
 */
#include "comp/headphones/v1_api.h"
#include "core/std/debug_check.h"

#include <cstring>
#include <new>
#include <numbers>

namespace vimo::headphones {
namespace v1 {
namespace {

float radians(double degrees) { return static_cast<float>(degrees * std::numbers::pi / 180.0); }

}  // namespace

// The two pointers refer to arrays inside this same object, so a bytewise or default copy would
// still point into the source instance. Taking the array addresses before the records are filled
// is fine, because nothing reads through them until construction ends.
template <>
SpeakerLayout<9, 1>::SpeakerLayout()
    : speakers(speaker_records),
      lfe_channels(lfe_records),
      speaker_records{
          {VIMO_CHANNEL_ID_LEFT, radians(30), radians(0), 3.0f},
          {VIMO_CHANNEL_ID_RIGHT, radians(-30), radians(0), 3.0f},
          {VIMO_CHANNEL_ID_CENTER, radians(0), radians(0), 3.0f},
          {VIMO_CHANNEL_ID_LEFT_SURROUND, radians(110), radians(0), 3.0f},
          {VIMO_CHANNEL_ID_RIGHT_SURROUND, radians(-110), radians(0), 3.0f},
          {VIMO_CHANNEL_ID_HEIGHT_LEFT, radians(30), radians(30), 3.0f},
          {VIMO_CHANNEL_ID_HEIGHT_RIGHT, radians(-30), radians(30), 3.0f},
          {VIMO_CHANNEL_ID_HEIGHT_LEFT_SURROUND, radians(110), radians(30), 3.0f},
          {VIMO_CHANNEL_ID_HEIGHT_RIGHT_SURROUND, radians(-110), radians(30), 3.0f},
      },
      lfe_records{VIMO_CHANNEL_ID_LFE} {}

}  // namespace v1

namespace {

using Layout91 = v1::SpeakerLayout<9, 1>;

// Rows are filled by position, so the field order here must match the initialisers below. The
// walls follow the order of wall_distances in the configuration: -x, +x, floor, ceiling, front,
// back.
struct PresetRow {
  const char* name;
  float early_reflections_gain;
  float late_reverb_gain;
  float stereo_gain;
  float walls[6];
  float pre_delay;
  float damping;
  float rt60;
  float damping_frequency;
  float delay_factor;
};

// The row order is the public preset index, and the row count is tied to Presets::kCount. The
// first two rows hold equal values under different names.
constexpr PresetRow kPresets[Presets::kCount] = {
    {"default", 0.0562f, 0.079f, 0.462f, {4.36f, 4.61f, 1.75f, 4.8f, 4.11f, 7.635f}, 0.01f, 0.6f, 0.5f, 5000.0f, 1.4f},
    {"HomeCinema",
     0.0562f,
     0.079f,
     0.462f,
     {4.36f, 4.61f, 1.75f, 4.8f, 4.11f, 7.635f},
     0.01f,
     0.6f,
     0.5f,
     5000.0f,
     1.4f},
    {"Concert", 0.5f, 0.126f, 0.519f, {4.25f, 4.75f, 1.75f, 4.75f, 4.25f, 8.25f}, 0.00001f, 0.5f, 2.0f, 4000.0f, 1.0f},
    {"Lounge", 0.5f, 0.5f, 0.708f, {2.1f, 2.35f, 3.75f, 3.75f, 1.85f, 4.85f}, 0.005f, 0.5f, 0.25f, 10000.0f, 1.0f},
    {"Cinema", 0.5f, 0.31f, 0.462f, {3.25f, 3.75f, 1.75f, 3.75f, 3.25f, 8.25f}, 0.005f, 0.5f, 1.0f, 2700.0f, 1.0f},
};

// A size of 0 means the mask is not supported. layout_construct relies on this same check, so the
// two agree on which masks are accepted.
uint32_t layout_size(const void* statics) {
  if (statics == nullptr || *static_cast<const uint32_t*>(statics) != kLayout91Mask) return 0;
  return sizeof(Layout91);
}

// The memory must hold at least layout_size bytes, be aligned for Layout91 and stay in place while
// the layout is in use.
void* layout_construct(void* memory, const void* statics) {
  if (memory == nullptr || layout_size(statics) == 0) return nullptr;
  // The void pointer carries the interface address, and layout_destruct and as_layout cast back
  // through the same type. Returning the derived pointer directly would break that pairing if the
  // two addresses ever differed.
  return static_cast<v1::ISpeakerLayout*>(new (memory) Layout91());
}

// Runs the destructor only; the memory stays with the caller. Null is accepted and does nothing.
void layout_destruct(void* layout) {
  if (layout != nullptr) static_cast<v1::ISpeakerLayout*>(layout)->~ISpeakerLayout();
}

const Layout91* as_layout(const void* layout) {
  return static_cast<const Layout91*>(static_cast<const v1::ISpeakerLayout*>(layout));
}

// Hands out a pointer into the layout, not a copy, so the records are valid only until the layout
// is destructed. On a null argument it returns 0 and writes neither output.
vimo_bool_t layout_speakers(const void* layout, const vimo_headphones_v1_parameter_Speaker_t** speakers,
                            uint64_t* count) {
  if (layout == nullptr || speakers == nullptr || count == nullptr) return 0;
  *speakers = as_layout(layout)->speakers;
  *count = as_layout(layout)->speaker_count;
  return 1;
}

vimo_bool_t layout_lfe_channels(const void* layout, const uint32_t** channels, uint64_t* count) {
  if (layout == nullptr || channels == nullptr || count == nullptr) return 0;
  *channels = as_layout(layout)->lfe_channels;
  *count = as_layout(layout)->lfe_count;
  return 1;
}

// Compares the whole name with case, so "homecinema" finds nothing. The record is written only
// through by_index, and an unknown name leaves it unchanged.
vimo_ReturnCode_t presets_by_name(vimo_headphones_v1_parameter_Configuration_t* configuration, const char* name) {
  if (configuration == nullptr || name == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no configuration or preset name");
  for (int32_t i = 0; i < Presets::kCount; ++i) {
    if (std::strcmp(name, kPresets[i].name) == 0) return Presets::by_index(configuration, i);
  }
  return VIMO_FAIL(VIMO_RC_ERROR, "no preset of the name");
}

}  // namespace

const char* Presets::name(int32_t index) { return index >= 0 && index < kCount ? kPresets[index].name : nullptr; }

vimo_ReturnCode_t Presets::by_index(vimo_headphones_v1_parameter_Configuration_t* configuration, int32_t index) {
  if (configuration == nullptr || index < 0 || index >= kCount)
    return VIMO_FAIL(VIMO_RC_ERROR, "no configuration or a preset index out of range");
  const PresetRow& row = kPresets[index];
  // Filled locally and assigned in one step at the end. Starting from zero gives a defined value
  // to any field later added to the record but not set here.
  vimo_headphones_v1_parameter_Configuration_t c{};
  c.stereo = 0;
  c.output_gain = 1.0f;
  c.early_reflections_gain = row.early_reflections_gain;
  c.late_reverb_gain = row.late_reverb_gain;
  c.lfe_gain = 1.0f;
  c.stereo_gain = row.stereo_gain;
  std::memcpy(c.wall_distances, row.walls, sizeof c.wall_distances);
  c.late_reverb_pre_delay = row.pre_delay;
  c.late_reverb_damping = row.damping;
  c.late_reverb_rt60 = row.rt60;
  c.damping_frequency = row.damping_frequency;
  c.render_reflections = 1;
  c.reflections_delay_factor = row.delay_factor;
  // Both strengths are 0 in every preset; the angle is 45 degrees in radians and the distance 1.
  c.head_shadowing = {0.0f, 0.0f, static_cast<float>(std::numbers::pi / 4.0), 1.0f};
  *configuration = c;
  return VIMO_RC_OK;
}

}  // namespace vimo::headphones

vimo_headphones_v1_api_SpeakerLayout_t* vimo_headphones_v1_api_SpeakerLayout_get(void) {
  using namespace vimo::headphones;
  static vimo_headphones_v1_api_SpeakerLayout_t table = [] {
    vimo_headphones_v1_api_SpeakerLayout_t t{};
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_headphones", "SpeakerLayout", &layout_size,
                                      &layout_construct, &layout_destruct);
    t.speakers = &layout_speakers;
    t.lfe_channels = &layout_lfe_channels;
    return t;
  }();
  return &table;
}

vimo_headphones_v1_api_Personalization_t* vimo_headphones_v1_api_Personalization_get(void) {
  static vimo_headphones_v1_api_Personalization_t table = [] {
    vimo_headphones_v1_api_Personalization_t t{};
    // The three null entries mark an interface without instances, so callers must not call size,
    // construct or destruct through this header.
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_headphones", "Personalization", nullptr,
                                      nullptr, nullptr);
    t.default_personalization = &vimo::guarded_entry<&vimo::headphones::default_personalization>;
    return t;
  }();
  return &table;
}

vimo_headphones_v1_api_Presets_t* vimo_headphones_v1_api_Presets_get(void) {
  static vimo_headphones_v1_api_Presets_t table = [] {
    vimo_headphones_v1_api_Presets_t t{};
    t.header =
        vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_headphones", "Presets", nullptr, nullptr, nullptr);
    t.name = &vimo::headphones::Presets::name;
    t.by_name = &vimo::guarded_entry<&vimo::headphones::presets_by_name>;
    return t;
  }();
  return &table;
}
