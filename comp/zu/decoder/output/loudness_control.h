#pragma once
// Loudness normalisation: one gain for the whole output, so that the
// selected program plays at the caller's target loudness. The program's
// loudness comes from one of four data sets of its metadata, chosen by how
// the content's layout relates to the output layout.

#include <cstdint>
#include <optional>

#include "comp/base/channel_mask.h"
#include "comp/base/zu/user_types.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1 {

// Data-set kinds: the programme, the album, the primary and the secondary
// downmix.
enum LoudnessKind : uint32_t {
  kProgrammeLoudness = 0,
  kAlbumLoudness = 1,
  kPrimaryDownmixLoudness = 2,
  kSecondaryDownmixLoudness = 3,
};

inline constexpr uint32_t kElevationMask = ::vimo::kElevatedMask;
inline constexpr uint32_t kHorizontalMask = ::vimo::kHorizontalMask;

// The data set for content on an output (LFE channels do not count).
uint32_t loudness_kind(uint32_t content_mask, uint32_t output_mask);

struct LoudnessSettings {
  float target = 0.0f;
  std::optional<float> max_boost;
};

class LoudnessControl {
 public:
  // Forgets the gain and the target; keeps the selection and the masks.
  vimo_ReturnCode_t reset(std::optional<uint32_t> program, uint32_t content_mask, uint32_t output_mask,
                          bool no_stream_switch);
  // Without settings normalisation is off. Mode 1 takes the album data set,
  // 0 the one the masks call for; any other mode is 1.
  vimo_ReturnCode_t set_target(const std::optional<LoudnessSettings>& settings, uint32_t mode);
  // The first level of the selected program's data set of that kind.
  std::optional<float> program_loudness(const user::Block& block, uint32_t kind) const;
  // The linear gain for this unit: 1 without a target or program.
  float gain(const user::Block& block);

  uint32_t kind() const { return kind_; }
  float max_boost() const { return max_boost_; }

 private:
  bool take(const user::Block& block, uint32_t kind);
  void drop();

  std::optional<float> target_;
  float max_boost_ = 12.0f;
  std::optional<uint32_t> program_;
  uint32_t content_mask_ = 0;
  uint32_t output_mask_ = 0;
  bool no_stream_switch_ = false;
  uint32_t kind_ = kProgrammeLoudness;
  uint32_t fallback_kind_ = kProgrammeLoudness;
  std::optional<float> gain_;
  bool locked_ = false;
  bool found_by_kind_ = false;
  bool found_by_fallback_ = false;
};

}  // namespace vimo::zu::decoder::v1
