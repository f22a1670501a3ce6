/*
 * Turns a block at twice the output rate into one at the output rate, one job per stream.
 * append_jobs gathers the block plus 47 samples on either side from the bound input blocks into
 * work_, and sets the range and content end of output_. The jobs then filter from work_ into
 * output_, each on its own stream. Both buffers belong to the task and are rebuilt by every
 * append_jobs call, so the jobs of one block must be finished before the next call.
 */
#include "v3denc/task/audio/decimate_task.h"

#include <algorithm>
#include <limits>

#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::audio {

namespace {

// |h_k| for k = 1, 3, ..., 47; the signs alternate, + for k = 1, 5, 9, ...
constexpr float kHalfBand[24] = {
    0.31792536F,   0.10495438F,   0.061762445F,  0.04284533F,   0.032043263F,   0.02495441F,
    0.019889621F,  0.01606328F,   0.013061128F,  0.01064416F,   0.008664583F,   0.007025619F,
    0.0056606433F, 0.00452163F,   0.0035724323F, 0.002784722F,  0.0021354633F,  0.0016053147F,
    0.0011776054F, 0.0008376796F, 0.0005724792F, 0.0003702821F, 0.00022054157F, 0.00011378937F,
};

// Ports hand out untyped pointers; the cast holds only for items taken from the AudioBlockFloat
// port.
const v1::audio::BlockFloat* as_block(void* item) { return static_cast<const v1::audio::BlockFloat*>(item); }

}  // namespace

// Besides the centre, only odd distances carry a weight, so 24 symmetric pairs and the centre
// cover all 95 taps. The caller must provide 47 readable samples on both sides of every centre, as
// nothing is checked here.
void decimate_half_band(const float* work, int64_t work_start, int64_t start, int64_t stop, float* out) {
  // An odd start moves up by one, also below zero, where the remainder is -1 and still differs
  // from 0: 1 becomes 2, and -47 becomes -46.
  int64_t c = start % 2 == 0 ? start : start + 1;
  for (; c < stop; c += 2) {
    const float* x = work + (c - work_start);
    float y = 0.5F * x[0];
    for (int i = 0; i < 24; ++i) {
      // Runs from 1 at i = 0 to 47 at i = 23, which is kReach.
      const int64_t k = 2 * i + 1;
      const float pair = x[-k] + x[k];
      if (i % 2 == 0)
        y += kHalfBand[i] * pair;
      else
        y -= kHalfBand[i] * pair;
    }
    *out++ = y;
  }
}

// The task keeps a pointer to the bound time range, not a copy, so append_jobs sees the range's
// value at the time of its call and the range must outlive the task's use.
vimo_ReturnCode_t Decimate::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  if (range_ == nullptr || config_.output_sample_rate == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound, or an output sample rate of 0");
  for (void* item : ports.items(DataType::AudioBlockFloat))
    if (item == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an input block port is unbound");
  return output_.set_streams(config_.stream_ixs) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Decimate::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no time range");
  const uint64_t in_rate = 2 * config_.output_sample_rate;
  time::Range block;
  if (!range_->to_rate(block, in_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "block range not expressible at twice the output rate");
  const int64_t s = block.start;
  const int64_t e = block.stop;

  // For a block of [1000, 2000) this gives [953, 2047).
  const time::Range widened{s - kReach, std::max(s - kReach, e + kReach), in_rate};
  if (!work_.set_streams(config_.stream_ixs) || !work_.set_range(widened))
    return VIMO_FAIL(VIMO_RC_ERROR, "stream list or widened range refused by the work block");
  // Nothing is content until the copies below bring it.
  work_.content_end = widened.start;

  const auto inputs = ports.items(DataType::AudioBlockFloat);
  if (inputs.empty() || inputs.front() == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
  // p is the next position to fill; everything before it is already copied or zeroed.
  int64_t p = widened.start;
  if (p < 0) {
    // The first blocks of the stream: nothing was written before 0.
    int64_t m = std::numeric_limits<int64_t>::max();
    for (void* in : inputs)
      if (in != nullptr) m = std::min(m, as_block(in)->range.start);
    // p is negative here, so this fails exactly when m, the earliest input start, is above 0. For
    // a block starting at 0 with inputs from 0, p goes from -47 to 0 and the 47 samples before it
    // are zeros.
    if (std::max(p, m) > 0) return VIMO_FAIL(VIMO_RC_ERROR, "the inputs start after the widened block");
    if (p < m) work_.clear_samples();
    p = std::max(p, m);
  }
  // With input blocks of 1000 samples, [953, 2047) is put together from [953, 1000), [1000, 2000)
  // and [2000, 2047).
  while (p < widened.stop) {
    const v1::audio::BlockFloat* from = nullptr;
    for (void* item : inputs) {
      if (item == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an input block port is unbound");
      const auto* in = as_block(item);
      if (in->range.start <= p && p < in->range.stop) {
        from = in;
        break;
      }
    }
    if (from == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input covers a part of the widened block");
    const int64_t t = std::min(from->range.stop, widened.stop);
    VIMO_RETURN_IF_ERROR(from->copy_range_to(work_, {p, t, in_rate}));
    p = t;
  }

  time::Range out_range;
  if (!range_->to_rate(out_range, config_.output_sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "block range not expressible at the output rate");
  if (!output_.set_streams(config_.stream_ixs) || !output_.set_range(out_range))
    return VIMO_FAIL(VIMO_RC_ERROR, "stream list or range refused by the output block");
  output_.bit_depth = work_.bit_depth;
  // Where the content of the input ends, at the halved rate (rounded up).
  output_.content_end.reset();
  // An end at or past the widened stop means content throughout, and the output's end stays unset.
  if (work_.content_end && *work_.content_end < work_.range.stop) {
    const int64_t r = *work_.content_end;
    // Both branches round up, since division cuts toward zero: 1001 gives 501 and -3 gives -1.
    const int64_t halved = r >= 0 ? (r + 1) / 2 : r / 2;
    // An end before the block is raised to the block's start, which marks the block as having no
    // content at all.
    if (halved < output_.range.stop) output_.content_end = std::max(output_.range.start, halved);
  }

  // Each job holds a pointer to this task, so the task must stay at the same address until the
  // jobs have run.
  for (uint64_t stream : output_.streams)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{stream, s, e, this}));
  return VIMO_RC_OK;
}

bool Decimate::run_(const Capture& c) {
  const auto& work = c.task->work_;
  auto& out = c.task->output_;
  if (c.stream_ix >= work.table.size() || c.stream_ix >= out.table.size()) return false;
  const auto& in = work.table[c.stream_ix].samples;
  auto& dst = out.table[c.stream_ix].samples;
  // The count of even positions in [start, stop): [1, 10) gives (10 - 2 + 1) / 2 = 4, and [1000,
  // 2000) gives 500.
  const uint64_t centres = static_cast<uint64_t>((c.stop - (c.start % 2 == 0 ? c.start : c.start + 1) + 1) / 2);
  // The filter works on bare pointers, so this is where the buffer sizes are held against what it
  // will read and write.
  if (in.size() != static_cast<uint64_t>(work.range.length()) || dst.size() < centres) return false;
  decimate_half_band(in.data(), work.range.start, c.start, c.stop, dst.data());
  return true;
}

}  // namespace vimo::v3denc::v1::task::audio
