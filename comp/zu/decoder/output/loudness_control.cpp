#include "comp/zu/decoder/output/loudness_control.h"

#include <cmath>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1 {

namespace {

constexpr uint32_t kWithoutLfe = 0xffeffff7;

}  // namespace

uint32_t loudness_kind(uint32_t content_mask, uint32_t output_mask) {
  const uint32_t o = output_mask & kWithoutLfe;
  if ((content_mask & kElevationMask) != 0) {
    if ((o & kElevationMask) == 0 && (o & kHorizontalMask) != 0)
      return o != 4 ? static_cast<uint32_t>(kPrimaryDownmixLoudness) : 0u;
    return o == 3 ? kSecondaryDownmixLoudness : kProgrammeLoudness;
  }
  const uint32_t c = content_mask & kWithoutLfe;
  if ((c & kHorizontalMask) != 0 && c != 4 && o == 3) return kPrimaryDownmixLoudness;
  return kProgrammeLoudness;
}

vimo_ReturnCode_t LoudnessControl::reset(std::optional<uint32_t> program, uint32_t content_mask, uint32_t output_mask,
                                         bool no_stream_switch) {
  drop();
  target_.reset();
  max_boost_ = 12.0f;
  program_ = program;
  content_mask_ = content_mask;
  output_mask_ = output_mask;
  no_stream_switch_ = no_stream_switch;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t LoudnessControl::set_target(const std::optional<LoudnessSettings>& settings, uint32_t mode) {
  if (!settings.has_value()) {
    target_.reset();
    max_boost_ = 12.0f;
    return VIMO_RC_OK;
  }
  target_ = settings->target;
  max_boost_ = settings->max_boost.value_or(12.0f);
  switch (mode) {
    case 1:
      kind_ = kAlbumLoudness;
      return VIMO_RC_OK;
    case 0:
      kind_ = loudness_kind(content_mask_, output_mask_);
      return VIMO_RC_OK;
    default:
      return VIMO_FAIL(VIMO_RC_ERROR, "loudness control mode unknown");
  }
}

std::optional<float> LoudnessControl::program_loudness(const user::Block& block, uint32_t kind) const {
  if (!program_.has_value() || *program_ >= block.programs.count) return std::nullopt;
  const user::Program& p = block.programs.data[*program_];
  if (!p.loudness.has_value()) return std::nullopt;
  const user::Loudness& l = p.loudness.value;
  const vimo::Optional<user::LoudnessDataSet>* sets[4] = {&l.programme_data_set, &l.album_data_set,
                                                          &l.primary_downmix_data_set, &l.secondary_downmix_data_set};
  if (kind >= 4 || !sets[kind]->has_value()) return std::nullopt;
  const vimo::Optional<float>& level = sets[kind]->value.levels[0];
  if (!level.has_value()) return std::nullopt;
  return level.value;
}

void LoudnessControl::drop() {
  gain_.reset();
  locked_ = false;
  found_by_kind_ = false;
  found_by_fallback_ = false;
}

bool LoudnessControl::take(const user::Block& block, uint32_t kind) {
  const std::optional<float> loudness = program_loudness(block, kind);
  if (!loudness.has_value()) return false;
  const float d = *target_ - *loudness;
  const float g = d <= max_boost_ ? d : max_boost_;
  gain_ = std::pow(10.0f, g * 0.05f);
  return true;
}

float LoudnessControl::gain(const user::Block& block) {
  if (!target_.has_value() || !program_.has_value()) return 1.0f;
  if (!locked_) {
    if (take(block, kind_)) {
      found_by_kind_ = true;
      if (!no_stream_switch_) locked_ = true;
    } else {
      if (found_by_kind_) drop();
      if (!gain_.has_value() || no_stream_switch_) {
        if (take(block, fallback_kind_)) {
          found_by_fallback_ = true;
        } else if (found_by_fallback_) {
          drop();
        }
      }
    }
  }
  return gain_.value_or(1.0f);
}

}  // namespace vimo::zu::decoder::v1
