/*
 * Translates a channel mask, presets and a few room settings into the static and dynamic
 * parameters of the engine. The parameter structs end up pointing at the Configurator's own source
 * and send arrays and at a bank, so these must outlive their use. configure comes before
 * fit_sources_to_room, which reads the wall distances and rewrites the source distances.
 * clamp_personalization relies on the limits that write_personalization takes from the bank.
 * Loaded banks alternate between two buffers inside the Configurator.
 */
#include "comp/headphones/configurator.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "comp/base/channel_mask.h"
#include "core/std/debug_check.h"

namespace vimo::headphones::v2 {
namespace {

// Bits 9, 10, 13, 14, 21, 22, 24 and 25, one for each of the eight directions in kSpecial. Bits
// from 21 up are not ordinary, so they are accepted only in exactly this combination.
constexpr uint32_t kSpecialMask = 0x3606600;
constexpr uint32_t kOrdinaryBits = 0x107FFF;  // bits 0-14 and 20
constexpr uint32_t kLfeBits = (1u << 3) | (1u << 20);
constexpr uint32_t kBottomBits = 0x3E00000;  // bits 21-25

struct Speaker {
  int32_t bit, azimuth, elevation;
};
// Holds every ordinary bit except the LFE bits 3 and 20, in ascending order, so sources come out
// in mask order.
constexpr Speaker kSpeakers[] = {{0, 35, 0},  {1, -35, 0}, {2, 0, 0},     {4, 124, 0},   {5, -124, 0},
                                 {6, 180, 0}, {7, 160, 0}, {8, -160, 0},  {9, 32, 45},   {10, -32, 45},
                                 {11, 0, 50}, {12, 0, 90}, {13, 136, 35}, {14, -136, 35}};
constexpr int32_t kSpecial[8][2] = {{45, 45},  {-45, 45},  {135, 45},  {-135, 45},
                                    {45, -45}, {-45, -45}, {135, -45}, {-135, -45}};

struct UserPreset {
  float room_size, speaker_distance, er_level_dB, lr_level_dB, damping;
};
constexpr UserPreset kUserPresets[4] = {{0.2842f, 0.9396079f, -12.0f, -13.9968f, 0.6154f},
                                        {0.1579f, 0.7111452f, -12.0f, -9.9968f, 0.8205f},
                                        {0.6316f, 0.97237587f, -11.0016f, -16.0f, 0.7179f},
                                        {1.0f, 0.8040034f, -11.0016f, -18.9952f, 0.5128f}};

struct PerformancePreset {
  uint8_t filter_order, explicit_components, implicit_components;
  int32_t line_set, er_order, diffusion;
};
constexpr PerformancePreset kPerformance[4] = {
    {5, 3, 2, 1, 0, 0}, {7, 5, 4, 1, 0, 0}, {9, 8, 6, 2, 0, 1}, {10, 10, 10, 2, 1, 0}};

// The powers are formed in float and the sum in double, with one final rounding; changing either
// type can shift the last digits of the results.
float cubic(float s, double c3, double c2, double c1, double c0) {
  const float s2 = s * s;
  const float s3 = s2 * s;
  return float(c3 * double(s3) + c2 * double(s2) + c1 * double(s) + c0);
}

constexpr double kDegree = std::numbers::pi / 180.0;

}  // namespace

// Keeps a pointer to the bank and sets only the limits. The chosen order and component counts are
// untouched and may lie outside the new limits until clamp_personalization runs.
void write_personalization(vimo_headphones_v2_parameter_PersonalizationInfo_t& p,
                           const vimo_headphones_v2_PCABank_t& bank) {
  p.pca_bank_name = bank.name;
  p.min_nr_components = 1;
  p.max_nr_components = bank.nr_components;
  p.min_filter_order = 1;
  p.max_filter_order = bank.nr_filter_orders;
  p.pca_bank = &bank;
}

// Must count what construct allocates: the object itself and, with loading enabled, two bank
// buffers. 0 stands for a null argument or a size beyond 32 bits.
uint32_t Configurator::instance_size(const uint32_t* loading) {
  if (loading == nullptr) return 0;
  memory::SizeCounter counter;
  counter.add(8, sizeof(Configurator));
  if (*loading != 0) {
    BankBuffer::count_size(counter);
    BankBuffer::count_size(counter);
  }
  return counter.bytes > UINT32_MAX ? 0 : uint32_t(counter.bytes);
}

// Builds the object inside the caller's memory, which must hold instance_size bytes for the same
// loading flag and stay in place while the object is used.
Configurator* Configurator::construct(void* memory, const uint32_t* loading) {
  if (memory == nullptr || loading == nullptr) return nullptr;
  memory::Arena arena(memory, instance_size(loading));
  void* self = arena.allocate(8, sizeof(Configurator));
  if (self == nullptr) return nullptr;
  auto* c = new (self) Configurator();
  c->loading_enabled = *loading;
  if (c->loading_enabled != 0 && (!c->buffers[0].build(arena) || !c->buffers[1].build(arena))) return nullptr;
  c->current = 0;
  return c;
}

vimo_ReturnCode_t set_format(vimo_headphones_v2_parameter_Static_t* s, uint32_t sample_rate, uint32_t block_size) {
  if (s == nullptr) return VIMO_RC_NULLPTR;
  s->sample_rate = sample_rate;
  s->block_size = block_size;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t get_user_preset(vimo_headphones_v2_parameter_Configuration_t* c,
                                  vimo_headphones_v2_parameter_UserPreset_t preset) {
  if (c == nullptr) return VIMO_RC_NULLPTR;
  c->head_size = 1.0f;
  c->lfe_level_dB = 0.0f;
  // The check guards the table index. Head size and LFE level have been written by then, even for
  // an invalid preset.
  if (preset < 0 || preset > 3) return VIMO_HEADPHONES_V2_RC_USER_PRESET_INVALID;
  const UserPreset& p = kUserPresets[preset];
  c->room_size = p.room_size;
  c->speaker_distance = p.speaker_distance;
  c->er_level_dB = p.er_level_dB;
  c->lr_level_dB = p.lr_level_dB;
  c->damping = p.damping;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t select_hrtf_preset(vimo_headphones_v2_parameter_Static_t* s,
                                     vimo_headphones_v2_parameter_HRTFPreset_t preset) {
  if (s == nullptr) return VIMO_RC_NULLPTR;
  if (preset == VIMO_HEADPHONES_V2_HRTF_PRESET_HPV2) {
    write_personalization(s->personalization_info, builtin_bank_hpv2());
  } else if (preset == VIMO_HEADPHONES_V2_HRTF_PRESET_GENERIC2) {
    write_personalization(s->personalization_info, builtin_bank_generic2());
  } else {
    return VIMO_HEADPHONES_V2_RC_HRTF_BANK_NOT_FOUND;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t set_performance_preset(vimo_headphones_v2_parameter_Static_t* s,
                                         vimo_headphones_v2_parameter_PerformancePreset_t preset) {
  if (s == nullptr) return VIMO_RC_NULLPTR;
  s->early_reflections_enabled = 1;
  s->late_reverb_output_count = 3;
  s->late_reverb_all_pass_count = 4;
  s->source_itd_mode = 0;
  s->reserved_0 = 0;
  s->reserved_120 = 120;
  // As with the user presets, the common settings above are stored before an invalid preset is
  // refused.
  if (preset < 0 || preset > 3) return VIMO_RC_OUT_OF_RANGE;
  const PerformancePreset& p = kPerformance[preset];
  s->personalization_info.filter_order = p.filter_order;
  s->personalization_info.explicit_source_nr_components = p.explicit_components;
  s->personalization_info.implicit_source_nr_components = p.implicit_components;
  s->late_reverb_line_set = p.line_set;
  s->early_reflections_order = p.er_order;
  s->early_reflections_diffusion_enabled = p.diffusion;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Configurator::configure(vimo_headphones_v2_parameter_Static_t* s,
                                          vimo_headphones_v2_parameter_Dynamic_t* d,
                                          const vimo_headphones_v2_parameter_Configuration_t* c, uint32_t mask) {
  if (s == nullptr || d == nullptr || c == nullptr) return VIMO_RC_NULLPTR;
  const bool special = mask == kSpecialMask;
  if (!special && (mask & ~kOrdinaryBits) != 0) return VIMO_HEADPHONES_V2_RC_CHANNEL_LAYOUT_INVALID;
  // A bank chosen earlier is kept; the built-in one is only the default.
  if (s->personalization_info.pca_bank == nullptr) write_personalization(s->personalization_info, builtin_bank_hpv2());
  s->lfe_source_count = uint8_t(((mask >> 3) & 1) + ((mask >> 20) & 1));

  uint32_t n = 0;
  if (special) {
    for (const auto& d8 : kSpecial) {
      sources[n] = {float(d8[0]), float(d8[1]), 3.0f, d8[0], d8[1]};
      sends[n++] = 0.0f;
    }
  } else {
    for (const Speaker& sp : kSpeakers) {
      if ((mask & (1u << sp.bit)) == 0) continue;
      sources[n] = {float(sp.azimuth), float(sp.elevation), 3.0f, sp.azimuth, sp.elevation};
      // Less reverb send for the front: -2 dB for the pair at 35 degrees, -4 dB for the centre, 0
      // dB for the rest.
      sends[n++] = sp.bit <= 1 ? -2.0f : (sp.bit == 2 ? -4.0f : 0.0f);
    }
  }
  // Equals n, because the tables above have one direction for each accepted bit that is not LFE.
  s->source_count = uint64_t(channel_mask_count(mask & ~kLfeBits));
  // The arrays are members, so the next configure call overwrites what s and d point to.
  s->sources = sources;
  d->gains.source_late_reverb_dB = sends;
  d->gains.source_late_reverb_dB_count = s->source_count;

  d->gains.explicit_sources_dB = 0.0f;
  d->head_shadowing = {0.0f, 0.0f, 0.7853982f, 1.0f};
  s->late_reverb_high_pass_enabled = 1;
  s->late_reverb_high_pass_frequency = 250.0f;
  s->late_reverb_modulation_enabled = 0;
  s->late_reverb_modulation_strength = 0.5f;
  s->late_reverb_modulation_frequency = 0.5f;
  s->lfe_distance_normalization = 1;
  s->room_wall_material_high_pass_frequency = 250.0f;
  s->personalization_info.interaural_time_delay_scale = c->head_size;
  d->gains.lfe_sources_dB = c->lfe_level_dB;

  // Room size 1 gives e = 12, l = 15.36 and w = 18.48. The walls are then 8.14, 7.22, 1.5, 10,
  // 8.32 and 10, where the fourth and sixth were cut from 10.5 and 10.16. The uneven offsets put
  // the listener off centre.
  const float size = c->room_size;
  const float e = 9.5f * size + 2.5f;
  const float l = 1.28f * e, w = 1.54f * e;
  float* walls = s->wall_distances;
  walls[0] = std::min(10.0f, l / 2 + 0.03f * l);
  walls[1] = std::min(10.0f, l / 2 - 0.03f * l);
  walls[2] = 1.5f;
  walls[3] = std::min(10.0f, e - 1.5f);
  walls[4] = std::min(10.0f, w / 2 - 0.05f * w);
  walls[5] = std::min(10.0f, w / 2 + 0.05f * w);

  // The lower bounds matter for small rooms: at size 0 the cubic gives -0.2712, so the factor
  // becomes 1. At size 1 it gives 2.
  s->early_reflections_delay_factor = std::max(1.0f, cubic(size, 10.5264, -19.0518, 10.7966, -0.2712));
  d->early_reflections_diffusion_rt60 = std::max(0.0f, cubic(size, 0.7857, -1.9074, 1.5167, -0.095));
  d->late_reverb_rt60 = cubic(size, -0.2616, 0.4325, 0.64, 0.1892);
  s->late_reverb_pre_delay = std::max(0.0f, cubic(size, 0.1978, -0.3825, 0.266, -0.0232));

  // The floor, walls[2], is left out because it is fixed at 1.5 here and may be lowered further
  // down to suit the sources.
  const float b = std::min({walls[0], walls[1], walls[3], walls[4], walls[5]});
  // Runs from 1 m to the nearest of these walls: b = 7.22 with a speaker distance of 0.5 gives
  // 4.11. Values above 1 count as 1, so sources do not pass that wall.
  const float distance = 1.0f + (b - 1.0f) * std::min(c->speaker_distance, 1.0f);
  for (uint32_t i = 0; i < n; ++i) sources[i].distance = distance;
  // Offsets the loss over distance: 2 m gives 2.5 dB, 4 m gives 8.5 dB, and from about 6 m the
  // limit of 12 dB holds.
  d->gains.main_dB = std::min(12.0f, float(2.5 - 20.0 * std::log10(2.0 / double(distance))));

  // Only the special layout gets here with such bits. It needs the final source distance, so it
  // follows that calculation.
  if ((mask & kBottomBits) != 0) {
    float lowest = 90.0f;
    for (uint32_t i = 0; i < n; ++i) lowest = std::min(lowest, sources[i].elevation);
    if (!(lowest < 0.0f)) return VIMO_FAIL(VIMO_RC_ERROR, "no source below the horizontal plane");
    // Puts the floor 0.25 m below the lowest source: at 3 m and -45 degrees that is 0.25 + 2.12 =
    // 2.37.
    walls[2] = std::min(10.0f, std::max(1.5f, float(0.25 - double(distance) * std::sin(double(lowest) * kDegree))));
  }
  d->gains.early_reflections_dB = c->er_level_dB;
  d->gains.late_reverb_dB = c->lr_level_dB;
  const float t = c->damping;
  // Damping 0 gives 20000 and damping 1 gives 500, for the reverb and the walls alike.
  s->late_reverb_damping_frequency = s->room_wall_material_low_pass_frequency = 20000.0f - 19500.0f * t;
  d->late_reverb_damping = cubic(t, -0.0151, -0.0301, 0.4678, 0.4542);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Configurator::load_bank(vimo_headphones_v2_parameter_Static_t* s,
                                          const vimo_binary_Buffer_const_t* image, const char* name) {
  if (loading_enabled == 0) return VIMO_HEADPHONES_V2_RC_HRTF_BANK_LOADING_NOT_ENABLED;
  if (s == nullptr || image == nullptr || name == nullptr) return VIMO_RC_NULLPTR;
  // A failed load returns here, with s unchanged and the same buffer next in turn.
  VIMO_RETURN_IF_ERROR(buffers[current].load(image, name));
  write_personalization(s->personalization_info, buffers[current].header);
  // The next load goes to the other buffer, so the bank just installed survives one more
  // successful load.
  current ^= 1u;
  return VIMO_RC_OK;
}

// Moves sources along their directions to the inside of the walls, each wall drawn in by its
// margin m. An error inside the loop leaves the sources before it already changed.
vimo_ReturnCode_t fit_sources_to_room(vimo_headphones_v2_parameter_Static_t* s, const void* unused, const float* m,
                                      vimo_bool_t same_distance) {
  if (s == nullptr || unused == nullptr || m == nullptr) return VIMO_RC_NULLPTR;
  double w[6];
  for (int k = 0; k < 6; ++k) {
    // Written as a negation so that NaN is refused too. The remaining distances are therefore
    // positive, as the angles and divisions below need.
    if (!(s->wall_distances[k] > m[k])) return VIMO_HEADPHONES_V2_RC_MINIMAL_DISTANCE_TOO_LARGE;
    w[k] = double(s->wall_distances[k]) - double(m[k]);
  }
  const double wl = w[0], wr = w[1], wf = w[2], wc = w[3], wfront = w[4], wb = w[5];
  // Azimuths of the four room corners, which tell the wall a source faces. With 2 m on all sides
  // they are 45, 135, -135 and -45.
  const double a1 = std::atan2(wl, wfront) / kDegree, a2 = std::atan2(wl, -wb) / kDegree;
  const double a3 = std::atan2(-wr, -wb) / kDegree, a4 = std::atan2(-wr, wfront) / kDegree;
  auto* sources = const_cast<vimo_headphones_v2_parameter_Source_t*>(s->sources);
  float smallest = 3.4028235e38f;
  for (uint64_t i = 0; i < s->source_count && sources != nullptr; ++i) {
    const double az = sources[i].azimuth, el = sources[i].elevation;
    double r;
    if (a4 <= az && az <= a1) {
      r = wfront / std::cos(az * kDegree);
    } else if (a1 <= az && az <= a2) {
      // r is the horizontal distance to that wall. The cosine takes the angle from the wall's
      // normal: azimuth 60 with wl = 2 gives 2 / cos(30) = 2.31.
      r = wl / std::cos((90.0 - az) * kDegree);
    } else if (a3 <= az && az <= a4) {
      r = wr / std::cos((-90.0 - az) * kDegree);
    } else if (a2 <= az && az <= 180.0) {
      r = wb / std::cos((180.0 - az) * kDegree);
    } else if (-180.0 <= az && az <= a3) {
      r = wb / std::cos((-180.0 - az) * kDegree);
    } else {
      return VIMO_HEADPHONES_V2_RC_AZIMUTH_OUT_OF_RANGE;
    }
    // Elevations at which the ray would meet the upper and lower edge of that wall; beyond them it
    // hits the ceiling or the floor first.
    const double up = std::atan2(wc, r) / kDegree, down = std::atan2(-wf, r) / kDegree;
    double distance;
    if (el < -90.0) return VIMO_HEADPHONES_V2_RC_ELEVATION_OUT_OF_RANGE;
    if (el < down) {
      distance = std::fabs(wf / std::sin(el * kDegree));
    } else if (el > up) {
      if (el > 90.0) return VIMO_HEADPHONES_V2_RC_ELEVATION_OUT_OF_RANGE;
      distance = std::fabs(wc / std::sin(el * kDegree));
    } else {
      distance = std::fabs(r / std::cos(el * kDegree));
    }
    sources[i].distance = float(distance);
    smallest = std::min(smallest, sources[i].distance);
  }
  if (same_distance != 0) {
    // The shortest distance is used because a longer one could put some source outside its wall.
    for (uint64_t i = 0; i < s->source_count && sources != nullptr; ++i) sources[i].distance = smallest;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t clamp_personalization(vimo_headphones_v2_parameter_Static_t* s) {
  if (s == nullptr) return VIMO_RC_NULLPTR;
  auto& p = s->personalization_info;
  // Out-of-range values are pulled in silently, so 10 with a maximum of 9 becomes 9 and succeeds.
  // The upper limit is applied last, so the result is false only for an empty range: limits 1 and
  // 0 give 0, which is below 1.
  const auto clamp = [](uint8_t& v, uint32_t lo, uint32_t hi) {
    const uint32_t c = std::min(std::max(uint32_t(v), lo), hi);
    v = uint8_t(c);
    return c >= lo && c <= hi;
  };
  if (!clamp(p.filter_order, p.min_filter_order, p.max_filter_order)) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_FILTER_ORDER_INVALID;
  }
  if (!clamp(p.explicit_source_nr_components, p.min_nr_components, p.max_nr_components)) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_EXPLICIT_SOURCE_NR_COMPONENTS_INVALID;
  }
  if (!clamp(p.implicit_source_nr_components, p.min_nr_components, p.max_nr_components)) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_IMPLICIT_SOURCE_NR_COMPONENTS_INVALID;
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::headphones::v2
