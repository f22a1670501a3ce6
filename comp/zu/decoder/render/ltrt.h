#pragma once
// Matrixed fold-downs of a rendered bed, in place: the stereo encoder folds
// a surround bed into an Lt/Rt pair in L and R, the surrounds entering in
// opposite polarity on the two sides; the surround encoder folds Lb and Rb
// into Ls and Rs, leaving a 5.1 bed. Real matrices, no phase-shift filter.

#include <cstdint>

#include "comp/base/downmix_plan.h"
#include "comp/base/layout_mix.h"
#include "comp/zu/decoder/render/operations.h"

namespace vimo::zu::decoder::v1::render::operation {

namespace ltrt {

// The gains a bed's downmix data may override; defaults in the initialisers.
struct StereoGains {
  float left = 1.0f;
  float right = 1.0f;
  float centre = 0.70710677f;
  float centre_surround = 0.5f;
  float left_centre = 1.0f;
  float right_centre = 1.0f;
  float left_surround = 0.70710677f;
  float right_surround = 0.70710677f;
};

class StereoCore {
 public:
  // False for a set without L, R, Ls and Rs, with channels beyond L R C LFE
  // Ls Rs Cs LC RC LFE2 Lw Rw, or without a fold of the rest into L+R.
  [[nodiscard]] bool configure(uint32_t input_mask);
  [[nodiscard]] bool apply(const StereoGains& gains);
  // Scales L and R, adds the surround matrix, then folds the remaining
  // channels into L and R; false when a channel it needs has no samples.
  [[nodiscard]] bool run(const layout::MixBuffers<float>& view) const;

  float left_gain = 1.0f, right_gain = 1.0f;
  float ls_to_left = 0.0f, rs_to_left = 0.0f, ls_to_right = 0.0f, rs_to_right = 0.0f;
  const layout::Mix& mix() const { return mix_; }

 private:
  uint32_t input_mask_ = 0;
  layout::DownmixPlan plan_;
  layout::Mix mix_;
};

// The stereo downmix gains of the first channel bed of the unit (its first
// record per channel id counts); none when the unit has no channel bed.
std::optional<StereoGains> stereo_gains(const Config& config);

}  // namespace ltrt

class LtRtStereoEncoder : public Interface {
 public:
  explicit LtRtStereoEncoder(const description::LtRtStereoEncoder& d) : description_(d) {}
  vimo_ReturnCode_t initialize();
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;
  const ltrt::StereoCore& core() const { return core_; }

 private:
  description::LtRtStereoEncoder description_;
  ltrt::StereoCore core_;
};

class LtRtSurroundEncoder : public Interface {
 public:
  explicit LtRtSurroundEncoder(const description::LtRtSurroundEncoder& d) : description_(d) {}
  vimo_ReturnCode_t initialize();
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;

  float lb_to_ls = 0.871f, lb_to_rs = 0.49f, rb_to_ls = 0.49f, rb_to_rs = 0.871f;

 private:
  description::LtRtSurroundEncoder description_;
};

}  // namespace vimo::zu::decoder::v1::render::operation
