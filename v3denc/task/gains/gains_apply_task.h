#pragma once
// Applies the codec configuration's gains to whole streams: a constant gain
// per bed channel, and per-subblock object gains with a linear ramp over the
// subblock that follows each change. The last gain of each ramped stream is
// kept across blocks in the state shared by the stage copies of the task.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "v3denc/task/audio/audio_tasks.h"

namespace vimo::v3denc::v1::task::zu::gains {

template <size_t I, class S>
class ApplyTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  using Block = audio::BlockOf<S>;

  struct State {
    // Per ramped stream, in map order: the gain reached at the end of the
    // previous block; unset before the first.
    std::vector<std::optional<float>> last_gain;
  };
  std::shared_ptr<State> state;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet&);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const Block& block() const { return output_; }

 private:
  struct Constant {
    uint64_t stream_ix;
    uint64_t bed_ix;
    uint64_t channel_ix;
    ApplyTask* task;
  };
  struct Ramped {
    uint64_t stream_ix;
    uint32_t ordinal;
    uint64_t object_group_ix;
    uint64_t object_ix;
    ApplyTask* task;
  };

  float factor(const vimo_IntegralGain_t& g, uint64_t s) const;

  // The input and output samples of stream s, of equal non-zero length.
  [[nodiscard]] bool spans(uint64_t s, const S*& in, S*& out, uint64_t& n);

  [[nodiscard]] static bool constant_(const Constant& c);
  static bool ramped_(const Ramped& r);

  Config config_;
  const Block* input_ = nullptr;
  const vimo_zu_schema_Config_t* zu_config_ = nullptr;
  std::vector<std::vector<float>> scratch_;
  // Every output stream is a bed channel's, whose job writes it whole.
  bool every_stream_gained_ = false;
  Block output_;
};

using ApplyFloat = ApplyTask<46, float>;
using ApplyInt = ApplyTask<47, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::gains
