#pragma once
// The pre-processing downmix of a bed: per block the bed's downmix gains
// follow the block's metadata updates, the bed's channel mix into the target
// channels is rebuilt, and the bed's integer streams are mixed into the
// target streams.

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/zu/mix/channel_mix.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_zu.h"

namespace vimo::v3denc::v1::task::zu::pre_processing {

// out[i] += (gain * in[i]) / 2^23 (Q23 gain, truncated toward zero); a sum
// beyond the 32-bit range saturates instead of wrapping.
void mix_into(int32_t* out, const int32_t* in, uint64_t n, int64_t gain);

class Downmix {
 public:
  static constexpr size_t kIndex = 66;
  using Config = SpecAlternative<kIndex>;
  // The bed description (its downmix gains follow the updates) and the mix
  // built from it; one per plan entry.
  struct State {
    bool has_bed = false;
    ::vimo::zu::schema::ManagedConfig bed;
    ::vimo::zu::ChannelMix mix{memory::Manager::heap()};
  };
  std::shared_ptr<State> state;

  Downmix() = default;
  Downmix(const Downmix&) = delete;
  Downmix& operator=(const Downmix&) = delete;

  void* output() { return &output_; }
  // 1 when an input is unbound, the bed is no channel bed or the output
  // streams cannot be selected.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockInt& value() const { return output_; }
  // Why the last block failed (empty otherwise).
  const std::string& failure() const { return failure_; }

 private:
  struct Capture {
    Downmix* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  bool mix_block_();
  bool apply_updates_();
  bool fail_(std::string text);

  Config config_;
  const v1::audio::BlockInt* input_ = nullptr;
  const v1::vpm::UpdateBlock* updates_ = nullptr;
  uint32_t target_mask_ = 0;
  v1::audio::BlockInt output_;
  std::string failure_;
};

}  // namespace vimo::v3denc::v1::task::zu::pre_processing
