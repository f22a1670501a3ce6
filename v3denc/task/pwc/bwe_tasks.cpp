/*
 * Runs bandwidth extension over a block's spectra, then differences the resulting records between
 * paired rows. BWE queues one job per row, and a job writes only its own row of the output and of
 * the scratch state, so rows do not depend on each other. BWEdiff queues two jobs that split the
 * rows between them: those named in a pair and the rest. configure sizes the state and resolves
 * the inputs, so it must succeed before append_jobs. The inputs are kept as pointers and read when
 * the jobs run, after the tasks that fill them.
 */
#include "v3denc/task/pwc/bwe_tasks.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::pwc {

namespace {

namespace bwe = ::vimo::zu::pwc::bwe;
using ::vimo::zu::Buffer2d;
using ::vimo::zu::pwc::FrameTransform;

// A frame array seen as the search's buffer (no storage of its own).
Buffer2d<float> view_of(SpectrumArray<float>& a) { return {a.windows, a.lines, a.values.size(), a.values.data()}; }

bool rate_supported(uint64_t rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

}  // namespace

vimo_ReturnCode_t BWE::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, mdct_) != Pick::Found || pick_any(ports, windows_) != Pick::Found || frames_ == 0 ||
      config.stream_ixs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "spectra or windows not bound once, a block size of no frames, or no streams");
  // The search has thresholds for these rates only: refused once here
  // rather than at every block.
  if (!rate_supported(config.sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "sample rate without bandwidth-extension thresholds");
  config_ = config;
  const uint64_t count = config.stream_ixs.size();
  // The output starts with one empty record per row and frame, so no record of an earlier
  // configuration remains.
  value_.parameters.assign(count, std::vector<vimo_zu_bwe_Data_t>(frames_));
  if (!reserve_rows(value_.spectra, count, frames_, 1024))
    return VIMO_FAIL(VIMO_RC_ERROR, "spectrum rows not reserved");
  rows_.clear();
  for (uint64_t r = 0; r < count; ++r) {
    auto row = std::make_unique<Row>();
    if (row->sine.configure(memory::Manager::heap(), FrameTransform::Kind::sine) != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "sine transform not configured");
    // 1024 values cover a long frame of 1 x 1024, so shaping the scratch MDST need not allocate in
    // the jobs.
    row->mdst.values.reserve(1024);
    row->storage = memory::Manager::heap();
    if (row->storage.get() == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no heap manager");
    // Empty at first: the search gives these records their arrays, and later blocks write into
    // them again.
    row->held.assign(frames_, vimo_zu_bwe_Data_t{});
    rows_.push_back(std::move(row));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BWE::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (mdct_ == nullptr || windows_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no spectra or windows");
  async::append_row_jobs<BWE, &BWE::run>(jobs, ports_of(kIndex).job_name, this, rows_.size());
  return VIMO_RC_OK;
}

// Handles one row, frame by frame. The first failing check ends the row and fails the job; a frame
// without BWE is no failure and leaves an empty record beside an unchanged spectrum.
bool BWE::run(uint64_t r) {
  // The inputs are refilled for each block, so their shapes are checked here and not only at
  // configure.
  if (mdct_ == nullptr || windows_ == nullptr || r >= rows_.size() || r >= mdct_->streams.size() ||
      mdct_->streams[r].size() != frames_ || windows_->window_types.size() != frames_ ||
      windows_->transform_windows.size() != frames_)
    return false;
  Row& row = *rows_[r];
  if (row.held.size() != frames_) return false;
  // r is a position in the stream list, while the audio is addressed by stream number: with
  // streams {4, 7}, row 1 reads spectrum row 1 but audio stream 7.
  const uint64_t stream = config_.stream_ixs[r];
  const auto& search = config_.search_params;
  for (uint64_t j = 0; j < frames_; ++j) {
    auto& record = value_.parameters[r][j];
    // Emptied first, so that each early exit below leaves a record without BWE and not the last
    // block's.
    record = vimo_zu_bwe_Data_t{};
    // The search writes into the arrays the frame's record held last block.
    auto& held = row.held[j];
    const int32_t t = windows_->window_types[j];
    if (t < 0 || t > 3) return false;
    const bool short_frame = t == kEightShort;
    const uint64_t w = FrameTransform::windows(t);
    const uint64_t l = FrameTransform::lines(t);
    const auto& in = mdct_->streams[r][j];
    auto& spectrum = value_.spectra[r][j];
    // The type sets the expected shape; a spectrum made for another type is refused before the
    // copy reads w * l values.
    if (in.windows != w || in.lines != l || in.values.size() < w * l || !spectrum.shape(w, l)) return false;
    std::copy(in.values.begin(), in.values.begin() + static_cast<int64_t>(w * l), spectrum.values.begin());
    if (!(short_frame ? config_.bwe_short : config_.bwe_long)) continue;

    const auto& ranges = windows_->transform_windows[j];
    // The MDST scratch is shared by the row's frames and overwritten for each, so it must be used
    // up before the next frame.
    if (ranges.size() != w || !row.mdst.shape(w, l)) return false;
    for (uint64_t k = 0; k < w; ++k) {
      const auto samples = windows_->audio.samples_in(stream, ranges[k]);
      if (!samples.valid || samples.size() == 0) return false;
      if (!row.sine.transform_window(t, {samples.begin, samples.size()}, row.mdst.row(k))) return false;
    }
    if (search.resolution > 2) continue;  // no search variant: the frame keeps no BWE
    // Modes above 3 count as 3. The limit is applied at 64 bits, before the cast, so a huge value
    // cannot wrap to a small or negative one.
    const bwe::Settings settings{static_cast<int32_t>(search.resolution), search.gain_step_ix, search.power_step_ix,
                                 static_cast<int32_t>(std::min<uint64_t>(search.mode, 3))};
    // A view and not a copy: lines the search clears are cleared in the output spectrum itself.
    Buffer2d<float> mdct = view_of(spectrum);
    const Buffer2d<float> mdst = view_of(row.mdst);
    if (!bwe::search_parameters(static_cast<uint32_t>(config_.sample_rate), short_frame, row.workspace, held, mdct,
                                mdst, settings, row.storage))
      return false;
    // Reached only after a successful search, so a failed one leaves the output record empty.
    record = held;
  }
  return true;
}

vimo_ReturnCode_t BWEdiff::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, input_) != Pick::Found || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "input not bound once, or a block size of no frames");
  config_ = config;
  value_.diff_pairs.assign(frames_, {});
  value_.parameters.assign(config.stream_ixs.size(), std::vector<vimo_zu_bwe_Data_t>(frames_));
  held_.assign(config.stream_ixs.size(), std::vector<vimo_zu_bwe_Data_t>(frames_));
  storage_ = memory::Manager::heap();
  if (storage_.get() == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no heap manager");
  unpaired_.clear();
  for (uint64_t r = 0; r < config.stream_ixs.size(); ++r) {
    // Collects the positions that occur in no pair: three streams with the pair {0, 1} leave {2}.
    // Pair positions beyond the stream list are not refused here but when run_pairs meets them.
    const bool paired = std::any_of(config.ix_pairs.begin(), config.ix_pairs.end(),
                                    [r](const IxPair& p) { return p.first == r || p.second == r; });
    if (!paired) unpaired_.push_back(r);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BWEdiff::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || storage_.get() == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input or storage");
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, true}));
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, false}));
  return VIMO_RC_OK;
}

bool BWEdiff::run_pairs() {
  // Cleared before the early return, so a block without pairs does not show older ones.
  for (auto& list : value_.diff_pairs) list.clear();
  if (config_.ix_pairs.empty()) return true;
  if (input_ == nullptr || value_.diff_pairs.size() != frames_ || storage_.get() == nullptr) return false;
  const auto& in = input_->parameters;
  auto fits = [&](uint64_t row) {
    return row < in.size() && row < value_.parameters.size() && row < held_.size() && in[row].size() == frames_ &&
           value_.parameters[row].size() == frames_ && held_[row].size() == frames_;
  };
  for (const auto& [a, b] : config_.ix_pairs) {
    if (!fits(a) || !fits(b)) return false;
    for (uint64_t j = 0; j < frames_; ++j) {
      // Both records come from the input and not from this task's output, so a difference is taken
      // between original values.
      const vimo_zu_bwe_Data_t& A = in[a][j];
      const vimo_zu_bwe_Data_t& B = in[b][j];
      value_.parameters[a][j] = A;
      // A frame without b's levels has nothing to difference (and its
      // copy would give up the arrays held for the frames that have them).
      if (!has_gains(B) && !has_powers(B)) {
        value_.parameters[b][j] = B;
        continue;
      }
      // The difference goes to held storage, which leaves the input intact for the fallback to B.
      vimo_zu_bwe_Data_t& D = held_[b][j];
      bool paired = false;
      // Without storage for the copy there is nothing to test on: the block
      // fails rather than reading a missing array.
      if (!bwe::differential_data(D, A, B, storage_, paired)) return false;
      if (paired) {
        value_.parameters[b][j] = D;
        // Later coding learns from this list that b's row holds differences in frame j.
        value_.diff_pairs[j].emplace_back(a, b);
      } else {
        value_.parameters[b][j] = B;
      }
    }
  }
  return true;
}

bool BWEdiff::run_copies() {
  if (input_ == nullptr) return false;
  const auto& in = input_->parameters;
  for (uint64_t u : unpaired_) {
    if (u >= in.size() || u >= value_.parameters.size() || in[u].size() != frames_) return false;
    value_.parameters[u] = in[u];
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
