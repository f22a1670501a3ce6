/*
 * Runs the configuration check as one ordered chain of steps and holds two lookups on channel ids.
 * validate_config clears the id registry and the bed and variant states, which the chain then
 * rebuilds for the update passes to read, so it has to run before them. The lenient pass also uses
 * required_downmix_gains to learn how many gains to expect.
 */
#include "comp/vpm/validation/validator.h"

#include "comp/vpm/detail/items.h"

namespace vimo::vpm::v1::validation {

bool is_lfe_channel(int32_t channel_id) {
  return channel_id == VIMO_CHANNEL_ID_LFE || channel_id == VIMO_CHANNEL_ID_LFE2;
}

uint32_t required_downmix_gains(vimo_vpm_v1_TopDownmixMovement_t movement, int32_t channel_id) {
  const bool is_top = channel_id == VIMO_CHANNEL_ID_TOP;
  const bool is_side_top = channel_id == VIMO_CHANNEL_ID_TOP_LEFT || channel_id == VIMO_CHANNEL_ID_TOP_RIGHT;
  switch (movement) {
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS:
      // T needs 4 gains, TL and TR need 2; for another channel 0 marks the movement as not valid.
      return is_top ? 4 : is_side_top ? 2 : 0;
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_TRIO:
      return is_top ? 3 : 0;
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_FRONT:
      return (is_top || is_side_top) ? 1 : 0;
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID:
      return is_side_top ? 1 : 0;
    default:
      return 0;
  }
}

Validator::Validator(Context context) : context_(std::move(context)) {}

void Validator::set_context(Context context) { context_ = std::move(context); }

vimo_ReturnCode_t Validator::validate_config(const vimo_vpm_v1_Config_t& config) {
  // Each check starts from nothing, so checking again gives the same result.
  ids_ = IdRegistry{};
  beds_.clear();
  variants_.clear();

  // The order matters: && ends the chain at the first failure, so a later step runs only on a
  // configuration that passed the earlier ones, and with two mistakes the earlier step's text is
  // reported.
  const bool ok = check_ids_(config) && check_default_program_ids_(config) && check_beds_(config) &&
                  check_program_references_(config) && check_programs_(config) && check_bed_contents_(config) &&
                  check_object_groups_(config) && check_switch_groups_(config) &&
                  [&] {
                    for (const auto& source : detail::items(config.sources))
                      if (!check_names_(source.names, "Source (id=" + std::to_string(source.id) + ")")) return false;
                    return true;
                  }() &&
                  (config.vimo_headphones.valid == 0 || check_vimo_headphones_(config.vimo_headphones.value)) &&
                  check_encodes_(config);
  return ok ? VIMO_RC_OK : VIMO_RC_ERROR;
}

}  // namespace vimo::vpm::v1::validation
