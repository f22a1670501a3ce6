/*
 * Turns blocks of audio samples into another sample type or applies a gain to them, stream by
 * stream. configure has to run first, since append_jobs works from the stream list it stored.
 * append_jobs then binds the input, prepares the output and queues jobs that point back to the
 * task, so the task and both blocks must stay in place until those jobs have run. A job that finds
 * its input missing or of the wrong size returns false.
 */
#pragma once
// The sample-type conversion and scaling tasks: builders set the output up
// on the scheduling thread, one job per stream then only reads the input and
// writes its own output stream.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/std/debug_check.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/audio/sample_convert.h"
#include "v3denc/task/output_setup.h"
#include "v3denc/task/port_table.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::task::audio {

// Any type other than float and int64_t falls through to BlockInt, so a new sample type needs its
// own branch here.
template <class S>
using BlockOf =
    std::conditional_t<std::is_same_v<S, float>, v1::audio::BlockFloat,
                       std::conditional_t<std::is_same_v<S, int64_t>, v1::audio::BlockInt64, v1::audio::BlockInt>>;

// Must choose in step with BlockOf, because ports.bound is given both the block type and this tag.
template <class S>
constexpr DataType kBlockType = std::is_same_v<S, float>     ? DataType::AudioBlockFloat
                                : std::is_same_v<S, int64_t> ? DataType::AudioBlockInt64
                                                             : DataType::AudioBlockInt32;

// The per-sample factor of Convert<S, D>: 2^(b-1) into integers from float,
// its inverse into float, 1 between the integer types.
template <class S, class D>
float convert_factor(int32_t bit_depth) {
  // With 16 bits the factor is 32768 from float into integers and 1/32768 from integers into
  // float.
  if constexpr (std::is_same_v<S, float>) return to_integer_factor(bit_depth);
  if constexpr (std::is_same_v<D, float>) return to_float_factor(bit_depth);
  return 1.0F;
}

// Convert<S, D> between float, int32 and int64 blocks.
template <size_t I, class S, class D>
class ConvertTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet&) {
    stream_ixs_ = config.stream_ixs;
    // A stream list that set_streams rejects fails here, before a job is queued.
    return output_.set_streams(stream_ixs_) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
    input_ = ports.bound<BlockOf<S>>(kBlockType<S>);
    if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
    VIMO_RETURN_IF_ERROR(set_up_converted_output(*input_, output_));
    // Taken once from the input's bit depth, so the jobs of all streams use the same factor.
    const float factor = convert_factor<S, D>(input_->bit_depth);
    for (uint64_t s : output_.streams) {
      VIMO_DASSERT(s < output_.table.size());  // set_streams made an entry per stream
      // The sample pointer is read only after the output was set up, as resizing the samples could
      // move them. For the same reason nothing may resize them while jobs are pending.
      jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name,
                                                     Capture{s, output_.table[s].samples.data(), factor, this}));
    }
    return VIMO_RC_OK;
  }

  const BlockOf<D>& block() const { return output_; }

 private:
  struct Capture {
    uint64_t stream_ix;
    D* out;
    float factor;
    ConvertTask* task;
  };

  [[nodiscard]] static bool run_(const Capture& c) {
    const BlockOf<S>* in = c.task->input_;
    // An absent or inactive input stream fails the job, so its output is not mistaken for
    // converted samples.
    if (in == nullptr || c.stream_ix >= in->table.size() || !in->table[c.stream_ix].active) return false;
    const auto& samples = in->table[c.stream_ix].samples;
    // The block's range sets the count, not the vector's size: for a range of 1024, a stream of
    // 1100 samples has its first 1024 converted and one of 1000 fails. A negative length wraps to
    // a huge count and fails the same check.
    const auto n = static_cast<uint64_t>(in->range.length());
    if (samples.size() < n || c.out == nullptr) return false;
    convert_samples(c.out, samples.data(), n, c.factor);
    return true;
  }

  std::vector<uint64_t> stream_ixs_;
  const BlockOf<S>* input_ = nullptr;
  BlockOf<D> output_;
};

// Keeps the sample type. Unlike ConvertTask, it hands the stream list to the output in append_jobs
// and not in configure.
template <size_t I, class T>
class ScaleTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet&) {
    gain_ = config.gain;
    stream_ixs_ = config.stream_ixs;
    return VIMO_RC_OK;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
    input_ = ports.bound<BlockOf<T>>(kBlockType<T>);
    if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
    // Every job scales all of its stream (or fails).
    VIMO_RETURN_IF_ERROR(set_up_output(*input_, output_, stream_ixs_, true));
    for (uint64_t s : stream_ixs_) {
      const bool in_input = s < input_->table.size() && input_->table[s].active;
      // Written for every listed stream, so a depth left from an earlier block is cleared when the
      // input stream is absent or inactive.
      output_.table[s].stream_bit_depth = in_input ? input_->table[s].stream_bit_depth : std::nullopt;
    }
    for (uint64_t s : stream_ixs_)
      jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{s, this}));
    return VIMO_RC_OK;
  }

  const BlockOf<T>& block() const { return output_; }

 private:
  struct Capture {
    uint64_t stream_ix;
    ScaleTask* task;
  };

  [[nodiscard]] static bool run_(const Capture& c) {
    const BlockOf<T>* in = c.task->input_;
    BlockOf<T>& out = c.task->output_;
    // append_jobs lets such a stream through, so this is where it turns into a failure.
    if (in == nullptr || c.stream_ix >= in->table.size() || !in->table[c.stream_ix].active) return false;
    const auto& src = in->table[c.stream_ix].samples;
    if (src.empty() || c.stream_ix >= out.table.size()) return false;
    auto& dst = out.table[c.stream_ix].samples;
    // The sizes must be equal, since the scaling below writes src.size() samples into dst.
    // ConvertTask, in contrast, accepts an input longer than its range.
    if (dst.size() != src.size()) return false;
    scale_samples(dst.data(), src.data(), src.size(), c.task->gain_);
    return true;
  }

  float gain_ = 1.0F;
  std::vector<uint64_t> stream_ixs_;
  const BlockOf<T>* input_ = nullptr;
  BlockOf<T> output_;
};

using ConvertFloatToInt = ConvertTask<9, float, int32_t>;
using ConvertFloatToInt64 = ConvertTask<10, float, int64_t>;
using ConvertInt64ToFloat = ConvertTask<11, int64_t, float>;
using ConvertInt64ToInt = ConvertTask<12, int64_t, int32_t>;
using ConvertIntToFloat = ConvertTask<13, int32_t, float>;
using ConvertIntToInt64 = ConvertTask<14, int32_t, int64_t>;
using ScaleFloat = ScaleTask<22, float>;
using ScaleInt64 = ScaleTask<23, int64_t>;
using ScaleInt = ScaleTask<24, int32_t>;

}  // namespace vimo::v3denc::v1::task::audio
