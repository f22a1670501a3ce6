#pragma once
// Two small analysis and word-length tasks of the waveform coder: the RMS of
// every listed stream in every subblock of the block, and the lowering of
// integer streams to a shorter word length.

#include <cstdint>
#include <span>
#include <vector>

#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/awc/scale_factor.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task {

// Moves samples of `from` significant bits to `to` bits: a longer word
// multiplies by 2^(to - from) (wrapping at 32 bits), a shorter one divides,
// rounding toward zero. False, changing nothing, when either exceeds 32.
[[nodiscard]] bool shift_word_length(std::span<int32_t> samples, uint32_t from, uint32_t to);

namespace audio {

class RMS : public AnyOutput<RMS_MyOutput> {
 public:
  static constexpr size_t kIndex = 105;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  [[nodiscard]] static bool run_(RMS* const& task);

  std::vector<uint64_t> stream_ixs_;
  const v1::audio::BlockFloat* input_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
};

}  // namespace audio

namespace bit_depth {

class Reduce {
 public:
  static constexpr size_t kIndex = 28;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockInt& block() const { return output_; }

 private:
  // One job per listed stream, in list order: it copies the stream and,
  // when the stream has a target or its wasted bits are searched, shortens
  // its words.
  struct Capture {
    uint64_t stream_ix;
    uint32_t target;
    Reduce* task;
    bool find_wasted_bits;
    bool reduce;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  v1::audio::BlockInt* input_ = nullptr;
  v1::audio::BlockInt output_;
};

}  // namespace bit_depth
}  // namespace vimo::v3denc::v1::task
