#pragma once
// Planners: for a decoded unit and the static parameters, which renditions
// of the programme's beds and object groups are rendered at which rate (the
// render configuration) and the chain of render descriptions that produces
// the output of the target device. One class per device: loudspeakers,
// headphones, ambisonics and HDMI.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/planner/profile.h"
#include "comp/zu/decoder/planner/program_selection.h"
#include "comp/zu/decoder/planner/selection.h"
#include "comp/zu/decoder/render/description.h"
#include "comp/zu/decoder/static_parameters.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1 {

namespace render {

struct BedEntry {
  const vimo_zu_schema_Bed_t* bed = nullptr;
  bool ambisonic = false;
  bool binaural = false;
  vimo_IntegralGain_t gain{};
  uint32_t variant = 0;       // the rendition's layout variant (0 for ambisonics)
  uint32_t channel_mask = 0;  // ambisonic beds: their ambisonic channel mask
};

struct ObjectGroupEntry {
  const vimo_zu_schema_ObjectGroup_t* group = nullptr;
  // Per object, its positions with the listener's offsets applied.
  std::vector<std::vector<vimo_zu_schema_ExtPosition_t>> positions;
  bool binaural = false;
  vimo_IntegralGain_t gain{};
};

struct Config {
  uint32_t introduction_length = 0;  // the header's block size
  uint32_t introduction_steps = 0;   // the header's sub-block count
  uint32_t sample_rate = 0;
  bool all_flagged = true;
  std::vector<BedEntry> beds;
  std::vector<ObjectGroupEntry> object_groups;
};

struct Plan {
  description::Chain chain;
  description::BedSlot output_bed;
  uint32_t sample_rate = 0;
  uint32_t channel_mask = 0;  // channels the chain fills
  uint32_t output_layout = 0;
  std::array<std::optional<float>, 31> gains{};  // summed gain per channel, for headroom
  bool present = false;
};

}  // namespace render

namespace planner {

struct PlanResult {
  vimo_ReturnCode_t code = VIMO_RC_NOT_INITIALIZED;
  bool changed = false;
  std::shared_ptr<render::Config> config;
  std::shared_ptr<render::Plan> plan;
};

// A count of samples at a rate.
struct SampleTime {
  uint64_t count = 0;
  uint32_t rate = 0;
};

// 1280·f samples when the block length is a multiple of 1024·f, else 256·f
// (f = 1, 2, 4 for the 48, 96 and 192 kHz families; 256 at other rates).
SampleTime base_latency(uint32_t sample_rate, std::optional<uint32_t> block_length);

class Base {
 public:
  virtual ~Base() = default;
  // Copies the parameters, looks the profile up and validates.
  virtual vimo_ReturnCode_t initialize(const StaticParameters& parameters);
  virtual vimo_ReturnCode_t set_sample_rate(uint32_t rate);
  // A change marks the next plan changed; the device may refuse (the stored
  // flag stays then).
  virtual vimo_ReturnCode_t set_binaural(const bool& requested);
  virtual const bool* binaural() const { return &binaural_; }
  // Plans the unit: its assets, configuration and programme selection.
  virtual PlanResult plan(AssetStore& store, const vimo_zu_schema_Config_t& config, const ProgramSelection& programs);
  virtual const ProfileRecord* profile() const { return &profile_; }
  virtual bool prefers_fallback_bed(uint64_t) const { return false; }
  virtual vimo_ReturnCode_t check_selection(Selection& selection);
  virtual uint32_t ambisonics_mask() const { return 15; }
  virtual uint32_t second_layout() const { return 0; }
  virtual uint32_t main_layout() const { return parameters_.channel_layout; }
  virtual bool build_chain(render::Plan& plan, const render::Config& config) = 0;
  virtual vimo_ReturnCode_t validate() = 0;
  virtual vimo_ReturnCode_t check_binaural(const bool& requested) = 0;

  // Latency of a stream for this device, at the stream's rate.
  virtual SampleTime latency(uint32_t stream_rate, std::optional<uint32_t> block_length, uint32_t) const {
    return base_latency(stream_rate, block_length);
  }

  Budget& budget() { return budget_; }
  const StaticParameters& parameters() const { return parameters_; }

 protected:
  // Refines towards the device's targets with `main` as the first one.
  vimo_ReturnCode_t refine_for(Selection& selection, uint32_t main);
  // The channels the selected content carries, within `limit`; 1 when no
  // downmix reaches the limit.
  vimo_ReturnCode_t content_bits(Selection& selection, uint32_t limit, uint32_t& bits);
  // The checks every device shares.
  vimo_ReturnCode_t validate_common();

  Budget budget_;
  ProfileRecord profile_;
  bool binaural_ = false;
  StaticParameters parameters_;
  const vimo_zu_schema_Config_t* config_ = nullptr;
  const vimo_zu_schema_Program_t* programme_ = nullptr;
  bool changed_ = true;
  uint32_t sample_rate_ = 0;

 private:
  vimo_ReturnCode_t attempt(AssetStore& store, const vimo_zu_schema_Config_t& config, const ProgramSelection& programs,
                            bool fallback_only, PlanResult& out);
  std::shared_ptr<render::Config> render_config(const Selection& selection, const vimo_zu_schema_Config_t& config,
                                                bool any_program);
};

class MultiChannel : public Base {
 public:
  vimo_ReturnCode_t check_selection(Selection& selection) override;
  bool build_chain(render::Plan& plan, const render::Config& config) override;
  vimo_ReturnCode_t validate() override { return validate_common(); }
  vimo_ReturnCode_t check_binaural(const bool& requested) override;

 private:
  int32_t ltrt_mode_ = 0;
  uint32_t render_layout_ = 0;
  uint32_t final_layout_ = 0;
};

class Headphones : public Base {
 public:
  bool prefers_fallback_bed(uint64_t program) const override;
  uint32_t second_layout() const override { return parameters_.channel_layout & 0xfcffffffu; }
  uint32_t main_layout() const override { return 3; }
  bool build_chain(render::Plan& plan, const render::Config& config) override;
  vimo_ReturnCode_t validate() override;
  vimo_ReturnCode_t check_binaural(const bool&) override { return VIMO_RC_OK; }
};

class Ambisonics : public Base {
 public:
  uint32_t ambisonics_mask() const override { return parameters_.channel_layout; }
  bool build_chain(render::Plan& plan, const render::Config& config) override;
  vimo_ReturnCode_t validate() override;
  vimo_ReturnCode_t check_binaural(const bool& requested) override;
};

class HDMI : public Base {
 public:
  vimo_ReturnCode_t check_selection(Selection& selection) override;
  bool build_chain(render::Plan& plan, const render::Config& config) override;
  vimo_ReturnCode_t validate() override;
  vimo_ReturnCode_t check_binaural(const bool& requested) override;

  int32_t mode() const { return mode_; }
  uint32_t pass_through_mask() const { return pass_through_mask_; }
  uint32_t chosen_layout() const { return chosen_layout_; }
  const std::array<uint32_t, 7>& allowed() const { return allowed_; }

 private:
  bool pass_through(Selection& selection, ElementState& bed);

  int32_t mode_ = 0;
  bool format_flag_ = false;
  uint32_t pass_through_mask_ = 0;
  bool pass_through_available_ = false;
  uint32_t chosen_layout_ = 0;
  std::array<uint32_t, 7> allowed_{};
};

// Whether the HDMI output carries an original layout inside its carrier:
// set by a non-zero first output setting; otherwise read as the VimoCodec
// profile type of the second setting (types 0 to 3 clear it).
bool hdmi_format_flag(int32_t first, int32_t second);

// The planner of the target device, initialised; 91 for an unknown device
// (the slot stays as it was), the initialisation's code otherwise (the slot
// is left empty).
vimo_ReturnCode_t make_planner(std::unique_ptr<Base>& slot, const StaticParameters& parameters);

}  // namespace planner

// The static check of a caller's parameters: the device's validation; 91 for
// an unknown device.
vimo_ReturnCode_t validate_static_parameters(const StaticParameters& parameters);

}  // namespace vimo::zu::decoder::v1
