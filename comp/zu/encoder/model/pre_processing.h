#pragma once
// The pre-processing model: prepares a unit's signal before the waveform
// coder sees it. When a unit is planned it moves the gains the
// configuration carries for the unit's parametric bed channels and objects
// out of the configuration; when the unit's search begins it applies them
// to the unit's streams (objects with a ramp from the previous block's last
// gain), then decimates the unit's LFE streams into an LFE PDU and plans
// the stream-coding groups of its sample-rate scalable beds (one SASC PDU
// each). Every other slot succeeds.

#include <cstdint>
#include <vector>

#include "comp/zu/encoder/model/interface.h"

namespace vimo::zu::encoder::model::pre_processing {

struct ChannelGain {
  uint64_t stream = 0;
  float gain = 1.0f;
};

struct ObjectGain {
  uint64_t stream = 0;
  // Linear, one per metadata subblock.
  std::vector<float> gains;
  // The gain the previous block ended with.
  float last = 1.0f;
};

class Model : public Interface {
 public:
  Model() = default;
  vimo_ReturnCode_t plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) override;
  bool begin_search(Context& context) override;

  const std::vector<ChannelGain>& channel_gains() const { return channel_gains_; }
  const std::vector<ObjectGain>& object_gains() const { return object_gains_; }

 private:
  template <typename S>
  bool apply_gains_(S& streams, S& lfe_streams, const planner::UnitPlan& unit);
  // Delays the LFE streams by what the latency leaves over the decimation
  // filters, decimates and quantises them to 16 bits into an LFE PDU of the
  // current solution.
  bool run_lfe_(Context& context, const planner::UnitPlan& unit);
  // The parametric channel and object coders and the carrier codec have no
  // stage here yet: a unit planned with one of them is refused rather than
  // coded without it, which would send a bed its configuration does not
  // describe.
  static bool run_parametric_and_carrier_(const planner::UnitPlan& unit);
  // Plans every SASC bed of the unit (the planner stays in the unit cache
  // for the waveform coder) and adds its SASC PDU to the current solution.
  bool run_sasc_(Context& context, const planner::UnitPlan& unit);

  std::vector<ChannelGain> channel_gains_;
  std::vector<ObjectGain> object_gains_;
  // Reused for every ramp.
  std::vector<float> ramp_;
  // Reused for every decimated LFE stream.
  std::vector<float> decimated_;
};

}  // namespace vimo::zu::encoder::model::pre_processing

namespace vimo::zu::encoder::model::pre_processing {

// A decimated LFE sample as a 16-bit step count: rounded half up, clamped
// to -32768 .. 32767, NaN as 0.
int32_t quantize_lfe(float x);

}  // namespace vimo::zu::encoder::model::pre_processing

namespace vimo::zu {

// Metadata subblocks per block for a subblock duration: the power of two
// nearest to block size / (rate x duration), the lower one on a tie, and 1
// when a block is not longer than the duration.
uint32_t subblock_count_for_duration(uint64_t block_size, int64_t duration_ms, uint32_t sample_rate);

}  // namespace vimo::zu
