/*
 * Puts decoded streams of differing rates, offsets and latencies onto one sample grid, either in
 * place in the stream pool or into separate float buffers. connect fixes the render rate, the grid
 * ratio and the common latency, and builds the adapters that later units run through. Per unit,
 * bind_streams and stage_streams share check_unit, which follows changes in the stream set and
 * counts the output samples, then convert, then call advance to carry the grid phase into the next
 * block. bind_inputs and collect skip both steps: they size their output from the streams' own
 * sample counts and leave the phase alone. The adapters hold samples between calls, so units must
 * arrive in order.
 */
#include "comp/zu/decoder/render/pipeline_data.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::render {

namespace {

// Visits the named slots (each must be used) or every used slot, in order;
// false at the first named slot that is free or a visit that fails.
template <typename Visit>
bool for_each_stream(const StreamPool& pool, StreamIndexes indexes, Visit&& visit) {
  // A list that is given but empty visits nothing and succeeds, unlike an absent list, which walks
  // the pool.
  if (indexes.has_value()) {
    for (const uint64_t i : *indexes) {
      // The range test comes first so that a bad index is never used to read a slot.
      if (i >= pool.slots.size() || !pool.slots[i].used) return false;
      if (!visit(i, pool.slots[i])) return false;
    }
    return true;
  }
  for (uint64_t i = 0; i < pool.slots.size(); ++i)
    if (pool.slots[i].used && !visit(i, pool.slots[i])) return false;
  return true;
}

// The shape of a slot's stream against a render grid of `ratio` pool
// samples per render sample.
StreamShape shape_of(const AudioStream& s, const PipelineData::RenderParameters& p) {
  StreamShape shape;
  shape.block_length = p.ratio;
  shape.rate_multiple = s.rate_divisor;
  shape.latency = s.latency;
  // Ratio 1 with divisor 2 interpolates, ratio 2 with divisor 1 decimates. With equal values the
  // phase keeps its default.
  if (s.rate_divisor > p.ratio) {
    // Interpolated: the stream's offset in pool samples.
    shape.phase = s.offset;
  } else if (s.rate_divisor < p.ratio && s.rate_divisor != 0) {
    // Decimated: the first of the stream's samples that lies on the grid.
    const uint32_t behind = (p.phase + p.ratio - s.offset % p.ratio) % p.ratio;
    // With ratio 4, divisor 2, grid phase 2 and offset 0, behind is 2 and the result 1: the
    // stream's sample 1 sits at pool sample 2, the first grid point. Adding the ratio before
    // subtracting keeps the unsigned difference from wrapping.
    shape.phase = behind / s.rate_divisor;
  }
  return shape;
}

}  // namespace

// Only ever grows, and keeps present_ the same length as buffers_, which buffer and find rely on
// when they index both.
void PipelineInput::reserve(uint64_t n) {
  if (buffers_.size() >= n) return;
  buffers_.resize(std::max<uint64_t>(n, 1));
  present_.resize(buffers_.size(), false);
}

// A buffer that already exists comes back with its old contents; only a new one is zeroed. Callers
// that may write less than the full length must clear it themselves, as collect does.
std::span<float> PipelineInput::buffer(uint64_t i) {
  reserve(i + 1);
  used_end_ = std::max<uint32_t>(used_end_, static_cast<uint32_t>(i + 1));
  if (!present_[i]) {
    buffers_[i].assign(samples_, 0.0f);
    present_[i] = true;
  }
  return buffers_[i];
}

std::span<const float> PipelineInput::find(uint64_t i) const {
  if (i >= buffers_.size() || !present_[i]) return {};
  return buffers_[i];
}

void PipelineInput::reset(uint32_t n) {
  // Swapping with an empty vector gives the memory back, which clear() would not. The outer slots
  // stay, so capacity() is unchanged, and the cleared flags make the next buffer call allocate at
  // the new length.
  for (auto& b : buffers_) std::vector<float>().swap(b);
  std::fill(present_.begin(), present_.end(), false);
  used_end_ = 0;
  samples_ = n;
  value = 0.0f;
}

bool PipelineData::scan_streams(const StreamPool& pool, StreamIndexes indexes, Scan& scan) {
  return for_each_stream(pool, indexes, [&](uint64_t, const AudioStream& s) {
    // A rate that does not divide evenly is left out of the maximum: 44100 over 8 is no whole
    // number.
    if (s.rate_divisor != 0 && s.sample_rate % s.rate_divisor == 0)
      scan.max_rate = std::max(scan.max_rate, s.sample_rate / s.rate_divisor);
    // The strict comparison keeps the first of equal divisors. Divisors 2, 4, 4 at offsets 5, 1, 3
    // give divisor 4 and offset 1, and connect derives the grid phase from that offset.
    if (s.rate_divisor > scan.max_divisor && s.rate_divisor <= 4) {
      scan.max_divisor = s.rate_divisor;
      scan.divisor_offset = s.offset;
    }
    ++scan.stream_count;
    return true;
  });
}

bool PipelineData::make_adapters(const StreamPool& pool, StreamIndexes indexes, std::span<Adapter> adapters,
                                 const RenderParameters& parameters, const memory::Manager& manager) {
  uint64_t cursor = 0;
  return for_each_stream(pool, indexes, [&](uint64_t i, const AudioStream& s) {
    // More streams than adapters is a failure; with fewer, the remaining adapters are left
    // untouched.
    if (cursor >= adapters.size()) return false;
    Adapter& a = adapters[cursor++];
    a.stage.set_stream(i);
    // These copies are what check_unit later compares each unit's stream against.
    a.sample_rate = s.sample_rate;
    a.rate_divisor = s.rate_divisor;
    a.offset = s.offset;
    a.latency = s.latency;
    a.marker = s.marker;
    return a.stage.configure(shape_of(s, parameters), 1, manager) == VIMO_RC_OK;
  });
}

vimo_ReturnCode_t PipelineData::connect(StreamPool& pool, memory::Manager manager, StreamIndexes indexes,
                                        Options options) {
  manager_ = std::move(manager);
  nodes_.clear();
  active_ = false;
  indexes_given_ = indexes.has_value();
  Scan scan;
  if (!scan_streams(pool, indexes, scan))
    return VIMO_FAIL(VIMO_RC_ERROR, "render stream rates or indexes beyond the stream pool's");
  render_rate_ = options.render_rate.value_or(scan.max_rate);
  // The zero tests stand before the modulo to prevent a division by zero. A pool at 48000 accepts
  // 24000 (ratio 2) and refuses 36000.
  if (render_rate_ == 0 || pool.sample_rate == 0 || pool.sample_rate % render_rate_ != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "render rate zero or not a divisor of the pool's sample rate");
  ratio_ = pool.sample_rate / render_rate_;
  // The phase counts pool samples from the block's start to its first grid point; offset 3 at
  // ratio 2 gives 1.
  phase_ = scan.divisor_offset % ratio_;
  block_length_ = pool.default_sample_count;
  nodes_.resize(static_cast<uint64_t>(scan.stream_count));
  if (!make_adapters(pool, indexes, nodes_, {render_rate_, ratio_, phase_}, manager_))
    return VIMO_FAIL(VIMO_RC_ERROR, "render rate adapters not made");
  // The largest latency must be known before any stage is aligned, hence the separate loops. A
  // full-rate stream beside a half-rate one that needs 18 samples is itself delayed by 18.
  uint64_t most = 0;
  for (const Adapter& a : nodes_) most = std::max(most, a.stage.latency());
  if (options.latency.has_value()) {
    if (*options.latency < most) return VIMO_FAIL(VIMO_RC_ERROR, "render latency below the adapters' own");
    most = *options.latency;
  }
  latency_ = most;
  for (Adapter& a : nodes_) VIMO_RETURN_IF_ERROR(a.stage.align(latency_));
  // Read after align, because a delay alone also makes a stage active.
  for (const Adapter& a : nodes_) active_ = active_ || a.stage.is_active();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PipelineData::configure_adapters(const StreamPool& pool) {
  for (Adapter& a : nodes_) {
    const uint64_t i = a.stage.stream_index();
    if (i >= pool.slots.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "render adapter stream index beyond the stream pool's slots");
    if (!pool.slots[i].used) continue;  // silent in this unit
    const AudioStream& s = pool.slots[i];
    // Recording the new offset stops check_unit from seeing the same move again in the next unit.
    a.offset = s.offset;
    VIMO_RETURN_IF_ERROR(a.stage.configure(shape_of(s, {render_rate_, ratio_, phase_}), 1, manager_));
    VIMO_RETURN_IF_ERROR(a.stage.align(latency_));
  }
  return VIMO_RC_OK;
}

// Applies the selection rule of scan_streams to the adapters' streams that are present. The phase
// has to be set before configure_adapters, which builds the shapes from it. With no stream present
// it becomes 0.
vimo_ReturnCode_t PipelineData::realign(StreamPool& pool) {
  uint32_t divisor = 0;
  uint32_t offset = 0;
  for (const Adapter& a : nodes_) {
    const AudioStream* s = pool.find_used(a.stage.stream_index());
    if (s == nullptr) continue;
    if (s->rate_divisor > divisor && s->rate_divisor <= 4) {
      divisor = s->rate_divisor;
      offset = s->offset;
    }
  }
  if (ratio_ == 0) return VIMO_FAIL(VIMO_RC_ERROR, "render rate ratio zero");
  phase_ = offset % ratio_;
  return configure_adapters(pool);
}

vimo_ReturnCode_t PipelineData::follow_stream_set(StreamPool& pool) {
  // A stream that fell silent in this unit: its adapter still holds
  // delayed samples of the last unit, so it runs over silence in the
  // stream's old shape. Without a delay nothing needs to move.
  for (const Adapter& a : nodes_) {
    const uint64_t i = a.stage.stream_index();
    if (pool.find_used(i) != nullptr || !a.stage.is_active()) continue;
    const uint32_t divisor = std::max<uint32_t>(a.rate_divisor, 1);
    // Rounded up so that a partial step still gets a sample: a block of 1025 at divisor 2 needs
    // 513.
    const uint64_t count = (uint64_t{block_length_} + divisor - 1) / divisor;
    // Claimed with the adapter's own divisor, offset and latency, so the slot passes the
    // comparison in check_unit like a decoded stream.
    if (pool.claim_zeroed(i, count, {a.rate_divisor, a.offset}, std::nullopt, a.latency, AudioStream::kFloat) ==
        nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "render adapter stream not claimed in the stream pool");
  }
  // A set named at connection is fixed; only a set taken from the used slots can gain adapters.
  if (indexes_given_) return VIMO_RC_OK;
  // A stream new in this unit joins the grid at the latency already set.
  for (uint64_t i = 0; i < pool.slots.size(); ++i) {
    if (!pool.slots[i].used) continue;
    bool found = false;
    for (const Adapter& a : nodes_) found = found || a.stage.stream_index() == i;
    if (found) continue;
    const uint64_t indexes[] = {i};
    Adapter a;
    if (!make_adapters(pool, std::span<const uint64_t>(indexes), {&a, 1}, {render_rate_, ratio_, phase_}, manager_))
      return VIMO_FAIL(VIMO_RC_ERROR, "render adapter for a new stream not made");
    VIMO_RETURN_IF_ERROR(a.stage.align(latency_));
    // Once set, the flag stays set until the next connect, even if the stream that caused it goes
    // away.
    active_ = active_ || a.stage.is_active();
    nodes_.push_back(std::move(a));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PipelineData::check_unit(StreamPool& pool, uint64_t& n) {
  // Set first because follow_stream_set sizes its silent streams from the block length.
  block_length_ = pool.default_sample_count;
  VIMO_RETURN_IF_ERROR(follow_stream_set(pool));
  bool moved = false;
  for (const Adapter& a : nodes_) {
    const AudioStream* s = pool.find_used(a.stage.stream_index());
    if (s == nullptr) continue;
    if (s->sample_rate != a.sample_rate || s->rate_divisor != a.rate_divisor || s->latency != a.latency)
      return VIMO_FAIL(VIMO_RC_ERROR, "render stream rate, divisor or latency differs from its adapter's");
    // An offset may change between units and only calls for a realign; a changed rate, divisor or
    // latency is refused above.
    if (s->offset != a.offset) moved = true;
  }
  if (moved) VIMO_RETURN_IF_ERROR(realign(pool));
  if (ratio_ == 0) return VIMO_FAIL(VIMO_RC_ERROR, "render rate ratio zero");
  // Counts the grid points inside the block, rounding up. For 1025 samples at ratio 2, phase 0
  // gives 513 and phase 1 gives 512. A phase at or beyond the block's end gives 0 and keeps the
  // subtraction from wrapping.
  n = phase_ < block_length_ ? (block_length_ - phase_ + ratio_ - 1) / ratio_ : 0;
  return VIMO_RC_OK;
}

void PipelineData::advance(uint64_t n) {
  last_count_ = n;
  // Distance from the next block's start to its first grid point: 0 + 513 * 2 - 1025 = 1, then 1 +
  // 512 * 2 - 1025 = 0. The count from check_unit reaches at least the block's end, so the result
  // is not negative.
  phase_ = static_cast<uint32_t>(phase_ + n * ratio_ - block_length_);
  // An interpolated stream's next block starts where its resampler's
  // held samples end.
  for (Adapter& a : nodes_)
    if (a.stage.mode() == StreamStage::kInterpolate) a.offset = static_cast<uint32_t>(a.stage.phase() * ratio_);
}

vimo_ReturnCode_t PipelineData::bind_streams(StreamPool& pool) {
  uint64_t n = 0;
  VIMO_RETURN_IF_ERROR(check_unit(pool, n));
  // Here samples, format and latency in the pool stay as they are; only the lengths are checked.
  if (!active_) {
    // Every stream is already on the grid: nothing to move.
    for (const Adapter& a : nodes_) {
      const AudioStream* s = pool.find_used(a.stage.stream_index());
      if (s != nullptr && s->sample_count != n)
        return VIMO_FAIL(VIMO_RC_ERROR, "unconverted render stream length differs from the block's");
    }
    advance(n);
    return VIMO_RC_OK;
  }
  for (Adapter& a : nodes_) {
    const uint64_t i = a.stage.stream_index();
    // Absent streams without a delay line to empty stay absent.
    if (pool.find_used(i) == nullptr) continue;
    AudioStream* s = nullptr;
    if (a.stage.resampling()) {
      s = pool.resample_in_place(i, {ratio_, phase_}, n, [&](std::span<float> out, std::span<const float> in) {
        return a.stage.convert_exact(out, in);
      });
    } else {
      // A stage that only delays works within the stream's own buffer, so the stream must already
      // be float and exactly n samples long.
      s = pool.find_used(i);
      if (s == nullptr || !s->convert_format(AudioStream::kFloat) || s->sample_count != n)
        return VIMO_FAIL(VIMO_RC_ERROR, "render stream missing, not float, or length differs from the block's");
      VIMO_RETURN_IF_ERROR(a.stage.delay_only({s->floats(), n}));
    }
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "render stream missing after conversion");
    // Replaces whatever latency the slot had, including the one the pool derives when it
    // resamples.
    s->latency = static_cast<uint32_t>(latency_);
    s->marker = a.marker;
    if (!s->set_bit_depth(static_cast<int32_t>(pool.default_bit_depth)))
      return VIMO_FAIL(VIMO_RC_ERROR, "render stream bit depth refused");
  }
  // Comes last because the conversions use the current phase, and advance reads the phase the
  // resamplers end on. An error return above leaves the grid where it was.
  advance(n);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PipelineData::check_refs(TimingTable& streams) const {
  for (const Adapter& a : nodes_) {
    const uint64_t i = a.stage.stream_index();
    if (i >= streams.records.size() || streams.records[i].valid == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "render adapter stream beyond the stream timings, or its timing unknown");
  }
  // Runs only once the loop above has accepted each index, so a refusal leaves the table
  // unchanged. A half-rate stream's position of 5 and 3/4 becomes 11 and 1/2 at full rate.
  for (const Adapter& a : nodes_) a.stage.scale_timing(streams.records[a.stage.stream_index()]);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PipelineData::bind_inputs(StreamPool& pool, std::optional<uint64_t> count) {
  for (Adapter& a : nodes_) {
    const uint64_t i = a.stage.stream_index();
    AudioStream* s = pool.find_used(i);
    const uint64_t own = s != nullptr ? a.stage.output_count(s->sample_count) : 0;
    // Without a count, an absent stream yields no samples, since its own count is 0.
    const uint64_t n = count.value_or(own);
    if (s == nullptr) {
      s = pool.claim_zeroed(i, n, {ratio_, phase_}, std::nullopt, static_cast<uint32_t>(latency_), AudioStream::kFloat);
      // A slot without data is acceptable only when no samples are wanted.
      if (s == nullptr || (n > 0 && s->data == nullptr))
        return VIMO_FAIL(VIMO_RC_ERROR, "render tail stream not claimed in the stream pool");
      VIMO_RETURN_IF_ERROR(a.stage.process_absent({s->floats(), n}));
    } else {
      if (a.stage.resampling()) {
        // Asks for the stream's full output rather than n, so that its whole input passes through
        // the adapter; the cut to n follows below. A stream of 64 with a count of 60 is converted
        // in full and then shortened, while one of 8 with a count of 40 fails.
        s = pool.resample_in_place(i, {ratio_, phase_}, own, [&](std::span<float> out, std::span<const float> in) {
          return a.stage.convert_exact(out, in);
        });
      } else if (s->convert_format(AudioStream::kFloat)) {
        VIMO_RETURN_IF_ERROR(a.stage.delay_only({s->floats(), s->sample_count}));
      } else {
        s = nullptr;
      }
      if (s == nullptr || s->sample_count < n)
        return VIMO_FAIL(VIMO_RC_ERROR, "render tail stream missing or shorter than the tail");
      s->sample_count = n;
    }
    s->latency = static_cast<uint32_t>(latency_);
    s->marker = a.marker;
    if (!s->set_bit_depth(static_cast<int32_t>(pool.default_bit_depth)))
      return VIMO_FAIL(VIMO_RC_ERROR, "render tail stream bit depth refused");
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PipelineData::stage_streams(PipelineInput& input, StreamPool& pool) {
  uint64_t n = 0;
  VIMO_RETURN_IF_ERROR(check_unit(pool, n));
  // Buffers are kept from unit to unit and dropped only when the block's count changes, as it does
  // when an odd block length alternates between 513 and 512.
  if (n != input.samples()) input.reset(static_cast<uint32_t>(n));
  input.render_rate = render_rate_;
  input.value = 0.0f;
  input.reserve(pool.used_end());
  for (Adapter& a : nodes_) {
    AudioStream* s = pool.find_used(a.stage.stream_index());
    if (s == nullptr) continue;  // silent in this unit
    // The conversion to float happens in the pool's slot, but the aligned samples go to the
    // input's buffer.
    if (!s->convert_format(AudioStream::kFloat))
      return VIMO_FAIL(VIMO_RC_ERROR, "render input stream not converted to float");
    const std::span<float> out = input.buffer(a.stage.stream_index());
    if (out.size() != n) return VIMO_FAIL(VIMO_RC_ERROR, "render input buffer length differs from the block's");
    VIMO_RETURN_IF_ERROR(a.stage.convert_exact(out, {s->floats(), s->sample_count}));
  }
  advance(n);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PipelineData::collect(PipelineInput& input, StreamPool& pool) {
  uint64_t n = 0;
  for (const Adapter& a : nodes_) {
    const AudioStream* s = pool.find_used(a.stage.stream_index());
    // The longest output sets the common length. If no stream is present it is 0.
    if (s != nullptr) n = std::max(n, a.stage.output_count(s->sample_count));
  }
  if (n != input.samples()) input.reset(static_cast<uint32_t>(n));
  input.render_rate = render_rate_;
  input.value = 0.0f;
  input.reserve(pool.used_end());
  for (Adapter& a : nodes_) {
    const std::span<float> out = input.buffer(a.stage.stream_index());
    // A reused buffer still holds the previous samples. Clearing it pads shorter streams with
    // silence: with outputs of 64 and 60, the second ends in 4 zeros.
    std::fill(out.begin(), out.end(), 0.0f);
    AudioStream* s = pool.find_used(a.stage.stream_index());
    if (s == nullptr) {
      // The stage still runs without input, so samples it holds from the last block come out here.
      VIMO_RETURN_IF_ERROR(a.stage.process_absent(out));
      continue;
    }
    if (!s->convert_format(AudioStream::kFloat))
      return VIMO_FAIL(VIMO_RC_ERROR, "render stream not converted to float");
    const uint64_t m = std::min<uint64_t>(a.stage.output_count(s->sample_count), out.size());
    VIMO_RETURN_IF_ERROR(a.stage.convert_exact(out.first(m), {s->floats(), s->sample_count}));
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1::render
