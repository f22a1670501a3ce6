/*
 * Turns PDU bits into float streams that hold one sample every factor samples, and tracks where
 * the next sample falls. The Controller resolves the factor from the record or the sample rate,
 * claims the streams with it and gives the same factor to the Processor. There deserialize fills
 * the Payload, and execute checks it against the block, scales it into the pool and leaves the
 * phase that describe_streams reports later.
 */
#include "comp/zu/decoder/pdu/lfe.h"

#include "comp/zu/ldc/segment_layout.h"
#include "comp/zu/schema/lfe_rate.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::generation::lfe {

namespace {

// Rounds up to count the positions o, o + F and so on below L: L = 1024, o = 0, F = 160 gives
// (1024 + 159) / 160 = 7, at 0 to 960. F must not be zero; an offset at or past L gives 0.
uint32_t decimated_count(uint32_t L, uint32_t o, uint32_t F) {
  return o < L ? static_cast<uint32_t>((uint64_t{L} - o + F - 1) / F) : 0;
}

}  // namespace

uint32_t resample_factor(const LfeRecord& record, uint32_t sample_rate) {
  if (record.factor.has_value()) return *record.factor;
  // One table for the writer and the reader.
  return static_cast<uint32_t>(schema::default_resample_factor(sample_rate));
}

bool Processor::deserialize(bitstream::Reader& r, const UnitContext& ctx, Payload& p) {
  const uint32_t F = factor_;
  if (F == 0) return false;
  const uint32_t w = ldc::field_width(F);
  p.offset = 0;
  if (w > 0 && !r.read_guarded(w, p.offset)) return false;
  const uint32_t g = decimated_count(ctx.info.sample_count, p.offset, F);
  // Dividing the remaining bits keeps M * (4 + g) from overflowing, and the test comes before
  // values is sized by M * g.
  const uint64_t M = record_.range.size();
  // Every stream with samples costs at least 4 + g bits.
  if (g > 0 && (r.bits_left < 0 || static_cast<uint64_t>(r.bits_left) / (4 + uint64_t{g}) < M)) return false;
  p.samples = g;
  p.values.assign(M * g, 0);
  if (g == 0) return true;
  for (uint64_t k = 0; k < M; ++k) {
    uint32_t e = 0;
    if (!r.read_guarded(4, e)) return false;
    // Widths run from 1 to 16 bits, which matches the division by 32768 in execute.
    const uint32_t width = e + 1;
    int32_t* out = p.values.data() + k * g;
    for (uint32_t t = 0; t < g; ++t)
      if (!r.read_signed(width, out[t])) return false;
  }
  return true;
}

vimo_ReturnCode_t Processor::execute(Payload& p, const UnitContext& ctx) {
  if (ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "lfe element executed without a stream pool");
  const uint32_t F = factor_;
  const uint32_t L = ctx.info.sample_count;
  const uint32_t d = decimated_count(L, p.offset, F);
  // Distance from the block's end to the next sample: L = 1024, F = 160 and offset 0 give 160 * 7
  // - 1024 = 96.
  carried_phase_ = static_cast<uint32_t>(uint64_t{F} * d + p.offset - L);
  const uint64_t M = record_.range.size();
  if (p.samples != d || p.values.size() != M * d)
    return VIMO_FAIL(VIMO_RC_ERROR, "lfe sample or value count differs from the block's decimated count");
  for (uint64_t k = 0; k < M; ++k) {
    AudioStream* s =
        ctx.pool->claim_zeroed(record_.range.begin + k, d, {F, p.offset}, std::nullopt, 0, AudioStream::kFloat);
    if (s == nullptr || s->format != AudioStream::kFloat || (d > 0 && s->data == nullptr))
      return VIMO_FAIL(VIMO_RC_ERROR, "lfe stream not claimed as float samples of the block's length");
    float* out = s->floats();
    const int32_t* in = p.values.data() + k * d;
    for (uint32_t t = 0; t < d; ++t) out[t] = static_cast<float>(in[t]) / 32768.0f;
    s->marker = 0;
  }
  if (ctx.has_resampling()) {
    VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, record_.range, {0, 0, 0, 0, F, p.offset, 0, 1}));
  }
  return VIMO_RC_OK;
}

// Reports the phase left by the last execute, 0 before any, whereas execute's own records carry
// the offset read from the payload.
vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  return write_records(ctx.resampling, record_.range, {0, 1, 0, 0, factor_, carried_phase_, 0, 1});
}

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  const uint32_t F = resample_factor(record_, ctx.info.sample_rate);
  if (F == 0) return VIMO_FAIL(VIMO_RC_ERROR, "lfe resample factor unknown for the sample rate");
  for (uint64_t i = record_.range.begin; i < record_.range.end; ++i)
    if (store.claim_stream(i, F) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "lfe stream not claimed in the asset store");
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) {
  return make_managed_unique<Processor>(ctx.manager, record_, resample_factor(record_, ctx.info.sample_rate));
}

}  // namespace vimo::zu::decoder::pdu::generation::lfe
