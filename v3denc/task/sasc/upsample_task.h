#pragma once
// Brings streams at half (factor 2) or a quarter (factor 4) of the encode's
// rate back to the full rate through the synthesis filter bank with zero
// high bands, time-aligned by placing the output earlier by its delay.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "comp/zu/sasc/lifting_filters.h"
#include "v3denc/task/audio/audio_tasks.h"

namespace vimo::v3denc::v1::task::zu::sasc {

template <size_t I, class T, unsigned kFactor>
class UpsampleTask {
  static_assert(kFactor == 2 || kFactor == 4);
  using Synthesizer = std::conditional_t<kFactor == 2, vimo::zu::sasc::sample_rate::factor2::Synthesizer<T>,
                                         vimo::zu::sasc::sample_rate::factor4::Synthesizer<T>>;

 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  // Output delay, equal to the samples muted at the start of every stream.
  static constexpr uint64_t kDelay = kFactor == 2 ? 32 : 96;

  struct State {
    std::vector<Synthesizer> synthesizers;  // one per list entry, shared by the stage copies
  };
  std::shared_ptr<State> state;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const audio::BlockOf<T>& block() const { return output_; }

 private:
  struct Capture {
    uint64_t entry;
    uint64_t half_length;
    UpsampleTask* task;
  };

  // The low band at kFactor times its level (the synthesis halves it per
  // stage); integers double or quadruple with a plain 32-bit wrap.
  static void lift_level(T* out, const T* in, uint64_t n);

  [[nodiscard]] static bool run_(const Capture& c);

  std::vector<uint64_t> inputs_;
  std::vector<uint64_t> outputs_;
  const audio::BlockOf<T>* input_ = nullptr;
  audio::BlockOf<T> output_;
  // Scratch of this stage copy, one per entry, reused block after block.
  std::vector<std::vector<T>> low_;
  std::vector<std::vector<T>> zero_;
  std::vector<std::vector<T>> zero_half_;
};

using Factor2UpsampleFloat = UpsampleTask<92, float, 2>;
using Factor2UpsampleInt = UpsampleTask<93, int32_t, 2>;
using Factor4UpsampleFloat = UpsampleTask<94, float, 4>;
using Factor4UpsampleInt = UpsampleTask<95, int32_t, 4>;

}  // namespace vimo::v3denc::v1::task::zu::sasc
