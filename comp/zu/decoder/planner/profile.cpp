/*
 * Maps a profile number and a target device to the limits the planner works under. The static
 * table kProfiles is indexed by profile and holds a pointer to a layout rule for each kind of
 * device; lookup_profile settles the profile, picks one rule and copies the row into a
 * ProfileRecord. The caller later runs that rule on a candidate output mask. Nothing here keeps
 * mutable state, so calls may come in any order.
 */
#include "comp/zu/decoder/planner/profile.h"

#include <array>

#include "comp/zu/decoder/settings.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::planner {

namespace {

// True when mask has no bit outside set, so an empty mask passes. Rules that join several sets
// with || refuse a mix of them: 0x5 leaves 0x4 outside 0x3 and 0x1 outside 0x4, so speakers_0
// returns false.
constexpr bool within(uint32_t mask, uint32_t set) { return (mask & ~set) == 0; }

// Loudspeaker (and HDMI) layouts.
bool speakers_0(uint32_t m) { return within(m, 0x3) || within(m, 0x40000000) || within(m, 0x4); }
bool speakers_1(uint32_t m) { return within(m, 0x40007fff); }
bool speakers_2(uint32_t m) { return within(m, 0x4c007fff); }
// Bit 31 is the one bit still refused.
bool any_mask(uint32_t m) { return within(m, 0x7fffffff); }
// Headphones ignore the binaural pair (ids 24 and 25).
constexpr uint32_t kWithoutPair = ~0x3000000u;
// The pair's bits are cleared before the loudspeaker rule runs: 0x3000003 becomes 0x3 and passes,
// 0x3000005 becomes 0x5 and fails. The pair alone becomes 0, which passes too.
bool headphones_0(uint32_t m) { return speakers_0(m & kWithoutPair); }
bool headphones_1(uint32_t m) { return speakers_1(m & kWithoutPair); }
bool headphones_2(uint32_t m) { return speakers_2(m & kWithoutPair); }
bool headphones_3(uint32_t m) { return any_mask(m & kWithoutPair); }
// Ambisonic channel masks.
bool ambisonics_0(uint32_t m) { return within(m, 0x1); }
bool ambisonics_1(uint32_t m) { return within(m, 0x1ff); }
bool ambisonics_2(uint32_t m) { return within(m, 0xffff); }

struct Row {
  uint32_t max_sample_rate;
  uint32_t stream_budget;
  uint8_t flags[4];
  uint8_t has_extra;
  uint32_t extra[2];
  LayoutRule speakers;
  LayoutRule headphones;
  LayoutRule ambisonics;
};

// The position in the array is the profile number, so rows must stay in profile order.
constexpr std::array<Row, 4> kProfiles = {{
    {48000, 4, {0, 0, 0, 0}, 0, {0, 0}, speakers_0, headphones_0, ambisonics_0},
    {48000, 32, {1, 1, 1, 1}, 0, {0, 0}, speakers_1, headphones_1, ambisonics_1},
    {96000, 48, {1, 1, 1, 1}, 1, {16, 1}, speakers_2, headphones_2, ambisonics_2},
    {192000, 96, {1, 1, 1, 1}, 1, {0, 0}, any_mask, headphones_3, any_mask},
}};

}  // namespace

vimo_ReturnCode_t lookup_profile(const StaticParameters& settings, std::optional<uint32_t> supported,
                                 ProfileRecord& out) {
  if (!supported.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no profile is supported by this build");
  const uint32_t p = settings.has_profile != 0 ? settings.profile : *supported;
  // Tested before the table bound, so the two failures stay distinct: profile 4 gives
  // PROFILE_INVALID when 3 is supported, but the general error when 7 is.
  if (p > *supported) return VIMO_ZU_V1_DECODER_RC_PROFILE_INVALID;
  if (p >= kProfiles.size()) return VIMO_FAIL(VIMO_RC_ERROR, "profile beyond the profile table");
  const Row& row = kProfiles[p];
  LayoutRule rule = nullptr;
  switch (settings.target_device) {
    case kTargetLoudspeakers:
    case kTargetHdmi:
      rule = row.speakers;
      break;
    case kTargetHeadphones:
      rule = row.headphones;
      break;
    case kTargetAmbisonics:
      rule = row.ambisonics;
      break;
    default:
      return VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID;
  }
  // Every profile has a layout rule for every target device.
  VIMO_DASSERT(rule != nullptr);
  ProfileRecord r;
  r.profile = p;
  r.layout_rule = rule;
  r.max_sample_rate = row.max_sample_rate;
  r.stream_budget = row.stream_budget;
  r.flag_a = row.flags[0];
  r.binaural_admitted = row.flags[1];
  r.flag_c = row.flags[2];
  r.objects_admitted = row.flags[3];
  r.has_extra = row.has_extra;
  // Without has_extra the record keeps its zeros. Zeros alone do not mean absence, since profile 3
  // sets has_extra with {0, 0}.
  if (row.has_extra != 0) {
    r.extra[0] = row.extra[0];
    r.extra[1] = row.extra[1];
  }
  out = r;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t lookup_profile(const StaticParameters& settings, ProfileRecord& out) {
  return lookup_profile(settings, supported_profile(), out);
}

// Bounded by the table alone; the supported profile plays no part here.
std::optional<uint32_t> stream_budget(uint32_t profile) {
  if (profile >= kProfiles.size()) return std::nullopt;
  return kProfiles[profile].stream_budget;
}

}  // namespace vimo::zu::decoder::v1::planner
