/*
 * Splits each configured input stream into a low band and one or two high bands, one job per
 * stream, and hands a chosen band on as a plain audio block. configure prepares the filters, but
 * the input's sample rate decides in append_jobs whether the halving or the quartering ones run.
 * append_jobs also sizes the output blocks, so that the jobs only fill them. Filters and latched
 * bit depths live in the shared State, which must be set before configure. The output task copies
 * its band while jobs are being gathered, so the splitting jobs of that block must have finished
 * by then.
 */
#include "v3denc/task/sasc/downsample_task.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::sasc {

template <size_t I, class T>
vimo_ReturnCode_t DownsampleTask<I, T>::configure(const Config& config, const PortSet& ports) {
  if (ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>) == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
  // List sizes that do not match are not refused here: append_jobs compares them once the rate
  // tells which filters are used.
  config_ = config;
  if (!state || config_.lp.empty() || config_.hp1.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no state, or no filters");
  state->factor2.resize(config_.hp1.size());
  for (F2& a : state->factor2) VIMO_RETURN_IF_ERROR(a.initialize(memory::Manager::heap(), 8));
  // The quartering filters exist only when second-stage streams are configured; without them an
  // input at 176.4 or 192 kHz is refused later.
  if (!config_.hp2.empty()) {
    state->factor4.resize(config_.hp2.size());
    for (F4& a : state->factor4) VIMO_RETURN_IF_ERROR(a.initialize(memory::Manager::heap()));
  }
  // resize keeps the depths already latched in a state that was used before.
  state->bit_depths.resize(config_.lp.size());
  return VIMO_RC_OK;
}

template <size_t I, class T>
vimo_ReturnCode_t DownsampleTask<I, T>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  // The input is fetched anew on each call, and the jobs read it through input_, so the block has
  // to stay in place until they have run.
  input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
  if (input_ == nullptr || !state || state->bit_depths.size() != config_.lp.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block or state, or bit depths not one per stream");
  VIMO_RETURN_IF_ERROR(latch_bit_depths_());

  const uint64_t rate = input_->range.sample_rate;
  const auto n = config_.lp.size();
  const int64_t length = input_->range.length();
  if (rate == 88200 || rate == 96000) {
    if (state->factor2.size() != n || config_.hp1.size() != n)
      return VIMO_FAIL(VIMO_RC_ERROR, "halving filters not one per stream");
    time::Range half;
    if (!input_->range.to_lower_rate(half, rate / 2)) return VIMO_FAIL(VIMO_RC_ERROR, "input range has no half rate");
    // The parity matters only for odd lengths: 5 input samples give 3 low samples when parity() is
    // unset and 2 when it is set, while 4 give 2 either way. The first filter stands for all of
    // them, as every stream has the same range.
    if (half.length() != (length + (state->factor2[0].parity() ? 0 : 1)) / 2)
      return VIMO_FAIL(VIMO_RC_ERROR, "half-rate length differs from the filter's");
    VIMO_RETURN_IF_ERROR(take_(value_.low, half, config_.lp));
    VIMO_RETURN_IF_ERROR(take_(value_.high1, half, config_.hp1));
    for (uint64_t i = 0; i < n; ++i) {
      // The job holds a pointer to this task and an index, so the task must not move before the
      // job has run. Job i works with filter i and entry i of the stream lists.
      jobs.push_back(async::make_job<Capture, &once_>("task.zu.sasc.DownsampleOnce", Capture{i, this}));
    }
    return VIMO_RC_OK;
  }
  if (rate == 176400 || rate == 192000) {
    if (state->factor4.size() != n || config_.hp1.size() != n || config_.hp2.size() != n)
      return VIMO_FAIL(VIMO_RC_ERROR, "quartering filters not one per stream");
    time::Range half;
    time::Range quarter;
    if (!input_->range.to_lower_rate(half, rate / 2) || !input_->range.to_lower_rate(quarter, rate / 4)) {
      return VIMO_FAIL(VIMO_RC_ERROR, "input range has no half or quarter rate");
    }
    const F4& first = state->factor4[0];
    if (half.length() != (length + (first.first().parity() ? 0 : 1)) / 2)
      return VIMO_FAIL(VIMO_RC_ERROR, "half-rate length differs from the filter's");
    // The second stage halves the first stage's output and has a parity of its own: 10 samples
    // become 5, then 3 or 2.
    if (quarter.length() != (half.length() + (first.second().parity() ? 0 : 1)) / 2)
      return VIMO_FAIL(VIMO_RC_ERROR, "quarter-rate length differs from the filter's");
    // Only the first stage's high band is at half rate; the other two come out of the second stage
    // at a quarter.
    VIMO_RETURN_IF_ERROR(take_(value_.high2, half, config_.hp2));
    VIMO_RETURN_IF_ERROR(take_(value_.low, quarter, config_.lp));
    VIMO_RETURN_IF_ERROR(take_(value_.high1, quarter, config_.hp1));
    for (uint64_t i = 0; i < n; ++i) {
      jobs.push_back(async::make_job<Capture, &twice_>("task.zu.sasc.DownsampleTwice", Capture{i, this}));
    }
    return VIMO_RC_OK;
  }
  return VIMO_FAIL(VIMO_RC_ERROR, "input rate not 88.2, 96, 176.4 or 192 kHz");
}

// Compares each stream's depth with the first one seen for it. Streams that are missing or
// inactive, and a depth of 0, neither latch nor fail: depths 0, 24, 0, 24 pass, and a 16 after
// them stops the encode.
template <size_t I, class T>
vimo_ReturnCode_t DownsampleTask<I, T>::latch_bit_depths_() {
  for (size_t i = 0; i < config_.lp.size(); ++i) {
    const uint64_t s = config_.lp[i];
    if (s >= input_->table.size() || !input_->table[s].active) continue;
    const int32_t depth = input_->table[s].stream_bit_depth.value_or(input_->bit_depth);
    if (depth == 0) continue;
    auto& latched = state->bit_depths[i];
    if (!latched) {
      latched = depth;
    } else if (*latched != depth) {
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream's bit depth changed");
    }
  }
  return VIMO_RC_OK;
}

template <size_t I, class T>
vimo_ReturnCode_t DownsampleTask<I, T>::take_(audio::BlockOf<T>& block, const time::Range& range,
                                              const std::vector<uint64_t>& streams) {
  if (!block.set_streams(streams) || !block.set_range(range))
    return VIMO_FAIL(VIMO_RC_ERROR, "stream list or range refused by the output");
  block.bit_depth = input_->bit_depth;
  // The loop below indexes lp by position in `streams`, so both lists must have the same length.
  if (streams.size() != config_.lp.size()) return VIMO_FAIL(VIMO_RC_ERROR, "streams not one per filter");
  // Every band of a stream is at the scale of the stream it was split from:
  // the bands of 16-bit material, filtered at 16 bits, are coded at 16 bits,
  // as the decoder rebuilds the stream from them at that scale.
  for (size_t i = 0; i < streams.size(); ++i) {
    const uint64_t s = config_.lp[i];
    const bool in_input = s < input_->table.size() && input_->table[s].active;
    // The band's table is indexed by its own stream, the input's by the lp stream: with lp {0} and
    // hp1 {4}, entry 4 of high1 takes the depth of input stream 0. An absent input clears the
    // value, so none is left over from an earlier block.
    block.table[streams[i]].stream_bit_depth = in_input ? input_->table[s].stream_bit_depth : std::nullopt;
  }
  return VIMO_RC_OK;
}

template <size_t I, class T>
vimo::zu::SampleSpan<T> DownsampleTask<I, T>::span_of(audio::BlockOf<T>& b, uint64_t s) {
  // An empty span stands for a stream the block does not have; the jobs test `valid` before they
  // filter.
  if (s >= b.table.size() || !b.table[s].active) return {};
  return vimo::zu::SampleSpan<T>::of(b.table[s].samples.data(), b.table[s].samples.size());
}

template <size_t I, class T>
vimo::zu::SampleSpan<const T> DownsampleTask<I, T>::input_span_(uint64_t s) const {
  if (s >= input_->table.size() || !input_->table[s].active) return {};
  const auto& v = input_->table[s].samples;
  // The length comes from the block's range, not from the buffer, which must therefore hold at
  // least that many samples.
  return vimo::zu::SampleSpan<const T>::of(v.data(), static_cast<uint64_t>(input_->range.length()));
}

template <size_t I, class T>
bool DownsampleTask<I, T>::once_(const Capture& c) {
  DownsampleTask& t = *c.task;
  // The lp entry names both the input stream and the low band's stream, so the low band keeps the
  // index of its source.
  const uint64_t lp = t.config_.lp[c.entry];
  const auto in = t.input_span_(lp);
  const auto low = span_of(t.value_.low, lp);
  const auto high = span_of(t.value_.high1, t.config_.hp1[c.entry]);
  if (!in.valid || !low.valid || !high.valid) return false;
  return t.state->factor2[c.entry].process(low, high, in);
}

template <size_t I, class T>
bool DownsampleTask<I, T>::twice_(const Capture& c) {
  DownsampleTask& t = *c.task;
  const uint64_t lp = t.config_.lp[c.entry];
  const auto in = t.input_span_(lp);
  const auto low = span_of(t.value_.low, lp);
  const auto high1 = span_of(t.value_.high1, t.config_.hp1[c.entry]);
  const auto high2 = span_of(t.value_.high2, t.config_.hp2[c.entry]);
  if (!in.valid || !low.valid || !high1.valid || !high2.valid) return false;
  // The quartering filter takes its outputs from the highest band down, the halving one takes the
  // low band first; swapped spans of equal length would still compile.
  return t.state->factor4[c.entry].process(high2, high1, low, in);
}

// The member definitions are in this source file, so a further index or sample type needs its own
// instantiation here.
template class DownsampleTask<87, float>;
template class DownsampleTask<88, int32_t>;

template <size_t I, class T>
vimo_ReturnCode_t DownsampleAudioBlockOutputTask<I, T>::configure(const Config& config, const PortSet& ports) {
  band_ = config.band;
  // The task keeps a plain pointer to the producer's output, which has to outlive it.
  return pick_any(ports, producer_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

template <size_t I, class T>
vimo_ReturnCode_t DownsampleAudioBlockOutputTask<I, T>::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (producer_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not connected to its producer");
  // The band number is looked up on each call, and an unknown one is no error: the call succeeds
  // and leaves the output as it was.
  const audio::BlockOf<T>* source = band_ == 0   ? &producer_->low
                                    : band_ == 1 ? &producer_->high1
                                    : band_ == 2 ? &producer_->high2
                                                 : nullptr;
  if (source == nullptr) return VIMO_RC_OK;
  if (!output_.set_streams(source->streams) || !output_.set_range(source->range))
    return VIMO_FAIL(VIMO_RC_ERROR, "source stream list or range refused by the output");
  output_.bit_depth = source->bit_depth;
  output_.content_end = source->content_end;
  for (uint64_t s : source->streams) {
    output_.table[s].stream_bit_depth = source->table[s].stream_bit_depth;
    // The samples are copied at once and no job is added; the producer's block stays whole for its
    // other readers.
    output_.table[s].samples = source->table[s].samples;
  }
  return VIMO_RC_OK;
}

template class DownsampleAudioBlockOutputTask<89, float>;
template class DownsampleAudioBlockOutputTask<90, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::sasc
