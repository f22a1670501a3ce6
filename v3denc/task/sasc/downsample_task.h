#pragma once
// Splits full-rate streams of a high-rate encode into a low band at half
// (88.2/96 kHz) or a quarter (176.4/192 kHz) of the rate and the high bands
// above it; a companion task offers one of the three bands as an ordinary
// audio block.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/sasc/lifting_filters.h"
#include "v3denc/task/audio/audio_tasks.h"

namespace vimo::v3denc::v1::task::zu::sasc {

template <class T>
struct DownsampleOutput {
  audio::BlockOf<T> low;    // streams `lp`
  audio::BlockOf<T> high1;  // streams `hp1`: the band right above the low band
  audio::BlockOf<T> high2;  // streams `hp2`: the first stage's band (factor 4)
};

template <size_t I, class T>
class DownsampleTask {
  using F2 = vimo::zu::sasc::sample_rate::factor2::Analyzer<T>;
  using F4 = vimo::zu::sasc::sample_rate::factor4::Analyzer<T>;

 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  using MyOutput = DownsampleOutput<T>;

  struct State {
    std::vector<F2> factor2;
    std::vector<F4> factor4;
    std::vector<std::optional<int32_t>> bit_depths;  // latched per `lp` entry
  };
  std::shared_ptr<State> state;

  void* output() { return &any_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const MyOutput& value() const { return value_; }

 private:
  struct Capture {
    uint64_t entry;
    DownsampleTask* task;
  };

  // A stream that changes its bit depth after the first block stops the encode.
  vimo_ReturnCode_t latch_bit_depths_();

  // Sets `block` up for `range` and the band streams `streams`; entry i
  // takes the word length of input stream lp[i], whose band it holds.
  vimo_ReturnCode_t take_(audio::BlockOf<T>& block, const time::Range& range, const std::vector<uint64_t>& streams);

  static vimo::zu::SampleSpan<T> span_of(audio::BlockOf<T>& b, uint64_t s);
  vimo::zu::SampleSpan<const T> input_span_(uint64_t s) const;

  [[nodiscard]] static bool once_(const Capture& c);

  [[nodiscard]] static bool twice_(const Capture& c);

  Config config_;
  const audio::BlockOf<T>* input_ = nullptr;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

// Offers one band of a Downsample task of the same sample type: 0 the low
// band, 1 the hp1 block, 2 the hp2 block; any other value copies nothing.
template <size_t I, class T>
class DownsampleAudioBlockOutputTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, const PortSet&);

  const audio::BlockOf<T>& block() const { return output_; }

 private:
  uint32_t band_ = 0;
  DownsampleOutput<T>* producer_ = nullptr;
  audio::BlockOf<T> output_;
};

using DownsampleFloat = DownsampleTask<87, float>;
using DownsampleInt = DownsampleTask<88, int32_t>;
using DownsampleAudioBlockOutputFloat = DownsampleAudioBlockOutputTask<89, float>;
using DownsampleAudioBlockOutputInt = DownsampleAudioBlockOutputTask<90, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::sasc
