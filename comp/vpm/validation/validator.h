#pragma once
// Validation of production metadata: the configuration check (unique ids,
// references that resolve, structures and values in range, encodes the Zu
// encoder can honour), the strict check of timed updates against the
// configuration checked last, and the lenient pass that repairs updates
// instead of rejecting them.
//
// A check stops at its first violation, reports one error text into the
// context's diagnostics record and returns VIMO_RC_ERROR; warnings never stop
// a check. Every failure reports its own text. A validator is used by one
// thread at a time.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comp/vpm/config.h"
#include "comp/vpm/diagnostics.h"
#include "comp/vpm/update.h"
#include "core/std/return_code.h"

namespace vimo::vpm::v1::validation {

// The ids found by the last configuration check, one ascending set per kind.
struct IdRegistry {
  std::set<uint32_t> programs;
  std::set<uint32_t> beds;
  std::set<std::pair<uint32_t, uint32_t>> bed_variants;  // (bed id, variant id)
  std::set<uint32_t> object_groups;
  std::set<uint32_t> switch_groups;
  std::set<uint32_t> objects;
  std::set<uint32_t> object_uids;
  std::set<uint32_t> sources;
  std::set<uint32_t> encodes;
};

// What updates may do to a bed. Both flags turn false for good when a
// force-lossless Zu encode group refers to the bed.
struct BedState {
  bool allow_reference_gain = true;  // programmes may refer to it with a gain other than 0 dB
  bool allow_gain_updates = true;
};

// A channel (or ambisonics component) of a bed variant. Ordered by id, then
// the main variant (no variant id) before the numbered ones, then by number.
struct ChannelKey {
  int32_t id;
  std::optional<uint32_t> variant_id;

  auto operator<=>(const ChannelKey&) const = default;
};

inline ChannelKey key_of(const vimo_vpm_v1_ChannelUpdate_t& channel) {
  ChannelKey key{channel.id, std::nullopt};
  if (channel.variant_id.valid != 0) key.variant_id = channel.variant_id.value;
  return key;
}

struct VariantState {
  bool allow_channel_gain_updates = true;
  // Each channel with the downmix movements the configuration declares.
  std::map<ChannelKey, vimo_vpm_v1_ChannelDownmix_t> channels;
  uint32_t channel_mask = 0;
};

// True for the LFE channels, 3 ("LFE") and 20 ("LFE2"); tests the number only.
[[nodiscard]] bool is_lfe_channel(int32_t channel_id);

// Gains a Top downmix with `movement` needs on `channel_id`; 0 when the
// movement is not valid for that channel ("Default" never needs gains).
uint32_t required_downmix_gains(vimo_vpm_v1_TopDownmixMovement_t movement, int32_t channel_id);

class Validator {
 public:
  explicit Validator(Context context);

  // Directs every later message to another context's diagnostics record.
  void set_context(Context context);
  const Context& context() const { return context_; }

  // The configuration check. Rebuilds the id registry and the bed and
  // variant states that the update operations read.
  vimo_ReturnCode_t validate_config(const vimo_vpm_v1_Config_t& config);

  // The update check of a whole document: at least one update, every update
  // consistent, the first one at time 0.
  vimo_ReturnCode_t validate_updates(const vimo_vpm_v1_Update_t* updates, uint64_t count);

  // The strict checks of each update on its own, for batches that follow
  // earlier ones. A count of 0 passes.
  vimo_ReturnCode_t check_updates_(const vimo_vpm_v1_Update_t* updates, uint64_t count);

  // The lenient pass: repairs [first, last) in place against the last checked
  // configuration, one warning per repair. False when it met a bed update it
  // keeps but has no state for; that update and the later ones stay as they
  // were.
  [[nodiscard]] bool sanitize_updates(vimo_vpm_v1_Update_t* first, vimo_vpm_v1_Update_t* last);

  const IdRegistry& ids() const { return ids_; }
  const std::map<uint32_t, BedState>& beds() const { return beds_; }
  const std::map<std::pair<uint32_t, uint32_t>, VariantState>& variants() const { return variants_; }

 private:
  // configuration steps
  [[nodiscard]] bool check_ids_(const vimo_vpm_v1_Config_t& config);
  bool check_default_program_ids_(const vimo_vpm_v1_Config_t& config);
  [[nodiscard]] bool check_beds_(const vimo_vpm_v1_Config_t& config);
  bool check_channels_(const vimo_vpm_v1_Channel_t* channels, uint64_t count, uint32_t bed_id, uint32_t variant_id,
                       uint32_t tag, VariantState& state);
  void mark_force_lossless_beds_(const vimo_vpm_v1_Config_t& config);
  [[nodiscard]] bool check_program_references_(const vimo_vpm_v1_Config_t& config);
  bool check_programs_(const vimo_vpm_v1_Config_t& config);
  [[nodiscard]] bool check_bed_contents_(const vimo_vpm_v1_Config_t& config);
  bool check_object_groups_(const vimo_vpm_v1_Config_t& config);
  [[nodiscard]] bool check_switch_groups_(const vimo_vpm_v1_Config_t& config);
  bool check_vimo_headphones_(const vimo_vpm_v1_VimoHeadphones_t& headphones);
  [[nodiscard]] bool check_names_(const vimo::Vector<vimo_vpm_v1_Name_t>& names, const std::string& label);
  bool check_language_code_(const char (&code)[3], const std::string& label);
  [[nodiscard]] bool check_relative_gain_range_(const vimo_vpm_v1_GainInteractivity_t& gain, const std::string& label);
  bool check_relative_position_range_(const vimo_vpm_v1_PositionInteractivity_t& position, const std::string& label);

  // encode steps
  [[nodiscard]] bool check_encodes_(const vimo_vpm_v1_Config_t& config);
  bool check_zu_encode_(const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_ZuV1Encode_t& encode);
  [[nodiscard]] bool check_encode_group_references_(const vimo_vpm_v1_ZuV1Encode_t& encode,
                                                    const vimo_vpm_v1_ZuV1EncodeGroup_t& group);
  [[nodiscard]] bool check_force_lossless_decoding_(const vimo_vpm_v1_Config_t& config,
                                                    const vimo_vpm_v1_ZuV1Encode_t& encode);
  bool check_object_coding_(const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_ZuV1Encode_t& encode);
  [[nodiscard]] bool check_stream_switch_(const vimo_vpm_v1_ZuV1Encode_t& encode);

  // update steps
  [[nodiscard]] bool check_update_(const vimo_vpm_v1_Update_t& update);
  bool check_channel_downmix_update_(const vimo_vpm_v1_ChannelDownmixUpdate_t& downmix,
                                     const vimo_vpm_v1_ChannelUpdate_t& channel, uint32_t bed_id,
                                     const vimo_vpm_v1_ChannelDownmix_t& declared, uint32_t channel_mask);
  [[nodiscard]] bool sanitize_update_(vimo_vpm_v1_Update_t& update);
  void sanitize_channel_downmix_update_(vimo_vpm_v1_ChannelDownmixUpdate_t& downmix,
                                        const vimo_vpm_v1_ChannelUpdate_t& channel, uint32_t bed_id,
                                        const vimo_vpm_v1_ChannelDownmix_t& declared, uint32_t channel_mask);

  Context context_;
  IdRegistry ids_;
  // The references an update check has met so far in the update it checks,
  // each list sorted: kept between checks, so that the check of every
  // frame's update allocates nothing once they have grown.
  struct SeenReferences {
    std::vector<std::pair<uint32_t, uint32_t>> bed_variants;
    std::vector<uint32_t> objects;
    std::vector<uint32_t> programs;
    std::vector<ChannelKey> channels;
  };
  SeenReferences seen_;
  std::map<uint32_t, BedState> beds_;
  std::map<std::pair<uint32_t, uint32_t>, VariantState> variants_;
};

}  // namespace vimo::vpm::v1::validation
