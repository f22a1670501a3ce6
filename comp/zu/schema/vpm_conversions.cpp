/*
 * Carries production-metadata values over to the schema types. Enumerations pass through one range
 * check that keeps their number, headphone settings are refused by version and then clamped, and
 * loudness levels and the matic settings are copied without a range check.
 */
#include "comp/zu/schema/vpm_conversions.h"

#include <algorithm>
#include <cmath>

namespace vimo::zu::schema {
namespace {

// The accepted range is 0 to last, both included. Comparing as a signed number lets negative input
// be refused, and out is written only after the check.
template <typename Out, typename In>
bool convert_in_range(In in, int32_t last, Out& out) {
  const int32_t value = static_cast<int32_t>(in);
  if (value < 0 || value > last) return false;
  out = static_cast<Out>(value);
  return true;
}

// NaN needs its own case because std::clamp would hand it back unchanged; it becomes the lower
// bound, so a NaN level ends at -51.
float limit(float value, float low, float high) {
  if (std::isnan(value)) return low;
  return std::clamp(value, low, high);
}

}  // namespace

bool convert_level_kind(int32_t kind, uint32_t& out) { return convert_in_range(kind, 8, out); }

bool convert_loudness_standard(vimo_vpm_v1_LoudnessStandard_t in, vimo_zu_user_LoudnessStandard_t& out) {
  return convert_in_range(in, 5, out);
}

bool convert_loudness_method(vimo_vpm_v1_LoudnessMethod_t in, vimo_zu_user_LoudnessMethod_t& out) {
  return convert_in_range(in, 2, out);
}

bool convert_loudness_normalization(vimo_vpm_v1_LoudnessNormalization_t in, vimo_zu_user_LoudnessNormalization_t& out) {
  return convert_in_range(in, 2, out);
}

bool copy_loudness_levels(const vimo_vpm_v1_LoudnessDataSet_t& in, vimo_zu_user_LoudnessDataSet_t& out) {
  for (int i = 0; i < 9; ++i) {
    out.levels[i].valid = in.levels[i].valid;
    // An absent level gets 0, so whatever its source value held is not carried over.
    out.levels[i].value = in.levels[i].valid ? in.levels[i].value : 0.f;
  }
  return true;
}

bool convert_stereo_downmix_mode(vimo_vpm_v1_StereoDownmixMode_t in, vimo_zu_schema_StereoDownmixMode_t& out) {
  return convert_in_range(in, 2, out);
}

bool convert_surround_downmix_mode(vimo_vpm_v1_SurroundDownmixMode_t in, vimo_zu_schema_SurroundDownmixMode_t& out) {
  return convert_in_range(in, 1, out);
}

bool convert_downmix_mode(const vimo_vpm_v1_DownmixMode_t& in, vimo_zu_schema_DownmixMode_t& out) {
  // Both halves are collected here first. With surround 1 and stereo 3 the surround converts but
  // the stereo fails, and out must not keep half a result.
  vimo_zu_schema_DownmixMode_t result{};
  if (!convert_surround_downmix_mode(in.surround, result.surround)) return false;
  if (!convert_stereo_downmix_mode(in.stereo, result.stereo)) return false;
  out = result;
  return true;
}

bool convert_program_kind(vimo_vpm_v1_ProgramKind_t in, vimo_zu_user_ProgramKind_t& out) {
  return convert_in_range(in, 11, out);
}

bool copy_matic(const vimo_vpm_v1_VimoMatic_t& in, vimo_zu_user_ExtensionVimoMatic_t& out) {
  out.preset = in.preset;
  out.strength = in.strength;
  return true;
}

bool convert_headphones(const vimo_vpm_v1_VimoHeadphones_t& in, vimo_zu_user_ExtensionVimoHeadphones_t& out) {
  // Checked before the first write, so a refused version leaves out as it was.
  if (in.version != 0) return false;
  out.room_size = limit(in.room_size, 0.f, 1.f);
  out.speaker_distance = limit(in.speaker_distance, 0.f, 1.f);
  out.lfe_level_dB = limit(in.lfe_level, -51.f, 12.f);
  out.er_level_dB = limit(in.er_level, -51.f, 12.f);
  out.lr_level_dB = limit(in.lr_level, -51.f, 12.f);
  out.damping = limit(in.damping, 0.f, 1.f);
  return true;
}

}  // namespace vimo::zu::schema
