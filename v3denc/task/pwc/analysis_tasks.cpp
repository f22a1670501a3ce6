/*
 * Turns each block of 1024-sample frames into masking thresholds in four steps: choose a window
 * type per frame from the transient flags, compute the power spectra of the analysis windows,
 * derive band thresholds per stream, and take the largest per band over the streams. Each task
 * finds its inputs at configure and keeps pointers to them, so for every block the steps must
 * finish in that order. Two states can be shared by stages that take blocks in turn: the previous
 * window type and the per-stream models. Both carry history, so blocks must be analysed in time
 * order whichever stage handles them.
 */
#include "v3denc/task/pwc/analysis_tasks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "comp/zu/perceptual/band_pass.h"
#include "comp/zu/pwc/window_modes.h"
#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

namespace vimo::v3denc::v1::task::zu::pwc {

namespace {

// A new model of a rate, frame length and resolution, copied from one built
// on first use and kept for the process: its tables take tens of thousands
// of arc tangents, powers and exponentials, the same for every stream and
// every encode, and a copy of a model that has analysed nothing is the model
// built anew. Past kSharedModels kinds a model is built on its own.
constexpr size_t kSharedModels = 16;

// The lock is held through lookup, construction and copy, so two threads asking for the same key
// build its model once. The caller owns the returned copy and may change it; the stored one is
// const and never analyses anything.
std::unique_ptr<::vimo::zu::perceptual::Model> fresh_model(uint64_t sample_rate, uint64_t length, int32_t resolution) {
  using Model = ::vimo::zu::perceptual::Model;
  struct Shared {
    std::mutex mutex;
    std::map<std::tuple<uint64_t, uint64_t, int32_t>, std::unique_ptr<const Model>> models;
  };
  // Allocated once and deliberately not deleted, so the cache stays usable for code that still
  // runs while other static objects are destroyed at exit.
  static auto* const shared = new Shared;
  const std::lock_guard lock(shared->mutex);
  const auto key = std::make_tuple(sample_rate, length, resolution);
  auto found = shared->models.find(key);
  if (found == shared->models.end()) {
    // Entries are never evicted, so this bound keeps the map from growing with new keys. A 17th
    // distinct key still gets a working model, but pays for its tables on every call.
    if (shared->models.size() >= kSharedModels) return std::make_unique<Model>(sample_rate, length, resolution);
    found = shared->models.emplace(key, std::make_unique<const Model>(sample_rate, length, resolution)).first;
  }
  return std::make_unique<Model>(*found->second);
}

// Whether any of n flags is set. A NaN compares unequal to 0 and so counts
// as set; -0 does not. 64 flags at a time in a loop without a branch.
VIMO_VECTOR_CLONES bool any_set(const float* __restrict p, uint64_t n) {
  constexpr uint64_t kRun = 64;
  uint64_t k = 0;
  for (; k + kRun <= n; k += kRun) {
    uint32_t set = 0;
    for (uint64_t i = 0; i < kRun; ++i) set |= static_cast<uint32_t>(p[k + i] != 0.0F);
    if (set != 0) return true;
  }
  // The remaining flags, fewer than a full run: for n = 130 two runs cover 128 and this loop reads
  // the last 2. With n = 0 nothing is read and the answer is false.
  uint32_t set = 0;
  for (; k < n; ++k) set |= static_cast<uint32_t>(p[k] != 0.0F);
  return set != 0;
}

// Any set flag in [from, to); a range the flags do not cover counts as
// having none.
bool any_flag(const FlagPieces& f, int64_t from, int64_t to) {
  // Partial cover is refused too: with flags over [0, 4096), asking for [3000, 4100) gives false
  // even if sample 3500 is set. Callers therefore have to gather flags far enough ahead.
  if (from < f.range.start || to > f.range.stop || to <= from) return false;
  for (const FlagPieces::Piece& piece : f.pieces) {
    const int64_t a = std::max(from, piece.start);
    const int64_t b = std::min(to, piece.stop);
    // The pointer belongs to piece.start, hence the offset. For a query [1600, 2624) and a piece
    // [2048, 4096), a = 2048 and b = 2624, so 576 flags are read from offset 0.
    if (a < b && any_set(piece.flags + (a - piece.start), static_cast<uint64_t>(b - a))) return true;
  }
  return false;
}

// Items are untyped, so the span must come from the audio block port. Where several blocks cover
// p, the first in binding order wins; null items are skipped.
const v1::audio::BlockFloat* block_at(std::span<void* const> items, int64_t p) {
  for (void* item : items) {
    const auto* b = static_cast<const v1::audio::BlockFloat*>(item);
    if (b != nullptr && b->range.start <= p && p < b->range.stop) return b;
  }
  return nullptr;
}

const v1::transient::Decision* decision_at(std::span<void* const> items, int64_t p) {
  for (void* item : items) {
    const auto* d = static_cast<const v1::transient::Decision*>(item);
    if (d != nullptr && d->range.start <= p && p < d->range.stop) return d;
  }
  return nullptr;
}

uint64_t band_count_of(uint64_t rate, int64_t resolution, int32_t window_type) {
  return ::vimo::zu::pwc::band_count(rate, static_cast<int32_t>(resolution), window_type);
}

}  // namespace

// An eight-short frame has two analysis windows, each with its own bands. At 48 kHz and resolution
// 0 that is max(25, 2 * 22) = 44 values.
uint64_t threshold_capacity(uint64_t sample_rate, int32_t resolution) {
  return std::max<uint64_t>(::vimo::zu::pwc::band_count(sample_rate, resolution, kLongWindow),
                            2 * uint64_t{::vimo::zu::pwc::band_count(sample_rate, resolution, kEightShort)});
}

// The mode rules ask about ranges relative to the frame, and the lambda moves them to stream
// positions. After a long window, the range 1600 to 2624 for f = 3072 becomes [4672, 5696), so a
// flag at 5000 gives a start window.
int32_t next_window_type(int32_t previous, const FlagPieces& flags, int64_t f) {
  return ::vimo::zu::pwc::next_window_mode(previous,
                                           [&](int64_t from, int64_t to) { return any_flag(flags, f + from, f + to); });
}

vimo_ReturnCode_t TransformSubblocker::configure(const Config& config, const PortSet& ports) {
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  frames_ = frame_count(config.block_size);
  if (range_ == nullptr || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound, or a block size of no frames");
  config_ = config;
  // A state assigned before configure is kept, which is how stages come to share one; otherwise
  // the task gets its own.
  if (!state) state = std::make_shared<State>();
  // This also resets a shared state, so every stage has to be configured before the first block is
  // analysed, or the sequence would restart at long in mid-stream.
  state->previous = kLongWindow;
  value_.window_types.assign(frames_, kLongWindow);
  value_.transform_windows.assign(frames_, {});
  value_.analysis_windows.assign(frames_, {});
  // Eight transform windows and two analysis windows are the most a frame takes, so run can refill
  // the lists without allocating.
  for (auto& w : value_.transform_windows) w.reserve(8);
  for (auto& w : value_.analysis_windows) w.reserve(2);
  return value_.audio.set_streams(config.stream_ixs) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// The audio is copied here, while the window choice is left to the job. The job reads the flags
// through pointers into the decisions, which must stay unchanged until it has run.
vimo_ReturnCode_t TransformSubblocker::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no time range");
  const int64_t s = range_->start;
  const int64_t e = range_->stop;
  if (e - s != static_cast<int64_t>(config_.block_size))
    return VIMO_FAIL(VIMO_RC_ERROR, "block range length differs from the block size");
  const uint64_t rate = config_.sample_rate;

  auto& audio = value_.audio;
  // The last frame starts at e - 1024 and its window is 2048 long, so it ends at e + 1024. A block
  // [0, 2048) needs audio over [0, 3072).
  const time::Range ahead{s, std::max(s, e + 1024), rate};
  // The input blocks tile the look-ahead (or the job set-up fails): every
  // sample is overwritten, so the block is only sized, not shifted and
  // zeroed first.
  // The streams were selected at configure.
  if (!audio.set_range_for_overwrite(ahead)) return VIMO_FAIL(VIMO_RC_ERROR, "look-ahead range refused");
  audio.content_end.reset();
  const auto blocks = ports.items(DataType::AudioBlockFloat);
  // Each pass copies up to the end of the covering block or of the look-ahead. The block found
  // contains p, so p moves forward every time and the loop ends.
  for (int64_t p = ahead.start; p < ahead.stop;) {
    const v1::audio::BlockFloat* from = block_at(blocks, p);
    if (from == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block covers a part of the look-ahead");
    const int64_t t = std::min(from->range.stop, ahead.stop);
    VIMO_RETURN_IF_ERROR(from->copy_range_to(audio, {p, t, rate}));
    p = t;
  }

  // Flags reach further than audio because the window choice looks past the frame: for the last
  // frame, f + 2624 is e + 1600. A shorter range would make any_flag answer false there and miss
  // attacks without an error.
  const time::Range flagged{s, std::max(s, e + 2048), rate};
  const auto decisions = ports.items(DataType::TransientDecision);
  // The decisions tile the flagged range as the blocks tile the look-ahead;
  // the job reads their flags where they are. A plan without transient
  // detection: no pieces, no attack anywhere, long windows.
  flags_.range = flagged;
  flags_.pieces.clear();
  for (int64_t p = flagged.start; p < flagged.stop && !decisions.empty();) {
    const v1::transient::Decision* from = decision_at(decisions, p);
    // Flags are indexed by their distance from range.start, so a decision with a flag count other
    // than its length cannot be used.
    if (from == nullptr || from->flags.size() != static_cast<uint64_t>(from->range.length())) {
      // An empty range makes run refuse, so a set-up that failed halfway is not analysed with only
      // some of its pieces.
      flags_.range = {};
      return VIMO_FAIL(VIMO_RC_ERROR,
                       "no transient decision covers a part of the block, or its flags differ from its length");
    }
    const int64_t t = std::min(from->range.stop, flagged.stop);
    // Pieces do not overlap even where decisions do. With [0, 6144) bound before [2048, 12288) and
    // a flagged range [4096, 8192), the pieces are [4096, 6144) from the first and [6144, 8192)
    // from the second at offset 4096.
    flags_.pieces.push_back({p, t, from->flags.data() + (p - from->range.start)});
    p = t;
  }
  async::append_task_job<TransformSubblocker, &TransformSubblocker::run>(jobs, ports_of(kIndex).job_name, this);
  return VIMO_RC_OK;
}

bool TransformSubblocker::run() {
  if (!state || !state->previous.has_value() || flags_.range.length() <= 0 || range_ == nullptr) return false;
  const uint64_t rate = config_.sample_rate;
  // Frames go strictly in order, since each type depends on the one before it.
  for (uint64_t i = 0; i < frames_; ++i) {
    const int64_t f = range_->start + static_cast<int64_t>(i * 1024);
    const int32_t t = next_window_type(*state->previous, flags_, f);
    if (t < 0) return false;
    value_.window_types[i] = t;
    auto& transforms = value_.transform_windows[i];
    auto& analysis = value_.analysis_windows[i];
    transforms.clear();
    analysis.clear();
    if (t == kEightShort) {
      // Eight windows of 256 samples in steps of 128, from [f + 448, f + 704) to [f + 1344, f +
      // 1600), centred in the 2048 samples of a long window.
      for (int64_t j = 0; j < 8; ++j) transforms.push_back({f + 448 + 128 * j, f + 704 + 128 * j, rate});
    } else {
      transforms.push_back({f, f + 2048, rate});
    }
    // Offsets and lengths depend on the type: a start window covers [f, f + 1600), a stop window
    // [f + 448, f + 2048), and an eight-short frame takes [f + 448, f + 1088) and [f + 960, f +
    // 1600).
    for (const auto& w : ::vimo::zu::perceptual::analysis_windows(t)) {
      const time::Range r{f + static_cast<int64_t>(w.offset), f + static_cast<int64_t>(w.offset + w.length), rate};
      // Only the two windows of an eight-short frame look at the transients.
      const bool transient = t == kEightShort && any_flag(flags_, r.start, r.stop);
      analysis.push_back({r, static_cast<uint8_t>(transient), static_cast<int64_t>(w.tonality_step)});
    }
    // Read by the next pass and, after the last frame, by whichever stage takes the next block.
    state->previous = t;
  }
  return true;
}

vimo_ReturnCode_t PowerSpectrum::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, windows_) != Pick::Found || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "windows not bound once, or a block size of no frames");
  config_ = config;
  kernels_.clear();
  // One kernel per stream position, so no two row jobs use the same one.
  for (uint64_t r = 0; r < config.stream_ixs.size(); ++r)
    kernels_.push_back(std::make_unique<::vimo::zu::pwc::PowerSpectrum>());
  // 2048 values hold the largest frame, two windows of 1024 lines.
  return reserve_rows(value_.streams, config.stream_ixs.size(), frames_, 2048) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t PowerSpectrum::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (windows_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no windows");
  async::append_row_jobs<PowerSpectrum, &PowerSpectrum::run>(jobs, ports_of(kIndex).job_name, this,
                                                             config_.stream_ixs.size());
  return VIMO_RC_OK;
}

// r is a position in the configured stream list, not a stream number; the number used to find the
// audio is looked up from it. The windows must already be those of the current block.
bool PowerSpectrum::run(uint64_t r) {
  if (windows_ == nullptr || windows_->analysis_windows.size() != frames_ || r >= config_.stream_ixs.size())
    return false;
  const uint64_t s = config_.stream_ixs[r];
  auto& kernel = *kernels_[r];
  for (uint64_t i = 0; i < frames_; ++i) {
    const auto& list = windows_->analysis_windows[i];
    auto& record = value_.streams[r][i];
    if (!record.shape(list.size(), 1024)) return false;
    for (uint64_t w = 0; w < list.size(); ++w) {
      const auto samples = windows_->audio.samples_in(s, list[w].range);
      // A stream the audio lacks, or a window reaching outside it, fails the job instead of
      // yielding a spectrum of fewer samples.
      if (!samples.valid || samples.size() != static_cast<uint64_t>(list[w].range.length()) || samples.size() == 0)
        return false;
      const auto out = record.row(w);
      // The length passed is 2048 even when the window is shorter, such as 640 samples in an
      // eight-short frame, so every spectrum has the same 1024 lines.
      if (!kernel.compute(samples.begin, samples.end, out.data(), out.data() + out.size(), 2048)) return false;
    }
  }
  return true;
}

vimo_ReturnCode_t PerceptualModel::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, windows_) != Pick::Found || pick_any(ports, power_) != Pick::Found || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "windows or power spectra not bound once, or a block size of no frames");
  config_ = config;
  const auto resolution = static_cast<int32_t>(config.resolution);
  const uint64_t count = config.stream_ixs.size();
  if (!reserve_rows(value_.streams, count, frames_, threshold_capacity(config.sample_rate, resolution)))
    return VIMO_FAIL(VIMO_RC_ERROR, "threshold rows not reserved");
  if (!state) state = std::make_shared<State>();
  // The first stage builds the models; the others share them.
  if (state->models.size() != count) {
    state->models.clear();
    // Working space of 1024 lines per stream, separate so that row jobs do not write over each
    // other.
    state->line_thresholds.assign(count, std::vector<float>(1024, 0.0F));
    for (uint64_t r = 0; r < count; ++r) state->models.push_back(fresh_model(config.sample_rate, 1024, resolution));
  }
  layout_ = ::vimo::zu::pwc::BandLayout(config.sample_rate, 1024, 128, resolution);
  configured_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PerceptualModel::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (windows_ == nullptr || power_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no windows or power spectra");
  async::append_row_jobs<PerceptualModel, &PerceptualModel::run>(jobs, ports_of(kIndex).job_name, this,
                                                                 config_.stream_ixs.size());
  return VIMO_RC_OK;
}

bool PerceptualModel::run(uint64_t r) {
  if (!configured_ || !state || windows_ == nullptr || power_ == nullptr || r >= state->models.size() ||
      r >= power_->streams.size())
    return false;
  const auto& types = windows_->window_types;
  const auto& spectra = power_->streams[r];
  if (types.size() != frames_ || spectra.size() != frames_ || windows_->analysis_windows.size() != frames_)
    return false;
  // The model carries what it learned from earlier windows, so the frames and windows below must
  // be passed in time order, each once.
  auto& model = *state->models[r];
  auto& lines = state->line_thresholds[r];
  for (uint64_t i = 0; i < frames_; ++i) {
    const int32_t t = types[i];
    const auto& list = windows_->analysis_windows[i];
    const auto& power = spectra[i];
    const uint64_t a = t == kEightShort ? 2 : 1;
    // The window type and the spectra come from different tasks; this confirms that they describe
    // the same frame before rows are read.
    if (power.windows != list.size() || power.lines != 1024 || power.windows != a) return false;
    const uint64_t b = t == kEightShort ? layout_.short_bands : layout_.long_bands;
    auto& out = value_.streams[r][i];
    if (!out.shape(a, b)) return false;
    for (uint64_t w = 0; w < a; ++w) {
      if (!::vimo::zu::perceptual::window_band_thresholds(
              model, power.row(w).data(), static_cast<uint64_t>(list[w].range.length()),
              static_cast<float>(list[w].tonality_step), list[w].transient != 0, t == kEightShort, layout_, lines,
              out.row(w)))
        return false;
    }
  }
  return true;
}

vimo_ReturnCode_t GroupMaskingThreshold::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, windows_) != Pick::Found || pick_any(ports, model_) != Pick::Found || frames_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "windows or perceptual model not bound once, or a block size of no frames");
  config_ = config;
  // Allocation can throw, and the failure is reported as a return code like the others.
  try {
    value_.frames.assign(frames_, {});
    for (auto& f : value_.frames)
      f.thresholds.values.reserve(threshold_capacity(config.sample_rate, static_cast<int32_t>(config.resolution)));
  } catch (...) {
    return VIMO_FAIL(VIMO_RC_ERROR, "thresholds not reserved");
  }
  return VIMO_RC_OK;
}

// The maximum is taken during job set-up, so the window and model jobs of this block must have
// finished before this call.
vimo_ReturnCode_t GroupMaskingThreshold::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (windows_ == nullptr || model_ == nullptr || windows_->window_types.size() != frames_)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or window types not one per frame");
  for (uint64_t i = 0; i < frames_; ++i) {
    const int32_t t = windows_->window_types[i];
    auto& frame = value_.frames[i];
    frame.window_type = t;
    const uint64_t w = t == kEightShort ? 2 : 1;
    if (!frame.thresholds.shape(w, band_count_of(config_.sample_rate, config_.resolution, t)))
      return VIMO_FAIL(VIMO_RC_ERROR, "thresholds not shaped for the window type");
    // The arrays are reused, and a threshold left from the previous block could otherwise win the
    // maximum.
    std::fill(frame.thresholds.values.begin(), frame.thresholds.values.end(), 0.0F);
    // Streams are matched by position in the two lists, so the group has to list its streams in
    // the model's order.
    for (uint64_t k = 0; k < config_.stream_ixs.size(); ++k) {
      if (k >= model_->streams.size() || model_->streams[k].size() != frames_)
        return VIMO_FAIL(VIMO_RC_ERROR, "a stream's model missing or not one per frame");
      const auto& stream = model_->streams[k][i];
      // The loop below indexes the stream's values by the frame's size, so both shapes must agree
      // first, for example 2 x 22 for an eight-short frame at 48 kHz and resolution 0.
      if (stream.windows != frame.thresholds.windows || stream.lines != frame.thresholds.lines)
        return VIMO_FAIL(VIMO_RC_ERROR, "a stream's model shape differs from the frame's thresholds");
      // Values 0.2 and 0.5 from two streams leave 0.5. A NaN from a stream does not replace the
      // value held, because the comparison with it is false.
      for (uint64_t v = 0; v < frame.thresholds.values.size(); ++v)
        frame.thresholds.values[v] = std::max(frame.thresholds.values[v], stream.values[v]);
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
