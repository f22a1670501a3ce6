/*
 * Raises low-rate streams to kFactor times their rate by giving a synthesizer the input as its low
 * band and silence as the bands above. configure must succeed first, since it creates the shared
 * synthesizers and sizes the scratch. For each block append_jobs then places the output range and
 * queues one job per list entry, and run_ does the filtering when that job executes.
 */
#include "v3denc/task/sasc/upsample_task.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::sasc {

template <size_t I, class T, unsigned kFactor>
vimo_ReturnCode_t UpsampleTask<I, T, kFactor>::configure(const Config& config, const PortSet& ports) {
  if (ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>) == nullptr ||
      ports.bound<time::Range>(DataType::TimeRange) == nullptr) {
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block or time range bound");
  }
  inputs_ = config.input_stream_ixs;
  outputs_ = config.output_stream_ixs;
  if (!state || inputs_.empty() || inputs_.size() != outputs_.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "no state, no streams, or input and output streams differ in count");
  const size_t n = inputs_.size();
  if (state->synthesizers.empty()) {
    state->synthesizers.resize(n);
    for (Synthesizer& s : state->synthesizers) {
      const memory::Manager own = memory::Manager::heap();
      // The last argument equals kDelay, by which append_jobs shifts the output range, so the two
      // have to change together.
      if constexpr (kFactor == 2) {
        VIMO_RETURN_IF_ERROR(s.initialize(own, 32));
      } else {
        VIMO_RETURN_IF_ERROR(s.initialize(own, 32, 96));
      }
    }
  } else if (state->synthesizers.size() != n) {
    return VIMO_FAIL(VIMO_RC_ERROR, "synthesizers not one per stream");
  }
  if (!output_.set_streams(outputs_)) return VIMO_FAIL(VIMO_RC_ERROR, "output stream list refused");
  low_.resize(n);
  zero_.resize(n);
  zero_half_.resize(n);
  return VIMO_RC_OK;
}

template <size_t I, class T, unsigned kFactor>
vimo_ReturnCode_t UpsampleTask<I, T, kFactor>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
  const time::Range* range = ports.bound<time::Range>(DataType::TimeRange);
  if (input_ == nullptr || range == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or time range bound");
  if (!output_.set_range(range->shifted_back(kDelay)))
    return VIMO_FAIL(VIMO_RC_ERROR, "delayed range refused by the output");
  output_.bit_depth = input_->bit_depth;
  uint64_t half_length = 0;
  // The range is at the output rate, so 2048 samples at 192000 give a half_length of 1024 at
  // 96000.
  if constexpr (kFactor == 4) {
    time::Range half;
    if (range->sample_rate % 2 != 0 || !range->to_lower_rate(half, range->sample_rate / 2))
      return VIMO_FAIL(VIMO_RC_ERROR, "range rate odd or without a half rate");
    half_length = static_cast<uint64_t>(half.length());
  }
  for (uint64_t i = 0; i < inputs_.size(); ++i) {
    // The job holds a plain pointer to this task, which must stay in place, with its input block,
    // until the job has run.
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{i, half_length, this}));
  }
  return VIMO_RC_OK;
}

template <size_t I, class T, unsigned kFactor>
void UpsampleTask<I, T, kFactor>::lift_level(T* out, const T* in, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<T, float>) {
      out[k] = in[k] * static_cast<float>(kFactor);
    } else {
      // Multiplying as unsigned makes overflow wrap instead of being undefined: 1073741824 doubled
      // becomes -2147483648.
      out[k] = static_cast<int32_t>(static_cast<uint32_t>(in[k]) * kFactor);
    }
  }
}

template <size_t I, class T, unsigned kFactor>
bool UpsampleTask<I, T, kFactor>::run_(const Capture& c) {
  UpsampleTask& t = *c.task;
  const auto& in = *t.input_;
  const auto n = static_cast<uint64_t>(in.range.length());
  std::vector<T>& low = t.low_[c.entry];
  low.assign(n, T{});
  const uint64_t s = t.inputs_[c.entry];
  // A stream that is missing, inactive or too short leaves low at zero, and the synthesizer still
  // runs for that entry.
  if (s < in.table.size() && in.table[s].active && in.table[s].samples.size() >= n) {
    lift_level(low.data(), in.table[s].samples.data(), n);
  }
  std::vector<T>& zero = t.zero_[c.entry];
  zero.assign(n, T{});

  // Tables are indexed by stream number, scratch and synthesizers by list position: with lists {0}
  // and {3}, entry 0 reads stream 0 and writes stream 3.
  const uint64_t o = t.outputs_[c.entry];
  auto& out = t.output_.table[o].samples;
  using vimo::zu::SampleSpan;
  const auto output = SampleSpan<T>::of(out.data(), out.size());
  Synthesizer& synth = t.state->synthesizers[c.entry];
  if constexpr (kFactor == 2) {
    return synth.process(output, SampleSpan<T>::of(zero.data(), n), SampleSpan<T>::of(low.data(), n));
  } else {
    std::vector<T>& zero_half = t.zero_half_[c.entry];
    zero_half.assign(c.half_length, T{});
    // Bands go from highest to lowest, and their lengths add up to the output: 1024 + 512 + 512 =
    // 2048.
    return synth.process(output, SampleSpan<T>::of(zero_half.data(), zero_half.size()),
                         SampleSpan<T>::of(zero.data(), n), SampleSpan<T>::of(low.data(), n));
  }
}

template class UpsampleTask<92, float, 2>;
template class UpsampleTask<93, int32_t, 2>;
template class UpsampleTask<94, float, 4>;
template class UpsampleTask<95, int32_t, 4>;

}  // namespace vimo::v3denc::v1::task::zu::sasc
