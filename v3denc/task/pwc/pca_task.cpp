/*
 * Rotates configured pairs of spectra rows, frame by frame, and reports the angles used. configure
 * binds the upstream outputs by pointer and builds one scratch state per pair; append_jobs then
 * copies the input spectra into the output and queues the pair jobs. Each job reads the untouched
 * input and overwrites only rotated lines in the output, leaving its angles in its own state. The
 * job that brings the mutex-guarded counter to zero collects those angles into per-frame lists.
 */
#include "v3denc/task/pwc/pca_task.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::pwc {

namespace {

namespace rotation = ::vimo::zu::pwc::rotation;
using ::vimo::zu::Buffer2d;

// Angles held per frame and pair; rotate_ fails when the rotation yields any other number of
// indices.
constexpr uint64_t kBands = 5;

Buffer2d<float> view_of(SpectrumArray<float>& a) { return {a.windows, a.lines, a.values.size(), a.values.data()}; }
Buffer2d<float> view_of(const SpectrumArray<float>& a) {
  // The view type wants a mutable pointer even for input. These views go to the gather calls only,
  // while scatter gets views of the output.
  return {a.windows, a.lines, a.values.size(), const_cast<float*>(a.values.data())};
}

// The first BWE output on the Any port, if any.
const BWE::MyOutput* first_bwe(const PortSet& ports) {
  for (void* item : ports.items(DataType::Any)) {
    const auto* any = static_cast<const AnyValue*>(item);
    // Items on this port are type-erased, so the stored type must match exactly before the cast.
    if (any != nullptr && any->type != nullptr && *any->type == typeid(BWE::MyOutput) && any->value != nullptr)
      return static_cast<const BWE::MyOutput*>(any->value);
  }
  return nullptr;
}

}  // namespace

vimo_ReturnCode_t PCA::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  input_ = nullptr;
  bwe_ = nullptr;
  if (const BWE::MyOutput* b = first_bwe(ports)) {
    // A BWE output takes precedence over MDCT spectra. Both pointers refer into the upstream
    // output without a copy, so it must stay alive and in place until the jobs have run.
    input_ = &b->spectra;
    bwe_ = &b->parameters;
  } else {
    const MDCT::MyOutput* m = nullptr;
    if (pick_any(ports, m) != Pick::Found) return VIMO_FAIL(VIMO_RC_ERROR, "spectra not bound once");
    input_ = &m->streams;
  }
  if (pick_any(ports, windows_) != Pick::Found || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "windows not bound once, or a block size of no frames");
  // Without the rate's band table no pair could be gathered: refused here
  // rather than at every block.
  if (::vimo::zu::pwc::bwe::band_table(static_cast<int32_t>(config.sample_rate), 0) == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "sample rate without a band table");
  // Pairs hold row positions, not stream numbers: with 4 rows, (0, 3) passes, while (0, 4) and (2,
  // 2) are refused.
  const uint64_t rows = config.stream_ixs.size();
  for (const auto& [a, b] : config.ix_pairs)
    if (a >= rows || b >= rows || a == b)
      return VIMO_FAIL(VIMO_RC_ERROR, "a pair names a row twice or past the streams");
  config_ = config;
  pairs_.clear();
  for (uint64_t p = 0; p < config.ix_pairs.size(); ++p) {
    auto state = std::make_unique<PairState>();
    const memory::Manager manager = memory::Manager::heap();
    state->a.set_manager(manager);
    state->b.set_manager(manager);
    state->offsets.set_manager(manager);
    state->indices.set_manager(manager);
    if (!state->a.reserve(1024) || !state->b.reserve(1024) || !state->offsets.reserve(8) || !state->indices.reserve(8))
      return VIMO_FAIL(VIMO_RC_ERROR, "pair buffers not reserved");
    // The line buffers are reused from frame to frame, but the angles need a slot per frame
    // because they are read only after all pairs are done.
    state->frames.assign(frames_, {});
    for (auto& f : state->frames) f.angles.assign(kBands, 0);
    pairs_.push_back(std::move(state));
  }
  value_.rotations.assign(frames_, {});
  return reserve_rows(value_.spectra, rows, frames_, 1024) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t PCA::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  {
    // The count is set before any job is queued, under the mutex that run takes to decrement it.
    std::lock_guard lock(mutex_);
    pending_ = pairs_.size();
  }
  if (input_ == nullptr || windows_ == nullptr || input_->size() != value_.spectra.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or spectra rows differ in count");
  for (uint64_t r = 0; r < input_->size(); ++r) {
    if ((*input_)[r].size() != frames_) return VIMO_FAIL(VIMO_RC_ERROR, "a stream's spectra not one per frame");
    for (uint64_t j = 0; j < frames_; ++j) {
      const auto& in = (*input_)[r][j];
      // Starting from a full copy lets rows outside the pairs, and frames that need no rotation,
      // pass through unchanged. Only windows * lines values are taken: 8 windows of 128 lines copy
      // 1024, even if the input vector is longer.
      auto& out = value_.spectra[r][j];
      if (in.values.size() < in.windows * in.lines || !out.shape(in.windows, in.lines))
        return VIMO_FAIL(VIMO_RC_ERROR, "a spectrum shorter than its shape, or output not shaped");
      std::copy(in.values.begin(), in.values.begin() + static_cast<int64_t>(in.windows * in.lines), out.values.begin());
    }
  }
  // list_rotations_ is reached only from run, so without pairs the lists are emptied here.
  if (pairs_.empty())
    for (auto& list : value_.rotations) list.clear();
  async::append_row_jobs<PCA, &PCA::run>(jobs, ports_of(kIndex).job_name, this, pairs_.size());
  return VIMO_RC_OK;
}

bool PCA::run(uint64_t p) {
  if (!rotate_(p)) return false;
  std::lock_guard lock(mutex_);
  // The lock also makes the angles written by the other jobs visible to the last one. With 3 pairs
  // the count goes 2, 1, 0, and the third job builds the lists. A failed pair returns before the
  // decrement, so the lists are not rebuilt for that block.
  if (pending_ == 0) return false;
  return --pending_ == 0 ? list_rotations_() : true;
}

bool PCA::rotate_(uint64_t p) {
  if (p >= pairs_.size() || p >= config_.ix_pairs.size() || input_ == nullptr || windows_ == nullptr) return false;
  const auto [a, b] = config_.ix_pairs[p];
  auto fits = [&](const auto& rows, uint64_t r) { return r < rows.size() && rows[r].size() == frames_; };
  if (!fits(*input_, a) || !fits(*input_, b) || !fits(value_.spectra, a) || !fits(value_.spectra, b)) return false;
  if (bwe_ != nullptr && (!fits(*bwe_, a) || !fits(*bwe_, b))) return false;
  if (windows_->window_types.size() != frames_) return false;
  PairState& state = *pairs_[p];
  const auto rate = static_cast<uint32_t>(config_.sample_rate);
  for (uint64_t j = 0; j < frames_; ++j) {
    const bool short_frame = windows_->window_types[j] == kEightShort;
    const auto& A = (*input_)[a][j];
    const auto& B = (*input_)[b][j];
    if (A.windows != B.windows || A.lines != B.lines) return false;
    bool coded_only = false;
    if (bwe_ != nullptr) {
      const auto& ra = (*bwe_)[a][j];
      const auto& rb = (*bwe_)[b][j];
      // Both streams must agree on having gains, since the choice between coded lines and all
      // lines is made once for the pair.
      if (has_gains(ra) != has_gains(rb)) return false;
      coded_only = has_gains(ra);
    }
    const bool gathered =
        coded_only ? rotation::gather_coded_lines(state.a, state.b, state.offsets, view_of(A), view_of(B),
                                                  (*bwe_)[a][j], (*bwe_)[b][j], short_frame, rate)
                   : rotation::gather_lines(state.a, state.b, state.offsets, view_of(A), view_of(B), short_frame, rate);
    if (!gathered) return false;

    FrameAngles& angles = state.frames[j];
    // Cleared for every frame, as an unrotated one skips the assignment below and would otherwise
    // keep the previous block's flag.
    angles.per_band = 0;
    angles.angles.assign(kBands, 0);
    bool varying = false;
    bool rotated = false;
    if (!rotation::rotate_pair(state.a, state.b, state.offsets, state.indices, varying, rotated)) return false;
    if (state.indices.size() != kBands) return false;
    for (uint64_t i = 0; i < kBands; ++i) angles.angles[i] = static_cast<int32_t>(state.indices[i]);
    if (!rotated) continue;
    angles.per_band = varying ? 1 : 0;
    auto out_a = view_of(value_.spectra[a][j]);
    auto out_b = view_of(value_.spectra[b][j]);
    // Scatter has to take the same branch, records and frame type as gather, so that each line
    // returns to the position it came from.
    const bool scattered = coded_only ? rotation::scatter_coded_lines(out_a, out_b, state.a, state.b, (*bwe_)[a][j],
                                                                      (*bwe_)[b][j], short_frame, rate)
                                      : rotation::scatter_lines(out_a, out_b, state.a, state.b, short_frame, rate);
    if (!scattered) return false;
  }
  return true;
}

// Called with the mutex held. Walking pairs_ by index gives configured order, whichever job
// finished first.
bool PCA::list_rotations_() {
  if (value_.rotations.size() != frames_ || pairs_.size() != config_.ix_pairs.size()) return false;
  for (uint64_t j = 0; j < frames_; ++j) {
    // The entries keep their storage from block to block; only the count
    // in use changes.
    auto& list = value_.rotations[j];
    uint64_t used = 0;
    for (uint64_t p = 0; p < pairs_.size(); ++p) {
      const FrameAngles& f = pairs_[p]->frames[j];
      // A pair with all indices zero gets no entry in this frame: {0, 0, 0, 0, 0} is dropped, {0,
      // 0, 3, 0, 0} is listed.
      if (std::all_of(f.angles.begin(), f.angles.end(), [](int32_t k) { return k == 0; })) continue;
      if (used == list.size()) list.emplace_back();
      PairRotation& r = list[used++];
      r.a = config_.ix_pairs[p].first;
      r.b = config_.ix_pairs[p].second;
      r.per_band = f.per_band;
      r.band_count = kBands;
      r.angles.assign(f.angles.begin(), f.angles.end());
    }
    list.resize(used);
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
