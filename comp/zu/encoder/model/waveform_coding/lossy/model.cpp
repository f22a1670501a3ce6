/*
 * Analyses a unit in frames of 1024 samples and codes it as quantised MDCT spectra. begin_search
 * runs transient detection, window decision, transform, bandwidth extension and masking thresholds
 * frame by frame, then pairs and rotates streams over the whole unit. Its results lie in the
 * solution set's cache, keyed by frame and by stream or group, where set_signal turns the
 * thresholds into scale factors and encode_unit reads everything to fill the PDU. Delays, sample
 * histories and perceptual models live in the encoder's state and carry over from frame to frame,
 * so frames must be analysed once each and in time order.
 */
#include "comp/zu/encoder/model/waveform_coding/lossy/model.h"

#include <algorithm>
#include <new>
#include <optional>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/stores.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/model.h"
#include "comp/zu/encoder/model/waveform_coding/lossy/transients.h"
#include "comp/zu/perceptual/band_pass.h"
#include "comp/zu/perceptual/model.h"
#include "comp/zu/pwc/bwe_data.h"
#include "comp/zu/pwc/frame_transform.h"
#include "comp/zu/pwc/power_spectrum.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model::waveform_coding::lossy {

namespace {

// The step from frame to frame and also the number of lines per stream and frame: one row of 1024
// for a long window or eight rows of 128 for short ones. Code that copies whole spectra counts on
// both layouts holding this many values.
constexpr uint64_t kFrame = 1024;
// The delayed frames kept per stream: the transform covers the older two,
// the newest one is the look-ahead of the window decision.
constexpr uint64_t kHistory = 3 * kFrame;
constexpr int32_t kShortWindows = kEightShortWindows;

// The cast is unchecked, so T has to be the type that the writer of the key stored. Callers test
// the result for null before use.
template <typename T>
T* cached(Context& context, uint64_t key) {
  return static_cast<T*>(context.solution_set.lookup(key).get());
}

// The entry under key for the caller to fill completely: an earlier unit's
// object when nobody else holds it (its storage kept), else a new T.
template <typename T>
T* reused(Context& context, uint64_t key) {
  return &context.solution_set.reuse<T>(key);
}

// The key has no stream or group part: one window mode holds for the whole unit in a given frame.
uint64_t window_mode_key(uint64_t frame) { return store_key(names::pwc_window_mode, frame); }
uint64_t coefficients_key(uint64_t stream, uint64_t frame) {
  return store_key(names::pwc_mdct_coefficients, stream, frame);
}
// Thresholds are kept per group, not per stream, because the streams of a group share their scale
// factors.
uint64_t threshold_key(uint64_t group, uint64_t frame) { return store_key(names::pwc_masking_threshold, group, frame); }
uint64_t pairs_key(uint64_t group, uint64_t frame) { return store_key(names::pwc_pca_data, group, frame); }
uint64_t bwe_key(uint64_t stream, uint64_t frame) { return store_key(names::pwc_bwe_data, stream, frame); }
uint64_t bwe_pairs_key(uint64_t group, uint64_t frame) { return store_key(names::pwc_bwe_pairs, group, frame); }
// Filed under the second stream of a pair, whose own record stays untouched beside it under
// bwe_key.
uint64_t bwe_differential_key(uint64_t stream, uint64_t frame) {
  return store_key(names::pwc_bwe_data_differential, stream, frame);
}

// A stream's bandwidth-extension record with the storage of its arrays.
struct BweEntry {
  // Declared before the record and therefore destroyed after it, so the manager outlives the
  // arrays that the record takes from it.
  memory::Manager manager = memory::Manager::heap();
  vimo_zu_bwe_Data_t record;
};

// Gains mark a stream with replaced bands. Such a stream takes the coded-lines path in the
// rotation and has its lines packed before output.
bool has_gains(const vimo_zu_bwe_Data_t& r) { return r.gains.rows * r.gains.cols != 0; }
// Weaker than has_gains: a record with powers alone is still written to the payload, though its
// lines are not packed.
bool has_levels(const vimo_zu_bwe_Data_t& r) { return has_gains(r) || r.powers.rows * r.powers.cols != 0; }

// m := the values of b (empty when b holds none), in m's storage.
template <typename T>
void assign_matrix(pdu::generation::pwc::Matrix<int32_t>& m, const Buffer2d<T>& b) {
  // A default Buffer2d takes this path, which is how write_bwe_payload_ empties a matrix of a
  // refilled stream.
  if (b.rows * b.cols == 0 || b.data == nullptr) {
    m.rows = 0;
    m.columns = 0;
    m.data.clear();
    return;
  }
  m.rows = b.rows;
  m.columns = b.cols;
  m.data.assign(b.data, b.data + b.rows * b.cols);
}

// Zero-fills on every call while keeping the storage. analyze_group needs the zeros, since the
// perceptual pass takes maxima into the thresholds. Running out of memory becomes a plain false.
bool shape(Spectrum& s, uint64_t rows, uint64_t columns) {
  try {
    s.rows = rows;
    s.columns = columns;
    s.data.assign(rows * columns, 0.0F);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Points into s.data, so writes through the view change the spectrum, and a later resize of the
// data ends the view's use.
Buffer2d<float> view_of(Spectrum& s) { return {s.rows, s.columns, s.data.size(), s.data.data()}; }

}  // namespace

// Seconds per analysis window. At 48000 Hz a long frame gives 1024 / 48000 = 0.0213 and a short
// one 512 / 48000 = 0.0107; as a short frame has two analysis windows, both kinds advance by 1024
// samples per frame. A rate of 0 gives 0 and not a division by zero.
float tonality_step(uint64_t sample_rate, bool short_frame) {
  if (sample_rate == 0) return 0.0F;
  return static_cast<float>((short_frame ? 512.0 : 1024.0) / static_cast<double>(sample_rate));
}

namespace {

// The encoder-lifetime object under key, made by `make` on first use; null
// when it cannot be made.
template <typename T, typename Make>
T* persistent(Context& context, uint64_t key, Make make) {
  return context.state.find_or_create<T>(key, make);
}

}  // namespace

// The band tables are built for 1024 lines and for 128 lines at the one band resolution, so
// changing the rate or the resolution takes another model. The pair scratch and the angles draw on
// heap managers and are reused from pair to pair.
ModelBase::ModelBase(view::WaveformCodingFields* fields, uint64_t sample_rate, int32_t band_resolution)
    : Interface(fields),
      sample_rate_(sample_rate),
      band_resolution_(band_resolution),
      bands_(sample_rate, kFrame, 128, band_resolution),
      angle_quantiser_(pwc::rotation::angle_table()),
      power_(kFrame, 0.0F),
      pair_scratch_{pwc::rotation::Vector(memory::Manager::heap()), pwc::rotation::Vector(memory::Manager::heap()),
                    pwc::rotation::Offsets(memory::Manager::heap())},
      pair_angles_(memory::Manager::heap()) {}

ModelBase::~ModelBase() = default;

// Refuses the unit at planning time, before any analysis: a block of 1536 samples holds one and a
// half frames and is rejected, as is an empty one. Units of other kinds pass unchecked.
vimo_ReturnCode_t ModelBase::plan_unit(Context& context, schema::Composer&, const planner::UnitPlan& unit) {
  // Samples beyond the last whole frame would be dropped while the unit
  // reports success.
  if (unit.waveform_coding.kind == 2 && (context.block_size == 0 || context.block_size % kFrame != 0))
    return VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE;
  return VIMO_RC_OK;
}

// The analyser carries the stream's sample history besides its transform, so every pass must come
// through this key to see the same samples.
pwc::Analyzer* ModelBase::mdct_analyzer_(Context& context, uint64_t unit, uint64_t stream) {
  return pwc::mdct_analyzer_of({&context.state, store_key(names::pwc_mdct, unit, stream)});
}

// One model per stream of the unit, because its state follows that stream from window to window.
perceptual::Model* ModelBase::perceptual_model_(Context& context, uint64_t unit, uint64_t stream) {
  return pwc::perceptual_model_of({&context.state, store_key(names::pwc_perceptual_model, unit, stream)}, sample_rate_,
                                  band_resolution_);
}

bool ModelBase::detect_transients(Context& context, uint64_t i) {
  const planner::UnitPlan& unit = *context.solution_set.unit();
  FloatStreams& streams = context.solution_set.float_signal().streams;
  // Cleared once per frame and not per stream: the same flags are handed to the detection of every
  // stream, and the window decision then reads them for the unit as a whole.
  std::fill(frame_flags_.begin(), frame_flags_.end(), uint8_t{0});
  for (const auto& group : unit.stream_groups) {
    for (const uint64_t s : group.streams) {
      auto* detector = pwc::transient_detector_of(
          {&context.state, store_key(names::pwc_transient_detector, unit.index, s)}, sample_rate_);
      const std::optional<uint64_t> detector_lag = vimo::transient::detector::latency(sample_rate_);
      if (detector == nullptr || !detector_lag) return false;
      // The unit's latency pays for the look-ahead of the detection and
      // of the window decision; what is left delays the audio before.
      const uint64_t lag = *detector_lag;
      const uint64_t latency = unit.latency_samples;
      // Keeps the unsigned subtraction in the first delay from wrapping. With a detector lag of
      // 100 the unit needs at least 1636 samples of latency; at exactly 1636 the first delay is 0.
      if (latency + 512 < 2 * kFrame || latency < 1536 + lag) return false;
      // Both delayers serve all streams of the unit, with the stream index telling process whose
      // samples it gets. Their lengths are fixed when they are first made.
      auto* pre = persistent<Delayer>(context, store_key(names::pwc_pre_transient_detection_audio_delayer, unit.index),
                                      [&] { return std::make_shared<Delayer>(latency - 1536 - lag); });
      auto* post =
          persistent<Delayer>(context, store_key(names::pwc_post_transient_detection_audio_delayer, unit.index),
                              [&] { return std::make_shared<Delayer>(lag); });
      pwc::Analyzer* a = mdct_analyzer_(context, unit.index, s);
      const auto* stream = streams.get(s);
      if (pre == nullptr || post == nullptr || a == nullptr || stream == nullptr || stream->data() == nullptr ||
          stream->size() < (i + 1) * kFrame)
        return false;
      // The unit's streams view the block's staged input, which stays as it
      // came: the delays run on a copy.
      std::copy(stream->data() + i * kFrame, stream->data() + (i + 1) * kFrame, frame_.begin());
      // The order matters: detection runs on audio after the first delay, and the second delay
      // then holds that audio back by the detector's lag, so that flags and samples line up in the
      // history. The two delays add up to latency - 1536.
      if (!pre->process(s, frame_) || !detect_attacks(*detector, frame_, frame_flags_, attack_flags_) ||
          !post->process(s, frame_))
        return false;
      auto& h = a->frames;
      // A new stream starts with silence, so its first transforms cover zeros followed by real
      // samples.
      if (h.size() != kHistory) h.assign(kHistory, 0.0F);
      // Moves the two newer frames down by 1024 samples. The destination starts before the source,
      // which a forward copy allows; the freed last third then takes the new frame.
      std::copy(h.begin() + kFrame, h.end(), h.begin());
      std::copy(frame_.begin(), frame_.end(), h.end() - static_cast<int64_t>(kFrame));
    }
  }
  return true;
}

// Checks the unit's lists against the signal, analyses the frames in order and finishes with the
// steps that need pairs of streams. False from any part ends the search; the frames already
// analysed have by then advanced the delays and histories.
bool ModelBase::begin_search(Context& context) {
  if (!Interface::begin_search(context)) return false;
  const planner::UnitPlan* unit = context.solution_set.unit();
  if (unit == nullptr) return false;
  const FloatStreams& streams = context.solution_set.float_signal().streams;
  // The unit's collection holds the streams it codes (silent ones standing
  // in for any the block lacks); the groups must list exactly those. The
  // unit's stream list also keeps the streams the pre-processing folded
  // away (parametric channels, the carrier codec's original channels).
  const uint64_t grouped = unit->grouped_stream_count();
  // Both counts must agree: a group list that names fewer or more streams than the signal holds is
  // refused before any state moves.
  if (grouped != unit->stream_order.size() || grouped != streams.size()) return false;
  // A stream listed twice would be analysed twice per frame.
  std::vector<uint64_t>& seen = seen_streams_;
  seen.clear();
  for (const auto& g : unit->stream_groups) seen.insert(seen.end(), g.streams.begin(), g.streams.end());
  // Sorting brings equal indices together, so adjacent_find sees every duplicate, also one spread
  // over two groups: {0, 2} and {2, 3} become 0, 2, 2, 3.
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return false;
  const uint64_t block = streams.block_size();
  if (block % kFrame != 0) return false;
  frames_ = block / kFrame;
  for (uint64_t i = 0; i < frames_; ++i) {
    if (!analyse_frame_(context, i)) return false;
  }
  // These steps read the cached results of all frames, so they follow the loop. The rotation
  // rewrites the cached coefficients in place and must therefore run once per unit; a second run
  // would turn them again.
  return compute_bwe_pairs_(context) && rotate_pairs_(context);
}

// Lists, per group and frame, the pairs whose second stream is sent as a difference from the
// first. The pairs hold positions within the group, not stream indices.
bool ModelBase::compute_bwe_pairs_(Context& context) {
  const planner::UnitPlan& unit = *context.solution_set.unit();
  for (uint64_t g = 0; g < unit.stream_groups.size(); ++g) {
    const planner::StreamGroup& group = unit.stream_groups[g];
    for (uint64_t i = 0; i < frames_; ++i) {
      auto* list = pwc::bwe_pairs_of({&context.solution_set.cache(), bwe_pairs_key(g, i)});
      if (list == nullptr) return false;
      // The list may come with earlier contents, and write_bwe_payload_ takes whatever it finds.
      list->clear();
      for (const auto& [p, q] : group.pca_pairs) {
        // A position outside the group would read past its stream list, and a stream cannot be
        // paired with itself; both fail the unit.
        if (p >= group.streams.size() || q >= group.streams.size() || p == q) return false;
        const auto* a = cached<BweEntry>(context, bwe_key(group.streams[p], i));
        const auto* b = cached<BweEntry>(context, bwe_key(group.streams[q], i));
        // Frames analysed without the extension have no records, which is normal: the pair is left
        // out and the unit goes on.
        if (a == nullptr || b == nullptr) continue;
        // The differences land in the arrays an earlier unit left under the
        // key; an unpaired entry stays unread (only listed pairs are).
        auto* d = reused<BweEntry>(context, bwe_differential_key(group.streams[q], i));
        bool paired = false;
        // Two results in one call: a false return is a failure, while paired tells whether the two
        // records could be matched. An unmatched pair is skipped, and both streams then send their
        // own records.
        if (!pwc::bwe::differential_data(d->record, a->record, b->record, d->manager, paired)) return false;
        if (!paired) continue;
        list->push_back({p, q});
      }
    }
  }
  return true;
}

// Sets up what all groups of the frame share, the flags, the window mode and the extension
// settings, and then analyses the groups one by one. Later steps learn the window kind from the
// cached mode, so it has to be stored before the first group runs.
bool ModelBase::analyse_frame_(Context& context, uint64_t i) {
  const planner::UnitPlan& unit = *context.solution_set.unit();
  if (!detect_transients(context, i)) return false;
  // The key names the unit without a stream, so all its streams switch windows together. That lets
  // streams of a pair be rotated line by line.
  auto* decision = persistent<WindowDecision>(context, store_key(names::pwc_mdct, unit.index),
                                              [] { return std::make_shared<WindowDecision>(); });
  if (decision == nullptr) return false;
  // The flags of the transform's two frames, as the decision saw them.
  history_flags_ = decision->history();
  const int32_t mode = decision->next_window_mode(frame_flags_);
  auto* mode_entry = reused<int32_t>(context, window_mode_key(i));
  *mode_entry = mode;
  const bool short_frame = mode == kShortWindows;
  // Sized to the frame's window kind here, once for all streams; perceptual_pass_ refuses to run
  // when the size does not match its bands.
  window_thresholds_.assign(short_frame ? short_band_count() : long_band_count(), 0.0F);
  // The bandwidth extension of the frame's window kind.
  const bool bwe_on = (short_frame ? unit.bwe.enabled_short : unit.bwe.enabled_long) && unit.bwe.resolution >= 0 &&
                      unit.bwe.resolution <= 2;
  // Negative steps are raised to 0 first, since the cast to an unsigned type would turn -1 into an
  // enormous step.
  const pwc::bwe::Settings settings{unit.bwe.resolution, static_cast<uint64_t>(std::max(unit.bwe.gain_step, 0)),
                                    static_cast<uint64_t>(std::max(unit.bwe.power_step, 0)), unit.bwe.mode};
  for (uint64_t g = 0; g < unit.stream_groups.size(); ++g) {
    // A null pointer switches the extension off for the group; no record is then made for its
    // streams in this frame.
    if (!analyze_group(context, unit.stream_groups[g].streams, g, i, bwe_on ? &settings : nullptr)) return false;
  }
  return true;
}

// Transforms every stream of the group and gathers one threshold table for all of them. Stream by
// stream, the spectrum comes first, then the extension, which edits that spectrum, then the
// perceptual pass.
bool ModelBase::analyze_group(Context& context, const std::vector<uint64_t>& streams, uint64_t g, uint64_t i,
                              const pwc::bwe::Settings* bwe) {
  const planner::UnitPlan& unit = *context.solution_set.unit();
  const int32_t* mode_entry = cached<int32_t>(context, window_mode_key(i));
  if (mode_entry == nullptr) return false;
  const int32_t mode = *mode_entry;
  const bool short_frame = mode == kShortWindows;
  const uint64_t bands = short_frame ? short_band_count() : long_band_count();
  // One row per window group; the group's first stream finds it zero.
  const StoreKey threshold_entry{&context.solution_set.cache(), threshold_key(g, i)};
  auto* thresholds =
      short_frame ? pwc::band_arrays2_of(threshold_entry, bands) : pwc::band_arrays1_of(threshold_entry, bands);
  // Has to happen before the stream loop and not inside it, or each stream would wipe the maxima
  // of the streams before it.
  if (thresholds == nullptr || !shape(*thresholds, perceptual::analysis_windows(mode).size(), bands)) return false;
  for (const uint64_t s : streams) {
    pwc::Analyzer* a = mdct_analyzer_(context, unit.index, s);
    // A history of another size means that detect_transients has not run for this stream, and the
    // offsets below would leave the buffer.
    if (a == nullptr || a->frames.size() != kHistory) return false;
    const auto& h = a->frames;

    auto* coefficients = reused<Spectrum>(context, coefficients_key(s, i));
    const uint64_t windows = pwc::FrameTransform::windows(mode);
    const uint64_t lines = pwc::FrameTransform::lines(mode);
    const uint64_t length = pwc::FrameTransform::window_length(mode);
    if (!shape(*coefficients, windows, lines)) return false;
    // Window w fills row w of the spectrum. Short windows start every 128 samples from 448, the
    // last one at 448 + 128 * 7 = 1344; a long window starts at 0.
    for (uint64_t w = 0; w < windows; ++w) {
      // Eight short windows sit in the middle of the long window's span.
      const uint64_t first = short_frame ? 448 + 128 * w : 0;
      if (!a->transform.transform_window(mode, {h.data() + first, length},
                                         {coefficients->data.data() + w * lines, lines}))
        return false;
    }
    // The search may clear lines of the spectrum, but the perceptual pass works on the time
    // samples and so still sees the full band.
    if (bwe != nullptr && !compute_bwe_data_(context, *a, s, i, mode, *coefficients, *bwe)) return false;
    if (!(short_frame ? perceptual_pass_short(context, s, g, i) : perceptual_pass_long(context, s, g, i))) return false;
  }
  return true;
}

// The BWE search of one stream and frame. It runs inside the group analysis,
// while the frame's MDST is at hand, rather than in a pass of its own that
// would keep every frame's MDST of the unit.
bool ModelBase::compute_bwe_data_(Context& context, const pwc::Analyzer& a, uint64_t s, uint64_t i, int32_t mode,
                                  Spectrum& coefficients, const pwc::bwe::Settings& settings) {
  const bool short_frame = mode == kShortWindows;
  const uint64_t windows = pwc::FrameTransform::windows(mode);
  const uint64_t lines = pwc::FrameTransform::lines(mode);
  const uint64_t length = pwc::FrameTransform::window_length(mode);
  const auto& h = a.frames;
  // Lends its transform alone: the samples come from the MDCT analyser's history, so that both
  // spectra cover the same span.
  pwc::Analyzer* sine =
      pwc::mdst_analyzer_of({&context.state, store_key(names::pwc_mdst, context.solution_set.unit()->index, s)});
  // mdst_ is a single work area, overwritten by the next stream or frame, so its contents have to
  // be used up within this call.
  if (sine == nullptr || !shape(mdst_, windows, lines)) return false;
  // The window offsets must equal those in analyze_group, otherwise the sine and cosine spectra
  // would describe different samples.
  for (uint64_t w = 0; w < windows; ++w) {
    const uint64_t first = short_frame ? 448 + 128 * w : 0;
    if (!sine->transform.transform_window(mode, {h.data() + first, length}, {mdst_.data.data() + w * lines, lines}))
      return false;
  }
  auto* entry = reused<BweEntry>(context, bwe_key(s, i));
  // A view of the cached spectrum and not a copy: lines cleared here stay cleared for the rotation
  // and the quantiser.
  Buffer2d<float> x = view_of(coefficients);
  // The search clears the lines of the bands it replaces.
  return pwc::bwe::search_parameters(static_cast<uint32_t>(sample_rate_), short_frame, bwe_scratch_, entry->record, x,
                                     view_of(mdst_), settings, entry->manager);
}

bool ModelBase::perceptual_pass_long(Context& context, uint64_t s, uint64_t g, uint64_t i) {
  return perceptual_pass_(context, s, g, i, false);
}

bool ModelBase::perceptual_pass_short(Context& context, uint64_t s, uint64_t g, uint64_t i) {
  return perceptual_pass_(context, s, g, i, true);
}

// Computes the masking thresholds of one stream and merges them into the group's table. Each
// analysis window goes from history samples to a power spectrum, then to band thresholds, then
// into the row of that window. It needs the window mode, the zeroed table and the history prepared
// by the earlier steps and fails if one is missing.
bool ModelBase::perceptual_pass_(Context& context, uint64_t s, uint64_t g, uint64_t i, bool short_frame) {
  const planner::UnitPlan& unit = *context.solution_set.unit();
  const pwc::Analyzer* a = mdct_analyzer_(context, unit.index, s);
  perceptual::Model* model = perceptual_model_(context, unit.index, s);
  Spectrum* thresholds = cached<Spectrum>(context, threshold_key(g, i));
  const int32_t* mode = cached<int32_t>(context, window_mode_key(i));
  // The caller's idea of the window kind must match the cached mode, because the band count and
  // the step below follow the former and the analysis windows the latter.
  if (a == nullptr || a->frames.size() != kHistory || model == nullptr || thresholds == nullptr || mode == nullptr ||
      (*mode == kShortWindows) != short_frame)
    return false;
  const auto analysis = perceptual::analysis_windows(*mode);
  const uint64_t bands = short_frame ? short_band_count() : long_band_count();
  // Guards the row arithmetic below, which writes bands values at w * bands without further
  // checks.
  if (thresholds->rows != analysis.size() || thresholds->columns != bands || window_thresholds_.size() != bands)
    return false;
  // Tonality ages in seconds, whatever the window's span.
  const float step = tonality_step(sample_rate_, short_frame);
  const auto& h = a->frames;
  // The windows go in time order, since the stream's perceptual model carries what it learned from
  // one window to the next.
  for (uint64_t w = 0; w < analysis.size(); ++w) {
    const float* x = h.data() + analysis[w].offset;
    // The output range is the full 1024 values for either window kind, so a short window leaves no
    // values of the previous one behind.
    if (!spectrum_.compute(x, x + analysis[w].length, power_.data(), power_.data() + kFrame, 2 * kFrame)) return false;
    // A short window's masking decays faster where it covers an attack.
    const auto first = history_flags_.begin() + static_cast<int64_t>(analysis[w].offset);
    // The flags are indexed by the same sample offsets as the history. A long frame skips the scan
    // and is never treated as transient here.
    const bool transient = short_frame && std::any_of(first, first + static_cast<int64_t>(analysis[w].length),
                                                      [](uint8_t f) { return f != 0; });
    if (!perceptual::window_band_thresholds(*model, power_.data(), analysis[w].length, step, transient, short_frame,
                                            bands_, lines_, window_thresholds_))
      return false;
    // The group's channels share their scale factors: the loudest
    // channel's threshold counts.
    float* row = thresholds->data.data() + w * bands;
    // With thresholds of 2 and 5 for two channels the band gets 5, in whichever order the channels
    // come.
    for (uint64_t b = 0; b < bands; ++b) row[b] = std::max(row[b], window_thresholds_[b]);
  }
  return true;
}

// Rotates the listed stream pairs in the cached spectra and records the angles for the payload.
// Lines are gathered from both spectra into scratch vectors, turned there and scattered back.
// Pairs are handled in list order on the same spectra, so a stream that appears in two pairs
// enters the second one already rotated.
bool ModelBase::rotate_pairs_(Context& context) {
  const planner::UnitPlan& unit = *context.solution_set.unit();
  const auto rate = static_cast<uint32_t>(sample_rate_);
  auto& pair_a = pair_scratch_.pair_spectrum_a;
  auto& pair_b = pair_scratch_.pair_spectrum_b;
  auto& pair_edges = pair_scratch_.pair_band_edges;
  for (uint64_t g = 0; g < unit.stream_groups.size(); ++g) {
    const planner::StreamGroup& group = unit.stream_groups[g];
    for (uint64_t i = 0; i < frames_; ++i) {
      auto* list = reused<std::vector<PCAPair>>(context, pairs_key(g, i));
      // Counts the valid entries. The reused list may be longer, and entries beyond this count are
      // leftovers until the resize below.
      uint64_t listed = 0;
      const int32_t* mode = cached<int32_t>(context, window_mode_key(i));
      if (mode == nullptr) return false;
      for (const auto& [p, q] : group.pca_pairs) {
        if (p >= group.streams.size() || q >= group.streams.size() || p == q) return false;
        Spectrum* a = cached<Spectrum>(context, coefficients_key(group.streams[p], i));
        Spectrum* b = cached<Spectrum>(context, coefficients_key(group.streams[q], i));
        // Both spectra must have the same layout and hold one full frame, as the lines are
        // combined position by position.
        if (a == nullptr || b == nullptr || a->rows != b->rows || a->columns != b->columns ||
            a->rows * a->columns != kFrame)
          return false;
        const bool short_frame = *mode == kShortWindows;
        // With the bandwidth extension only the lines both streams keep
        // coded turn.
        const auto* ra = cached<BweEntry>(context, bwe_key(group.streams[p], i));
        const auto* rb = cached<BweEntry>(context, bwe_key(group.streams[q], i));
        const bool ga = ra != nullptr && has_gains(ra->record);
        const bool gb = rb != nullptr && has_gains(rb->record);
        // A pair with replaced bands in one stream alone has no common set of coded lines, so it
        // fails the unit.
        if (ga != gb) return false;
        const bool gathered =
            ga ? pwc::rotation::gather_coded_lines(pair_a, pair_b, pair_edges, view_of(*a), view_of(*b), ra->record,
                                                   rb->record, short_frame, rate)
               : pwc::rotation::gather_lines(pair_a, pair_b, pair_edges, view_of(*a), view_of(*b), short_frame, rate);
        if (!gathered) return false;
        bool varying = false;
        bool rotated = false;
        if (!pwc::rotation::rotate_pair(angle_quantiser_, pair_a, pair_b, pair_edges, pair_angles_, varying, rotated))
          return false;
        // Nothing is scattered and no pair is listed, so the cached spectra keep their values.
        if (!rotated) continue;
        auto va = view_of(*a);
        auto vb = view_of(*b);
        // The choice must follow the gathering above: ga selects the same set of lines for both,
        // and mixing the two would put values back on the wrong lines.
        const bool scattered =
            ga ? pwc::rotation::scatter_coded_lines(va, vb, pair_a, pair_b, ra->record, rb->record, short_frame, rate)
               : pwc::rotation::scatter_lines(va, vb, pair_a, pair_b, short_frame, rate);
        if (!scattered) return false;
        try {
          // An existing entry is overwritten, which keeps the storage of its angles; the list
          // grows once those are used up.
          if (listed == list->size()) list->emplace_back();
          PCAPair& pair = (*list)[listed++];
          pair.first = p;
          pair.second = q;
          pair.varying = varying;
          pair.angles.assign(pair_angles_.begin(), pair_angles_.end());
        } catch (const std::bad_alloc&) {
          return false;
        }
      }
      // Drops the leftovers of a reused list, so that its size is the number of rotated pairs.
      // encode_unit writes out every entry it finds.
      list->resize(listed);
    }
  }
  return true;
}

// Rebuilds the scale factors of every group and frame for one candidate signal. It reads cached
// thresholds and modes and changes neither, so signals can be tried one after another without a
// new analysis.
bool ModelBase::set_signal(Context& context, double signal) {
  auto* state = dynamic_cast<State*>(context.solution_set.current().state());
  const planner::UnitPlan* unit = context.solution_set.unit();
  if (state == nullptr || unit == nullptr) return false;
  state->signal = signal;
  try {
    state->groups.resize(unit->stream_groups.size());
    for (uint64_t g = 0; g < state->groups.size(); ++g) {
      state->groups[g].resize(frames_);
      for (uint64_t i = 0; i < frames_; ++i) {
        const Spectrum* t = cached<Spectrum>(context, threshold_key(g, i));
        const int32_t* mode = cached<int32_t>(context, window_mode_key(i));
        // A missing entry means that begin_search has not completed for this frame.
        if (t == nullptr || mode == nullptr || t->rows == 0) return false;
        ScaleFactorTable& table = state->groups[g][i];
        table.rows = t->rows;
        table.columns = t->columns;
        table.data.assign(t->rows * t->columns, 0);
        // indices_ is signed scratch space for the calculation; the values are then copied into
        // the unsigned table of the state.
        indices_.assign(table.data.size(), 0);
        if (!pwc::frame_scale_factors(bands_, *mode, t->rows, t->data, signal, signal_scratch_.band_noise, indices_))
          return false;
        std::copy(indices_.begin(), indices_.end(), table.data.begin());
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Comes last, so the base class works on a state whose tables already belong to the new signal.
  return Interface::set_signal(context, signal);
}

// Quantises the cached spectra with the scale factors of the current state and fills a PDU from
// them. set_signal must have run for that state, and its group and frame counts are checked again
// here. The loops go by frame, then group, then stream; the extension is written in a pass of its
// own at the end.
bool ModelBase::encode_unit(Context& context) {
  namespace out = pdu::generation::pwc;
  const auto* state = dynamic_cast<const State*>(context.solution_set.current().state());
  const planner::UnitPlan* unit = context.solution_set.unit();
  if (state == nullptr || unit == nullptr || state->groups.size() != unit->stream_groups.size()) return false;
  try {
    // The streams are listed group after group; the per-group counts stored in the payload are
    // what separates them again.
    pdu_streams_.clear();
    for (const auto& group : unit->stream_groups)
      pdu_streams_.insert(pdu_streams_.end(), group.streams.begin(), group.streams.end());
    // The PDU of an earlier unit that nothing holds any more is filled again
    // in place: every field below is set, the lists keep their storage.
    std::shared_ptr<out::PDU> made = pdus_.take(out::Payload{}, std::span<const uint64_t>{}, unit->index);
    out::Payload& payload = made->refill(pdu_streams_, unit->index);
    payload.group_stream_counts.clear();
    for (const auto& group : unit->stream_groups) payload.group_stream_counts.push_back(group.streams.size());
    payload.frames.resize(frames_);
    for (uint64_t i = 0; i < frames_; ++i) {
      const int32_t* mode = cached<int32_t>(context, window_mode_key(i));
      if (mode == nullptr) return false;
      const bool short_frame = *mode == kShortWindows;
      const auto edges = short_frame ? short_band_edges() : long_band_edges();
      out::Frame& frame = payload.frames[i];
      frame.window_mode = static_cast<uint32_t>(*mode);
      frame.groups.resize(unit->stream_groups.size());
      // Runs on across the groups of a frame and starts again at 0 for the next frame.
      uint64_t position = 0;
      for (uint64_t g = 0; g < unit->stream_groups.size(); ++g) {
        const planner::StreamGroup& plan = unit->stream_groups[g];
        out::Group& group = frame.groups[g];
        // The coded resolution is the one whose tables the scale factors
        // index.
        group.band_resolution = static_cast<uint32_t>(band_resolution_);
        if (state->groups[g].size() != frames_) return false;
        const ScaleFactorTable& sf = state->groups[g][i];
        // Edges bound the bands on both sides, so there is one more edge than columns. A short
        // frame has two rows of scale factors, a long one has one.
        if (sf.columns + 1 != edges.size() || sf.rows != (short_frame ? 2u : 1u)) return false;
        group.streams.resize(plan.streams.size());
        for (uint64_t c = 0; c < plan.streams.size(); ++c) {
          // The groups laid end to end must repeat the unit's stream order: groups {0, 1} and {2}
          // fit the order 0, 1, 2 but not 0, 2, 1.
          if (position + c >= unit->stream_order.size() || unit->stream_order[position + c] != plan.streams[c])
            return false;
        }
        // One slot per stream index up to the group's highest.
        uint64_t slots = 0;
        // Slots are addressed by stream index, so a group with streams 0 and 5 needs six of them,
        // four of which stay unused. The vector is never shrunk, and buffers are kept for the next
        // group.
        for (const uint64_t s : plan.streams) slots = std::max(slots, s + 1);
        if (quantized_.size() < slots) quantized_.resize(slots);
        // A scale factor above 256 fails; a band of 256 is coded as zeros.
        const bool quantized = short_frame ? quantize_short(quantized_, context, plan.streams, g, i, quantized_manager_)
                                           : quantize_long(quantized_, context, plan.streams, g, i, quantized_manager_);
        if (!quantized) return false;
        // Starts at 1, so a group whose streams are all zero still reports one coded line.
        uint64_t lines = 1;
        for (uint64_t c = 0; c < plan.streams.size(); ++c, ++position) {
          const uint64_t s = plan.streams[c];
          const Buffer2d<pwc::QuantizedLine>& q = quantized_[s];
          out::Stream& stream = group.streams[c];
          stream.audio_stream_idx = s;
          stream.stream_gain = 0;
          stream.coefficients.rows = q.rows;
          stream.coefficients.columns = q.cols;
          stream.coefficients.data.resize(kFrame);
          // Copies the values in one run, row after row; both layouts of a frame have 1024 of
          // them.
          for (uint64_t n = 0; n < kFrame; ++n) stream.coefficients.data[n] = q.data[n].value;
          // The largest count among the streams holds for the whole group. The column count tells
          // the function where each window's row ends.
          lines = std::max(lines, pwc::coded_lines(stream.coefficients.data, q.cols));
        }
        group.coded_lines = lines;
        // A copy, because the next step replaces its values by their coded form, while the state
        // must keep the original ones for quantising.
        group.scale_factors = sf;
        for (uint32_t& v : group.scale_factors.data)
          v = static_cast<uint32_t>(pwc::coded_index(static_cast<int32_t>(v)));
        uint64_t rotations = 0;
        if (const auto* pairs = cached<std::vector<PCAPair>>(context, pairs_key(g, i))) {
          group.pca.resize(pairs->size());
          for (const PCAPair& p : *pairs) {
            out::Pca& pca = group.pca[rotations++];
            pca.first = p.first;
            pca.second = p.second;
            pca.per_band = p.varying;
            pca.angles.assign(p.angles.begin(), p.angles.end());
          }
        }
        // Without a cached list the count is 0, and this removes the rotations that a refilled
        // group still holds.
        group.pca.resize(rotations);
      }
    }
    // Runs after the loop, because it finds the streams and their coefficients through the payload
    // just filled.
    if (!write_bwe_payload_(context, payload)) return false;
    // Handed over as the last step, so a failure above leaves the solution's PDU as it was.
    context.solution_set.current().waveform_coding_pdu = std::move(made);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ModelBase::quantize_short(QuantizedSlots& slots, Context& context, const std::vector<uint64_t>& streams,
                               uint64_t g, uint64_t i, const memory::Manager& manager) {
  return quantize_(slots, context, streams, g, i, manager, true);
}

bool ModelBase::quantize_long(QuantizedSlots& slots, Context& context, const std::vector<uint64_t>& streams, uint64_t g,
                              uint64_t i, const memory::Manager& manager) {
  return quantize_(slots, context, streams, g, i, manager, false);
}

// Quantises the spectra of one group into the slots of its streams. The spectra are the cached
// ones, already rotated and with replaced bands cleared, so begin_search must have finished.
bool ModelBase::quantize_(QuantizedSlots& slots, Context& context, const std::vector<uint64_t>& streams, uint64_t g,
                          uint64_t i, const memory::Manager& manager, bool short_frame) {
  const auto* state = dynamic_cast<const State*>(context.solution_set.current().state());
  if (state == nullptr || g >= state->groups.size() || i >= state->groups[g].size()) return false;
  const ScaleFactorTable& sf = state->groups[g][i];
  const auto edges = short_frame ? short_band_edges() : long_band_edges();
  // A short frame is 8 rows of 128 lines and a long one 1 row of 1024. The eight windows share the
  // two rows of scale factors.
  const uint64_t rows = short_frame ? 8 : 1;
  const uint64_t columns = kFrame / rows;
  if (sf.rows != (short_frame ? 2u : 1u) || sf.columns + 1 != edges.size() || sf.data.size() != sf.rows * sf.columns)
    return false;
  indices_.assign(sf.data.begin(), sf.data.end());
  for (const uint64_t s : streams) {
    const Spectrum* x = cached<Spectrum>(context, coefficients_key(s, i));
    // The layout test catches a spectrum made for the other window kind, and the last test keeps
    // the index inside the slots that encode_unit provided.
    if (x == nullptr || x->rows != rows || x->columns != columns || s >= slots.size()) return false;
    Buffer2d<pwc::QuantizedLine>& slot = slots[s];
    // Brings the slot to the layout of this frame, as an earlier frame may have left it in the
    // other one.
    if (!Buffer2d<pwc::QuantizedLine>::resize(slot, {rows, columns}, manager)) return false;
    if (!pwc::quantize_frame(x->data, rows, columns, short_frame, edges, indices_, {slot.data, kFrame}, true))
      return false;
  }
  return true;
}

// Applies the steps of each SASC plan with the unit's signal and the block's float input. A unit
// without plans is done at once and does not even need the float input to be ready.
bool ModelBase::end_unit(Context& context) {
  namespace ar = details::autoregressive;
  const planner::UnitPlan* unit = context.solution_set.unit();
  if (unit == nullptr) return false;
  if (unit->sasc_plans.empty()) return true;
  InputSignal& input = context.input;
  if (!input.float_ready) return false;
  FloatStreams& signal = context.solution_set.float_signal().streams;
  for (const planner::SascPlan& plan : unit->sasc_plans) {
    auto* planner = ar::shared_entry::find<sasc::scg::Planner>(context.solution_set.cache(),
                                                               ar::keys::sasc_scg_plan(plan.bed, plan.variant));
    // A plan listed in the unit but absent from the cache fails the unit and is not skipped.
    if (planner == nullptr || !ar::apply_scg_steps(planner->steps(), signal, input.float_streams)) return false;
  }
  return true;
}

// Packs the coded lines of the streams that have gains, using each stream's own record and not the
// differences of a pair. Streams without gains keep their lines as quantised.
bool ModelBase::pack_bwe_lines_(Context& context, pdu::generation::pwc::Payload& payload) {
  for (uint64_t i = 0; i < payload.frames.size(); ++i) {
    for (pdu::generation::pwc::Group& group : payload.frames[i].groups) {
      for (pdu::generation::pwc::Stream& stream : group.streams) {
        const auto* entry = cached<BweEntry>(context, bwe_key(stream.audio_stream_idx, i));
        if (entry == nullptr || !has_gains(entry->record)) continue;
        // Wraps the payload's own array, so the packing happens in place and the stored dimensions
        // stay the same.
        Buffer2d<int32_t> lines{stream.coefficients.rows, stream.coefficients.columns, stream.coefficients.data.size(),
                                stream.coefficients.data.data()};
        // Eight rows identify a short frame, so the window mode need not be looked up again.
        if (!pwc::bwe::pack_lines(bwe_scratch_, lines, entry->record, stream.coefficients.rows == 8)) return false;
      }
    }
  }
  return true;
}

// Writes the extension fields of every stream, or resets them where there is nothing to send. A
// stream that is second in a listed pair sends the differences computed by compute_bwe_pairs_, any
// other stream its own record.
bool ModelBase::write_bwe_payload_(Context& context, pdu::generation::pwc::Payload& payload) {
  if (!pack_bwe_lines_(context, payload)) return false;
  for (uint64_t i = 0; i < payload.frames.size(); ++i) {
    for (uint64_t g = 0; g < payload.frames[i].groups.size(); ++g) {
      pdu::generation::pwc::Group& group = payload.frames[i].groups[g];
      // A frame without a cached list clears the pairs, since a refilled group may still hold
      // some.
      if (const auto* pairs = cached<std::vector<pdu::generation::pwc::Pair>>(context, bwe_pairs_key(g, i)))
        group.bwe_pairs = *pairs;
      else
        group.bwe_pairs.clear();
      for (uint64_t c = 0; c < group.streams.size(); ++c) {
        pdu::generation::pwc::Stream& stream = group.streams[c];
        const uint64_t s = stream.audio_stream_idx;
        const auto* entry = cached<BweEntry>(context, bwe_key(s, i));
        if (entry == nullptr || !has_levels(entry->record)) {
          // A refilled stream keeps nothing of an earlier unit's extension.
          stream.bwe_section = 0;
          stream.bwe_first_band = 0;
          stream.bwe_first_line = 0;
          stream.bwe_end_line = 0;
          assign_matrix(stream.bwe_gains, Buffer2d<int32_t>{});
          stream.bwe_gains_level = 0;
          assign_matrix(stream.bwe_powers, Buffer2d<int32_t>{});
          stream.bwe_powers_level = 0;
          continue;
        }
        // Compares positions within the group. With the pair (0, 1) the stream at position 1 is
        // second and sends differences, while the one at position 0 sends its full record.
        const bool second = std::any_of(group.bwe_pairs.begin(), group.bwe_pairs.end(),
                                        [c](const pdu::generation::pwc::Pair& p) { return p.second_ix == c; });
        const auto* differential = second ? cached<BweEntry>(context, bwe_differential_key(s, i)) : nullptr;
        // A listed pair promises the difference record; writing the full record instead would
        // contradict the pair list in the payload.
        if (second && differential == nullptr) return false;
        const vimo_zu_bwe_Data_t& r = second ? differential->record : entry->record;
        stream.bwe_section = static_cast<uint32_t>(r.resolution);
        stream.bwe_first_band = r.first_band;
        stream.bwe_first_line = r.source_begin;
        stream.bwe_end_line = r.source_end;
        assign_matrix(stream.bwe_gains, r.gains);
        stream.bwe_gains_level = static_cast<uint32_t>(r.gain_step);
        assign_matrix(stream.bwe_powers, r.powers);
        stream.bwe_powers_level = static_cast<uint32_t>(r.power_step);
      }
    }
  }
  return true;
}

// Picks the model class whose template arguments carry the rate and the band resolution. Three
// rates with resolutions 0 to 2 give nine variants, and each needs its own line here because
// template arguments must be constants. A different rate, a resolution such as 3, another kind or
// a missing lossy part gives null, so the caller has to test the result.
std::unique_ptr<waveform_coding::Interface> make_model(const WaveformCodingConfig& config,
                                                       view::WaveformCodingFields* fields) {
  if (config.kind != 2 || !config.lossy.has_value()) return nullptr;
  const int32_t m = config.lossy->band_resolution;
  switch (config.lossy->sample_rate) {
    case 32000:
      if (m == 0) return std::make_unique<Model<32000, 0>>(fields);
      if (m == 1) return std::make_unique<Model<32000, 1>>(fields);
      if (m == 2) return std::make_unique<Model<32000, 2>>(fields);
      break;
    case 44100:
      if (m == 0) return std::make_unique<Model<44100, 0>>(fields);
      if (m == 1) return std::make_unique<Model<44100, 1>>(fields);
      if (m == 2) return std::make_unique<Model<44100, 2>>(fields);
      break;
    case 48000:
      if (m == 0) return std::make_unique<Model<48000, 0>>(fields);
      if (m == 1) return std::make_unique<Model<48000, 1>>(fields);
      if (m == 2) return std::make_unique<Model<48000, 2>>(fields);
      break;
    default:
      break;
  }
  return nullptr;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
