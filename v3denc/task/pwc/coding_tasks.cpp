/*
 * Turns a block's analysis results into integer spectra: thresholds and the quality of the pass
 * become scale factor indices, windowed audio becomes MDCT lines, and the quantiser joins the two.
 * Each task looks up its inputs in configure, keeps pointers to them and reads their current
 * values later, so the inputs must stay alive and be filled before the task's turn. ScaleFactors
 * and FlatState do their work inside append_jobs, while MDCT and Quantizer append one job per
 * stream. A pass at another quality therefore needs no new configure.
 */
#include "v3denc/task/pwc/coding_tasks.h"

#include <algorithm>

#include "comp/zu/pwc/quantizer.h"
#include "core/std/debug_check.h"
#include "v3denc/task/pwc/pca_task.h"

namespace vimo::v3denc::v1::task::zu::pwc {

bool has_band_layout(uint64_t sample_rate, int64_t resolution) {
  // The range is checked in 64 bits before the cast: 4294967296 would narrow to 0 and pass as a
  // valid resolution.
  return resolution >= 0 && resolution <= 2 &&
         !::vimo::zu::pwc::long_band_edges(sample_rate, static_cast<int32_t>(resolution)).empty();
}

vimo_ReturnCode_t ScaleFactors::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, thresholds_) != Pick::Found || pick_any(ports, quality_) != Pick::Found || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "thresholds or quality not bound once, or a block size of no frames");
  // A rate without bands could not code a single frame: refused here rather
  // than at every block.
  if (!has_band_layout(config.sample_rate, config.resolution))
    return VIMO_FAIL(VIMO_RC_ERROR, "sample rate and resolution without a band layout");
  config_ = config;
  const auto resolution = static_cast<int32_t>(config.resolution);
  // 1024 and 128 are the lines of a long and of a short window, matching the spectra MDCT
  // produces.
  layout_ = ::vimo::zu::pwc::BandLayout(config.sample_rate, 1024, 128, resolution);
  try {
    value_.frames.assign(frames_, {});
    for (auto& f : value_.frames) f.indices.values.reserve(threshold_capacity(config.sample_rate, resolution));
  } catch (...) {
    return VIMO_FAIL(VIMO_RC_ERROR, "scale factor rows not reserved");
  }
  return VIMO_RC_OK;
}

// Reads thresholds and quality through the kept pointers at each call, so the rate search can
// repeat it with a new quality. At 44100 Hz and resolution 1 a long frame yields 1 x 50 indices
// and an eight-short frame 2 x 36. A frame of the wrong shape ends the call after earlier frames
// have been rewritten.
vimo_ReturnCode_t ScaleFactors::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (thresholds_ == nullptr || quality_ == nullptr || thresholds_->frames.size() != frames_ ||
      value_.frames.size() != frames_)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or thresholds not one per frame");
  const double quality = quality_->quality;
  for (uint64_t i = 0; i < frames_; ++i) {
    const auto& in = thresholds_->frames[i];
    auto& out = value_.frames[i];
    const int32_t t = in.window_type;
    out.short_flag = t == kEightShort ? 1 : 0;
    const uint64_t bands = t == kEightShort ? layout_.short_bands : layout_.long_bands;
    if (in.thresholds.windows != (t == kEightShort ? 2u : 1u) || in.thresholds.lines != bands)
      return VIMO_FAIL(VIMO_RC_ERROR, "thresholds not shaped for the frame's window type");
    if (!out.indices.shape(in.thresholds.windows, bands))
      return VIMO_FAIL(VIMO_RC_ERROR, "scale factor indices not shaped");
    if (!::vimo::zu::pwc::frame_scale_factors(layout_, t, in.thresholds.windows, in.thresholds.all(), quality,
                                              out.indices.values))
      return VIMO_FAIL(VIMO_RC_ERROR, "frame scale factors not found");
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t FlatState::configure(const Config&, const PortSet& ports) {
  if (!bind_(ports) || pick_any(ports, scale_factors_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "inputs or scale factors not bound once");
  return VIMO_RC_OK;
}

// Joins the indices of all frames, in frame order, into one list. Both the appending and the &=
// rely on start_pass_ leaving an empty list and all_zero at 1.
vimo_ReturnCode_t FlatState::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (quality_ == nullptr || scale_factors_ == nullptr || !start_pass_())
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or no pass started");
  for (const auto& frame : scale_factors_->frames) {
    for (const int32_t v : frame.indices.all()) {
      value_.scale_factors.push_back(static_cast<uint64_t>(static_cast<int64_t>(v)));
      value_.all_zero &= v == 0;
    }
  }
  // Judged by the quality alone: at -2999.9 the flag is 0 even when every index is 0, and at -3000
  // it is 1 whatever the indices are.
  value_.all_silent = quality_->quality <= kQualityFloor ? 1 : 0;
  value_.any_silent = 0;
  finish_pass_();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t MDCT::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, windows_) != Pick::Found || frames_ == 0 || config.stream_ixs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "windows not bound once, a block size of no frames, or no streams");
  config_ = config;
  transforms_.clear();
  // Each stream position gets its own transform, so the stream jobs do not share one.
  for (uint64_t r = 0; r < config.stream_ixs.size(); ++r) {
    transforms_.push_back(std::make_unique<::vimo::zu::pwc::FrameTransform>());
    if (transforms_.back()->configure(memory::Manager::heap()) != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "frame transform not configured");
  }
  // 1024 values hold either shape of a frame, 1 x 1024 or 8 x 128.
  return reserve_rows(value_.streams, config.stream_ixs.size(), frames_, 1024) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t MDCT::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (windows_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no windows");
  async::append_row_jobs<MDCT, &MDCT::run>(jobs, ports_of(kIndex).job_name, this, config_.stream_ixs.size());
  return VIMO_RC_OK;
}

// Transforms every frame of one stream. The argument is a position in stream_ixs, not a stream
// number: with stream_ixs {1}, position 0 reads audio stream 1 and fills streams[0].
bool MDCT::run(uint64_t r) {
  if (windows_ == nullptr || r >= transforms_.size() || windows_->window_types.size() != frames_ ||
      windows_->transform_windows.size() != frames_)
    return false;
  using ::vimo::zu::pwc::FrameTransform;
  const uint64_t s = config_.stream_ixs[r];
  for (uint64_t i = 0; i < frames_; ++i) {
    const int32_t t = windows_->window_types[i];
    const auto& ranges = windows_->transform_windows[i];
    // The type is range-checked before the transform's size functions are asked about it. An
    // eight-short frame must bring eight ranges, one for each row of the output.
    if (t < 0 || t > 3 || ranges.size() != FrameTransform::windows(t)) return false;
    auto& out = value_.streams[r][i];
    if (!out.shape(ranges.size(), FrameTransform::lines(t))) return false;
    for (uint64_t k = 0; k < ranges.size(); ++k) {
      if (static_cast<uint64_t>(ranges[k].length()) != FrameTransform::window_length(t)) return false;
      const auto x = windows_->audio.samples_in(s, ranges[k]);
      // Refuses a stream the audio lacks as well as a range it cannot supply in full.
      if (!x.valid || x.size() != static_cast<uint64_t>(ranges[k].length())) return false;
      if (!transforms_[r]->transform_window(t, {x.begin, x.size()}, out.row(k))) return false;
    }
  }
  return true;
}

vimo_ReturnCode_t Quantizer::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  // The rotated spectra when the group has a rotation step, else the MDCT's.
  spectra_ = nullptr;
  const PCA::MyOutput* rotated = nullptr;
  const MDCT::MyOutput* plain = nullptr;
  // Only a missing rotation falls back to the MDCT. Any other result leaves spectra_ null, which
  // the check below refuses, so an unclear binding never silently selects the unrotated spectra.
  const Pick pick = pick_any(ports, rotated);
  if (pick == Pick::Found) {
    spectra_ = &rotated->spectra;
  } else if (pick == Pick::Missing && pick_any(ports, plain) == Pick::Found) {
    spectra_ = &plain->streams;
  }
  if (spectra_ == nullptr || pick_any(ports, scale_factors_) != Pick::Found || frames_ == 0 ||
      config.stream_ixs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "no spectra, scale factors not bound once, a block size of no frames, or no streams");
  // Without band tables no frame could be quantised.
  if (!has_band_layout(config.sample_rate, config.resolution))
    return VIMO_FAIL(VIMO_RC_ERROR, "sample rate and resolution without a band layout");
  config_ = config;
  value_.coded_lines.assign(frames_, 1);
  value_.short_flags.assign(frames_, 0);
  return reserve_rows(value_.streams, config.stream_ixs.size(), frames_, 1024) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Quantizer::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (scale_factors_ == nullptr || spectra_ == nullptr || scale_factors_->frames.size() != frames_)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or scale factors not one per frame");
  // Filled before any job exists, because finish_block takes the number of frames from this list.
  for (uint64_t i = 0; i < frames_; ++i) value_.short_flags[i] = scale_factors_->frames[i].short_flag;
  {
    std::lock_guard lock(mutex_);
    // Must be set before the jobs run: each one takes one off, and run fails when nothing is
    // pending.
    pending_ = config_.stream_ixs.size();
  }
  async::append_row_jobs<Quantizer, &Quantizer::run>(jobs, ports_of(kIndex).job_name, this, config_.stream_ixs.size());
  return VIMO_RC_OK;
}

// Quantises all frames of one stream into the row at the same position, touching no other stream's
// row, which is why run can call it without the lock.
bool Quantizer::quantize_(uint64_t r) {
  if (scale_factors_ == nullptr || spectra_ == nullptr || scale_factors_->frames.size() != frames_ ||
      r >= spectra_->size() || (*spectra_)[r].size() != frames_ || r >= value_.streams.size())
    return false;
  const auto resolution = static_cast<int32_t>(config_.resolution);
  for (uint64_t i = 0; i < frames_; ++i) {
    const auto& sf = scale_factors_->frames[i];
    const bool short_frame = sf.short_flag == 1;
    const auto& x = (*spectra_)[r][i];
    auto& q = value_.streams[r][i];
    if (!q.shape(x.windows, x.lines)) return false;
    const auto edges = short_frame ? ::vimo::zu::pwc::short_band_edges(config_.sample_rate, resolution)
                                   : ::vimo::zu::pwc::long_band_edges(config_.sample_rate, resolution);
    const uint64_t groups = short_frame ? 2 : 1;
    // The eight short windows share two groups of indices. Edges enclose the bands, so 36 bands
    // need 37 edges.
    if (edges.empty() || sf.indices.windows != groups || sf.indices.lines + 1 != edges.size()) return false;
    if (!::vimo::zu::pwc::quantize_frame(x.all(), x.windows, x.lines, short_frame, edges, sf.indices.all(), q.values))
      return false;
  }
  return true;
}

// Counts the stream as done even when it failed, so the block still gets finished; the failure is
// reported by that stream's own result.
bool Quantizer::run(uint64_t r) {
  const bool quantized = quantize_(r);
  // Besides guarding the count, the lock makes the rows written by the other jobs visible to the
  // one that finishes the block.
  std::lock_guard lock(mutex_);
  if (pending_ == 0) return false;
  --pending_;
  // The last stream of the block computes the line counts over all streams.
  if (pending_ == 0) return finish_block() && quantized;
  return quantized;
}

// Takes the maximum over the streams for each frame, starting from 1 so that silence still counts
// one line. It reads every stream's row and so must not run while one is being quantised.
bool Quantizer::finish_block() {
  const uint64_t frames = value_.short_flags.size();
  value_.coded_lines.assign(frames, 1);
  for (const auto& row : value_.streams) {
    if (row.size() != frames) return false;
    for (uint64_t i = 0; i < frames; ++i)
      value_.coded_lines[i] = std::max(value_.coded_lines[i],
                                       ::vimo::zu::pwc::coded_lines(row[i].all(), std::max<uint64_t>(row[i].lines, 1)));
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
