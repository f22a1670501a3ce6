/*
 * Turns parsed pwc payloads into float streams at the coded rate and keeps what must survive from
 * one block to the next. The controller claims the element's streams in the asset store; the
 * processor's initialize sizes the buffers from the block and takes the layers from the plan. For
 * each unit, deserialize fills the payload, and execute takes the spectra through dequantising,
 * pair rotation, band filling and group remixing before synthesise makes samples of them. The
 * first block after a start also goes through repair_start. describe_streams writes the tail and
 * needs an earlier successful execute, whose last window mode it uses.
 */
#include "comp/zu/decoder/pwc/processor.h"

#include <algorithm>

#include "comp/zu/config/rules.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pwc {

std::optional<uint32_t> rate_divisor(uint32_t sample_rate) {
  // The coded rates themselves divide by 1; the rates below them have none.
  const std::optional<float> factor = zu::sample_rate_factor(sample_rate);
  if (!factor || *factor < 1.0F) return std::nullopt;
  return static_cast<uint32_t>(*factor);
}

}  // namespace vimo::zu::decoder::pwc

namespace vimo::zu::decoder::pdu::generation::pwc {

namespace {

using decoder::pwc::FrameList;
using decoder::pwc::kNoLayer;

constexpr uint64_t kFrame = 1024;
// Every stream a plan decodes starts at the highest layer.
constexpr uint32_t kTopLayer = 4;

uint32_t sample_rate_of(const UnitContext& ctx) {
  return ctx.config != nullptr ? ctx.config->header.sample_rate : ctx.info.sample_rate;
}

// By these two tests mode 0 is long at both ends, 2 starts long and ends short, 3 is the reverse,
// and 1 is short at both. A larger value would pass for short, so repair_start and
// describe_streams refuse it first.
bool starts_long(uint32_t mode) { return mode == 0 || mode == 2; }
bool ends_long(uint32_t mode) { return mode == 0 || mode == 3; }

}  // namespace

vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  // The plan's stream table bounds the range: every buffer below is sized
  // from it, so a range read from a stream that outruns the plan is refused
  // before anything is allocated.
  if (ctx.store == nullptr) return VIMO_RC_NULLPTR;
  if (ctx.store->streams().size() < record_.range.end) return VIMO_RC_OUT_OF_RANGE;
  const uint32_t rate = sample_rate_of(ctx);
  const std::optional<uint32_t> divisor = decoder::pwc::rate_divisor(rate);
  if (!divisor) return VIMO_FAIL(VIMO_RC_ERROR, "pwc sample rate without a rate divisor");
  const uint64_t block = ctx.config != nullptr ? ctx.config->header.block_size : ctx.info.sample_count;
  // With divisor 2 a block of 4096 samples becomes 2048, which is two frames. A remainder or a
  // partial frame is refused, because the reader and execute work in whole frames.
  if (block % *divisor != 0) return VIMO_FAIL(VIMO_RC_ERROR, "pwc block size not a multiple of the rate divisor");
  block_length_ = block / *divisor;
  if (block_length_ == 0 || block_length_ % kFrame != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc decimated block length not a whole number of frames");
  rate_divisor_ = *divisor;
  coded_rate_ = rate / *divisor;
  bit_depth_ = ctx.config != nullptr ? ctx.config->header.bit_depth : ctx.info.bit_depth;
  work_.coded_rate = coded_rate_;
  sf_gains_ = decoder::pwc::scale_factor_gains();

  table_ = ctx.lossy_table;
  if (!table_) {
    table_ = make_managed<lossy::synthesizer::Table>(ctx.manager);
    if (!table_) return VIMO_FAIL(VIMO_RC_ERROR, "pwc synthesizer table not made");
    VIMO_RETURN_IF_ERROR(table_->initialize(ctx.manager));
  }
  const uint64_t S = record_.range.size();
  const uint64_t F = block_length_ / kFrame;
  try {
    // The reserve comes after the assign, because copying a vector does not promise to carry over
    // its spare capacity.
    spectra_.assign(S, FrameList(F));
    for (FrameList& list : spectra_)
      for (decoder::pwc::FrameSpectrum& f : list) f.values.reserve(kFrame);
    layers_.assign(S, kNoLayer);
  } catch (...) {
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc spectra or layers not allocated");
  }
  // One synthesizer per stream of the range, slotted by stream index.
  const memory::Manager manager = ctx.manager ? ctx.manager : memory::Manager::heap();
  synthesizers_.set_manager(manager);
  // Slots are addressed by absolute stream index, so room is made up to the end of the range
  // rather than for S entries.
  if (synthesizer_pool_.create(manager, 0) != 0 || !synthesizers_.reserve(record_.range.end))
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc synthesizer pool or slots not allocated");
  for (uint64_t j = record_.range.begin; j < record_.range.end; ++j) {
    const StreamSlots<lossy::Synthesizer>::Slot slot = synthesizers_.get_or_create(j, synthesizer_pool_);
    if (!slot.valid) return VIMO_FAIL(VIMO_RC_ERROR, "pwc synthesizer slot not created");
    VIMO_RETURN_IF_ERROR(
        slot.object->initialize(lossy::Synthesizer::kLongLength, lossy::Synthesizer::kShortLength, *table_));
  }
  startup_window_.reset();
  // The startup state exists only when the context reports no continuation, and its presence is
  // what makes execute call repair_start.
  if (ctx.continuation == 0) {
    StartupWindow& start = startup_window_.emplace();
    start.windows = table_->transform_for(lossy::Synthesizer::kLongLength, lossy::Synthesizer::kShortLength);
    if (!start.windows) return VIMO_FAIL(VIMO_RC_ERROR, "pwc startup transform missing");
    start.clear_count = static_cast<uint32_t>(lossy::Synthesizer::kLongLength / 4);
    try {
      start.factors.reserve(lossy::Synthesizer::kLongLength / 4);
    } catch (...) {
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc startup factors not allocated");
    }
  }

  return planned_layers(record_.range, *ctx.store, layers_)
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "pwc planned layers of the element missing from the asset store");
}

bool planned_layers(StreamRange range, const AssetStore& store, std::vector<uint32_t>& layers) {
  const std::span<const StreamEntry> streams = store.streams();
  if (streams.size() < range.end) return false;
  layers.assign(range.size(), kNoLayer);
  // The streams the plan needs get the top layer.
  for (uint64_t k = 0; k < range.size(); ++k)
    if (streams[range.begin + k].used != 0) layers[k] = kTopLayer;
  // A chosen layer of a coding group decides its streams' layer: the group
  // mixes at or above it are put back into their spectra. A stream of such
  // a layer the plan does not decode is a broken plan.
  for (const VariantRow& row : store.bed_rows())
    for (const Variant& v : row.variants) {
      if (v.state != 1 || v.layered == 0) continue;
      for (uint64_t s : v.streams) {
        if (s < range.begin || s >= range.end) continue;
        uint32_t& layer = layers[s - range.begin];
        if (layer == kNoLayer) return false;
        // With a range of 4 to 8, a used stream 6 starts out as layers[2] = 4; a chosen variant of
        // layer 2 that lists it then sets it to 2. If several chosen variants list the same
        // stream, the last one visited decides.
        layer = v.layer;
      }
    }
  return true;
}

bool Controller::fits(const UnitContext& ctx) const {
  const auto* p = static_cast<const Processor*>(processor());
  // Without a processor or a store there is nothing to compare, which counts as a fit. Otherwise
  // the layers are worked out afresh from the store and must equal those the processor holds; a
  // plan that planned_layers refuses does not fit either.
  if (p == nullptr || ctx.store == nullptr) return true;
  std::vector<uint32_t> layers;
  return planned_layers(record_.range, *ctx.store, layers) && layers == p->layers();
}

uint32_t Processor::layer(uint64_t stream) const {
  if (stream < record_.range.begin || stream >= record_.range.end) return kNoLayer;
  return layers_[stream - record_.range.begin];
}

const FrameList* Processor::spectra(uint64_t stream) const {
  if (stream < record_.range.begin || stream >= record_.range.end) return nullptr;
  return &spectra_[stream - record_.range.begin];
}

bool Processor::deserialize(bitstream::Reader& r, const UnitContext&, Payload& p) {
  // The range, block length and coded rate must be settled by initialize before this runs. The
  // frame count asked for here is the one execute checks again.
  const decoder::pwc::ReadShape shape{record_.range.begin, record_.range.size(), block_length_ / kFrame, coded_rate_};
  return decoder::pwc::read_payload(r, shape, p, scratch_);
}

vimo_ReturnCode_t Processor::execute(Payload& p, const UnitContext& ctx) {
  if (p.frames.empty() || p.frames.size() != block_length_ / kFrame)
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc frame count differs from the block's");
  const uint64_t first = record_.range.begin;
  // Each step edits spectra_ in place, so the order is part of the decoding: pairs are rotated
  // before bands are filled from their lines, and the group mixes are put back last, when the
  // streams' own spectra are complete.
  VIMO_RETURN_IF_ERROR(decoder::pwc::dequantise(p, sf_gains_, coded_rate_, first, spectra_));
  VIMO_RETURN_IF_ERROR(decoder::pwc::rotate_pairs(p, coded_rate_, first, spectra_, rotation_));
  for (uint64_t i = 0; i < p.frames.size(); ++i) {
    for (const decoder::pwc::GroupRecord& group : p.frames[i].groups) {
      for (const decoder::pwc::StreamRecord& s : group.streams) {
        if (s.bwe_gains.empty() && s.bwe_powers.empty()) continue;
        decoder::pwc::FrameSpectrum& f = spectra_[s.stream_index - first][i];
        if (!decoder::pwc::replicate_bands(work_, s, f) || !decoder::pwc::fill_noise(work_, s, f))
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc band replication or noise fill refused");
      }
    }
  }
  for (std::vector<context::PlanStep>* plan : ctx.scg_plans) {
    if (plan != nullptr) VIMO_RETURN_IF_ERROR(decoder::pwc::remix_groups(*plan, layers_, first, spectra_));
  }
  VIMO_RETURN_IF_ERROR(synthesise(p, ctx));
  const vimo_filter_bank_lapped_transform_block_switching_window_Mode_t first_mode = p.frames.front().window_mode;
  // This works on the samples that synthesise has just written. repair_start resets
  // startup_window_ when it succeeds, so later blocks skip it.
  if (startup_window_) VIMO_RETURN_IF_ERROR(repair_start(first_mode, ctx));
  if (ctx.has_resampling()) {
    const bool long_start = starts_long(first_mode);
    // The way the first frame starts picks the third and fourth values: mode 2 starts long and
    // gives 512 and 1024, mode 1 gives 64 and 128. describe_streams writes the third one negated,
    // chosen by how the last frame ended.
    const ResamplingRecord record{1, 0, long_start ? 512 : 64, long_start ? 1024u : 128u, rate_divisor_, 0, 0, 1};
    VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, record_.range, record));
  }
  // describe_streams gets no payload, so the closing window mode is kept here, and only once all
  // steps of the block have succeeded.
  last_mode_ = p.frames.back().window_mode;
  last_mode_known_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Processor::synthesise(const Payload& p, const UnitContext& ctx) {
  if (ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pwc element executed without a stream pool");
  for (uint64_t k = 0; k < layers_.size(); ++k) {
    // A stream without a layer gets no output here, and its synthesizer is not run.
    if (layers_[k] == kNoLayer) continue;
    AudioStream* out = ctx.pool->claim_zeroed(record_.range.begin + k, block_length_, {rate_divisor_, 0}, bit_depth_,
                                              static_cast<uint32_t>(kLeadIn), AudioStream::kFloat);
    if (out == nullptr || out->format != AudioStream::kFloat || out->sample_count != block_length_)
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc output stream not claimed as float samples of the block's length");
    for (uint64_t i = 0; i < p.frames.size(); ++i) {
      const decoder::pwc::FrameSpectrum& f = spectra_[k][i];
      lossy::Synthesizer* synthesizer = synthesizers_.at(record_.range.begin + k);
      // Frames must go through in order, as the synthesizer carries the overlap from one to the
      // next. Frame i lands at i * 1024, so the third one fills samples 2048 to 3071.
      if (synthesizer == nullptr ||
          !synthesizer->synthesize({f.windows, f.lines, f.values, f.mode}, {out->floats() + i * kFrame, kFrame}))
        return VIMO_FAIL(VIMO_RC_ERROR, "pwc synthesizer missing or refused its frame");
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Processor::repair_start(vimo_filter_bank_lapped_transform_block_switching_window_Mode_t first_mode,
                                          const UnitContext& ctx) {
  // Tested first, because starts_long would take a larger mode for a short one. The pool is used
  // below without a test, since synthesise has made one earlier in the same execute.
  if (first_mode > 3) return VIMO_FAIL(VIMO_RC_ERROR, "pwc first window mode beyond 3");
  // The first block has no predecessor to overlap with: its first quarter
  // of a long window is cleared and the rest of the window's rise divided
  // out.
  StartupWindow& start = *startup_window_;
  if (!start.windows) return VIMO_FAIL(VIMO_RC_ERROR, "pwc startup transform missing");
  const auto& w = start.windows->windows[starts_long(first_mode) ? 0 : 1];
  if (w.size() % 4 != 0 || w.size() == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc startup window length not a positive multiple of 4");
  const uint64_t K = w.size() / 4;
  const uint64_t c0 = start.clear_count;
  std::vector<float>& factors = start.factors;
  try {
    factors.resize(K);
  } catch (...) {
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc startup factors not allocated");
  }
  // The second quarter of the window is the part of the rise still to undo. A lapped transform
  // applies the window once in coding and once in synthesis, hence the square: a window value of
  // 0.8 gives 1 / 0.64 = 1.5625.
  for (uint64_t i = 0; i < K; ++i) factors[i] = 1.0F / (w[K + i] * w[K + i]);
  for (uint64_t k = 0; k < layers_.size(); ++k) {
    if (layers_[k] == kNoLayer) continue;
    AudioStream* s = ctx.pool->find_used(record_.range.begin + k);
    if (s == nullptr || !s->convert_format(AudioStream::kFloat) || s->sample_count < c0 + K)
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc stream to repair missing, not float or shorter than the window");
    float* x = s->floats();
    // c0 is a quarter of the long length whichever window comes first; only K and the factors
    // depend on the window.
    std::fill(x, x + c0, 0.0F);
    for (uint64_t i = 0; i < K; ++i) x[c0 + i] *= factors[i];
  }
  startup_window_.reset();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  if (!last_mode_known_ || last_mode_ > 3 || ctx.pool == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "pwc last window mode unknown or beyond 3, or no stream pool");
  const bool long_end = ends_long(last_mode_);
  const uint64_t count = long_end ? 1024 : 576;
  // The stream ends here, and the encoder coded silence after its last
  // sample: the last window's aliasing folds only that silence into the
  // tail's first kLeadIn samples, so dividing out the window's fall gives
  // them back in full (the mirror of repair_start); what follows them is
  // the coded silence and is cleared.
  const auto& w = table_->window_set->windows[long_end ? 0 : 1];
  const uint64_t K = w.size() / 4;
  // The upper bound on K keeps the index kLeadIn - K in the loop below from wrapping.
  if (K == 0 || K > kLeadIn) return VIMO_FAIL(VIMO_RC_ERROR, "pwc tail window quarter empty or beyond the lead-in");
  for (uint64_t k = 0; k < record_.range.size(); ++k) {
    AudioStream* out = ctx.pool->claim(record_.range.begin + k, count, {rate_divisor_, 0}, bit_depth_,
                                       static_cast<uint32_t>(kLeadIn), AudioStream::kFloat);
    if (out == nullptr || out->format != AudioStream::kFloat)
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc tail stream not claimed as float samples");
    float* x = out->floats();
    lossy::Synthesizer* synthesizer = synthesizers_.at(record_.range.begin + k);
    if (synthesizer == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pwc tail synthesizer missing");
    synthesizer->flush_into({x, count});
    // The divisors come from the window's third quarter, placed so that it ends at the lead-in:
    // with K = 64 and a lead-in of 512 it covers samples 448 to 511. Samples before that keep what
    // flush_into gave.
    for (uint64_t j = 0; j < K; ++j) x[kLeadIn - K + j] /= w[2 * K + j] * w[2 * K + j];
    std::fill(x + kLeadIn, x + count, 0.0F);
  }
  const ResamplingRecord record{1, 1, long_end ? -512 : -64, long_end ? 1024u : 128u, rate_divisor_, 0, 0, 1};
  return write_records(ctx.resampling, record_.range, record);
}

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  // The processor's initialize derives its divisor from the same rate, so the streams claimed here
  // and the samples written later agree on it.
  const std::optional<uint32_t> divisor = decoder::pwc::rate_divisor(sample_rate_of(ctx));
  if (!divisor) return VIMO_FAIL(VIMO_RC_ERROR, "pwc sample rate without a rate divisor");
  for (uint64_t i = record_.range.begin; i < record_.range.end; ++i)
    if (store.claim_stream(i, *divisor) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc stream not claimed in the asset store");
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::generation::pwc
